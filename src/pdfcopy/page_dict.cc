#include "pdfcopy/page_dict.h"

#include <array>
#include <string>
#include <unordered_map>

#include "base/limits.h"
#include "base/progress.h"
#include "pdfread/objects.h"

namespace tavrix {
namespace {

enum class ValueKind { kDictionary, kArray, kRotate };

struct Attribute {
  int bit;
  std::string_view key;
  ValueKind kind;
};

// In the order the inherited values are written.
constexpr std::array<Attribute, 4> kAttributes = {{
    {kInheritResources, "/Resources", ValueKind::kDictionary},
    {kInheritMediaBox, "/MediaBox", ValueKind::kArray},
    {kInheritCropBox, "/CropBox", ValueKind::kArray},
    {kInheritRotate, "/Rotate", ValueKind::kRotate},
}};

bool Fail(int code) {
  ReaderError() = code;
  return false;
}

Cur NameEnd(Cur p, Cur limit) {
  ++p;
  while (p < limit && !IsWhite(*p) && !IsDelimiter(*p)) ++p;
  return p;
}

// The "]" that closes the array whose "[" is at p: nested arrays are
// balanced, and comments and literal strings are stepped over so that a
// bracket inside them does not count. nullptr when it is not closed before
// `limit`.
Cur FindArrayEnd(Cur p, Cur limit) {
  int64_t depth = 0;
  while (p < limit) {
    char c = *p;
    if (c == '%') {
      while (p < limit && !IsEol(*p)) ++p;
      continue;
    }
    if (c == '(') {
      Cur close = SkipLiteralString(p, limit);
      if (close == nullptr) return nullptr;
      p = close + 1;
      continue;
    }
    if (c == '[') {
      ++depth;
    } else if (c == ']' && --depth == 0) {
      return p;
    }
    ++p;
  }
  return nullptr;
}

// Reads "N G R" at p (after optional white space and comments). Returns the
// position after "R"; nullptr when the text is no reference, with
// `r_missing` set when two integers stood there without the "R".
Cur ReferenceEnd(Cur p, Cur limit, bool& r_missing) {
  r_missing = false;
  Cur q = p;
  if (ReadUnsignedInteger(q, limit) < 0 || ReadUnsignedInteger(q, limit) < 0) {
    ReaderError() = 0;
    return nullptr;
  }
  if (!SkipSpace(q, limit) || *q != 'R') {
    r_missing = true;
    return nullptr;
  }
  return q + 1;
}

// The keys whose entries a rewritten page leaves out: any name beginning
// with "/Annots", and "/B" ended by white space or a comment.
bool IsDroppedKey(Cur name, Cur name_end, Cur limit) {
  if (NameSpells(name, name_end, "/Annots") != nullptr) return true;
  return NameSpells(name, name_end, "/B") == name_end && name_end < limit &&
         (IsWhite(*name_end) || *name_end == '%');
}

// Steps over a dropped entry whose key ends at p: the white space and
// comments after the key, the value (a direct array or a reference) and the
// white space after it. Returns where copying resumes, or nullptr.
Cur SkipDroppedEntry(Cur p, Cur limit) {
  if (!SkipSpace(p, limit)) return nullptr;
  if (*p == '[') {
    p = FindArrayEnd(p, limit);
    if (p == nullptr) return nullptr;
    ++p;
  } else {
    bool r_missing = false;
    p = ReferenceEnd(p, limit, r_missing);
    if (p == nullptr) return nullptr;
  }
  while (p < limit && IsWhite(*p)) ++p;
  return p;
}

// Copies the page dictionary from its "<<" at `open` up to, not including,
// its closing ">>" at `close`, leaving out the /Annots and /B entries of its
// top level. Unchanged stretches are appended in one piece.
bool CopyPageDictionary(Cur open, Cur close, Buffer& out) {
  int64_t depth = 1;
  Cur run = open;
  Cur p = open + 2;
  while (p < close) {
    const char c = *p;
    if (IsWhite(c)) {
      ++p;
    } else if (c == '%') {
      while (p < close && !IsEol(*p)) ++p;
    } else if (c == '(') {
      // A string that does not close before the dictionary does is copied
      // up to the end the reader found.
      Cur end = SkipLiteralString(p, close);
      p = end == nullptr ? close : end + 1;
    } else if (c == '<' && close - p >= 2 && p[1] == '<') {
      ++depth;
      p += 2;
    } else if (c == '>' && close - p >= 2 && p[1] == '>') {
      --depth;
      p += 2;
    } else if (c == '/') {
      Cur name_end = NameEnd(p, close);
      if (depth == 1 && IsDroppedKey(p, name_end, close)) {
        Cur resume = SkipDroppedEntry(name_end, close);
        if (resume == nullptr) return Fail(kErrDroppedValue);
        out.Append(run, p);
        run = p = resume;
      } else {
        p = name_end;
      }
    } else if (IsDelimiter(c)) {
      ++p;
    } else {
      p = NameEnd(p, close);
    }
  }
  out.Append(run, close);
  return true;
}

// The text an inherited attribute adds to a page: the key and the holder's
// value, closed by LF. Returns 0 or the failure code.
int RenderInherited(const SourceView& source, const Attribute& attribute, int64_t holder,
                    std::string& text) {
  int64_t offset = FindObjectOffset(*source.table, holder);
  if (offset < 0) return kErrHolderBody;
  Cur body = LocateObjectBody(source.begin, source.end, offset, holder);
  if (body == nullptr) return kErrHolderBody;
  if (!StartsWith(body, source.end, "<<")) return kErrHolderNotDictionary;
  // The value must lie inside the holder's dictionary; nothing beyond it is
  // read.
  Cur limit = FindDictionaryEnd(body + 2, source.end);
  if (limit == nullptr) return kErrHolderNotDictionary;
  Cur after = FindValue(attribute.key, body + 2, limit);
  if (after == nullptr) return kErrKeyMissing;
  ReaderError() = 0;
  Cur value = after;
  if (!SkipSpace(value, limit)) return kErrValueEnds;

  text.assign(attribute.key);
  bool r_missing = false;
  switch (attribute.kind) {
    case ValueKind::kDictionary:
    case ValueKind::kArray: {
      if (IsDigit(*value)) {
        Cur end = ReferenceEnd(value, limit, r_missing);
        if (end == nullptr) return r_missing ? kErrReferenceR : kErrValueForm;
        text.append(after, end);
        text += '\n';
        return 0;
      }
      if (attribute.kind == ValueKind::kDictionary) {
        if (!StartsWith(value, limit, "<<")) return kErrValueForm;
        Cur close = FindDictionaryEnd(value + 2, limit);
        if (close == nullptr) return kErrValueEnds;
        text.append(after, close);
        text += ">>\n";
        return 0;
      }
      if (*value != '[') return kErrValueForm;
      Cur close = FindArrayEnd(value, limit);
      if (close == nullptr) return kErrValueEnds;
      text.append(after, close);
      text += "]\n";
      return 0;
    }
    case ValueKind::kRotate: {
      // A signed angle (-90 is as valid as 270) is written turned into
      // 0..359, the form every reader takes.
      if ((*value == '-' || *value == '+') && limit - value > 1 && IsDigit(value[1])) {
        Cur q = value + 1;
        const int64_t magnitude = ReadUnsignedInteger(q, limit);
        if (magnitude < 0) return kErrRotateValue;
        const int64_t angle = *value == '-' ? (360 - magnitude % 360) % 360 : magnitude;
        text += ' ';
        text += std::to_string(angle);
        text += '\n';
        return 0;
      }
      if (!IsDigit(*value)) return kErrRotateValue;
      Cur q = value;
      int64_t angle = ReadUnsignedInteger(q, limit);
      if (angle < 0) return kErrRotateValue;
      Cur second = q;
      if (ReadUnsignedInteger(second, limit) < 0) {
        ReaderError() = 0;
        text += ' ';
        text += std::to_string(angle);
        text += '\n';
        return 0;
      }
      Cur end = ReferenceEnd(value, limit, r_missing);
      if (end == nullptr) return kErrRotateReferenceR;
      text.append(after, end);
      text += '\n';
      return 0;
    }
  }
  return kErrValueForm;
}

// Restores the output to its state before the call unless the call
// succeeded, also when an exception leaves it.
class Rollback {
 public:
  Rollback(Buffer& text, std::vector<size_t>& ends)
      : text_(text), ends_(ends), text_size_(text.size()), page_count_(ends.size()) {}
  ~Rollback() {
    if (committed_) return;
    text_.Truncate(text_size_);
    ends_.resize(page_count_);
  }
  Rollback(const Rollback&) = delete;
  Rollback& operator=(const Rollback&) = delete;
  void Commit() { committed_ = true; }

