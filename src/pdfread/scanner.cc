#include "pdfread/scanner.h"

#include <cstdint>
#include <cstring>

namespace tavrix {

int& ReaderError() {
  thread_local int error = 0;
  return error;
}

Cur SkipZeros(Cur p, Cur end) {
  while (end - p >= 8) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if (word != 0) break;
    p += 8;
  }
  return p < end && *p == 0 ? p + 1 : p;
}

int64_t SkipWhitespaceAndComments(Cur& p, Cur end) {
  if (ReaderError() != 0) return -1;
  Cur start = p;
  if (!SkipSpace(p, end)) {
    ReaderError() = kErrSpaceRunsOff;
    return -1;
  }
  return p - start;
}

int64_t ReadUnsignedInteger(Cur& p, Cur end) {
  int& error = ReaderError();
  error = 0;
  if (p >= end) {
    error = kErrNumberAtEnd;
    return -1;
  }
  if (!SkipSpace(p, end)) {
    error = kErrNumberRunsOff;
    return -1;
  }
  if (!IsDigit(*p)) {
    error = kErrNotNumber;
    return -1;
  }
  Cur first = p;
  Cur q = p;
  while (q < end && IsDigit(*q)) ++q;
  if (q == end) {
    if (end - first > 20) {
      error = kErrNumberTooLongAtEnd;
      return -1;
    }
  } else if (!IsWhite(*q) && !IsDelimiter(*q)) {
    error = kErrNumberGlued;
    return -1;
  }
  int64_t value = 0;
  Cur d = first;
  // Eighteen digits cannot overflow; only longer runs need the check.
  for (Cur safe = q - first > 18 ? first + 18 : q; d < safe; ++d) value = value * 10 + (*d - '0');
  for (; d < q; ++d) {
    int digit = *d - '0';
    if (value > (INT64_MAX - digit) / 10) {
      // Too large for any offset or number this program can use.
      error = kErrNumberTooLarge;
      return -1;
    }
    value = value * 10 + digit;
  }
  p = q;
  return value;
}

bool FindKeywordBackward(Cur begin, Cur& cursor, std::string_view keyword) {
  ReaderError() = 0;
  const size_t n = keyword.size();
  if (n == 0) {
    ReaderError() = kErrEmptyKeyword;
    return false;
  }
  Cur limit = cursor;
  for (;;) {
    if (static_cast<size_t>(limit - begin) < n) {
      ReaderError() = kErrKeywordNotFound;
      return false;
    }
    Cur match = nullptr;
    for (Cur c = limit - n;; --c) {
      if (std::memcmp(c, keyword.data(), n) == 0 && (c == begin || IsWhite(c[-1])) &&
          (c + n == limit || IsWhite(c[n]) || c[n] == '%')) {
        match = c;
        break;
      }
      if (c == begin) break;
    }
    if (match == nullptr) {
      ReaderError() = kErrKeywordNotFound;
      return false;
    }
    // A match inside a comment does not count: search again from the "%".
    Cur percent = nullptr;
    for (Cur b = match; b > begin;) {
      --b;
      if (IsEol(*b)) break;
      if (*b == '%') {
        percent = b;
        break;
      }
    }
    if (percent == nullptr) {
      cursor = match;
      return true;
    }
    limit = percent;
  }
}

Cur SkipLiteralString(Cur p, Cur end) {
  int depth = 1;
  ++p;
  while (p < end) {
    char c = *p;
    if (c == '\\') {
      p += 2;
      continue;
    }
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (--depth == 0) return p;
    }
    ++p;
  }
  return nullptr;
}

