#include "security/string_crypt.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/limits.h"
#include "pdfread/scanner.h"
#include "security/crypto.h"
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
      case '(':
        escape = "\\(";
        break;
      case ')':
        escape = "\\)";
        break;
      case '\\':
        escape = "\\\\";
        break;
      case '\n':
        escape = "\\n";
        break;
      case '\r':
        escape = "\\r";
        break;
      default:
        break;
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
  ObjectKey key;
  key.length = std::min(object_key.size(), key.bytes.size());
  std::memcpy(key.bytes.data(), object_key.data(), key.length);
  return CopyWithStringCrypt(from, to, key, true, out, work);
}

int64_t DecryptAes(std::span<const unsigned char> key, std::span<unsigned char> data) {
  const size_t n = data.size();
  if (n == 0) return 0;
  if (n < 2 * kAesBlock || n % kAesBlock != 0) return -1;
  std::array<unsigned char, kAesBlock> iv;
  std::memcpy(iv.data(), data.data(), kAesBlock);
  AesCbc aes(key, iv, false);
  if (!aes.Transform(data.subspan(kAesBlock))) return -1;
  const size_t pad = data[n - 1];
  if (pad == 0 || pad > kAesBlock) return -1;
  for (size_t i = n - pad; i < n; ++i) {
    if (data[i] != pad) return -1;
  }
  const size_t plain = n - kAesBlock - pad;
  std::memmove(data.data(), data.data() + kAesBlock, plain);
  return static_cast<int64_t>(plain);
}

namespace {

// Encrypts the `n` bytes at the start of `work` in place, growing it: a
// fresh IV, the data and its padding. The new length.
size_t EncryptAes(std::span<const unsigned char> key, std::vector<unsigned char>& work, size_t n) {
  const size_t pad = kAesBlock - n % kAesBlock;
  const size_t total = kAesBlock + n + pad;
  if (work.size() < total) work.resize(total);
  std::memmove(work.data() + kAesBlock, work.data(), n);
  std::memset(work.data() + kAesBlock + n, static_cast<int>(pad), pad);
  std::array<unsigned char, kAesBlock> iv;
  RandomNonce(iv);
  std::memcpy(work.data(), iv.data(), kAesBlock);
  AesCbc aes(key, iv, true);
  aes.Transform(std::span<unsigned char>(work.data() + kAesBlock, n + pad));
  return total;
}

int Failed(int code) {
  ReaderError() = code;
  return code;
}

}  // namespace

int CopyWithStringCrypt(Cur from, Cur to, const ObjectKey& key, bool encrypt, Buffer& out,
                        std::vector<unsigned char>& work) {
  if (key.method == CryptMethod::kIdentity) {
    out.Append(from, to);
    return 0;
  }
  const bool aes = key.method == CryptMethod::kAes128 || key.method == CryptMethod::kAes256;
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
    if (n < 0) return Failed(kErrSecuredString);
    if (aes && encrypt) {
      n = static_cast<int64_t>(EncryptAes(key.span(), work, static_cast<size_t>(n)));
    } else if (aes) {
      n = DecryptAes(key.span(), std::span<unsigned char>(work.data(), static_cast<size_t>(n)));
      if (n < 0) return Failed(kErrSecuredCipher);
    } else {
      Rc4Init(rc4, key.span());
      Rc4Transform(rc4, std::span<unsigned char>(work.data(), static_cast<size_t>(n)));
    }
    std::span<unsigned char> bytes(work.data(), static_cast<size_t>(n));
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