 private:
  Buffer& text_;
  std::vector<size_t>& ends_;
  size_t text_size_;
  size_t page_count_;
  bool committed_ = false;
};

}  // namespace

bool RewritePageDictionaries(const Document& doc, const PageList& pages, int64_t page_count,
                             ProgressChannel* progress, RewrittenPages& out) {
  ReaderError() = 0;
  const SourceView source = doc.view();
  Rollback rollback(out.text_, out.ends_);
  if (page_count > 0) {
    // The count comes from the file; only lines that exist are reserved for.
    size_t expected = static_cast<uint64_t>(page_count) < pages.size()
                          ? static_cast<size_t>(page_count)
                          : pages.size();
    out.ends_.reserve(out.ends_.size() + expected);
  }

  // Many pages share a holder (typically the root); its value is found and
  // rendered once, so the rewrite stays linear in the size of the pages.
  std::unordered_map<int64_t, std::string> inherited;

  for (int64_t i = 0; i < page_count; ++i) {
    if (progress != nullptr && progress->cancelled()) return Fail(kErrPageDictCancelled);
    if (static_cast<uint64_t>(i) >= pages.size()) return Fail(kErrPageNumber);
    const PageLine& line = pages[static_cast<size_t>(i)];
    if (line.number < 0) return Fail(kErrPageNumber);
    if (line.generation < 0) return Fail(kErrPageGeneration);
    if (line.mask < 0) return Fail(kErrMask);

    Cur body = line.direct;
    if (body == nullptr) {
      // A failed lookup leaves its own code.
      int64_t offset = FindObjectOffset(*source.table, line.number);
      if (offset < 0) return false;
      body = LocateObjectBody(source.begin, source.end, offset, line.number);
      if (body == nullptr) return false;
    } else if (body < source.begin || body >= source.end) {
      return Fail(kErrPageNumber);
    }
    if (!StartsWith(body, source.end, "<<")) return Fail(kErrPageNotDictionary);
    Cur close = FindDictionaryEnd(body + 2, source.end);
    if (close == nullptr) return Fail(kErrPageNotDictionary);
    ReaderError() = 0;

    if (!CopyPageDictionary(body, close, out.text_)) return false;

    for (size_t a = 0; a < kAttributes.size(); ++a) {
      const Attribute& attribute = kAttributes[a];
      if ((line.mask & attribute.bit) == 0) continue;
      int64_t holder = line.holders[a];
      if (holder < 0) return Fail(kErrFirstHolder - static_cast<int>(a));
      // No table holds a number above the cap, so the lookup would fail.
      if (holder > limits::kMaxObjectNumber) return Fail(kErrHolderBody);
      int64_t cache_key = holder * 4 + static_cast<int64_t>(a);
      auto found = inherited.find(cache_key);
      if (found == inherited.end()) {
        std::string text;
        int code = RenderInherited(source, attribute, holder, text);
        if (code != 0) return Fail(code);
        found = inherited.emplace(cache_key, std::move(text)).first;
      }
      out.text_.Append(found->second);
    }
    out.text_.Append(">>\nendobj\n");
    out.ends_.push_back(out.text_.size());
  }
  rollback.Commit();
  return true;
}

}  // namespace tavrix
