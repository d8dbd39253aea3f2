#include "security/string_crypt.h"

#include <algorithm>

#include "base/limits.h"
#include "pdfread/scanner.h"
#include "security/object_scan.h"
#include "security/rc4.h"
#include "security/secured_writer.h"

namespace tavrix {

namespace {

// Decodes the string at `s` ("(" or "<") into `work`, growing it when the
// string does not fit. Returns the decoded length, or -1.
int64_t DecodeString(Cur& s, Cur to, std::vector<unsigned char>& work) {
  const bool literal = *s == '(';
  for (;;) {
    Cur q = s + 1;
    int64_t n = literal ? ReadLiteralString(q, to, work.data(), work.size())
                        : ReadHexString(q, to, work.data(), work.size());
    if (n >= 0) {
      s = q;
      return n;
    }
    if (n != -2 || work.size() >= limits::kMaxStringBytes) return -1;
    // A decoded string is never longer than its source text, so one growth
    // to that size (within the cap) is enough.
    size_t want = std::min(static_cast<size_t>(to - s), limits::kMaxStringBytes);
    want = std::max(want, work.size() + 32768);
    work.resize(std::min(want, limits::kMaxStringBytes));
  }
}

}  // namespace

void AppendHex(std::span<const unsigned char> bytes, Buffer& out) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (unsigned char b : bytes) {
    out.Push(kDigits[b >> 4]);
    out.Push(kDigits[b & 15]);
  }
}

void EscapeLiteralBytes(std::span<const unsigned char> bytes, Buffer& out) {
  size_t run = 0;  // bytes copied as they are, flushed in one piece
  const char* base = reinterpret_cast<const char*>(bytes.data());
  for (size_t i = 0; i < bytes.size(); ++i) {
    unsigned char b = bytes[i];
    const char* escape = nullptr;
    switch (b) {
      case '(': escape = "\\("; break;
      case ')': escape = "\\)"; break;
      case '\\': escape = "\\\\"; break;
      case '\n': escape = "\\n"; break;
      case '\r': escape = "\\r"; break;
      default: break;
    }
    if (escape == nullptr) continue;
    out.Append(base + run, base + i);
    out.Append(escape, 2);
    run = i + 1;
  }
  out.Append(base + run, base + bytes.size());
}

int CopyWithStringCrypt(Cur from, Cur to, std::span<const unsigned char> object_key, Buffer& out,
                        std::vector<unsigned char>& work) {
  if (work.empty()) work.resize(32768);
  Rc4State rc4;
  Cur p = from;
  for (;;) {
    Cur s = FindNextString(p, to);
    out.Append(p, s);
    if (s >= to) return 0;
    const bool literal = *s == '(';
    Cur after = s;
    int64_t n = DecodeString(after, to, work);
    if (n < 0) {
      ReaderError() = kErrSecuredString;
      return kErrSecuredString;
    }
    std::span<unsigned char> bytes(work.data(), static_cast<size_t>(n));
    Rc4Init(rc4, object_key);
    Rc4Transform(rc4, bytes);
    if (literal) {
      out.Push('(');
      EscapeLiteralBytes(bytes, out);
      out.Push(')');
    } else {
      out.Push('<');
      AppendHex(bytes, out);
      out.Push('>');
    }
    p = after;
  }
}

}  // namespace tavrix
