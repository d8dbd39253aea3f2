/*
 * Checks conversion between UTF-8 and UTF-16, including malformed input, and the prefixing of long
 * paths.
 */
#include "win32/unicode.h"

#include <gtest/gtest.h>

namespace tavrix::win32 {
namespace {

TEST(UnicodeTest, RoundTrips) {
  for (const char* text : {"", "plain.pdf", "日本語のファイル名.pdf", "Ελληνικά 😀 ü"}) {
    EXPECT_EQ(Narrow(Widen(text)), text);
  }
  // U+1F600 lies above U+FFFF, so it takes two UTF-16 units.
  EXPECT_EQ(Widen("😀"), std::wstring(L"\xD83D\xDE00"));
}

TEST(UnicodeTest, BrokenInputBecomesReplacementCharacters) {
  // The literals are split because b is a hex digit and would extend the escape.
  EXPECT_EQ(Widen("a\xFF"
                  "b"),
            std::wstring(L"a\xFFFD"
                         L"b"));
  EXPECT_EQ(Narrow(std::wstring(L"a\xD800"
                                L"b")),
            "a\xEF\xBF\xBD"
            "b");
}

TEST(UnicodeTest, LongPathsGetTheExtendedForm) {
  EXPECT_EQ(ApiPath(L"C:\\short\\name.pdf"), L"C:\\short\\name.pdf");
  std::wstring long_name = L"C:\\" + std::wstring(300, L'x') + L"\\a.pdf";
  EXPECT_EQ(ApiPath(long_name), L"\\\\?\\" + long_name);
  std::wstring unc = L"\\\\server\\share\\" + std::wstring(300, L'y');
  // The prefix replaces the share's two leading backslashes instead of preceding them.
  EXPECT_EQ(ApiPath(unc), L"\\\\?\\UNC\\server\\share\\" + std::wstring(300, L'y'));
}

}  // namespace
}  // namespace tavrix::win32
