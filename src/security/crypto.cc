/*
 * Wraps libgcrypt's AES and SHA-2 handles and its random generator. The constructors and the free
 * functions that call the library run InitCrypto first, so callers need no start-up order. AesCbc
 * and Sha2 each own one handle, held as void* so that the header does not need gcrypt.h; null
 * means set-up failed, and the methods test for it before use. AesEcb opens and closes its handle
 * within the call.
 */
#include "security/crypto.h"

#include <gcrypt.h>

#include <cstring>
#include <mutex>

namespace tavrix {

void InitCrypto() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The version check is what initialises libgcrypt, so it comes before the settings;
    // INITIALIZATION_FINISHED closes the set-up and must come last.
    gcry_check_version(nullptr);
    // Keys live in ordinary memory as they always have here; the secure
    // pool would only warn.
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  });
}

AesCbc::AesCbc(std::span<const unsigned char> key, std::span<const unsigned char, kAesBlock> iv,
               bool encrypt)
    : encrypt_(encrypt) {
  InitCrypto();
  // 16 bytes select AES-128 and 32 AES-256; 0 marks any other length, which leaves handle_ null.
  int algo = key.size() == 16 ? GCRY_CIPHER_AES128 : key.size() == 32 ? GCRY_CIPHER_AES256 : 0;
  if (algo == 0) return;
  gcry_cipher_hd_t h = nullptr;
  if (gcry_cipher_open(&h, algo, GCRY_CIPHER_MODE_CBC, 0) != 0) return;
  if (gcry_cipher_setkey(h, key.data(), key.size()) != 0 ||
      gcry_cipher_setiv(h, iv.data(), iv.size()) != 0) {
    gcry_cipher_close(h);
    return;
  }
  // Stored only once both key and IV are set, so a non-null handle_ is ready for use.
  handle_ = h;
}

AesCbc::~AesCbc() {
  if (handle_ != nullptr) gcry_cipher_close(static_cast<gcry_cipher_hd_t>(handle_));
}

bool AesCbc::Transform(std::span<unsigned char> data) {
  if (handle_ == nullptr || data.size() % kAesBlock != 0) return false;
  if (data.empty()) return true;
  auto h = static_cast<gcry_cipher_hd_t>(handle_);
  // A null input of length 0 makes libgcrypt work in place. The handle carries the last cipher
  // block over to the next call, so pieces must come in order.
  gcry_error_t rc = encrypt_ ? gcry_cipher_encrypt(h, data.data(), data.size(), nullptr, 0)
                             : gcry_cipher_decrypt(h, data.data(), data.size(), nullptr, 0);
  return rc == 0;
}

bool AesCbc::Transform(std::span<char> data) {
  return Transform(std::span(reinterpret_cast<unsigned char*>(data.data()), data.size()));
}

bool AesEcb(std::span<const unsigned char> key, std::span<unsigned char> data, bool encrypt) {
  InitCrypto();
  int algo = key.size() == 16 ? GCRY_CIPHER_AES128 : key.size() == 32 ? GCRY_CIPHER_AES256 : 0;
  if (algo == 0 || data.size() % kAesBlock != 0) return false;
  gcry_cipher_hd_t h = nullptr;
  if (gcry_cipher_open(&h, algo, GCRY_CIPHER_MODE_ECB, 0) != 0) return false;
  // A refused key stops the chain before `data` is touched; the handle is closed either way.
  bool ok = gcry_cipher_setkey(h, key.data(), key.size()) == 0 &&
            (encrypt ? gcry_cipher_encrypt(h, data.data(), data.size(), nullptr, 0)
                     : gcry_cipher_decrypt(h, data.data(), data.size(), nullptr, 0)) == 0;
  gcry_cipher_close(h);
  return ok;
}

namespace {

int ShaAlgo(ShaKind kind) {
  switch (kind) {
    case ShaKind::k256:
      return GCRY_MD_SHA256;
    case ShaKind::k384:
      return GCRY_MD_SHA384;
    case ShaKind::k512:
      return GCRY_MD_SHA512;
  }
  return GCRY_MD_SHA256;
}

}  // namespace

size_t ShaSize(ShaKind kind) {
  switch (kind) {
    case ShaKind::k256:
      return 32;
    case ShaKind::k384:
      return 48;
    case ShaKind::k512:
      return 64;
  }
  return 32;
}

Sha2::Sha2(ShaKind kind) : kind_(kind) {
  InitCrypto();
  gcry_md_hd_t h = nullptr;
  if (gcry_md_open(&h, ShaAlgo(kind), 0) == 0) handle_ = h;
}

Sha2::~Sha2() {
  if (handle_ != nullptr) gcry_md_close(static_cast<gcry_md_hd_t>(handle_));
}

void Sha2::Update(std::span<const unsigned char> bytes) {
  if (handle_ != nullptr && !bytes.empty()) {
    gcry_md_write(static_cast<gcry_md_hd_t>(handle_), bytes.data(), bytes.size());
  }
}

std::array<unsigned char, kMaxShaDigest> Sha2::Final() {
  std::array<unsigned char, kMaxShaDigest> out{};
  if (handle_ == nullptr) return out;
  auto h = static_cast<gcry_md_hd_t>(handle_);
  // gcry_md_read finalises the hash itself, and the digest it returns belongs to the handle, hence
  // the copy. For k384 that fills 48 of the 64 bytes and the last 16 stay zero.
  if (const unsigned char* digest = gcry_md_read(h, ShaAlgo(kind_))) {
    std::memcpy(out.data(), digest, ShaSize(kind_));
  }
  return out;
}

void RandomKeyBytes(std::span<unsigned char> out) {
  InitCrypto();
  gcry_randomize(out.data(), out.size(), GCRY_STRONG_RANDOM);
}

void RandomNonce(std::span<unsigned char> out) {
  InitCrypto();
  gcry_create_nonce(out.data(), out.size());
}

}  // namespace tavrix