namespace {

// One pass of the dictionary-end scan; `lenient` selects the second pass.
Cur DictionaryEndPass(Cur start, Cur end, bool lenient) {
  int64_t depth = 0;
  Cur p = start;
  bool first = true;
  for (;;) {
    if (!(lenient && first)) {
      if (!SkipSpace(p, end)) return nullptr;
    }
    first = false;
    if (end - p < 2) return nullptr;
    if (p[0] == '>' && p[1] == '>') {
      if (depth == 0) return p;
      --depth;
      if (lenient) {
        p += (end - p > 2 && p[2] == '>') ? 2 : 1;
      } else {
        p += 2;
      }
      continue;
    }
    if (p[0] == '<' && p[1] == '<') {
      ++depth;
      if (end - p >= 4 && ((p[2] == '<' && p[3] == '<') || (p[2] == '>' && p[3] == '>'))) ++p;
    } else if (p[0] == '(') {
      p = SkipLiteralString(p, end);
      if (p == nullptr) return nullptr;
    }
    // Step one byte, then over an ordinary run, then over white space,
    // closing brackets and comments.
    ++p;
    while (p < end && !IsWhite(*p) && !(IsStructural(*p) && !(lenient && *p == '('))) ++p;
    if (p >= end) return nullptr;
    for (;;) {
      while (p < end &&
             (IsWhite(*p) || *p == ')' || *p == '[' || *p == ']' || *p == '{' || *p == '}'))
        ++p;
      if (p < end && *p == '%') {
        while (p < end && !IsEol(*p)) ++p;
        continue;
      }
      break;
    }
    if (p >= end) return nullptr;
  }
}

}  // namespace

Cur FindDictionaryEnd(Cur start, Cur end) {
  if (start == nullptr || start >= end) return nullptr;
  Cur found = DictionaryEndPass(start, end, false);
  if (found != nullptr) return found;
  return DictionaryEndPass(start, end, true);
}

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The byte of a name's text at p, a "#xx" escape counting as one, and where
// the next one starts. A "#" without two hexadecimal digits is itself.
char NameByte(Cur p, Cur limit, Cur& next) {
  if (*p == '#' && limit - p >= 3) {
    const int high = HexValue(p[1]);
    const int low = HexValue(p[2]);
    if (high >= 0 && low >= 0) {
      next = p + 3;
      return static_cast<char>(high * 16 + low);
    }
  }
  next = p + 1;
  return *p;
}

bool EndsName(Cur p, Cur limit) {
  return p >= limit || IsWhite(*p) || IsDelimiter(*p);
}

}  // namespace

Cur NameSpells(Cur p, Cur limit, std::string_view name) {
  if (name.empty() || p >= limit || *p != name.front()) return nullptr;
  Cur q = p + 1;
  for (size_t i = 1; i < name.size(); ++i) {
    if (EndsName(q, limit)) return nullptr;
    Cur next;
    if (NameByte(q, limit, next) != name[i]) return nullptr;
    q = next;
  }
  return q;
}

bool NameIs(Cur p, Cur limit, std::string_view name) {
  Cur after = NameSpells(p, limit, name);
  return after != nullptr && EndsName(after, limit);
}

std::string NameBytes(Cur p, Cur limit, Cur* end) {
  std::string bytes;
  Cur q = p < limit && *p == '/' ? p + 1 : p;
  while (!EndsName(q, limit)) {
    Cur next;
    bytes.push_back(NameByte(q, limit, next));
    q = next;
  }
  if (end != nullptr) *end = q;
  return bytes;
}

Cur FindKey(std::string_view key, Cur start, Cur limit) {
  ReaderError() = 0;
  const size_t n = key.size();
  int64_t depth = 0;
  Cur p = start;
  if (p == nullptr || limit == nullptr || p > limit || n == 0) {
    ReaderError() = kErrKeyBadRange;
    return nullptr;
  }
  for (;;) {
    while (p < limit) {
      char c = *p;
      if (IsWhite(c)) {
        ++p;
      } else if (c == '<' && limit - p >= 2 && p[1] == '<') {
        ++depth;
        p += 2;
      } else if (c == '>' && limit - p >= 2 && p[1] == '>') {
        --depth;
        p += 2;
      } else if (c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}') {
        ++p;
      } else {
        break;
      }
    }
    if (static_cast<size_t>(limit - p) < n) {
      ReaderError() = kErrKeyNotFound;
      return nullptr;
    }
    if (*p == '%') {
      while (p < limit && !IsEol(*p)) ++p;
      if (p >= limit) {
        ReaderError() = kErrKeyCommentRunsOff;
        return nullptr;
      }
      continue;
    }
    if (*p == '(') {
      Cur close = SkipLiteralString(p, limit);
      if (close == nullptr) {
        ReaderError() = kErrKeyStringRunsOff;
        return nullptr;
      }
      p = close + 1;
      continue;
    }
    if (depth == 0 && *p == key.front()) {
      if (Cur end = NameSpells(p, limit, key)) {
        // The end of the searched range terminates the key like a delimiter.
        if (end == limit) return end - n;
        char after = *end;
        if (IsWhite(after) || after == '%' || after == '(' || after == '/' || after == '<' ||
            after == '>' || after == '[' || after == ']' || after == '{' || after == '}')
          return end - n;
      }
    }
    ++p;
    while (p < limit && !IsWhite(*p) && !IsStructural(*p) && *p != '/') ++p;
    if (p >= limit) {
      ReaderError() = kErrKeyRunsOff;
      return nullptr;
    }
  }
}

