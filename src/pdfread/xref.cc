#include "pdfread/xref.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "base/limits.h"
#include "base/progress.h"

namespace tavrix {

const XrefLine* ObjectTable::Find(int64_t number) const {
  if (number < 0 || number > limits::kMaxObjectNumber) return nullptr;
  auto it = std::lower_bound(lines_.begin(), lines_.end(), number,
                             [](const XrefLine& line, int64_t n) { return line.number < n; });
  if (it == lines_.end() || it->number != number) return nullptr;
  return &*it;
}

namespace {

bool Cancelled(const ProgressChannel* progress) {
  return progress != nullptr && progress->cancelled();
}

bool Fail(int code) {
  ReaderError() = code;
  return false;
}

// Reads "N G" after a trailer key; false when either is missing.
bool ReadPair(Cur p, Cur end, int64_t& a, int64_t& b) {
  a = ReadUnsignedInteger(p, end);
  if (a < 0) return false;
  b = ReadUnsignedInteger(p, end);
  return b >= 0;
}

bool Contains(Cur from, Cur to, std::string_view text) {
  if (to - from < static_cast<int64_t>(text.size())) return false;
  Cur last = to - text.size();
  for (Cur s = from; s <= last; ++s) {
    s = static_cast<Cur>(std::memchr(s, text[0], static_cast<size_t>(last - s) + 1));
    if (s == nullptr) return false;
    if (std::memcmp(s, text.data(), text.size()) == 0) return true;
  }
  return false;
}

bool AllDigits(Cur p, int n) {
  for (int i = 0; i < n; ++i) {
    if (!IsDigit(p[i])) return false;
  }
  return true;
}

int64_t Digits(Cur p, int n) {
  int64_t v = 0;
  for (int i = 0; i < n; ++i) v = v * 10 + (p[i] - '0');
  return v;
}

bool StandardEntry(Cur p) {
  return AllDigits(p, 10) && p[10] == ' ' && AllDigits(p + 11, 5) && p[16] == ' ' &&
         (p[17] == 'n' || p[17] == 'f');
}

}  // namespace

int64_t HeaderShift(Cur begin, Cur end) {
  const int64_t window = std::min<int64_t>(end - begin, 1024);
  for (int64_t at = 1; at + 5 <= window; ++at) {
    if (std::memcmp(begin + at, "%PDF-", 5) == 0) return at;
  }
  return 0;
}

bool ReadXrefSection(Cur p, Cur end, std::vector<XrefLine>& entries, Cur& dict, Cur& dict_end,
                     ProgressChannel* progress) {
  p += kXrefKeyword.size();
  ReaderError() = 0;
  int64_t first = ReadUnsignedInteger(p, end);
  if (first < 0) return Fail(kErrSubsectionFirst);
  int64_t count = ReadUnsignedInteger(p, end);
  if (count < 0) return Fail(kErrSubsectionCount);
  for (;;) {
    // A line takes 20 bytes, so the bytes left bound what a count may add.
    // (Grown by doubling: many small subsections must not copy each time.)
    const size_t wanted =
        entries.size() + static_cast<size_t>(std::min<int64_t>(count, (end - p) / 18));
    if (wanted > entries.capacity()) entries.reserve(std::max(wanted, entries.capacity() * 2));
    for (int64_t i = 0; i < count; ++i) {
      if (Cancelled(progress)) return false;
      // The standard layout "oooooooooo ggggg n" is read directly; anything
      // else goes through the scanner, with the same result.
      while (p < end && IsWhite(*p)) ++p;
      // Numbers beyond the cap are read but not kept; the test comes before
      // the addition, which a first number near 2^63 would overflow.
      const bool kept = first <= limits::kMaxObjectNumber - i;
      if (end - p >= 18 && StandardEntry(p)) {
        if (kept) {
          const int64_t number = first + i;
          XrefLine line;
          line.number = static_cast<uint32_t>(number);
          line.offset = Digits(p, 10);
          line.generation =
              static_cast<uint16_t>(std::min<int64_t>(Digits(p + 11, 5), limits::kMaxGeneration));
          line.type = p[17];
          entries.push_back(line);
        }
        p += 18;
        continue;
      }
      int64_t entry_offset = ReadUnsignedInteger(p, end);
      if (entry_offset < 0) return Fail(kErrXrefLineOffset);
      int64_t generation = ReadUnsignedInteger(p, end);
      if (generation < 0) return Fail(kErrXrefLineGeneration);
      if (!SkipSpace(p, end)) return Fail(kErrXrefLineRunsOff);
      char type = *p;
      if (type != 'n' && type != 'f') return Fail(kErrXrefLineType);
      ++p;
      if (kept) {
        const int64_t number = first + i;
        XrefLine line;
        line.number = static_cast<uint32_t>(number);
        line.offset = entry_offset;
        line.generation = static_cast<uint16_t>(std::min(generation, limits::kMaxGeneration));
        line.type = type;
        entries.push_back(line);
      }
    }
    if (Cancelled(progress)) return false;
    Cur header = p;
    first = ReadUnsignedInteger(p, end);
    if (first < 0) {
      p = header;
      ReaderError() = 0;
      break;
    }
    count = ReadUnsignedInteger(p, end);
    if (count < 0) return Fail(kErrNextSubsectionCount);
  }

  if (!SkipSpace(p, end)) return Fail(kErrTrailerRunsOff);
  Cur after_keyword = AfterText(p, end, kTrailerKeyword);
  if (after_keyword == nullptr || after_keyword == end) return Fail(kErrNoTrailerKeyword);
  char after = *after_keyword;
  if (!IsWhite(after) && after != '<' && after != '%') return Fail(kErrTrailerKeywordGlued);
  p = after_keyword;
  if (!SkipSpace(p, end)) return Fail(kErrTrailerDictionaryRunsOff);
  if (!StartsWith(p, end, "<<")) return Fail(kErrTrailerNotDictionary);
  dict = p + 2;
  dict_end = FindDictionaryEnd(dict, end);
  if (dict_end == nullptr) return Fail(kErrTrailerDictionaryOpen);
  return true;
}

bool ReadCrossReference(Cur begin, Cur end, XrefResult& out, TrailerInfo& trailer,
                        ProgressChannel* progress) {
  trailer.needs_conversion = false;
  trailer.encrypt_key = nullptr;
  ReaderError() = 0;
  out = XrefResult{};

  Cur cursor = end;
  if (!FindKeywordBackward(begin, cursor, kEofMarker)) return Fail(kErrNoEofMarker);
  if (!FindKeywordBackward(begin, cursor, kStartxrefKeyword)) return Fail(kErrNoStartxref);
  cursor += kStartxrefKeyword.size();
  int64_t offset = ReadUnsignedInteger(cursor, end);
  if (offset < 0) return Fail(kErrStartxrefOffset);

  // Entries in reading order: newest section first, and within a section
  // the first subsection first. The first entry read for a number wins.
  std::vector<XrefLine> entries;
  std::unordered_set<int64_t> visited;

  for (;;) {
    if (!visited.insert(offset).second) return Fail(kErrPrevCycle);  // a /Prev cycle
    Cur p = begin + (offset < end - begin ? offset : end - begin);
    bool at_token = offset < end - begin && SkipSpace(p, end);
    if (!at_token || *p != 'x') {
      if (!trailer.needs_conversion && end - begin >= 5) {
        // Whether "/XRef" occurs anywhere. A cross-reference stream normally
        // stands where the offset points, so look there first and only then
        // through the whole image.
        Cur near = begin + std::min<int64_t>(offset, end - begin);
        Cur near_end = near + std::min<int64_t>(4096, end - near);
        trailer.needs_conversion =
            Contains(near, near_end, "/XRef") || Contains(begin, end, "/XRef");
      }
      return Fail(kErrNoXrefAtOffset);
    }
    if (!StartsWith(p, end, kXrefKeyword)) return Fail(kErrNotXrefKeyword);
    Cur dict = nullptr, dict_end = nullptr;
    if (!ReadXrefSection(p, end, entries, dict, dict_end, progress)) return false;

    if (trailer.encrypt_key == nullptr) {
      if (Cur k = FindKey(kEncryptKey, dict, dict_end)) trailer.encrypt_key = k;
    }
    if (out.root_number == -1) {
      if (Cur v = FindValue("/Root", dict, dict_end)) {
        int64_t n, g;
        if (ReadPair(v, end, n, g)) {
          out.root_number = n;
          out.root_generation = g;
        }
      }
    }
    if (Cur v = FindValue("/Info", dict, dict_end)) {
      int64_t n, g;
      if (ReadPair(v, end, n, g)) {
        trailer.info_number = n;
        trailer.info_generation = g;
      }
    }
    if (Cur q = FindValue("/ID", dict, dict_end)) {
      if (SkipSpace(q, end) && *q == '[') {
        ++q;
        if (SkipSpace(q, end) && (*q == '(' || *q == '<')) {
          trailer.id.fill(0);
          Cur s = q + 1;
          int64_t n = *q == '(' ? ReadLiteralString(s, end, trailer.id.data(), trailer.id.size())
                                : ReadHexString(s, end, trailer.id.data(), trailer.id.size());
          trailer.id_length = n > 0 ? static_cast<size_t>(n) : 0;
        }
      }
    }
    if (FindKey("/XRefStm", dict, dict_end)) trailer.needs_conversion = true;
    ReaderError() = 0;
    Cur q = FindValue("/Prev", dict, dict_end);
    ReaderError() = 0;
    if (q == nullptr) break;
    offset = ReadUnsignedInteger(q, end);
    if (offset < 0) return Fail(kErrPrevOffset);
  }

  // One section in order (every converted image) needs no sorting.
  auto by_number = [](const XrefLine& a, const XrefLine& b) { return a.number < b.number; };
  if (!std::is_sorted(entries.begin(), entries.end(), by_number)) {
    std::stable_sort(entries.begin(), entries.end(), by_number);
  }
  auto last = std::unique(entries.begin(), entries.end(), [](const XrefLine& a, const XrefLine& b) {
    return a.number == b.number;
  });
  entries.erase(last, entries.end());
  if (entries.capacity() > entries.size() * 2) entries.shrink_to_fit();
  out.table = ObjectTable(std::move(entries));
  ReaderError() = 0;
  return true;
}

}  // namespace tavrix
