#include "security/rc4.h"

#include <cstddef>
#include <utility>

namespace tavrix {

void Rc4Init(Rc4State& state, std::span<const unsigned char> key) {
  static constexpr unsigned char kZero = 0;
  const unsigned char* k = key.empty() ? &kZero : key.data();
  const size_t n = key.empty() ? 1 : key.size();
  uint32_t* s = state.s.data();
  for (uint32_t x = 0; x < 256; ++x) s[x] = x;
  uint32_t j = 0;
  size_t k_index = 0;
  for (int x = 0; x < 256; ++x) {
    j = (j + s[x] + k[k_index]) & 0xFF;
    if (++k_index == n) k_index = 0;
    std::swap(s[x], s[j]);
  }
  state.i = 0;
  state.j = 0;
}

namespace {

// The generation loop over raw bytes; the indexes live in registers for the
// whole run and go back to the state at the end.
void Transform(Rc4State& state, unsigned char* p, size_t n) {
  uint32_t* s = state.s.data();
  uint32_t i = state.i;
  uint32_t j = state.j;
  for (size_t x = 0; x < n; ++x) {
    i = (i + 1) & 0xFF;
    const uint32_t si = s[i];
    j = (j + si) & 0xFF;
    const uint32_t sj = s[j];
    s[i] = sj;
    s[j] = si;
    p[x] ^= static_cast<unsigned char>(s[(si + sj) & 0xFF]);
  }
  state.i = i;
  state.j = j;
}

}  // namespace

void Rc4Transform(Rc4State& state, std::span<unsigned char> data) {
  Transform(state, data.data(), data.size());
}

void Rc4Transform(Rc4State& state, std::span<char> data) {
  Transform(state, reinterpret_cast<unsigned char*>(data.data()), data.size());
}

void Rc4Crypt(std::span<const unsigned char> key, std::span<unsigned char> data) {
  Rc4State state;
  Rc4Init(state, key);
  Transform(state, data.data(), data.size());
}

void Rc4Crypt(std::span<const unsigned char> key, std::span<char> data) {
  Rc4State state;
  Rc4Init(state, key);
  Transform(state, reinterpret_cast<unsigned char*>(data.data()), data.size());
}

}  // namespace tavrix
