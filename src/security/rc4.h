// RC4. Every string and stream of an encrypted document passes through it, so
// the transform works in place on the caller's bytes and the key schedule
// keeps its state on the stack.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace tavrix {

// The permutation is held in 32-bit words: byte loads and stores into the
// same small table run measurably slower on current processors.
struct Rc4State {
  std::array<uint32_t, 256> s;
  uint32_t i;
  uint32_t j;
};

// The key schedule. Keys longer than 256 bytes use their first 256 bytes, as
// the schedule itself does; an empty key is treated as the single byte 0 so
// that no input can divide by zero.
void Rc4Init(Rc4State& state, std::span<const unsigned char> key);

// XORs the next bytes of the key stream into `data`. RC4 is its own inverse:
// the same call encrypts and decrypts.
void Rc4Transform(Rc4State& state, std::span<unsigned char> data);
void Rc4Transform(Rc4State& state, std::span<char> data);

// Key schedule and transform in one call.
void Rc4Crypt(std::span<const unsigned char> key, std::span<unsigned char> data);
void Rc4Crypt(std::span<const unsigned char> key, std::span<char> data);

}  // namespace tavrix