namespace {

// The end of a reference "N G R" at p (on a digit) as ReadReference reads
// one, or nullptr; without its error codes, as values are stepped over by
// the hundred thousand.
Cur ReferenceEnd(Cur p, Cur limit) {
  Cur q = p;
  for (int part = 0; part < 2; ++part) {
    if (part == 1 && !SkipSpace(q, limit)) return nullptr;
    Cur digits = q;
    while (q < limit && IsDigit(*q)) ++q;
    if (q == digits) return nullptr;
    if (q - digits > 18) {  // long enough to overflow: the reader decides
      Cur r = p;
      const int saved = ReaderError();
      const bool reference = ReadReference(r, limit) >= 0;
      ReaderError() = saved;
      return reference ? r : nullptr;
    }
    if (q < limit && !IsWhite(*q) && !IsDelimiter(*q)) return nullptr;
  }
  if (!SkipSpace(q, limit) || *q != 'R') return nullptr;
  ++q;
  if (q < limit && !IsWhite(*q) && !IsDelimiter(*q)) return nullptr;
  return q;
}

}  // namespace

Cur SkipValue(Cur p, Cur limit) {
  if (!SkipSpace(p, limit)) return nullptr;
  char c = *p;
  if (c == '(') {
    Cur close = SkipLiteralString(p, limit);
    return close == nullptr ? nullptr : close + 1;
  }
  if (c == '<') {
    if (limit - p >= 2 && p[1] == '<') {
      Cur close = FindDictionaryEnd(p + 2, limit);
      return close == nullptr ? nullptr : close + 2;
    }
    Cur close = static_cast<Cur>(std::memchr(p, '>', static_cast<size_t>(limit - p)));
    return close == nullptr ? nullptr : close + 1;
  }
  if (c == '[') {
    ++p;
    for (;;) {
      if (!SkipSpace(p, limit)) return nullptr;
      if (*p == ']') return p + 1;
      Cur next = SkipValue(p, limit);
      if (next == nullptr || next == p) return nullptr;
      p = next;
    }
  }
  if (c == '/') {
    ++p;
    while (p < limit && !IsWhite(*p) && !IsDelimiter(*p)) ++p;
    return p;
  }
  if (c == ')' || c == '>' || c == ']' || c == '{' || c == '}') return nullptr;
  // A number, a reference "N G R", or a keyword.
  Cur q = p;
  bool digits = true;  // only a run of digits may start a reference
  for (; q < limit && !IsWhite(*q) && !IsDelimiter(*q); ++q) digits = digits && IsDigit(*q);
  if (digits && IsDigit(c)) {
    if (Cur r = ReferenceEnd(p, limit)) return r;
  }
  return q;
}

Cur FindEntry(std::string_view key, Cur start, Cur limit) {
  Cur p = start;
  for (int guard = 0; guard < 1 << 20; ++guard) {
    if (!SkipSpace(p, limit) || *p != '/') return nullptr;
    Cur name_end = p + 1;
    while (name_end < limit && !IsWhite(*name_end) && !IsDelimiter(*name_end)) ++name_end;
    if (Cur spelled = NameSpells(p, limit, key); spelled == name_end) return name_end - key.size();
    Cur next = SkipValue(name_end, limit);
    if (next == nullptr) return nullptr;
    p = next;
  }
  return nullptr;
}

