// Rewritten page dictionaries. In a new file every page hangs directly under
// one new /Pages node, so it can no longer inherit /Resources, /MediaBox,
// /CropBox or /Rotate from its old ancestors: each page gets a copy of its
// dictionary with the inherited values written into it. /Annots and /B are
// left out, because annotations could link to pages that are not copied and
// article beads belong to threads that are never copied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/buffer.h"
#include "pdfcopy/analysis.h"
#include "pdfread/document.h"

namespace tavrix {

class ProgressChannel;

// The rewritten texts of every page of a job, in page-index order. A merge
// job appends its inputs one after another, so an input's first page has the
// index that size() gave before it was appended. All texts share one block;
// a page is kept as the offset where it ends, so growing the block never
// invalidates anything.
class RewrittenPages {
 public:
  size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }

  // The text of page `index`: the dictionary from "<<" on, closed by
  // ">>\nendobj\n", without an object header. Throws std::out_of_range for an
  // index at or above size(). The view lasts until the next append.
  std::string_view page(size_t index) const {
    size_t end = ends_.at(index);
    size_t begin = index == 0 ? 0 : ends_[index - 1];
    return std::string_view(text_.data() + begin, end - begin);
  }

  void Clear() {
    text_.Release();
    ends_.clear();
  }

 private:
  friend bool RewritePageDictionaries(const Document& doc, const PageList& pages,
                                      int64_t page_count, ProgressChannel* progress,
                                      RewrittenPages& out);

  Buffer text_;
  std::vector<size_t> ends_;  // page i spans [ends_[i - 1], ends_[i])
};

// Appends the rewritten dictionaries of the pages with indices 0 to
// page_count - 1 of `pages` (lines beyond page_count are left out). Returns
// false, with `out` as it was, when a page cannot be rewritten (ReaderError()
// says where) or when the job is cancelled (ReaderError()
// kErrPageDictCancelled). `progress` may be null. Memory exhaustion throws std::bad_alloc.
bool RewritePageDictionaries(const Document& doc, const PageList& pages, int64_t page_count,
                             ProgressChannel* progress, RewrittenPages& out);

}  // namespace tavrix
