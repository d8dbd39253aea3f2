// Revisions 5 and 6 of the Standard security handler (AES-256).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "security/crypto.h"
#include "security/handler.h"

namespace tavrix {

namespace {

using Hash = std::array<unsigned char, 32>;
using Salt = std::span<const unsigned char>;

std::span<const unsigned char> Bytes(std::string_view text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// Algorithm 2.B (revision 6), or the single SHA-256 of revision 5, over the
// password, an 8-byte salt and, for the owner, the 48 bytes of U.
Hash HashPassword(int r, std::string_view password, Salt salt, Salt u) {
  std::array<unsigned char, kMaxShaDigest> k;
  size_t k_size = 32;
  {
    Sha2 sha(ShaKind::k256);
    sha.Update(Bytes(password));
    sha.Update(salt);
    sha.Update(u);
    k = sha.Final();
  }
  if (r >= 6) {
    const std::span<const unsigned char> pw = Bytes(password);
    std::vector<unsigned char> k1;
    for (int round = 0;; ++round) {
      const size_t one = pw.size() + k_size + u.size();
      k1.resize(one * 64);
      for (size_t i = 0; i < 64; ++i) {
        unsigned char* at = k1.data() + i * one;
        std::memcpy(at, pw.data(), pw.size());
        std::memcpy(at + pw.size(), k.data(), k_size);
        if (!u.empty()) std::memcpy(at + pw.size() + k_size, u.data(), u.size());
      }
      AesCbc aes(std::span<const unsigned char>(k.data(), 16),
                 std::span<const unsigned char, kAesBlock>(k.data() + 16, kAesBlock), true);
      aes.Transform(std::span<unsigned char>(k1));  // 64 copies: a multiple of 16 bytes
      unsigned sum = 0;
      for (size_t i = 0; i < 16; ++i) sum += k1[i];
      const ShaKind kind = sum % 3 == 0   ? ShaKind::k256
                           : sum % 3 == 1 ? ShaKind::k384
                                          : ShaKind::k512;
      Sha2 sha(kind);
      sha.Update(k1);
      k = sha.Final();
      k_size = ShaSize(kind);
      if (round >= 63 && k1.back() <= round + 1 - 32) break;
    }
  }
  Hash out;
  std::memcpy(out.data(), k.data(), out.size());
  return out;
}

// The file key from /OE or /UE under the intermediate key (AES-256, zero IV).
bool UnwrapKey(const Hash& intermediate, std::span<const unsigned char> wrapped, FileKey& key) {
  if (wrapped.size() != 32) return false;
  static constexpr std::array<unsigned char, kAesBlock> kZero{};
  std::memcpy(key.data(), wrapped.data(), 32);
  AesCbc aes(intermediate, kZero, false);
  return aes.Transform(std::span<unsigned char>(key.data(), 32));
}

void WrapKey(const Hash& intermediate, const FileKey& key, std::array<unsigned char, 32>& out) {
  static constexpr std::array<unsigned char, kAesBlock> kZero{};
  std::memcpy(out.data(), key.data(), 32);
  AesCbc aes(intermediate, kZero, true);
  aes.Transform(std::span<unsigned char>(out));
}

// Decodes one UTF-8 character at `i`; -1 when the text is not UTF-8 there.
int32_t NextCodePoint(std::string_view s, size_t& i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  const int extra = c < 0x80             ? 0
                    : (c & 0xE0) == 0xC0 ? 1
                    : (c & 0xF0) == 0xE0 ? 2
                    : (c & 0xF8) == 0xF0 ? 3
                                         : -1;
  if (extra < 0 || i + static_cast<size_t>(extra) >= s.size()) return -1;
  int32_t cp = extra == 0 ? c : c & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    const unsigned char t = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
    if ((t & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (t & 0x3F);
  }
  static constexpr int32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
  if (cp < kLeast[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  i += static_cast<size_t>(extra) + 1;
  return cp;
}

// RFC 3454 table C.1.2: spaces other than U+0020.
bool IsNonAsciiSpace(int32_t cp) {
  return cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200B) || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// Table B.1: mapped to nothing.
bool MapsToNothing(int32_t cp) {
  return cp == 0xAD || cp == 0x34F || cp == 0x1806 || (cp >= 0x180B && cp <= 0x180D) ||
         (cp >= 0x200B && cp <= 0x200D) || cp == 0x2060 || (cp >= 0xFE00 && cp <= 0xFE0F) ||
         cp == 0xFEFF;
}

// Tables C.2 to C.9 as SASLprep prohibits them: controls, private use,
// non-characters, surrogates, and the display and tagging characters.
bool IsProhibited(int32_t cp) {
  return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F) || cp == 0x6DD || cp == 0x70F ||
         cp == 0x180E || (cp >= 0x200E && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202E) ||
         (cp >= 0x2061 && cp <= 0x206F) || (cp >= 0xE000 && cp <= 0xF8FF) ||
         (cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFE) == 0xFFFE ||
         (cp >= 0xFFF9 && cp <= 0xFFFD) || (cp >= 0x1D173 && cp <= 0x1D17A) || cp >= 0xF0000 ||
         (cp >= 0xE0000 && cp <= 0xE007F);
}

// The first bytes of `s`, at most kMaxAesPassword, not splitting a UTF-8
// character.
std::string CutAtCharacter(std::string_view s) {
  if (s.size() <= kMaxAesPassword) return std::string(s);
  size_t n = kMaxAesPassword;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return std::string(s.substr(0, n));
}

}  // namespace

std::string PreparePassword(std::string_view password) {
  std::string out;
  for (size_t i = 0; i < password.size();) {
    const size_t at = i;
    const int32_t cp = NextCodePoint(password, i);
    if (cp < 0 || IsProhibited(cp)) {
      // Not text SASLprep takes: the bytes as they are.
      return password.size() <= kMaxAesPassword ? std::string(password)
                                                : std::string(password.substr(0, kMaxAesPassword));
    }
    if (MapsToNothing(cp)) continue;
    if (IsNonAsciiSpace(cp)) {
      out.push_back(' ');
    } else {
      out.append(password.substr(at, i - at));
    }
  }
  return CutAtCharacter(out);
}

int CheckAesPassword(std::string_view password, const KeyInputs& in, bool owner, FileKey& key) {
  if (in.o.size() < 48 || in.u.size() < 48) return 0;
  const std::string pw = PreparePassword(password);
  const std::span<const unsigned char> entry = owner ? in.o.first(48) : in.u.first(48);
  const Salt u = owner ? in.u.first(48) : Salt{};
  const Hash check = HashPassword(in.r, pw, entry.subspan(32, 8), u);
  if (std::memcmp(check.data(), entry.data(), 32) != 0) return 0;
  const Hash intermediate = HashPassword(in.r, pw, entry.subspan(40, 8), u);
  FileKey candidate{};
  if (!UnwrapKey(intermediate, owner ? in.oe : in.ue, candidate)) return 0;
  key = candidate;
  return 1;
}

int CheckPermissions(const KeyInputs& in, const FileKey& key) {
  if (in.r < 5) return 1;
  // Revision 5 files may lack /Perms; revision 6 ones must hold it.
  if (in.perms.empty() && in.r == 5) return 1;
  if (in.perms.size() != 16) return 0;
  std::array<unsigned char, 16> block;
  std::memcpy(block.data(), in.perms.data(), 16);
  if (!AesEcb(std::span<const unsigned char>(key.data(), 32), block, false)) return 0;
  const uint32_t p = static_cast<uint32_t>(in.p);
  const bool p_matches = block[0] == (p & 0xFF) && block[1] == ((p >> 8) & 0xFF) &&
                         block[2] == ((p >> 16) & 0xFF) && block[3] == ((p >> 24) & 0xFF);
  return p_matches && block[9] == 'a' && block[10] == 'd' && block[11] == 'b' ? 1 : 0;
}

void ComputeAes256Entries(std::string_view owner_password, std::string_view user_password,
                          int32_t p, bool encrypt_metadata, EncryptValues& v, FileKey& key) {
  const std::string user = PreparePassword(user_password);
  const std::string owner = owner_password.empty() ? user : PreparePassword(owner_password);
  RandomKeyBytes(key);
  std::array<unsigned char, 16> salts;
  RandomNonce(salts);
  const Hash u_hash = HashPassword(6, user, Salt(salts.data(), 8), {});
  std::memcpy(v.u.data(), u_hash.data(), 32);
  std::memcpy(v.u.data() + 32, salts.data(), 16);
  v.u_length = 48;
  WrapKey(HashPassword(6, user, Salt(salts.data() + 8, 8), {}), key, v.ue);
  v.ue_length = 32;

  RandomNonce(salts);
  const Salt u(v.u.data(), 48);
  const Hash o_hash = HashPassword(6, owner, Salt(salts.data(), 8), u);
  std::memcpy(v.o.data(), o_hash.data(), 32);
  std::memcpy(v.o.data() + 32, salts.data(), 16);
  v.o_length = 48;
  WrapKey(HashPassword(6, owner, Salt(salts.data() + 8, 8), u), key, v.oe);
  v.oe_length = 32;

  const uint32_t bits = static_cast<uint32_t>(p);
  std::array<unsigned char, 16> perms = {static_cast<unsigned char>(bits),
                                         static_cast<unsigned char>(bits >> 8),
                                         static_cast<unsigned char>(bits >> 16),
                                         static_cast<unsigned char>(bits >> 24),
                                         0xFF,
                                         0xFF,
                                         0xFF,
                                         0xFF,
                                         static_cast<unsigned char>(encrypt_metadata ? 'T' : 'F'),
                                         'a',
                                         'd',
                                         'b',
                                         0,
                                         0,
                                         0,
                                         0};
  RandomNonce(std::span<unsigned char>(perms.data() + 12, 4));
  AesEcb(std::span<const unsigned char>(key.data(), 32), perms, true);
  v.perms = perms;
  v.perms_length = 16;
}

}  // namespace tavrix
