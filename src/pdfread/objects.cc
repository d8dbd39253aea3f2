#include "pdfread/objects.h"

#include <string_view>

namespace tavrix {

int64_t FindObjectOffset(const ObjectTable& table, int64_t number) {
  const XrefLine* line = table.Find(number);
  // Offset 0 is a free or never-set entry. It must not resolve: the header
  // check skips comments, so the %PDF line would lead on to the first object.
  if (line == nullptr || line->offset == 0) {
    ReaderError() = kErrObjectNotInTable;
    return -1;
  }
  return line->offset;
}

Cur LocateObjectBody(Cur begin, Cur end, int64_t offset, int64_t number) {
  if (offset < 0 || offset > end - begin) {
    ReaderError() = kErrObjectOffsetOutside;
    return nullptr;
  }
  Cur p = begin + offset;
  if (ReadUnsignedInteger(p, end) != number) {
    ReaderError() = kErrObjectNumberMismatch;
    return nullptr;
  }
  if (ReadUnsignedInteger(p, end) < 0) {
    ReaderError() = kErrObjectGeneration;
    return nullptr;
  }
  while (p < end && IsWhite(*p)) ++p;
  if (!StartsWith(p, end, kObjKeyword)) {
    ReaderError() = kErrObjectNoObj;
    return nullptr;
  }
  p += kObjKeyword.size();
  if (SkipWhitespaceAndComments(p, end) < 0) {
    ReaderError() = kErrObjectBodyRunsOff;
    return nullptr;
  }
  return p;
}

Cur LookupObject(const SourceView& source, int64_t number) {
  int64_t offset = FindObjectOffset(*source.table, number);
  if (offset < 0) return nullptr;
  return LocateObjectBody(source.begin, source.end, offset, number);
}

int64_t ReadStreamLength(Cur value, Cur data, const SourceView& source) {
  Cur end = source.end;
  if (value == nullptr || data == nullptr || value > data || data > end) return -1;
  int64_t depth = 0;
  Cur p = value;
  Cur key = nullptr;
  while (p < data) {
    char c = *p;
    if (c == '(') {
      Cur close = SkipLiteralString(p, data);
      if (close == nullptr) return -1;
      p = close + 1;
    } else if (c == '<' && data - p >= 2 && p[1] == '<') {
      ++depth;
      p += 2;
    } else if (c == '>' && data - p >= 2 && p[1] == '>') {
      if (depth == 1) return -1;
      --depth;
      p += 2;
    } else if (Cur after = c == '/' && depth == 1 ? NameSpells(p, data, "/Length") : nullptr;
               after != nullptr && after < data && (IsWhite(*after) || *after == '%')) {
      key = after;
      break;
    } else {
      ++p;
    }
  }
  if (key == nullptr) return -1;
  Cur q = key;
  int64_t n = ReadUnsignedInteger(q, end);
  if (n < 0) return -1;
  if (ReadUnsignedInteger(q, end) < 0) {
    ReaderError() = 0;
    return n;
  }
  if (!SkipSpace(q, end) || *q != 'R') return -1;
  ++q;
  if (q < end && !IsWhite(*q) && !IsDelimiter(*q)) return -1;
  Cur body = LookupObject(source, n);
  if (body == nullptr) return -1;
  return ReadUnsignedInteger(body, end);
}

Cur EndobjAfterDamagedStream(Cur data, int64_t length, Cur end) {
  if (data == nullptr || data > end || length < 0 || length > end - data) return nullptr;
  auto endobj_at = [end](Cur at) {
    Cur after = AfterText(at, end, kEndobjKeyword);
    return after != nullptr && (after >= end || IsWhite(*after) || IsDelimiter(*after));
  };
  Cur p = data + length;
  while (p < end && IsWhite(*p)) ++p;
  // White space before what follows: the data does not end inside a word.
  if (p > data && !IsWhite(p[-1])) return nullptr;
  if (!endobj_at(p)) {
    // Longer than twice the keyword it is no misspelling of it.
    constexpr int64_t kLongestWord = 2 * static_cast<int64_t>(kEndstreamKeyword.size());
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    Cur word = p;
    while (p < end && p - word <= kLongestWord && letter(*p)) ++p;
    if (p == word || p - word > kLongestWord || p >= end || !IsWhite(*p)) return nullptr;
    while (p < end && IsWhite(*p)) ++p;
    if (!endobj_at(p)) return nullptr;
  }
  const std::string_view before(data, static_cast<size_t>(p - data));
  if (before.find(kEndstreamKeyword) != std::string_view::npos ||
      before.find(kEndobjKeyword) != std::string_view::npos) {
    return nullptr;
  }
  // "endstream" right after it: that "endobj" was data.
  Cur next = p + kEndobjKeyword.size();
  while (next < end && IsWhite(*next)) ++next;
  if (StartsWith(next, end, kEndstreamKeyword)) return nullptr;
  return p;
}

}  // namespace tavrix
