// The page-range text of Extract Pages ("1,3-5,12-9,20-") turned into the
// ordered list of zero-based page indices that the extract job copies.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrix {

// Zero-based page indices in the order of the text; repeats and descending
// runs are kept as written.
using PageSelection = std::vector<int32_t>;

enum class PageRangeOutcome {
  kSelected,      // `selection` holds at least one index
  kBadPageInput,  // syntax, zero, 32-bit overflow, too many pages, or beyond N
  kOnlyOnePage,   // the open-end probe found a single page
  kProbeFailed,   // the open-end probe returned 0 or less
  kOutOfMemory,   // the selection could not be allocated
};

struct PageRangeResult {
  PageRangeOutcome outcome = PageRangeOutcome::kBadPageInput;
  PageSelection selection;
  // The page count after open ends were filled: the known count, or the
  // probed one when a probe ran.
  int64_t page_count = 0;
  // Whether the probe ran, and what it returned, so that the caller can show
  // the count in the file list whatever the outcome.
  bool probed = false;
  int64_t probe_result = 0;
  // The text after normalization; on a probe failure, as it stood before the
  // open ends would have been filled.
  std::string normalized;
  // With kBadPageInput against a known count: the first page asked for
  // beyond it (0 otherwise).
  int64_t beyond = 0;
};

// Returns the file's page count, or 0 or less when it cannot be read.
using PageCountProbe = std::function<int64_t()>;

// Normalizes, checks and expands `text`. `known_count` is the count shown in
// the file list, 0 when not yet known. `probe` is called at most once, and
// only when the text has an open end ("20-") and `known_count` is not above
// 1; an empty probe counts as a failed one. Indices are checked against the
// count only when it is known; otherwise the job checks them. An empty text
// is Bad Page Input here; the caller ends silently on an empty field before.
PageRangeResult ParsePageRange(std::string_view text, int64_t known_count,
                               const PageCountProbe& probe);

// The message body for a rejected text: `lead` (the shell's catalogue text
// in the user's language, up to the opening quote), the normalized text, and
// the closing quote.
std::string BadPageInputMessage(std::string_view normalized, std::string_view lead);

}  // namespace tavrix
