#include "security/handler.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>
#include <functional>

#include "base/job_common.h"
#include "pdfread/objects.h"
#include "security/crypto.h"
#include "security/md5.h"
#include "security/rc4.h"

namespace tavrix {

namespace {

int Fail(int code) {
  ReaderError() = code;
  return code;
}

// The decoded length of the literal string whose bytes start at p (after
// "("), with the rules of ReadLiteralString; -1 when it runs to the end.
int64_t LiteralStringLength(Cur p, Cur end) {
  int64_t n = 0;
  int64_t depth = 0;
  Cur q = p;
  while (q < end) {
    char c = *q;
    if (c == ')') {
      if (depth == 0) return n;
      --depth;
      ++n;
      ++q;
    } else if (c == '(') {
      ++depth;
      ++n;
      ++q;
    } else if (IsEol(c)) {
      if (q + 1 < end && IsEol(q[1]) && q[1] != c) ++q;
      ++q;
      ++n;
    } else if (c == '\\') {
      ++q;
      if (q >= end) return -1;
      char e = *q;
      if (IsEol(e)) {
        // A line continuation stands for no byte.
        if (q + 1 < end && IsEol(q[1]) && q[1] != e) ++q;
        ++q;
        continue;
      }
      if (e >= '0' && e <= '7') {
        for (int digits = 0; digits < 3 && q < end && *q >= '0' && *q <= '7'; ++digits) ++q;
      } else {
        ++q;
      }
      ++n;
    } else {
      ++n;
      ++q;
    }
  }
  return -1;
}

// The decoded length of the hex string whose bytes start at p (after "<");
// -1 when it runs to the end.
int64_t HexStringLength(Cur p, Cur end) {
  int64_t digits = 0;
  for (Cur q = p; q < end; ++q) {
    char c = *q;
    if (c == '>') return (digits + 1) / 2;
    if (IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')) ++digits;
  }
  return -1;
}

// Reads the string value after a key into `block`. Returns its decoded
// length, which exceeds 32 for a longer string (then only its first 32
// bytes are kept), or -1 when no string stands at p or it runs to the end.
int64_t ReadEntryString(Cur p, Cur end, std::span<unsigned char> block) {
  if (!SkipSpace(p, end)) return -1;
  bool literal = *p == '(';
  if (!literal && !(*p == '<' && !(end - p >= 2 && p[1] == '<'))) return -1;
  Cur first = p + 1;
  Cur s = first;
  int64_t n = literal ? ReadLiteralString(s, end, block.data(), block.size())
                      : ReadHexString(s, end, block.data(), block.size());
  if (n != -2) return n;
  // Longer than an entry can be: keep the first bytes and learn the true
  // length, so that the acceptance rules refuse it.
  return literal ? LiteralStringLength(first, end) : HexStringLength(first, end);
}

// Reads an optionally signed decimal integer after white space and comments.
// Values beyond the 64-bit range saturate.
bool ReadSignedDecimal(Cur p, Cur end, int64_t& value) {
  if (!SkipSpace(p, end)) return false;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  if (p >= end || !IsDigit(*p)) return false;
  int64_t v = 0;
  for (; p < end && IsDigit(*p); ++p) {
    int digit = *p - '0';
    v = v > (INT64_MAX - digit) / 10 ? INT64_MAX : v * 10 + digit;
  }
  value = negative ? -v : v;
  return true;
}

int ClampToInt(int64_t v) {
  return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX));
}

// Finds `key` in the dictionary and reads the signed decimal after it.
// Returns 1 when read, 0 when the key is absent, -1 when its value is not a
// number.
int ReadNumberEntry(std::string_view key, Cur dict, Cur dict_end, Cur end, int64_t& value) {
  Cur v = FindValue(key, dict, dict_end);
  if (v == nullptr) return 0;
  return ReadSignedDecimal(v, end, value) ? 1 : -1;
}

bool EqualsIgnoringCase(Cur p, Cur end, std::string_view lower) {
  if (static_cast<size_t>(end - p) < lower.size()) return false;
  for (size_t i = 0; i < lower.size(); ++i) {
    char c = p[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// The method of the crypt filter that `key` (/StmF, /StrF, /EFF) names in
// /CF; /Identity when the key is absent. false for a filter that is not
// there or whose method is not known.
bool FilterMethod(std::string_view key, Cur dict, Cur dict_end, Cur end, Cur cf, Cur cf_end,
                  CryptMethod& method) {
  method = CryptMethod::kIdentity;
  Cur q = FindEntryValue(key, dict, dict_end);
  if (q == nullptr) return true;
  if (!SkipSpace(q, end) || *q != '/') return false;
  const std::string name = NameBytes(q, end);
  if (name == "Identity") return true;
  if (cf == nullptr || name.empty() || name.size() > kMaxFilterName) return false;
  Cur fq = FindEntryValue("/" + name, cf, cf_end);
  if (fq == nullptr) return false;
  if (!SkipSpace(fq, cf_end) || !StartsWith(fq, cf_end, "<<")) return false;
  Cur fdict = fq + 2;
  Cur fend = FindDictionaryEnd(fdict, cf_end);
  if (fend == nullptr) return false;
  Cur mq = FindEntryValue("/CFM", fdict, fend);
  if (mq == nullptr) return false;  // /None: the application would decrypt
  if (!SkipSpace(mq, fend) || *mq != '/') return false;
  const std::string cfm = NameBytes(mq, fend);
  if (cfm == "V2")
    method = CryptMethod::kRc4;
  else if (cfm == "AESV2")
    method = CryptMethod::kAes128;
  else if (cfm == "AESV3")
    method = CryptMethod::kAes256;
  else
    return false;
  return true;
}

// /CF, /StmF, /StrF and /EFF of V 4 and 5. Embedded files are written as
// streams, so a filter of their own must do what /StmF does.
void ReadCryptFilters(Cur dict, Cur dict_end, Cur end, EncryptValues& h) {
  Cur cf = nullptr;
  Cur cf_end = nullptr;
  if (Cur q = FindEntryValue("/CF", dict, dict_end)) {
    if (SkipSpace(q, dict_end) && StartsWith(q, dict_end, "<<")) {
      cf = q + 2;
      cf_end = FindDictionaryEnd(cf, dict_end);
      if (cf_end == nullptr) cf = nullptr;
    }
  }
  CryptMethod eff = CryptMethod::kIdentity;
  const bool stm = FilterMethod("/StmF", dict, dict_end, end, cf, cf_end, h.stream_method);
  const bool str = FilterMethod("/StrF", dict, dict_end, end, cf, cf_end, h.string_method);
  h.filters_usable = stm && str;
  if (FindEntry("/EFF", dict, dict_end) != nullptr) {
    h.filters_usable = h.filters_usable &&
                       FilterMethod("/EFF", dict, dict_end, end, cf, cf_end, eff) &&
                       eff == h.stream_method;
  }
  h.aes = h.stream_method == CryptMethod::kAes128 || h.stream_method == CryptMethod::kAes256 ||
          h.string_method == CryptMethod::kAes128 || h.string_method == CryptMethod::kAes256;
}

// Reads the string after `key` into `block`; its decoded length, or 0.
size_t ReadOptionalString(std::string_view key, Cur dict, Cur dict_end, Cur end,
                          std::span<unsigned char> block) {
  Cur value = FindEntryValue(key, dict, dict_end);
  if (value == nullptr) return 0;
  int64_t n = ReadEntryString(value, end, block);
  return n < 0 ? 0 : static_cast<size_t>(n);
}

// /OE, /UE and /Perms of revisions 5 and 6.
void ReadAesEntries(Cur dict, Cur dict_end, Cur end, EncryptValues& h) {
  h.oe_length = ReadOptionalString("/OE", dict, dict_end, end, h.oe);
  h.ue_length = ReadOptionalString("/UE", dict, dict_end, end, h.ue);
  h.perms_length = ReadOptionalString("/Perms", dict, dict_end, end, h.perms);
}

// The value of the trailer's /Encrypt: the object it refers to, or the
// dictionary written in the trailer itself (encrypt_number stays 0).
// Null (with ReaderError() set) when there is none.
Cur LocateEncryptValue(Cur begin, Cur end, const ObjectTable& table, Cur encrypt_key,
                       EncryptValues& h) {
  Cur after_key = encrypt_key + kEncryptKey.size();
  Cur p = after_key;
  int64_t number = ReadUnsignedInteger(p, end);
  if (number < 0) {
    ReaderError() = 0;
    p = after_key;
    if (SkipSpace(p, end) && StartsWith(p, end, "<<")) return p;
    Fail(kErrEncryptNotReference);
    return nullptr;
  }
  int64_t generation = ReadUnsignedInteger(p, end);
  if (generation < 0) return Fail(kErrEncryptGeneration), nullptr;
  if (!SkipSpace(p, end) || *p != 'R') return Fail(kErrEncryptNotReference), nullptr;
  h.encrypt_number = number;
  h.encrypt_generation = generation;

  int64_t offset = FindObjectOffset(table, number);
  if (offset < 0) return Fail(kErrEncryptNotInTable), nullptr;
  Cur value = LocateObjectBody(begin, end, offset, number);
  if (value == nullptr) return Fail(kErrEncryptNoObject), nullptr;
  return value;
}

int ReadDictionary(Cur begin, Cur end, const ObjectTable& table, Cur encrypt_key,
                   EncryptValues& h) {
  ReaderError() = 0;
  Cur value = LocateEncryptValue(begin, end, table, encrypt_key, h);
  if (value == nullptr) return ReaderError();
  if (!StartsWith(value, end, "<<")) return Fail(kErrEncryptNotDictionary);
  Cur dict = value + 2;
  Cur dict_end = FindDictionaryEnd(dict, end);
  if (dict_end == nullptr) return Fail(kErrEncryptNoEnd);

  // Keys are searched inside the dictionary; values may be read up to the
  // image end.
  Cur v = FindValue("/U", dict, dict_end);
  if (v == nullptr) return Fail(kErrNoU);
  int64_t n = ReadEntryString(v, end, h.u);
  if (n < 0) return Fail(kErrBadU);
  h.u_length = static_cast<size_t>(n);
  // A short U reads as padded with zeros (IsSupportedHandler says which
  // revisions take one).
  if (h.u_length < h.u.size()) std::fill(h.u.begin() + h.u_length, h.u.end(), 0);

  v = FindValue("/O", dict, dict_end);
  if (v == nullptr) return Fail(kErrNoO);
  n = ReadEntryString(v, end, h.o);
  if (n < 0) return Fail(kErrBadO);
  h.o_length = static_cast<size_t>(n);

  Cur q = FindValue("/Filter", dict, dict_end);
  if (q == nullptr) return Fail(kErrNoFilter);
  if (!SkipSpace(q, end) || *q != '/') return Fail(kErrBadFilter);
  h.filter = NameBytes(q, end);
  if (h.filter.size() > kMaxFilterName) h.filter.resize(kMaxFilterName);

  int64_t number_value = 0;
  int found = ReadNumberEntry("/V", dict, dict_end, end, number_value);
  if (found < 0) return Fail(kErrBadV);
  if (found > 0) h.v = ClampToInt(number_value);

  found = ReadNumberEntry("/R", dict, dict_end, end, number_value);
  if (found == 0) return Fail(kErrNoR);
  if (found < 0) return Fail(kErrBadR);
  h.r = ClampToInt(number_value);

  found = ReadNumberEntry("/P", dict, dict_end, end, number_value);
  if (found == 0) return Fail(kErrNoP);
  // Some writers give P as the unsigned form of its 32 bits; both forms
  // stand for the same bits.
  if (found < 0 || number_value < INT32_MIN || number_value > UINT32_MAX) return Fail(kErrBadP);
  h.p = static_cast<int32_t>(static_cast<uint32_t>(number_value));

  found = ReadNumberEntry("/Length", dict, dict_end, end, number_value);
  if (found < 0) return Fail(kErrBadLength);
  if (found > 0) h.length_bits = number_value;
  h.key_length = KeyLengthBytes(h.length_bits);
  // Revision 4 keys are 128 bits whatever /Length says (it is often left
  // out); revisions 5 and 6 have 256.
  if (h.v == 4) h.key_length = 16;
  if (h.v == 5) h.key_length = 32;

  // The crypt filters sit in a dictionary inside this one; their method
  // names are found anywhere before its end.
  h.aes = std::string_view(dict, static_cast<size_t>(dict_end - dict)).find("/AESV") !=
          std::string_view::npos;
  if (h.v >= 4) ReadCryptFilters(dict, dict_end, end, h);
  if (h.r >= 5) ReadAesEntries(dict, dict_end, end, h);

  if (Cur b = FindValue("/EncryptMetadata", dict, dict_end)) {
    h.encrypt_metadata = !(SkipSpace(b, end) && EqualsIgnoringCase(b, end, "false"));
  }
  ReaderError() = 0;
  return 0;
}

// --- Cryptographic steps ------------------------------------------------------

int ClampKeyLength(int n) {
  return std::clamp(n, 1, 16);
}

// A password truncated or padded to 32 bytes with PasswordPadding.
PasswordBlock PadPassword(std::string_view password) {
  PasswordBlock block;
  size_t n = std::min(password.size(), block.size());
  std::memcpy(block.data(), password.data(), n);
  std::memcpy(block.data() + n, PasswordPadding.data(), block.size() - n);
  return block;
}

// RC4 over `data` under the first n bytes of `key` with each key byte XORed
// with `mask`.
void Rc4WithMask(const unsigned char* key, int n, unsigned char mask,
                 std::span<unsigned char> data) {
  std::array<unsigned char, 16> masked;
  for (int i = 0; i < n; ++i) masked[i] = static_cast<unsigned char>(key[i] ^ mask);
  Rc4Crypt(std::span<const unsigned char>(masked.data(), static_cast<size_t>(n)), data);
}

// The RC4 key of Algorithms 3.3 and 3.7, from the owner password.
Md5Digest OwnerKey(std::string_view password, int r, int n) {
  PasswordBlock padded = PadPassword(password);
  Md5Digest digest = Md5(padded);
  if (r >= 3) {
    for (int i = 0; i < 50; ++i) digest = Md5(std::span(digest.data(), static_cast<size_t>(n)));
  }
  return digest;
}

// Algorithm 3.5 steps 2 to 5: the 16 check bytes of a revision 3 U entry.
std::array<unsigned char, 16> UserCheckBytes(const FileKey& key, int n,
                                             std::span<const unsigned char> id) {
  Md5Context ctx;
  Md5Init(ctx);
  Md5Update(ctx, PasswordPadding);
  Md5Update(ctx, id);
  Md5Digest check = Md5Final(ctx);
  for (int i = 0; i < 20; ++i) Rc4WithMask(key.data(), n, static_cast<unsigned char>(i), check);
  return check;
}

}  // namespace

int ReadEncryptDictionary(Cur image_begin, Cur image_end, const ObjectTable& table,
                          const TrailerInfo& trailer, EncryptValues& values) {
  Cur key = trailer.encrypt_key;
  if (key == nullptr) return kNoEncryptDictionary;
  values = EncryptValues{};
  values.id_length = std::min(trailer.id_length, values.id.size());
  std::memcpy(values.id.data(), trailer.id.data(), values.id_length);

  std::less<Cur> before;
  if (before(key, image_begin) || !before(key, image_end) ||
      image_end - key < static_cast<ptrdiff_t>(kEncryptKey.size())) {
    return Fail(kErrEncryptPosition);
  }
  return ReadDictionary(image_begin, image_end, table, key, values);
}

int KeyLengthBytes(int64_t bits) {
  if (bits == 0) return 5;
  // More than 128 bits would need key bytes beyond the MD5 digest.
  if (bits < 40 || bits > 128 || bits % 8 != 0) return 0;
  return static_cast<int>(bits / 8);
}

namespace {

bool MethodIn(CryptMethod m, CryptMethod a, CryptMethod b) {
  return m == CryptMethod::kIdentity || m == a || m == b;
}

}  // namespace

bool IsSupportedHandler(const EncryptValues& h) {
  if (h.filter != "Standard") return false;
  // Crypt filters that encrypt nothing are far more likely a broken
  // dictionary than a document in clear.
  if (h.v >= 4 && h.stream_method == CryptMethod::kIdentity &&
      h.string_method == CryptMethod::kIdentity) {
    return false;
  }
  // Revisions 3 and 4 check the first 16 bytes of U only, the rest being
  // arbitrary: some writers leave the rest out.
  const bool u_fits = h.u_length == 32 || (h.r >= 3 && h.u_length >= 16 && h.u_length < 32);
  if ((h.v == 1 || h.v == 2) && (h.r == 2 || h.r == 3)) {
    return h.o_length == 32 && u_fits && h.key_length >= 5 && h.key_length <= 16;
  }
  if (h.v == 4 && h.r == 4) {
    return h.o_length == 32 && u_fits && h.key_length == 16 && h.filters_usable &&
           MethodIn(h.stream_method, CryptMethod::kRc4, CryptMethod::kAes128) &&
           MethodIn(h.string_method, CryptMethod::kRc4, CryptMethod::kAes128);
  }
  if (h.v == 5 && (h.r == 5 || h.r == 6)) {
    return h.o_length >= 48 && h.u_length >= 48 && h.oe_length == 32 && h.ue_length == 32 &&
           (h.r == 5 || h.perms_length == 16) && h.filters_usable &&
           MethodIn(h.stream_method, CryptMethod::kAes256, CryptMethod::kAes256) &&
           MethodIn(h.string_method, CryptMethod::kAes256, CryptMethod::kAes256);
  }
  return false;
}

int UnsupportedHandlerError(const EncryptValues& h) {
  return h.filter == "Standard" && (h.v == 5 || (h.v == 4 && h.aes)) ? kErrAesHandler
                                                                     : kErrUnsupportedHandler;
}

bool ExtractionPermitted(int r, int32_t p) {
  const uint32_t bits = static_cast<uint32_t>(p);
  if (r == 2) return (bits & 8u) != 0;
  return (bits & (8u | 1024u)) != 0;
}

int32_t PermissionValue(const Permissions& permitted) {
  int32_t p = -3904;
  if (permitted.print) p += 4 + 2048;
  if (permitted.modify) p += 8 + 1024;
  if (permitted.copy) p += 16 + 512;
  if (permitted.annotate) p += 32 + 256;
  return p;
}

KeyInputs KeyInputsOf(const EncryptValues& h) {
  KeyInputs in;
  in.r = h.r;
  // Revisions 2 to 4 read the first 32 bytes of a longer entry at most.
  const size_t entry = h.r >= 5 ? h.o.size() : PasswordBlock{}.size();
  in.o = std::span(h.o.data(), std::min(h.o_length, entry));
  in.u = std::span(h.u.data(), std::min(h.u_length, h.r >= 5 ? h.u.size() : entry));
  in.oe = std::span(h.oe.data(), std::min(h.oe_length, h.oe.size()));
  in.ue = std::span(h.ue.data(), std::min(h.ue_length, h.ue.size()));
  in.perms = std::span(h.perms.data(), std::min(h.perms_length, h.perms.size()));
  in.p = h.p;
  in.id = std::span(h.id.data(), std::min(h.id_length, h.id.size()));
  in.key_length = h.key_length;
  in.encrypt_metadata = h.encrypt_metadata;
  return in;
}

FileKey ComputeFileKey(std::string_view password, const KeyInputs& in) {
  const int n = ClampKeyLength(in.key_length);
  const uint32_t p = static_cast<uint32_t>(in.p);
  const unsigned char p_bytes[4] = {
      static_cast<unsigned char>(p), static_cast<unsigned char>(p >> 8),
      static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 24)};
  Md5Context ctx;
  Md5Init(ctx);
  Md5Update(ctx, PadPassword(password));
  Md5Update(ctx, in.o);
  Md5Update(ctx, p_bytes);
  Md5Update(ctx, in.id);
  if (in.r >= 3 && !in.encrypt_metadata) {
    static constexpr unsigned char kNoMetadata[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    Md5Update(ctx, kNoMetadata);
  }
  Md5Digest digest = Md5Final(ctx);
  if (in.r >= 3) {
    for (int i = 0; i < 50; ++i) digest = Md5(std::span(digest.data(), static_cast<size_t>(n)));
  }
  FileKey key{};
  std::memcpy(key.data(), digest.data(), static_cast<size_t>(n));
  return key;
}

int CheckUserPassword(std::string_view password, const KeyInputs& in, FileKey& key) {
  if (in.r >= 5) return CheckAesPassword(password, in, false, key);
  const int n = ClampKeyLength(in.key_length);
  FileKey candidate = ComputeFileKey(password, in);
  bool match;
  if (in.r >= 3) {
    // A shorter U cannot match; comparing over fewer bytes would accept
    // any password.
    if (in.u.size() < 16) return 0;
    std::array<unsigned char, 16> check = UserCheckBytes(candidate, n, in.id);
    match = std::memcmp(check.data(), in.u.data(), check.size()) == 0;
  } else {
    if (in.u.size() < 32) return 0;
    PasswordBlock check = PasswordPadding;
    Rc4Crypt(std::span(candidate.data(), static_cast<size_t>(n)), check);
    match = std::memcmp(check.data(), in.u.data(), check.size()) == 0;
  }
  if (!match) return 0;
  key = candidate;
  return 1;
}

int CheckOwnerPassword(std::string_view password, const KeyInputs& in, FileKey& key) {
  if (in.r >= 5) return CheckAesPassword(password, in, true, key);
  if (in.o.size() < 32) return 0;
  const int n = ClampKeyLength(in.key_length);
  Md5Digest owner_key = OwnerKey(password, in.r, n);
  PasswordBlock user;
  std::memcpy(user.data(), in.o.data(), user.size());
  if (in.r >= 3) {
    for (int i = 19; i >= 0; --i) {
      Rc4WithMask(owner_key.data(), n, static_cast<unsigned char>(i), user);
    }
  } else {
    Rc4Crypt(std::span(owner_key.data(), static_cast<size_t>(n)), user);
  }
  std::string_view user_password(reinterpret_cast<const char*>(user.data()), user.size());
  return CheckUserPassword(user_password, in, key);
}

PasswordBlock ComputeOwnerEntry(std::string_view owner_password, std::string_view user_password,
                                int r, int key_length) {
  const int n = ClampKeyLength(key_length);
  Md5Digest owner_key = OwnerKey(owner_password.empty() ? user_password : owner_password, r, n);
  PasswordBlock o = PadPassword(user_password);
  Rc4Crypt(std::span(owner_key.data(), static_cast<size_t>(n)), o);
  if (r >= 3) {
    for (int i = 1; i <= 19; ++i) {
      Rc4WithMask(owner_key.data(), n, static_cast<unsigned char>(i), o);
    }
  }
  return o;
}

void ComputeUserEntry(std::string_view user_password, const KeyInputs& in, FileKey& key,
                      PasswordBlock& u) {
  const int n = ClampKeyLength(in.key_length);
  key = ComputeFileKey(user_password, in);
  if (in.r >= 3) {
    std::array<unsigned char, 16> check = UserCheckBytes(key, n, in.id);
    u.fill(0);
    std::memcpy(u.data(), check.data(), check.size());
  } else {
    u = PasswordPadding;
    Rc4Crypt(std::span(key.data(), static_cast<size_t>(n)), u);
  }
}

FileIdentifier MakeFileIdentifier(std::string_view time_digits, std::string_view text, int number,
                                  std::span<const std::string_view> list) {
  Md5Context ctx;
  Md5Init(ctx);
  Md5Update(ctx, time_digits);
  if (!text.empty()) Md5Update(ctx, text);
  char digits[16];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, number);
  (void)ec;  // an int always fits
  Md5Update(ctx, std::string_view(digits, static_cast<size_t>(end - digits)));
  for (std::string_view item : list) {
    if (!item.empty()) Md5Update(ctx, item);
  }
  return Md5Final(ctx);
}

FileIdentifier MakeFileIdentifier(std::string_view text, int number,
                                  std::span<const std::string_view> list) {
  return MakeFileIdentifier(LocalTimeDigits(), text, number, list);
}

ObjectKey ComputeObjectKey(const FileKey& key, int key_length, int64_t number, int64_t generation,
                           CryptMethod method) {
  ObjectKey out;
  out.method = method;
  if (method == CryptMethod::kAes256) {
    std::memcpy(out.bytes.data(), key.data(), 32);
    out.length = 32;
    return out;
  }
  const int n = ClampKeyLength(key_length);
  const unsigned char suffix[5] = {
      static_cast<unsigned char>(number), static_cast<unsigned char>(number >> 8),
      static_cast<unsigned char>(number >> 16), static_cast<unsigned char>(generation),
      static_cast<unsigned char>(generation >> 8)};
  Md5Context ctx;
  Md5Init(ctx);
  Md5Update(ctx, std::span(key.data(), static_cast<size_t>(n)));
  Md5Update(ctx, suffix);
  if (method == CryptMethod::kAes128) Md5Update(ctx, std::string_view("sAlT"));
  const Md5Digest digest = Md5Final(ctx);
  std::memcpy(out.bytes.data(), digest.data(), digest.size());
  out.length = method == CryptMethod::kAes128 ? 16 : static_cast<size_t>(std::min(n + 5, 16));
  return out;
}

}  // namespace tavrix
