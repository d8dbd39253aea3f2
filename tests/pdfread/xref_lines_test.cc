/*
 * Checks the writing of classic cross-reference lines, where a value that does not fit its fixed
 * field is refused.
 */
#include "pdfread/xref_lines.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrix {
namespace {

TEST(XrefLinesTest, LinesHoldOnlyDigitsOrAreNotWritten) {
  struct Case {
    int64_t offset, generation;
    char type;
    const char* line;  // nullptr: refused
  };
  // A line is 20 bytes with ten digits of offset and five of generation; one more digit would
  // shift the lines after it.
  const Case cases[] = {
      {0, 65535, 'f', "0000000000 65535 f \n"},
      {1234, 0, 'n', "0000001234 00000 n \n"},
      {9'999'999'999LL, 99'999, 'n', "9999999999 99999 n \n"},
      {10'000'000'000LL, 0, 'n', nullptr},
      {-1, 0, 'n', nullptr},
      {INT64_MIN, 0, 'n', nullptr},
      {5, 100'000, 'n', nullptr},
      {5, -1, 'n', nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    Buffer out;
    // The x shows that a refusal appends nothing and keeps earlier bytes.
    out.Append("x");
    EXPECT_EQ(AppendXrefLine(out, c.offset, c.generation, c.type), c.line != nullptr);
    EXPECT_EQ(std::string(out.view()), std::string("x") + (c.line ? c.line : ""));
  }
  Buffer header;
  AppendXrefHeader(header, 12);
  EXPECT_EQ(std::string(header.view()), "xref\n0 12\n0000000000 65535 f \n");
}

}  // namespace
}  // namespace tavrix
