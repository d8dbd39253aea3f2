#include "pdfwrite/page_range.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/limits.h"

namespace tavrix {
namespace {

using Outcome = PageRangeOutcome;

struct RangeCase {
  const char* text;
  int64_t known;
  std::optional<int64_t> probe;  // nullopt: the probe must not be called
  Outcome outcome;
  std::vector<int32_t> indices;
  const char* normalized;
  int64_t count_after;  // N as the result reports it
};

std::vector<int32_t> Run(int32_t from, int32_t to) {
  std::vector<int32_t> v;
  for (int32_t i = from; from <= to ? i <= to : i >= to; i += from <= to ? 1 : -1) v.push_back(i);
  return v;
}

std::vector<int32_t> Join(std::vector<int32_t> a, const std::vector<int32_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const std::vector<int32_t> kExample = Join({0, 2, 3, 4, 11, 10, 9, 8}, Run(19, 24));

const RangeCase kCases[] = {
    // The worked example, with the count known and with it probed.
    {"1,3-5,12-9,20-", 25, std::nullopt, Outcome::kSelected, kExample, "1,3-5,12-9,20-25", 25},
    {"1,3-5,12-9,20-", 0, 25, Outcome::kSelected, kExample, "1,3-5,12-9,20-25", 25},
    // Open start and open end, whole file and reversed.
    {"-", 7, std::nullopt, Outcome::kSelected, Run(0, 6), "1-7", 7},
    {"7-1", 7, std::nullopt, Outcome::kSelected, Run(6, 0), "7-1", 7},
    {"-5", 0, std::nullopt, Outcome::kSelected, Run(0, 4), "1-5", 0},
    {"2,-3", 0, std::nullopt, Outcome::kSelected, {1, 0, 1, 2}, "2,1-3", 0},
    {"-,", 7, std::nullopt, Outcome::kSelected, Run(0, 6), "1-7", 7},
    {"2,2,2", 0, std::nullopt, Outcome::kSelected, {1, 1, 1}, "2,2,2", 0},
    // Spaces: a separator only between two digits.
    {"1 2 3", 0, std::nullopt, Outcome::kSelected, {0, 1, 2}, "1,2,3", 0},
    {"1 - 3", 0, std::nullopt, Outcome::kSelected, {0, 1, 2}, "1-3", 0},
    {"1 -3", 0, std::nullopt, Outcome::kSelected, {0, 1, 2}, "1-3", 0},
    {"1, 3", 0, std::nullopt, Outcome::kSelected, {0, 2}, "1,3", 0},
    {" 12  34 ", 0, std::nullopt, Outcome::kSelected, {11, 33}, "12,34", 0},
    {"1\t2", 0, std::nullopt, Outcome::kBadPageInput, {}, "1\t2", 0},
    // Trailing comma: one is dropped.
    {"1,3,", 0, std::nullopt, Outcome::kSelected, {0, 2}, "1,3", 0},
    {"1,,", 0, std::nullopt, Outcome::kBadPageInput, {}, "1,", 0},
    // Syntax and zero errors.
    {"1,,3", 0, std::nullopt, Outcome::kBadPageInput, {}, "1,,3", 0},
    {",1", 0, std::nullopt, Outcome::kBadPageInput, {}, ",1", 0},
    {"0", 0, std::nullopt, Outcome::kBadPageInput, {}, "0", 0},
    {"0-3", 0, std::nullopt, Outcome::kBadPageInput, {}, "0-3", 0},
    {"5-0", 0, std::nullopt, Outcome::kBadPageInput, {}, "5-0", 0},
    {"3-5-7", 0, std::nullopt, Outcome::kBadPageInput, {}, "3-5-7", 0},
    {"3-5a", 0, std::nullopt, Outcome::kBadPageInput, {}, "3-5a", 0},
    {"3--", 9, std::nullopt, Outcome::kBadPageInput, {}, "3--9", 9},
    {"a", 0, std::nullopt, Outcome::kBadPageInput, {}, "a", 0},
    {"1.5", 0, std::nullopt, Outcome::kBadPageInput, {}, "1.5", 0},
    {"   ", 0, std::nullopt, Outcome::kBadPageInput, {}, "", 0},
    {",", 0, std::nullopt, Outcome::kBadPageInput, {}, "", 0},
    {"", 0, std::nullopt, Outcome::kBadPageInput, {}, "", 0},
    // Against a known count only; an unknown one is left to the job.
    {"9-12", 10, std::nullopt, Outcome::kBadPageInput, {}, "9-12", 10},
    {"9-12", 0, std::nullopt, Outcome::kSelected, Run(8, 11), "9-12", 0},
    {"10", 10, std::nullopt, Outcome::kSelected, {9}, "10", 10},
    {"2", 1, std::nullopt, Outcome::kBadPageInput, {}, "2", 1},
    // The probe: only for an open end with a count not above 1, only once.
    {"20-", 0, 1, Outcome::kOnlyOnePage, {}, "20-", 1},
    {"20-", 0, 0, Outcome::kProbeFailed, {}, "20-", 0},
    {"20-", 0, -4, Outcome::kProbeFailed, {}, "20-", -4},
    {"3-", 1, 5, Outcome::kSelected, Run(2, 4), "3-5", 5},
    {"3-,1-", 0, 5, Outcome::kSelected, Join(Run(2, 4), Run(0, 4)), "3-5,1-5", 5},
    {"20-", 0, 12, Outcome::kBadPageInput, {}, "20-12", 12},
    {"40-", 30, std::nullopt, Outcome::kBadPageInput, {}, "40-30", 30},
    {"-3", 0, std::nullopt, Outcome::kSelected, Run(0, 2), "1-3", 0},
    // Values beyond 32 bits, and selections beyond the page cap.
    {"2147483647", 0, std::nullopt, Outcome::kSelected, {2147483646}, "2147483647", 0},
    {"2147483648", 0, std::nullopt, Outcome::kBadPageInput, {}, "2147483648", 0},
    {"99999999999", 0, std::nullopt, Outcome::kBadPageInput, {}, "99999999999", 0},
    {"1-99999999999", 0, std::nullopt, Outcome::kBadPageInput, {}, "1-99999999999", 0},
    {"1-2000000000", 0, std::nullopt, Outcome::kBadPageInput, {}, "1-2000000000", 0},
    {"2147483647-1", 0, std::nullopt, Outcome::kBadPageInput, {}, "2147483647-1", 0},
    {"7-", 0, 3000000000, Outcome::kBadPageInput, {}, "7-3000000000", 3000000000},
};

TEST(PageRangeTest, CasesTable) {
  for (const RangeCase& c : kCases) {
    SCOPED_TRACE(std::string("text \"") + c.text + "\" known " + std::to_string(c.known));
    int calls = 0;
    PageCountProbe probe = [&]() -> int64_t {
      ++calls;
      return c.probe.value_or(-999);
    };
    PageRangeResult result = ParsePageRange(c.text, c.known, probe);
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.normalized, c.normalized);
    EXPECT_EQ(result.page_count, c.count_after);
    if (c.outcome == Outcome::kSelected) {
      EXPECT_EQ(result.selection, c.indices);
    } else {
      EXPECT_TRUE(result.selection.empty());
    }
    EXPECT_EQ(calls, c.probe ? 1 : 0);
    EXPECT_EQ(result.probed, c.probe.has_value());
    if (c.probe) {
      EXPECT_EQ(result.probe_result, *c.probe);
    }
  }
}

// The first page beyond a known count is named, for the reason a message
// gives ("page 185 of 184").
TEST(PageRangeTest, NamesThePageBeyondTheCount) {
  const struct {
    const char* text;
    int64_t known;
    int64_t probed;
    int64_t beyond;
  } cases[] = {
      {"9-12", 10, 0, 11}, {"3,12,11", 10, 0, 12}, {"20-", 0, 12, 20},
      {"1,,3", 10, 0, 0},  {"9-12", 0, 0, 0},      {"2-4", 10, 0, 0},
  };
  for (const auto& c : cases) {
    const PageRangeResult r = ParsePageRange(c.text, c.known, [&] { return c.probed; });
    EXPECT_EQ(r.beyond, c.beyond) << c.text;
  }
}

TEST(PageRangeTest, SelectionSizeIsCapped) {
  std::string at_cap = "1-" + std::to_string(limits::kMaxPages);
  PageRangeResult result = ParsePageRange(at_cap, 0, nullptr);
  ASSERT_EQ(result.outcome, Outcome::kSelected);
  EXPECT_EQ(static_cast<int64_t>(result.selection.size()), limits::kMaxPages);
  EXPECT_EQ(result.selection.back(), limits::kMaxPages - 1);

  std::string past_cap = "1-" + std::to_string(limits::kMaxPages + 1);
  EXPECT_EQ(ParsePageRange(past_cap, 0, nullptr).outcome, Outcome::kBadPageInput);
  // The cap applies to the sum of the items, not to each one.
  std::string half = "1-" + std::to_string(limits::kMaxPages / 2);
  EXPECT_EQ(ParsePageRange(half + "," + half + ",1", 0, nullptr).outcome, Outcome::kBadPageInput);
}

TEST(PageRangeTest, FilledTextMayOutgrowTheEditField) {
  // 130 open ranges fit the 259-character field but not once filled in.
  std::string text;
  std::string expected;
  for (int i = 0; i < 130; ++i) {
    text += i ? ",-" : "-";
    expected += i ? ",1-1000000" : "1-1000000";
  }
  ASSERT_LE(text.size(), 259u);
  PageRangeResult result = ParsePageRange(text, 1000000, nullptr);
  EXPECT_EQ(result.normalized, expected);
  EXPECT_GT(result.normalized.size(), 259u);
  // 130 million entries pass the cap: refused before anything is allocated.
  EXPECT_EQ(result.outcome, Outcome::kBadPageInput);
}

TEST(PageRangeTest, MissingProbeCountsAsFailure) {
  PageRangeResult result = ParsePageRange("2-", 0, nullptr);
  EXPECT_EQ(result.outcome, Outcome::kProbeFailed);
  EXPECT_FALSE(result.probed);
}

TEST(PageRangeTest, BadPageInputMessage) {
  EXPECT_EQ(BadPageInputMessage("1,,3", "Bad Page Input\n  \""), "Bad Page Input\n  \"1,,3\"");
  EXPECT_EQ(BadPageInputMessage("", "Bad Page Input\n  \""), "Bad Page Input\n  \"\"");
  EXPECT_EQ(BadPageInputMessage("0", "L\n  \""), "L\n  \"0\"");
}

}  // namespace
}  // namespace tavrix
