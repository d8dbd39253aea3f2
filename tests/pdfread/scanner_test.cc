/*
 * Checks the byte-level scanner: integers, blanks and comments, backward keyword search,
 * dictionary ends, keys, names, strings and the loading of an image. Most tests run a table of
 * short texts and compare both the result and the position reached, since several functions move
 * the cursor they are given. Failure codes go through ReaderError(), which is shared between
 * calls, so a code left set can affect the next one.
 */
#include "pdfread/scanner.h"

#include <gtest/gtest.h>

#include <string>

#include "pdfread/image.h"
#include "support/pdf_builder.h"

namespace tavrix {
namespace {

// For failures the loop ignores stop and compares code; for successes it expects ReaderError() to
// be 0, whatever code holds.
struct IntCase {
  std::string text;
  int64_t value;  // -1: fails
  size_t stop;    // cursor offset afterwards (success)
  int code = 0;   // the failure point's ReaderError()
};

TEST(ScannerTest, ReadUnsignedInteger) {
  const IntCase cases[] = {
      {"12>>", 12, 2},
      {"  % note\n 42 ", 42, 12},
      {"007 ", 7, 3},
      {"12.5", -1, 0, -7},
      {"-3", -1, 0, -5},
      {"12a", -1, 0, -7},
      {"123", 123, 3},                       // digits running to the end of the image
      {"123456789012345678901", -1, 0, -6},  // more than 20 bytes at the end
      {"99999999999999999999 ", -1, 0, -8},  // too large for 64 bits
      {"", -1, 0, -3},
  };
  for (const IntCase& c : cases) {
    Cur p = c.text.data();
    Cur end = p + c.text.size();
    int64_t v = ReadUnsignedInteger(p, end);
    EXPECT_EQ(v, c.value) << c.text;
    if (c.value >= 0) {
      // The cursor stops right after the last digit: in "  % note\n 42 " the comment line ends at
      // 9, and the digits fill 10 and 11, which gives 12.
      EXPECT_EQ(static_cast<size_t>(p - c.text.data()), c.stop) << c.text;
      // Nothing in the loop resets the code, so "123", which follows the failing "12a", passes
      // only if the call clears the earlier -7.
      EXPECT_EQ(ReaderError(), 0);
    } else {
      EXPECT_EQ(ReaderError(), c.code) << c.text;
    }
  }
}

TEST(ScannerTest, SkipFailsWhileAnErrorIsSet) {
  std::string text = "  x";
  Cur p = text.data();
  ReaderError() = -5;
  EXPECT_EQ(SkipWhitespaceAndComments(p, text.data() + text.size()), -1);
  // The skip does not clear the code itself. That the next call returns 2 for the two blanks also
  // shows that the failed call left the cursor in place.
  ReaderError() = 0;
  EXPECT_EQ(SkipWhitespaceAndComments(p, text.data() + text.size()), 2);
  Cur q = text.data();
  std::string blank = "   ";
  q = blank.data();
  // Reaching the end with nothing but blanks counts as a failure, not as three bytes skipped.
  EXPECT_EQ(SkipWhitespaceAndComments(q, blank.data() + blank.size()), -1);
}

TEST(ScannerTest, FindKeywordBackward) {
  struct Case {
    std::string text;
    int64_t found;  // offset of the match, -1 none
  } cases[] = {
      {"startxref\n1\n", 0},
      {"startxref 1\n% startxref 2\n", 0},  // a comment line holding the word
      {"startxref 1\nxstartxref 2\n", 0},   // glued to a letter
      {"a startxref 1\n startxref\n", 15},  // the last delimited one
      {"no keyword here", -1},
      {"% startxref\n", -1},
      {"startxref%x\n", 0},
  };
  for (const Case& c : cases) {
    Cur begin = c.text.data();
    Cur cursor = begin + c.text.size();
    bool ok = FindKeywordBackward(begin, cursor, "startxref");
    EXPECT_EQ(ok, c.found >= 0) << c.text;
    if (ok) {
      EXPECT_EQ(cursor - begin, c.found) << c.text;
    }
  }
  // From the end backward, the first marker is followed by a letter and the second is glued to
  // "abc", so the one at offset 0 is left. The keyword's own percent signs must not make its line
  // count as a comment.
  std::string eof = "%%EOF x\nabc%%EOF\n%%EOFa";
  Cur cursor = eof.data() + eof.size();
  ASSERT_TRUE(FindKeywordBackward(eof.data(), cursor, "%%EOF"));
  EXPECT_EQ(cursor, eof.data());
}

TEST(ScannerTest, FindDictionaryEnd) {
  struct Case {
    std::string text;  // after the opening "<<"
    int64_t end;       // offset of the closing ">>", -1 none
  } cases[] = {
      {" /A << /B 1 >> /S (a >> b >) >> tail", 29},
      {"/A<</B<<>>>>/C 1>>", 16},
      {" /K [1 2 3] /H <414243> >>", 24},
      {" /T (unbalanced", -1},
      {" % comment >>\n /X 1 >>", 20},
      {"", -1},
  };
  for (const Case& c : cases) {
    Cur begin = c.text.data();
    // The scan starts one level deep. In "/A<</B<<>>>>/C 1>>" the pairs at 2 and 6 open, those at
    // 8 and 10 close them, and the one at 16 ends the dictionary. A ">>" in a string or comment
    // does not count.
    Cur r = FindDictionaryEnd(begin, begin + c.text.size());
    if (c.end < 0) {
      EXPECT_EQ(r, nullptr) << c.text;
    } else {
      ASSERT_NE(r, nullptr) << c.text;
      EXPECT_EQ(r - begin, c.end) << c.text;
    }
  }
}

TEST(ScannerTest, FindKey) {
  struct Case {
    std::string text;
    std::string key;
    int64_t at;
  } cases[] = {
      {" /RootX 1 /Root 2 0 R", "/Root", 10},
      {" /A << /Root 1 0 R >> ", "/Root", -1},  // nested dictionaries do not count
      {" /S (/Root) /Root 3", "/Root", 12},     // nor strings
      {" /Type/Pages", "/Pages", 6},            // a name value matches too
      {" /Root", "/Root", 1},                   // ending at the limit
      {" % /Root\n /Size 3", "/Root", -1},
      // A name with # escapes is the name it spells; its value follows at
      // the returned position plus the key's length.
      {" /R#6F#6Ft 2 0 R", "/Root", 5},
      {" /Type /Pag#65s", "/Pages", 9},
      {" /Ro#6Ft#58 1", "/Root", -1},  // spells /RootX
      {" /Ro#6 1", "/Ro", -1},         // an incomplete escape is itself
  };
  for (const Case& c : cases) {
    Cur begin = c.text.data();
    // In " /R#6F#6Ft 2 0 R" the name fills bytes 1 to 9 and ends at 10. The result is 10 - 5 = 5,
    // inside the name, so that adding the length of "/Root" leads to the value.
    Cur r = FindKey(c.key, begin, begin + c.text.size());
    if (c.at < 0) {
      EXPECT_EQ(r, nullptr) << c.text;
    } else {
      ASSERT_NE(r, nullptr) << c.text;
      EXPECT_EQ(r - begin, c.at) << c.text;
    }
  }
}

TEST(ScannerTest, NamesAreTheBytesTheySpell) {
  const std::string text = "/Pag#65s /A#20B#2f /Ro#6 /Pag#65";
  Cur begin = text.data();
  Cur end = begin + text.size();
  EXPECT_EQ(NameSpells(begin, end, "/Pages"), begin + 8);
  // NameSpells accepts a prefix and returns the position after the matched bytes, here past the
  // three-byte escape; NameIs wants the whole name.
  EXPECT_EQ(NameSpells(begin, end, "/Page"), begin + 7);
  EXPECT_TRUE(NameIs(begin, end, "/Pages"));
  EXPECT_FALSE(NameIs(begin, end, "/Page"));
  EXPECT_EQ(NameSpells(begin, end, "/Pagesx"), nullptr);
  Cur after = nullptr;
  // The result leaves out the leading slash, while an escaped one (#2f) stays as part of the name.
  EXPECT_EQ(NameBytes(begin + 9, end, &after), "A B/");
  EXPECT_EQ(after, begin + 18);
  EXPECT_EQ(NameBytes(begin + 19, end), "Ro#6");
  EXPECT_TRUE(NameIs(begin + 25, end, "/Page"));  // an escape at the end of the text
}

TEST(ScannerTest, Strings) {
  struct Case {
    std::string text;  // after the opening delimiter
    bool hex;
    std::string want;  // "" with ok=false for a failure
    bool ok = true;
  } cases[] = {
      {"a\\)b)", false, "a)b"},
      {"\\101)", false, "A"},
      {"ab\\\ncd)", false, "abcd"},
      {"(x) y)", false, "(x) y"},
      {"a\r\nb)", false, "a\nb"},
      {"a\n\rb)", false, "a\nb"},
      {"\\n\\t\\\\\\q)", false, "\n\t\\q"},
      {"\\0053)", false, "\0053"},
      {"unterminated", false, "", false},
      {"48 65 6C 6>", true, "\x48\x65\x6C\x60"},
      {"4a4B>", true, "JK"},
      {"48", true, "", false},
  };
  for (const Case& c : cases) {
    unsigned char buf[64];
    Cur p = c.text.data();
    Cur end = p + c.text.size();
    // Both readers consume the closing delimiter, so the cursor must finish at the end of the
    // text. An octal escape takes at most three digits: \0053 is byte 5, then the character 3. An
    // odd last hex digit is padded with 0, so 6 becomes 0x60.
    int64_t n =
        c.hex ? ReadHexString(p, end, buf, sizeof buf) : ReadLiteralString(p, end, buf, sizeof buf);
    if (!c.ok) {
      EXPECT_EQ(n, -1) << c.text;
      continue;
    }
    ASSERT_GE(n, 0) << c.text;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), static_cast<size_t>(n)), c.want) << c.text;
    EXPECT_EQ(p, end) << c.text;
  }
  unsigned char small[2];
  std::string text = "abc)";
  Cur p = text.data();
  // Output that does not fit the buffer has its own code, apart from the -1 for an unterminated
  // string.
  EXPECT_EQ(ReadLiteralString(p, text.data() + text.size(), small, sizeof small), -2);
}

TEST(ScannerTest, LoadDocumentImageRefusesTinyFiles) {
  test::TempDir dir;
  DocumentImage image;
  EXPECT_FALSE(LoadDocumentImage(dir.Write("a.pdf", std::string(19, 'x')), image));
  EXPECT_EQ(ReaderError(), -2);
  // Only the size matters here: twenty bytes that are no PDF at all still load.
  EXPECT_TRUE(LoadDocumentImage(dir.Write("b.pdf", std::string(20, 'x')), image));
  EXPECT_EQ(image.size(), 20u);
  EXPECT_FALSE(LoadDocumentImage(dir.path() / "missing.pdf", image));
  EXPECT_EQ(ReaderError(), -1);
}

}  // namespace
}  // namespace tavrix
