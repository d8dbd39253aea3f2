#include "pdfread/repair.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "pdfread/limits.h"

namespace tavrix {
namespace {

bool EndsRun(char c) {
  return IsWhite(c) || c == '%' || c == ']' || c == '}' || c == '>' || c == ')';
}

}  // namespace

Cur FindNextObjectHeader(Cur start, Cur end) {
  Cur p = start;
  for (;;) {
    if (!SkipSpace(p, end)) return nullptr;
    if (IsDigit(*p)) {
      Cur header = p;
      Cur q = p;
      ReaderError() = 0;
      if (ReadUnsignedInteger(q, end) >= 0) {
        Cur after_first = q;
        Cur r = q;
        bool found = false;
        if (ReadUnsignedInteger(r, end) >= 0 && r < end && (IsWhite(*r) || *r == '%')) {
          if (!SkipSpace(r, end)) return nullptr;
          if (end - r < 9) return nullptr;
          if (StartsWith(r, end, "obj")) {
            char c = r[3];
            found = IsWhite(c) || c == '%' || c == '<' || c == '[' || c == '{' || c == '(';
          }
        }
        ReaderError() = 0;
        if (found) return header;
        p = after_first;
        continue;
      }
      ReaderError() = 0;
    }
    // An ordinary run, then one comment or closing byte.
    while (p < end && !EndsRun(*p)) ++p;
    if (p >= end) return nullptr;
    if (*p == '%') {
      while (p < end && !IsEol(*p)) ++p;
    } else if (!IsWhite(*p)) {
      ++p;
    }
  }
}

Cur FindObjectEnd(Cur header, Cur end, bool& catalog) {
  Cur p = header;
  for (;;) {
    if (!SkipSpace(p, end)) return nullptr;
    char c = *p;
    if (c == ')' || c == ']' || c == '}' || c == '>') {
      ++p;
      continue;
    }
    if (end - p < 7) return nullptr;
    if (end - p >= 8 && std::memcmp(p, "/Catalog", 8) == 0) {
      p += 8;
      if (p < end) {
        char a = *p;
        if (!IsWhite(a) && a != '%' && !IsDelimiter(a)) return nullptr;
      }
      catalog = true;
      continue;
    }
    if (c == '/') {
      ++p;
      continue;
    }
    if (std::memcmp(p, "endobj", 6) == 0) {
      Cur after = p + 6;
      if (after == end || IsWhite(*after) || *after == '%') return after;
    }
    while (p < end && !IsWhite(*p) && *p != '%' && *p != ')' && *p != ']' && *p != '}' &&
           *p != '>' && *p != '/')
      ++p;
    if (p >= end) return nullptr;
  }
}

namespace {

// Copies [from, to) into `out`, taking the first valid "/Info N G" outside
// objects into the trailer while none is known.
void CopyWatchingInfo(Cur from, Cur to, Cur end, Buffer* out, TrailerInfo& trailer,
                      bool& info_known) {
  if (out != nullptr) out->Append(from, to);
  if (info_known) return;
  for (Cur s = from; to - s >= 5; ++s) {
    s = static_cast<Cur>(std::memchr(s, '/', static_cast<size_t>(to - s)));
    if (s == nullptr || to - s < 5) return;
    if (std::memcmp(s, "/Info", 5) != 0) continue;
    Cur q = s + 5;
    if (q >= end || !(IsWhite(*q) || *q == '%')) continue;
    ReaderError() = 0;
    int64_t number = ReadUnsignedInteger(q, end);
    int64_t generation = number >= 1 ? ReadUnsignedInteger(q, end) : -1;
    ReaderError() = 0;
    if (number >= 1 && generation >= 0) {
      trailer.info_number = number;
      trailer.info_generation = generation;
      info_known = true;
      return;
    }
  }
}

struct RebuildRecord {
  int64_t offset = 0;
  int64_t generation = 0;
};

}  // namespace

int RepairByObjectScan(DocumentImage& image, TrailerInfo& trailer) {
  ReaderError() = 0;
  trailer.info_number = 0;
  trailer.info_generation = 0;
  Cur begin = image.begin();
  Cur end = image.end();

  Buffer out;
  out.Reserve(image.size() + 32768);
  if (begin == end || *begin != '%') out.Append("%PDF-1.3\n%\xE2\xE3\xCF\xD3\n");

  Cur header = FindNextObjectHeader(begin, end);
  if (header == nullptr) {
    ReaderError() = -120;
    return -120;
  }
  bool info_known = false;
  CopyWatchingInfo(begin, header, end, &out, trailer, info_known);

  std::vector<RebuildRecord> records;
  int64_t highest = 0;
  int64_t root_number = 0, root_generation = 0;
  bool first = true;
  for (;;) {
    bool catalog = false;
    Cur object_end = FindObjectEnd(header, end, catalog);
    if (object_end == nullptr) {
      if (first) {
        ReaderError() = -121;
        return -121;
      }
      break;
    }
    first = false;
    Cur q = header;
    ReaderError() = 0;
    int64_t number = ReadUnsignedInteger(q, end);
    int64_t generation = ReadUnsignedInteger(q, end);
    ReaderError() = 0;
    if (catalog) {
      root_number = number;
      root_generation = generation;
    }
    if (number >= 1 && number <= limits::kMaxObjectNumber) {
      if (records.size() <= static_cast<size_t>(number)) {
        size_t grown = static_cast<size_t>(number) + 3276;
        records.resize(grown);
      }
      records[static_cast<size_t>(number)] = {static_cast<int64_t>(out.size()),
                                              std::min(generation, limits::kMaxGeneration)};
      if (number > highest) highest = number;
    }
    out.Append(header, object_end);
    Cur next = FindNextObjectHeader(object_end, end);
    if (next == nullptr) {
      CopyWatchingInfo(object_end, end, end, nullptr, trailer, info_known);
      break;
    }
    CopyWatchingInfo(object_end, next, end, &out, trailer, info_known);
    header = next;
  }

  out.Push('\n');
  int64_t xref_offset = static_cast<int64_t>(out.size());
  if (xref_offset > limits::kMaxOutputBytes) {
    ReaderError() = -122;
    return -122;
  }
  out.Reserve(out.size() + static_cast<size_t>(highest) * 20 + 388);
  out.Append("xref\n0 ");
  out.AppendInt(highest + 1);
  out.Append("\n0000000000 65535 f \n");
  for (int64_t n = 1; n <= highest; ++n) {
    const RebuildRecord& r = records[static_cast<size_t>(n)];
    out.AppendPadded(r.offset, 10);
    out.Push(' ');
    out.AppendPadded(r.generation, 5);
    out.Append(" n \n");
  }
  out.Append("trailer\n<<\n/Size ");
  out.AppendInt(highest + 1);
  out.Append("\n/Root ");
  out.AppendInt(root_number);
  out.Push(' ');
  out.AppendInt(root_generation);
  out.Append(" R\n");
  if (trailer.info_number != 0) {
    out.Append("/Info ");
    out.AppendInt(trailer.info_number);
    out.Push(' ');
    out.AppendInt(trailer.info_generation);
    out.Append(" R\n");
  }
  out.Append(">>\nstartxref\n");
  out.AppendInt(xref_offset);
  out.Append("\n%%EOF\n");
  image.bytes = std::move(out);
  return 0;
}

}  // namespace tavrix
