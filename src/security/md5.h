// MD5 (RFC 1321). The key derivations of the Standard security handler hash
// short inputs many times over and the object keys are made once per object,
// so the context lives on the stack and never allocates.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace tavrix {

using Md5Digest = std::array<unsigned char, 16>;

struct Md5Context {
  std::array<uint32_t, 4> state;
  uint64_t length;                     // bytes hashed so far
  std::array<unsigned char, 64> tail;  // the unprocessed part of the last block
};

void Md5Init(Md5Context& ctx);
void Md5Update(Md5Context& ctx, std::span<const unsigned char> bytes);
inline void Md5Update(Md5Context& ctx, std::string_view text) {
  Md5Update(ctx, std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
}
// Pads, finishes and returns the digest; the context must be initialised
// again before further use.
Md5Digest Md5Final(Md5Context& ctx);

Md5Digest Md5(std::span<const unsigned char> bytes);
inline Md5Digest Md5(std::string_view text) {
  return Md5(std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
}

}  // namespace tavrix
