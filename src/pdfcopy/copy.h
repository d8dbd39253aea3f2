// Copying chosen pages, and every object they reach, into the output under
// new numbers, with every reference rewritten.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "pdfcopy/analysis.h"
#include "pdfcopy/output_writer.h"

namespace tavrix {

class ProgressChannel;
class SharedObjects;

// The rewritten dictionary of a page, by page index.
using PageTextSource = std::function<std::string_view(int64_t page_index)>;

struct CopyProgress {
  ProgressChannel* channel = nullptr;
  int base = 10;  // steps base .. base + span
  int span = 90;
};

struct PageCopy {
  const Document* doc = nullptr;
  const PageList* pages = nullptr;
  PageTextSource page_text;
  // Page indices in output order (repeats allowed), and the number and
  // parent node the writer gave each of them.
  std::span<const int32_t> selection;
  std::span<const int32_t> page_numbers;
  std::span<const int32_t> parent_numbers;
  // The objects earlier copies of a merge wrote: an object the same as one
  // of them once renumbered is not written again, and its references name
  // that copy. Null: every object is written.
  SharedObjects* shared = nullptr;
};

// Appends the pages and their objects to `writer`, numbering new objects
// from writer.next_number. Returns false on failure (ReaderError() set) or
// cancellation.
bool CopyPageObjects(const PageCopy& copy, OutputWriter& writer, const CopyProgress& progress);

}  // namespace tavrix