int64_t ReadLiteralString(Cur& p, Cur end, unsigned char* buf, size_t capacity) {
  size_t n = 0;
  int depth = 0;
  Cur q = p;
  auto store = [&](unsigned char c) -> bool {
    if (n >= capacity) return false;
    buf[n++] = c;
    return true;
  };
  while (q < end) {
    char c = *q;
    if (c == ')') {
      if (depth == 0) {
        p = q + 1;
        return static_cast<int64_t>(n);
      }
      --depth;
      if (!store(')')) return -2;
      ++q;
    } else if (c == '(') {
      ++depth;
      if (!store('(')) return -2;
      ++q;
    } else if (IsEol(c)) {
      // CR, LF, CR LF and LF CR each become one LF.
      if (q + 1 < end && IsEol(q[1]) && q[1] != c) ++q;
      ++q;
      if (!store('\n')) return -2;
    } else if (c == '\\') {
      ++q;
      if (q >= end) return -1;
      char e = *q;
      unsigned char value;
      switch (e) {
        case 'n':
          value = '\n';
          break;
        case 'r':
          value = '\r';
          break;
        case 't':
          value = '\t';
          break;
        case 'b':
          value = '\b';
          break;
        case 'f':
          value = '\f';
          break;
        case '(':
          value = '(';
          break;
        case ')':
          value = ')';
          break;
        case '\\':
          value = '\\';
          break;
        case '\r':
        case '\n':
          if (q + 1 < end && IsEol(q[1]) && q[1] != e) ++q;
          ++q;
          continue;
        default:
          if (e >= '0' && e <= '7') {
            unsigned v = 0;
            int digits = 0;
            while (digits < 3 && q < end && *q >= '0' && *q <= '7') {
              v = v * 8 + static_cast<unsigned>(*q - '0');
              ++q;
              ++digits;
            }
            if (!store(static_cast<unsigned char>(v & 0xFF))) return -2;
            continue;
          }
          value = static_cast<unsigned char>(e);
          break;
      }
      ++q;
      if (!store(value)) return -2;
    } else {
      if (!store(static_cast<unsigned char>(c))) return -2;
      ++q;
    }
  }
  return -1;
}

int64_t ReadHexString(Cur& p, Cur end, unsigned char* buf, size_t capacity) {
  size_t n = 0;
  int high = -1;
  for (Cur q = p; q < end; ++q) {
    if (*q == '>') {
      if (high >= 0) {
        if (n >= capacity) return -2;
        buf[n++] = static_cast<unsigned char>(high << 4);
      }
      p = q + 1;
      return static_cast<int64_t>(n);
    }
    int v = HexValue(*q);
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      if (n >= capacity) return -2;
      buf[n++] = static_cast<unsigned char>((high << 4) | v);
      high = -1;
    }
  }
  return -1;
}

int64_t ReadReference(Cur& p, Cur end) {
  Cur q = p;
  int64_t number = ReadUnsignedInteger(q, end);
  if (number < 0) return -1;
  if (ReadUnsignedInteger(q, end) < 0) return -1;
  if (!SkipSpace(q, end) || *q != 'R') {
    ReaderError() = kErrReferenceNoR;
    return -1;
  }
  ++q;
  if (q < end && !IsWhite(*q) && !IsDelimiter(*q)) {
    ReaderError() = kErrReferenceGlued;
    return -1;
  }
  p = q;
  return number;
}

bool ReadReal(Cur& p, Cur end, float& value) {
  Cur q = p;
  while (q < end && IsWhite(*q)) ++q;
  bool negative = false;
  if (q < end && (*q == '+' || *q == '-')) {
    negative = *q == '-';
    ++q;
  }
  double v = 0;
  bool any = false;
  while (q < end && IsDigit(*q)) {
    v = v * 10 + (*q - '0');
    ++q;
    any = true;
  }
  if (q < end && *q == '.') {
    ++q;
    double scale = 0.1;
    while (q < end && IsDigit(*q)) {
      v += (*q - '0') * scale;
      scale /= 10;
      ++q;
      any = true;
    }
  }
  if (!any) return false;
  value = static_cast<float>(negative ? -v : v);
  p = q;
  return true;
}

}  // namespace tavrix
