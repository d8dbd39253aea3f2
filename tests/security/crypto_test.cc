#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "security/md5.h"
#include "security/rc4.h"

namespace tavrix {
namespace {

std::string Hex(std::span<const unsigned char> bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

std::vector<unsigned char> FromHex(std::string_view hex) {
  std::vector<unsigned char> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(
        static_cast<unsigned char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

struct Md5Case {
  std::string input;
  const char* digest;
};

// The test suite of RFC 1321, appendix A.5.
const Md5Case kRfc1321[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"1234567890123456789012345678901234567890"
     "1234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Md5, Rfc1321Suite) {
  for (const Md5Case& c : kRfc1321) {
    EXPECT_EQ(Hex(Md5(c.input)), c.digest) << '"' << c.input << '"';
  }
}

// Every way of cutting an input into two or three pieces must give the
// one-shot digest; the lengths cross the 56- and 64-byte boundaries of the
// padding and of the buffered tail.
TEST(Md5, IncrementalAgreesWithOneShot) {
  std::string data;
  for (int i = 0; i < 200; ++i) data += static_cast<char>(i * 37 + 11);
  for (size_t length : {0u, 1u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 200u}) {
    std::string_view input(data.data(), length);
    const Md5Digest expected = Md5(input);
    for (size_t a = 0; a <= length; a += 7) {
      for (size_t b = a; b <= length; b += 13) {
        Md5Context ctx;
        Md5Init(ctx);
        Md5Update(ctx, input.substr(0, a));
        Md5Update(ctx, input.substr(a, b - a));
        Md5Update(ctx, input.substr(b));
        ASSERT_EQ(Md5Final(ctx), expected) << length << " cut at " << a << ", " << b;
      }
    }
  }
}

TEST(Md5, MillionA) {
  const std::string chunk(1000, 'a');
  Md5Context ctx;
  Md5Init(ctx);
  for (int i = 0; i < 1000; ++i) Md5Update(ctx, chunk);
  EXPECT_EQ(Hex(Md5Final(ctx)), "7707d6ae4e027c70eea2a935c2296f21");
}

TEST(Rc4, PublishedTextVectors) {
  struct Case {
    std::string key, plain;
    const char* cipher;
  };
  const Case cases[] = {
      {"Key", "Plaintext", "bbf316e8d940af0ad3"},
      {"Wiki", "pedia", "1021bf0420"},
      {"Secret", "Attack at dawn", "45a01f645fc35b383552544b9bf5"},
  };
  for (const Case& c : cases) {
    std::string data = c.plain;
    Rc4Crypt(std::span(reinterpret_cast<const unsigned char*>(c.key.data()), c.key.size()),
             std::span<char>(data));
    EXPECT_EQ(Hex(std::span(reinterpret_cast<const unsigned char*>(data.data()), data.size())),
              c.cipher)
        << c.key;
    // The same transform decrypts.
    Rc4Crypt(std::span(reinterpret_cast<const unsigned char*>(c.key.data()), c.key.size()),
             std::span<char>(data));
    EXPECT_EQ(data, c.plain);
  }
}

// RFC 6229 key streams at several offsets, produced in uneven pieces so that
// the state carried between calls is exercised as well.
TEST(Rc4, Rfc6229KeyStreams) {
  struct Stream {
    const char* key;
    std::vector<std::pair<size_t, const char*>> lines;  // offset, 16 bytes
  };
  const Stream streams[] = {
      {"0102030405",
       {{0, "b2396305f03dc027ccc3524a0a1118a8"},
        {16, "6982944f18fc82d589c403a47a0d0919"},
        {240, "28cb1132c96ce286421dcaadb8b69eae"},
        {256, "1cfcf62b03eddb641d77dfcf7f8d8c93"},
        {4080, "068326a2118416d21f9d04b2cd1ca050"},
        {4096, "ff25b58995996707e51fbdf08b34d875"}}},
      {"0102030405060708090a0b0c0d0e0f10",
       {{0, "9ac7cc9a609d1ef7b2932899cde41b97"},
        {16, "5248c4959014126a6e8a84f11d1a9e1c"},
        {240, "065902e4b620f6cc36c8589f66432f2b"},
        {256, "d39d566bc6bce3010768151549f3873f"},
        {4080, "ff38265c1642c1abe8d3c2fe5e572bf8"},
        {4096, "a36a4c301ae8ac13610ccbc12256cacc"}}},
  };
  for (const Stream& s : streams) {
    std::vector<unsigned char> key = FromHex(s.key);
    std::vector<unsigned char> stream(4112, 0);
    Rc4State state;
    Rc4Init(state, key);
    for (size_t at = 0, piece = 1; at < stream.size(); at += piece, piece = piece * 3 % 97 + 1) {
      size_t n = std::min(piece, stream.size() - at);
      Rc4Transform(state, std::span(stream.data() + at, n));
    }
    for (const auto& [offset, expected] : s.lines) {
      EXPECT_EQ(Hex(std::span(stream.data() + offset, 16)), expected) << s.key << " at " << offset;
    }
  }
}

TEST(Rc4, EmptyKeyAndEmptyDataAreSafe) {
  std::array<unsigned char, 4> data{1, 2, 3, 4};
  Rc4Crypt(std::span<const unsigned char>(), data);  // treated as the key byte 0
  std::array<unsigned char, 4> again{1, 2, 3, 4};
  const unsigned char zero = 0;
  Rc4Crypt(std::span(&zero, 1), again);
  EXPECT_EQ(data, again);
  Rc4Crypt(std::span(&zero, 1), std::span<unsigned char>());
}

}  // namespace
}  // namespace tavrix
