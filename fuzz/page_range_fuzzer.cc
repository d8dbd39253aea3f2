// The page-range text of Extract Pages. The first byte chooses the count the
// file list knows, the second what the open-end probe answers (or that no
// probe is given); the rest is the text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "base/limits.h"
#include "pdfwrite/page_range.h"

namespace {

// Counts around the edges the parser treats specially: unknown, one page,
// the first count that skips the probe, and the page and 32-bit ceilings.
constexpr int64_t kCounts[] = {
    0, 1, 2, 3, 7, 25, 1000, tavrix::limits::kMaxPages, INT32_MAX, int64_t{INT32_MAX} + 1};
constexpr size_t kCountChoices = sizeof kCounts / sizeof kCounts[0];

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
    for (int32_t index : result.selection) {
      TAVRIX_FUZZ_CHECK(index >= 0);
      if (result.page_count > 0) TAVRIX_FUZZ_CHECK(index < result.page_count);
    }
  } else {
    TAVRIX_FUZZ_CHECK(result.selection.empty());
  }
  return 0;
}
