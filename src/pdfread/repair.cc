#include "pdfread/repair.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/limits.h"
#include "base/progress.h"
#include "pdfread/inflate.h"
#include "pdfread/xref_lines.h"

namespace tavrix {
namespace {

bool EndsRun(char c) {
  return IsWhite(c) || c == '%' || c == ']' || c == '}' || c == '>' || c == ')';
}

// "N G obj" standing at p.
bool IsHeaderAt(Cur p, Cur end) {
  Cur q = p;
  if (q >= end || !IsDigit(*q)) return false;
  while (q < end && IsDigit(*q)) ++q;
  if (q >= end || !IsWhite(*q)) return false;
  while (q < end && IsWhite(*q)) ++q;
  if (q >= end || !IsDigit(*q)) return false;
  while (q < end && IsDigit(*q)) ++q;
  if (q >= end || !(IsWhite(*q) || *q == '%')) return false;
  if (!SkipSpace(q, end)) return false;
  Cur after = AfterText(q, end, kObjKeyword);
  if (after == nullptr || after == end) return false;
  char c = *after;
  return IsWhite(c) || c == '%' || c == '<' || c == '[' || c == '{' || c == '(';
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
    if (Cur after = NameSpells(p, end, "/Catalog")) {
      p = after;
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
    if (Cur after = AfterText(p, end, kEndobjKeyword)) {
      if (after == end || IsWhite(*after) || *after == '%') return after;
    }
    // An object that lost its "endobj" ends where the next object's header
    // starts a line.
    if (p > header && IsDigit(c) && IsEol(p[-1]) && IsHeaderAt(p, end)) return p;
    while (p < end && !IsWhite(*p) && *p != '%' && *p != ')' && *p != ']' && *p != '}' &&
           *p != '>' && *p != '/')
      ++p;
    if (p >= end) return nullptr;
  }
}

namespace {

// What the rebuilt trailer takes from the old trailers and other bytes
// outside objects: the first valid /Info, and the first /Encrypt and /ID so
// that a damaged encrypted document is still known to be encrypted.
struct TrailerWatch {
  bool info_known = false;
  bool encrypt_known = false;
  int64_t encrypt_number = 0, encrypt_generation = 0;
  std::string id;  // the /ID array text, "[" to "]"
};

// The first two strings of an /ID array, written again as hexadecimal
// strings, so that nothing of a damaged array reaches the new trailer; empty
// when they cannot be read.
std::string IdentifierArray(Cur q, Cur end) {
  if (!SkipSpace(q, end) || *q != '[') return "";
  ++q;
  std::string text = "[";
  for (int k = 0; k < 2; ++k) {
    unsigned char id[limits::kMaxIdentifierBytes];
    if (!SkipSpace(q, end)) return "";
    int64_t n;
    if (*q == '(') {
      ++q;
      n = ReadLiteralString(q, end, id, sizeof id);
    } else if (*q == '<' && end - q > 1 && q[1] != '<') {
      ++q;
      n = ReadHexString(q, end, id, sizeof id);
    } else {
      return "";
    }
    if (n < 0) return "";
    static const char kHex[] = "0123456789ABCDEF";
    text += '<';
    for (int64_t i = 0; i < n; ++i) {
      text += kHex[id[i] >> 4];
      text += kHex[id[i] & 15];
    }
    text += '>';
  }
  return text + "]";
}

bool ReadTwoAfter(Cur q, Cur end, int64_t& a, int64_t& b) {
  ReaderError() = 0;
  a = ReadUnsignedInteger(q, end);
  b = a >= 0 ? ReadUnsignedInteger(q, end) : -1;
  ReaderError() = 0;
  return a >= 1 && b >= 0;
}

// Copies [from, to) into `out` (when given) and watches the bytes.
void CopyWatching(Cur from, Cur to, Cur end, Buffer* out, TrailerInfo& trailer,
                  TrailerWatch& watch) {
  if (out != nullptr) out->AppendSparse(from, to);
  for (Cur s = from; to - s >= 3; ++s) {
    if (watch.info_known && watch.encrypt_known && !watch.id.empty()) return;
    s = static_cast<Cur>(std::memchr(s, '/', static_cast<size_t>(to - s)));
    if (s == nullptr || to - s < 3) return;
    Cur after = nullptr;
    auto is = [&](std::string_view name) {
      after = NameSpells(s, to, name);
      return after != nullptr && after < to;
    };
    if (!watch.info_known && is("/Info") && (IsWhite(*after) || *after == '%')) {
      int64_t n, g;
      if (ReadTwoAfter(after, end, n, g)) {
        trailer.info_number = n;
        trailer.info_generation = g;
        watch.info_known = true;
      }
    } else if (!watch.encrypt_known && is("/Encrypt") && (IsWhite(*after) || *after == '%')) {
      int64_t n, g;
      if (ReadTwoAfter(after, end, n, g)) {
        watch.encrypt_number = n;
        watch.encrypt_generation = g;
        watch.encrypt_known = true;
      }
    } else if (watch.id.empty() && is("/ID") && (IsWhite(*after) || *after == '[')) {
      watch.id = IdentifierArray(after, end);
    }
  }
}

// One object found, in file order; a later one with the same number wins.
struct RebuildRecord {
  int64_t number = 0;
  int64_t offset = 0;
  int64_t generation = 0;
};

bool HasCatalogName(Cur p, Cur end) {
  for (;;) {
    p = static_cast<Cur>(std::memchr(p, '/', static_cast<size_t>(end - p)));
    if (p == nullptr || end - p < 8) return false;
    if (NameIs(p, end, "/Catalog")) return true;
    ++p;
  }
}

// When the object [value, object_end) is an object stream, appends the
// objects it holds as ordinary objects and records them; returns false when
// it is not one or cannot be decoded, so that it is copied as it stands.
// What became of an object stream.
enum class Expansion { kKept, kExpanded, kOverLimit };

Expansion ExpandObjectStream(int64_t number, Cur value, Cur object_end, Buffer& out,
                             std::vector<RebuildRecord>& records, int64_t& highest,
                             int64_t& objects, int64_t& root_number, int64_t& root_generation,
                             size_t& inflated) {
  const Expansion kept = Expansion::kKept;
  if (!StartsWith(value, object_end, "<<")) return kept;
  Cur dict = value + 2;
  Cur dict_end = FindDictionaryEnd(dict, object_end);
  if (dict_end == nullptr) return kept;
  Cur t = FindValue("/Type", dict, dict_end);
  ReaderError() = 0;
  if (t == nullptr) return kept;
  if (!SkipSpace(t, object_end) || !NameSpells(t, object_end, "/ObjStm")) return kept;
  auto integer = [&](std::string_view key) -> int64_t {
    Cur q = FindValue(key, dict, dict_end);
    ReaderError() = 0;
    if (q == nullptr) return -1;
    int64_t v = ReadUnsignedInteger(q, object_end);
    ReaderError() = 0;
    return v;
  };
  int64_t first = integer("/First");
  int64_t count = integer("/N");
  if (first < 0 || count < 0) return kept;
  Cur f = FindValue("/Filter", dict, dict_end);
  ReaderError() = 0;
  bool flate = false;
  if (f != nullptr) {
    if (!SkipSpace(f, object_end)) return kept;
    if (*f == '[') {
      ++f;
      if (!SkipSpace(f, object_end)) return kept;
    }
    if (!NameSpells(f, object_end, "/FlateDecode")) return kept;
    flate = true;
    if (FindKey("/DecodeParms", dict, dict_end) != nullptr) return kept;
    ReaderError() = 0;
  }
  Cur s = dict_end + 2;
  if (!SkipSpace(s, object_end) || !StartsWith(s, object_end, kStreamKeyword)) return kept;
  s += kStreamKeyword.size();
  if (s < object_end && *s == '\r') ++s;
  if (s < object_end && *s == '\n') ++s;
  // The data runs to the last "endstream" of the object; a damaged /Length
  // is not trusted.
  Cur stop = nullptr;
  for (Cur c = object_end - kEndstreamKeyword.size(); c >= s; --c) {
    if (StartsWith(c, object_end, kEndstreamKeyword)) {
      stop = c;
      break;
    }
    if (c == s) break;
  }
  if (stop == nullptr) return kept;
  Buffer decoded;
  const char* content = s;
  size_t content_size = static_cast<size_t>(stop - s);
  if (flate) {
    size_t room = limits::kMaxInflatedTotal - inflated;
    const int rc =
        InflateBlock(s, content_size, decoded, std::min(room, limits::kMaxInflatedBytes));
    // Undecodable data is damage, and the stream stays as it is; data beyond
    // the caps would drop the objects in it without a word.
    if (rc == kInflateTooLarge) return Expansion::kOverLimit;
    if (rc != 0) return kept;
    inflated += decoded.size();
    content = decoded.data();
    content_size = decoded.size();
  }
  Cur cp = content;
  Cur cend = content + content_size;
  std::vector<std::pair<int64_t, int64_t>> pairs;
  for (int64_t k = 0; k < count && k < (1 << 22); ++k) {
    int64_t obj = ReadUnsignedInteger(cp, cend);
    int64_t off = obj < 0 ? -1 : ReadUnsignedInteger(cp, cend);
    if (obj < 0 || off < 0) break;
    pairs.emplace_back(obj, off);
  }
  ReaderError() = 0;
  if (pairs.empty()) return kept;
  const int64_t base = std::min<int64_t>(first, static_cast<int64_t>(content_size));
  for (size_t k = 0; k < pairs.size(); ++k) {
    int64_t obj = pairs[k].first;
    int64_t from = std::min<int64_t>(base + pairs[k].second, content_size);
    int64_t to = k + 1 < pairs.size() ? std::min<int64_t>(base + pairs[k + 1].second, content_size)
                                      : static_cast<int64_t>(content_size);
    if (to < from) to = from;
    if (obj < 1 || obj > limits::kMaxObjectNumber) continue;
    // The stream listing its own number, or an entry with nothing in it, is
    // damage: no empty object is made of it, and the number keeps whatever
    // else defines it, or none.
    if (obj == number) continue;
    Cur body = content + from;
    while (body < content + to && IsWhite(*body)) ++body;
    if (body == content + to) continue;
    records.push_back({obj, static_cast<int64_t>(out.size()), 0});
    if (obj > highest) highest = obj;
    ++objects;
    if (HasCatalogName(content + from, content + to)) {
      root_number = obj;
      root_generation = 0;
    }
    out.AppendObjHeader(obj);
    out.Append(content + from, content + to);
    out.Append("\nendobj\n");
  }
  return Expansion::kExpanded;
}

}  // namespace

int RepairByObjectScan(DocumentImage& image, TrailerInfo& trailer,
                       const ProgressChannel* progress) {
  Buffer out;
  // Without "obj" there is no header to find: an empty range fails the
  // same way at once.
  Cur end = image.lacks_object() ? image.begin() : image.end();
  const int rc = RepairByObjectScan(image.begin(), end, out, trailer, progress);
  if (rc == 0) image.bytes = std::move(out);
  return rc;
}

namespace {

// What the object scan gathers: the rebuilt bytes so far, one record per
// object found, and the catalog and trailer values it met.
struct Rebuild {
  Buffer out;
  std::vector<RebuildRecord> records;
  int64_t highest = 0;
  int64_t objects = 0;
  int64_t root_number = 0, root_generation = 0;
  size_t inflated = 0;
  TrailerWatch watch;
  // After KeepLastDefinitions: records[0, dense) go in the first
  // subsection, 1 .. highest; the rest each in one of their own.
  size_t dense = 0;
  int64_t size() const { return dense < records.size() ? records.back().number + 1 : highest + 1; }
};

int Failed(int code) {
  ReaderError() = code;
  return code;
}

// Copies one object found at `header` (its objects, for an object stream)
// and records it; `object_end` is past its "endobj". 0 or a failure code.
int TakeObject(Cur header, Cur object_end, Cur end, bool catalog, Rebuild& r) {
  Cur q = header;
  ReaderError() = 0;
  int64_t number = ReadUnsignedInteger(q, end);
  int64_t generation = ReadUnsignedInteger(q, end);
  ReaderError() = 0;
  Cur value = q;
  bool expanded = false;
  while (value < object_end && IsWhite(*value)) ++value;
  if (StartsWith(value, object_end, kObjKeyword)) {
    value += kObjKeyword.size();
    SkipSpace(value, object_end);
    const Expansion expansion =
        ExpandObjectStream(number, value, object_end, r.out, r.records, r.highest, r.objects,
                           r.root_number, r.root_generation, r.inflated);
    if (expansion == Expansion::kOverLimit) return kErrRepairOverLimit;
    expanded = expansion == Expansion::kExpanded;
  }
  if (catalog && !expanded) {
    r.root_number = number;
    r.root_generation = generation;
  }
  if (!expanded && number >= 1 && number <= limits::kMaxObjectNumber) {
    r.records.push_back(
        {number, static_cast<int64_t>(r.out.size()), std::min(generation, limits::kMaxGeneration)});
    if (number > r.highest) r.highest = number;
    ++r.objects;
  }
  if (!expanded) r.out.AppendSparse(header, object_end);
  return 0;
}

// Copies every object from the first header on, and the bytes between
// them, watching those for trailer values. 0 or a failure code.
int ScanObjects(Cur begin, Cur end, Rebuild& r, TrailerInfo& trailer,
                const ProgressChannel* progress) {
  Cur header = FindNextObjectHeader(begin, end);
  if (header == nullptr) return kErrRepairNoObject;
  CopyWatching(begin, header, end, &r.out, trailer, r.watch);
  for (bool first = true;; first = false) {
    if (progress != nullptr && progress->cancelled()) return kErrRepairCancelled;
    bool catalog = false;
    Cur object_end = FindObjectEnd(header, end, catalog);
    if (object_end == nullptr) return first ? kErrRepairFirstObjectOpen : 0;
    if (int rc = TakeObject(header, object_end, end, catalog, r); rc != 0) return rc;
    Cur next = FindNextObjectHeader(object_end, end);
    if (next == nullptr) {
      CopyWatching(object_end, end, end, nullptr, trailer, r.watch);
      return 0;
    }
    CopyWatching(object_end, next, end, &r.out, trailer, r.watch);
    header = next;
  }
}

// One record per number, the last definition in file order.
void KeepLastDefinitions(Rebuild& r) {
  std::vector<RebuildRecord>& records = r.records;
  std::stable_sort(records.begin(), records.end(),
                   [](const RebuildRecord& a, const RebuildRecord& b) {
                     return a.number != b.number ? a.number < b.number : a.offset > b.offset;
                   });
  records.erase(std::unique(records.begin(), records.end(),
                            [](const RebuildRecord& a, const RebuildRecord& b) {
                              return a.number == b.number;
                            }),
                records.end());
  // A number far beyond every other object's (damage, or an attack) would
  // make a table of millions of empty lines: such objects get a subsection
  // of their own after the dense part.
  const int64_t plausible = 65536 + 16 * r.objects;
  r.dense = records.size();
  while (r.dense > 0 && records[r.dense - 1].number > plausible) --r.dense;
  r.highest = r.dense == 0 ? 0 : records[r.dense - 1].number;
}

// The table of the records; 0 or a failure code.
int AppendTable(Rebuild& r) {
  Buffer& out = r.out;
  const size_t far = r.records.size() - r.dense;
  out.Reserve(out.size() + (static_cast<size_t>(r.highest) + far) * kXrefLineBytes + far * 24 +
              388);
  AppendXrefHeader(out, r.highest + 1);
  size_t next = 0;
  const RebuildRecord none;
  const std::vector<RebuildRecord>& records = r.records;
  for (int64_t n = 1; n <= r.highest; ++n) {
    while (next < records.size() && records[next].number < n) ++next;
    const RebuildRecord& rec =
        next < records.size() && records[next].number == n ? records[next] : none;
    if (!AppendXrefLine(out, rec.offset, rec.generation, 'n')) return kErrRepairTooLarge;
  }
  for (size_t k = r.dense; k < records.size(); ++k) {
    out.AppendInt(records[k].number);
    out.Append(" 1\n");
    if (!AppendXrefLine(out, records[k].offset, records[k].generation, 'n'))
      return kErrRepairTooLarge;
  }
  return 0;
}

void AppendTrailer(const Rebuild& r, const TrailerInfo& trailer, int64_t xref_offset, Buffer& out) {
  out.Append("trailer\n<<\n/Size ");
  out.AppendInt(r.size());
  out.Append("\n/Root ");
  out.AppendInt(r.root_number);
  out.Push(' ');
  out.AppendInt(r.root_generation);
  out.Append(" R\n");
  if (trailer.info_number != 0) {
    out.Append("/Info ");
    out.AppendInt(trailer.info_number);
    out.Push(' ');
    out.AppendInt(trailer.info_generation);
    out.Append(" R\n");
  }
  if (r.watch.encrypt_known) {
    out.Append("/Encrypt ");
    out.AppendInt(r.watch.encrypt_number);
    out.Push(' ');
    out.AppendInt(r.watch.encrypt_generation);
    out.Append(" R\n");
  }
  if (!r.watch.id.empty()) {
    out.Append("/ID ");
    out.Append(r.watch.id);
    out.Push('\n');
  }
  out.Append(">>\nstartxref\n");
  out.AppendInt(xref_offset);
  out.Append("\n%%EOF\n");
}

}  // namespace

int RepairByObjectScan(Cur begin, Cur end, Buffer& rebuilt, TrailerInfo& trailer,
                       const ProgressChannel* progress) {
  ReaderError() = 0;
  trailer.info_number = 0;
  trailer.info_generation = 0;

  Rebuild r;
  // Zeroed room: the long runs of zeros of a sparse source are passed over.
  r.out.ReserveZeroed(static_cast<size_t>(end - begin) + 32768);
  if (begin == end || *begin != '%') r.out.Append("%PDF-1.3\n%\xE2\xE3\xCF\xD3\n");
  if (int rc = ScanObjects(begin, end, r, trailer, progress); rc != 0) return Failed(rc);
  KeepLastDefinitions(r);

  r.out.Push('\n');
  const int64_t xref_offset = static_cast<int64_t>(r.out.size());
  if (xref_offset > limits::kMaxOutputBytes) return Failed(kErrRepairTooLarge);
  if (int rc = AppendTable(r); rc != 0) return Failed(rc);
  AppendTrailer(r, trailer, xref_offset, r.out);
  rebuilt = std::move(r.out);
  return 0;
}

}  // namespace tavrix
