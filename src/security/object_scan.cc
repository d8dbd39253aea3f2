#include "security/object_scan.h"

#include <cstring>
#include <string_view>

#include "pdfread/objects.h"

namespace tavrix {

namespace {

// A regular character: neither white space nor a delimiter.
bool IsRegular(char c) {
  return !IsWhite(c) && !IsDelimiter(c);
}

// The end of the run of regular characters from p.
Cur RunEnd(Cur p, Cur end) {
  while (p < end && IsRegular(*p)) ++p;
  return p;
}

bool TokenIs(Cur p, Cur q, std::string_view word) {
  return static_cast<size_t>(q - p) == word.size() && std::memcmp(p, word.data(), word.size()) == 0;
}

// A name token [p, q) that spells `name`, # escapes read.
bool NameTokenIs(Cur p, Cur q, std::string_view name) {
  return NameSpells(p, q, name) == q;
}

// A /Length that is no integer (a string, a name, a real, a negative
// number, nothing): its text, where the length found is written instead.
void NoteUnusableLength(Cur p, Cur end, ObjectScan& scan) {
  Cur q = p;
  if (!SkipSpace(q, end)) return;
  Cur after = SkipValue(q, end);
  ReaderError() = 0;
  if (after == nullptr || *q == '>') {
    // No value before the dictionary ends: the number goes after the key.
    if (p >= end || !IsWhite(*p)) return;
    q = after = p + 1;
  }
  scan.length_begin = q;
  scan.length_end = after;
}

// After "/Length" at depth 1: a direct integer, or "N G R" resolved in
// `source`.
void ReadLengthValue(Cur p, Cur end, const SourceView& source, ObjectScan& scan) {
  Cur q = p;
  if (!SkipSpace(q, end) || !IsDigit(*q)) return NoteUnusableLength(p, end, scan);
  Cur digits = q;
  int64_t n = ReadUnsignedInteger(q, end);
  ReaderError() = 0;
  if (n < 0) return NoteUnusableLength(p, end, scan);
  Cur after_first = q;
  Cur r = q;
  int64_t generation = ReadUnsignedInteger(r, end);
  ReaderError() = 0;
  if (generation >= 0 && SkipSpace(r, end) && *r == 'R' &&
      (r + 1 == end || IsWhite(r[1]) || IsDelimiter(r[1]))) {
    scan.length_object = n;
    scan.ref_begin = digits;
    scan.ref_end = r + 1;
    if (source.table != nullptr) {
      if (Cur body = LookupObject(source, n)) scan.length = ReadUnsignedInteger(body, source.end);
    }
    ReaderError() = 0;
    if (scan.length < 0) scan.length = -1;
    return;
  }
  scan.length = n;
  scan.length_begin = digits;
  scan.length_end = after_first;
}

Cur StreamDataStart(Cur p, Cur end) {
  if (p < end && *p == '\r') {
    ++p;
    if (p < end && *p == '\n') ++p;
  } else if (p < end && *p == '\n') {
    ++p;
  }
  return p;
}

}  // namespace

// Whether `length` bytes of data from `data` end where "endstream" follows
// (after white space).
bool EndsAtEndstream(Cur data, int64_t length, Cur end) {
  if (length < 0 || length > end - data) return false;
  Cur e = data + length;
  while (e < end && IsWhite(*e)) ++e;
  return StartsWith(e, end, "endstream");
}

int ScanObjectForStream(Cur value, Cur end, const SourceView& source, ObjectScan& scan) {
  scan = ObjectScan{};
  int64_t depth = 0;
  bool xref = false;
  Cur p = value;
  while (p < end) {
    const char c = *p;
    if (IsWhite(c)) {
      ++p;
    } else if (c == '%') {
      while (p < end && !IsEol(*p)) ++p;
    } else if (c == '(') {
      Cur close = SkipLiteralString(p, end);
      if (close == nullptr) return kScanMalformed;
      p = close + 1;
    } else if (c == '<') {
      if (end - p >= 2 && p[1] == '<') {
        ++depth;
        p += 2;
      } else {
        Cur close = static_cast<Cur>(std::memchr(p, '>', static_cast<size_t>(end - p)));
        if (close == nullptr) return kScanMalformed;
        p = close + 1;
      }
    } else if (c == '>') {
      if (end - p >= 2 && p[1] == '>') {
        --depth;
        p += 2;
      } else {
        ++p;
      }
    } else if (c == '/') {
      Cur q = RunEnd(p + 1, end);
      if (depth == 1 && q < end) {
        if (NameTokenIs(p, q, "/Length") && (IsWhite(*q) || *q == '%')) {
          scan.length_key = true;
          ReadLengthValue(q, end, source, scan);
        } else if (NameTokenIs(p, q, "/XRef") && (IsWhite(*q) || *q == '/' || *q == '%')) {
          xref = true;
        } else if (NameTokenIs(p, q, "/Type")) {
          Cur t = q;
          if (SkipSpace(t, end) && *t == '/') {
            Cur te = RunEnd(t + 1, end);
            scan.metadata = scan.metadata || NameTokenIs(t, te, "/Metadata");
          }
        }
      }
      p = q;
    } else if (IsDelimiter(c)) {
      ++p;  // ")", "[", "]", "{", "}"
    } else {
      Cur q = RunEnd(p, end);
      if (depth == 0 && TokenIs(p, q, "stream")) {
        Cur data = StreamDataStart(q, end);
        if (!xref) {
          scan.data = data;
          return scan.length >= 0 || scan.length_object >= 0 ? kScanStream : kScanNoLength;
        }
        // A cross-reference stream is copied whole: step over its data.
        Cur after = nullptr;
        if (scan.length >= 0 && scan.length <= end - data) {
          Cur e = data + scan.length;
          while (e < end && IsWhite(*e)) ++e;
          after = AfterText(e, end, kEndstreamKeyword);
        }
        if (after == nullptr) {
          std::string_view rest(data, static_cast<size_t>(end - data));
          size_t at = rest.find(kEndstreamKeyword);
          if (at == std::string_view::npos) return kScanMalformed;
          after = data + at + kEndstreamKeyword.size();
        }
        p = after;
        continue;
      }
      if (depth == 0 && TokenIs(p, q, "endobj")) {
        scan.endobj = p;
        return xref ? kScanXrefStream : kScanNoStream;
      }
      p = q;
    }
  }
  return kScanMalformed;
}

Cur FindNextString(Cur p, Cur limit) {
  while (p < limit) {
    const char c = *p;
    if (c == '(') return p;
    if (c == '<') {
      if (limit - p >= 2 && p[1] == '<') {
        p += 2;
        continue;
      }
      return p;
    }
    if (c == '%') {
      while (p < limit && !IsEol(*p)) ++p;
    } else if (c == '/') {
      p = RunEnd(p + 1, limit);
    } else if (IsWhite(c) || IsDelimiter(c)) {
      ++p;  // ">", ">>", ")", "[", "]", "{", "}"
    } else {
      p = RunEnd(p, limit);
    }
  }
  return limit;
}

}  // namespace tavrix
