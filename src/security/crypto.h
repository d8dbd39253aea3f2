// AES, SHA-2 and random bytes from libgcrypt, the one crypto library of the
// program (it uses the processor's AES instructions where there are any).
// MD5 and RC4 are the program's own (md5.h, rc4.h).
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <span>

namespace tavrix {

inline constexpr size_t kAesBlock = 16;

// AES in CBC mode without padding under a 16- or 32-byte key. The chain goes
// on from one call to the next, so that long data can be passed in pieces
// (each a multiple of kAesBlock).
class AesCbc {
 public:
  // `encrypt` chooses the direction; a key of another length makes ok()
  // false.
  AesCbc(std::span<const unsigned char> key, std::span<const unsigned char, kAesBlock> iv,
         bool encrypt);
  ~AesCbc();
  AesCbc(const AesCbc&) = delete;
  AesCbc& operator=(const AesCbc&) = delete;

  bool ok() const { return handle_ != nullptr; }
  // Transforms `data` in place; false when its size is no multiple of
  // kAesBlock or the cipher is not ok().
  bool Transform(std::span<unsigned char> data);
  bool Transform(std::span<char> data);

 private:
  void* handle_ = nullptr;
  bool encrypt_;
};

// AES without chaining (ECB) over whole blocks: the revision 6 /Perms entry.
bool AesEcb(std::span<const unsigned char> key, std::span<unsigned char> data, bool encrypt);

enum class ShaKind { k256, k384, k512 };
inline constexpr size_t kMaxShaDigest = 64;
size_t ShaSize(ShaKind kind);

// A running SHA-2 hash.
class Sha2 {
 public:
  explicit Sha2(ShaKind kind);
  ~Sha2();
  Sha2(const Sha2&) = delete;
  Sha2& operator=(const Sha2&) = delete;

  void Update(std::span<const unsigned char> bytes);
  // The digest (ShaSize(kind) bytes of the array); the hash is done.
  std::array<unsigned char, kMaxShaDigest> Final();

 private:
  void* handle_ = nullptr;
  ShaKind kind_;
};

// Bytes from the system's random source: strong for keys, nonce quality for
// initialisation vectors.
void RandomKeyBytes(std::span<unsigned char> out);
void RandomNonce(std::span<unsigned char> out);

// Starts the library once; every function above calls it.
void InitCrypto();

}  // namespace tavrix
