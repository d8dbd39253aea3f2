// The page-range text of Extract Pages. The first byte chooses the count the
// file list knows, the second what the open-end probe answers (or that no
// probe is given); the rest is the text.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/limits.h"
#include "fuzz_support.h"
#include "pdfwrite/page_range.h"

namespace {

// Counts around the edges the parser treats specially: unknown, one page,
// the first count that skips the probe, and the page and 32-bit ceilings.
constexpr int64_t kCounts[] = {
    0, 1, 2, 3, 7, 25, 1000, tavrix::limits::kMaxPages, INT32_MAX, int64_t{INT32_MAX} + 1};
constexpr size_t kCountChoices = sizeof kCounts / sizeof kCounts[0];
// How many indices of a selection the harness checks at most, about: all of
// a selection up to kFullCheck, else kEnds at each end and kFullCheck
// between.
constexpr size_t kFullCheck = 65536;
constexpr size_t kEnds = 4096;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavrix;
  if (size < 2) return 0;
  const int64_t known = kCounts[data[0] % kCountChoices];
  // Values -1 and -2 of the choice stand for a failed probe and for none.
  const int probe_choice = data[1] % (kCountChoices + 2);
  const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);

  int probe_calls = 0;
  PageCountProbe probe;
  if (probe_choice < static_cast<int>(kCountChoices)) {
    const int64_t answer = kCounts[probe_choice];
    probe = [&probe_calls, answer] {
      ++probe_calls;
      return answer;
    };
  } else if (probe_choice == static_cast<int>(kCountChoices)) {
    probe = [&probe_calls] {
      ++probe_calls;
      return int64_t{-1};
    };
  }

  const PageRangeResult result = ParsePageRange(text, known, probe);

  TAVRIX_FUZZ_CHECK(probe_calls <= 1);
  if (known > 1) TAVRIX_FUZZ_CHECK(probe_calls == 0);
  TAVRIX_FUZZ_CHECK(result.probed == (probe_calls == 1));
  if (result.outcome == PageRangeOutcome::kSelected) {
    TAVRIX_FUZZ_CHECK(!result.selection.empty());
    TAVRIX_FUZZ_CHECK(static_cast<int64_t>(result.selection.size()) <= limits::kMaxPages);
    // Every index of a short selection; of a long one (all 4,000,000 pages
    // of "-") its ends and a stride through the middle, so that one input
    // does not take the harness seconds.
    const std::vector<int32_t>& selection = result.selection;
    const size_t n = selection.size();
    const size_t stride = n <= kFullCheck ? 1 : n / kFullCheck;
    for (size_t i = 0; i < n; i += i < kEnds || i + kEnds >= n ? 1 : stride) {
      const int32_t index = selection[i];
      TAVRIX_FUZZ_CHECK(index >= 0);
      if (result.page_count > 0) TAVRIX_FUZZ_CHECK(index < result.page_count);
    }
  } else {
    TAVRIX_FUZZ_CHECK(result.selection.empty());
  }
  return 0;
}
