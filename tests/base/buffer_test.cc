#include "base/buffer.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrix {
namespace {

constexpr size_t kPage = 4096;

// Source bytes with pages of zeros among others, off the page grid.
std::string Mixed() {
  std::string s = "%PDF-1.4\n";
  s += std::string(3 * kPage + 17, '\0');
  s += "1 0 obj";
  s += std::string(kPage - 1, '\0') + "x" + std::string(2 * kPage, '\0');
  return s + "endobj";
}

// Whatever the buffer went through, AppendSparse gives the bytes Append
// gives: pages are passed over only where the room is still zero.
TEST(Buffer, AppendSparseKeepsEveryByte) {
  const std::string mixed = Mixed();
  struct Case {
    const char* name;
    void (*before)(Buffer&);
  };
  const Case cases[] = {
      {"zeroed room", [](Buffer& b) { b.ReserveZeroed(64 * kPage); }},
      {"zeroed room, then written and cut back",
       [](Buffer& b) {
         b.ReserveZeroed(64 * kPage);
         b.Append(std::string(40 * kPage, 'g'));
         b.Truncate(5);
       }},
      {"zeroed room, then cleared",
       [](Buffer& b) {
         b.ReserveZeroed(64 * kPage);
         b.Append(std::string(40 * kPage, 'g'));
         b.Clear();
       }},
      {"zeroed room written through data()",
       [](Buffer& b) {
         b.ReserveZeroed(64 * kPage);
         b.data()[2 * kPage + 100] = 'g';
       }},
      {"zeroed room too small, then grown", [](Buffer& b) { b.ReserveZeroed(2 * kPage); }},
      {"ordinary room over old bytes",
       [](Buffer& b) {
         b.Append(std::string(40 * kPage, 'g'));
         b.Clear();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Buffer b;
    c.before(b);
    const std::string start(b.view());
    b.AppendSparse(mixed.data(), mixed.data() + mixed.size());
    b.AppendSparse(mixed.data(), mixed.data() + mixed.size());
    EXPECT_TRUE(b.view() == start + mixed + mixed);
  }
}

}  // namespace
}  // namespace tavrix
