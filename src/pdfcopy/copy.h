// Copying chosen pages, and every object they reach, into the output under
// new numbers, with every reference rewritten.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pdfcopy/analysis.h"
#include "pdfcopy/output_writer.h"

namespace tavrix {

class ProgressChannel;
class SharedObjects;
struct AnnotationPlan;

// The new numbers of a source's form: its root fields (0 for one not
// copied) and its /DR (0: none).
struct CopiedForm {
  std::vector<int64_t> fields;
  int64_t resources = 0;
};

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
  // The annotations kept with the pages (the page texts list them); null
  // keeps none, and the copy is what it always was. Pages that are not
  // chosen are then never copied as objects: references to them are null.
  const AnnotationPlan* annotations = nullptr;
  // With annotations: receives the numbers of the form's objects.
  CopiedForm* form = nullptr;
  // With annotations: the texts of later occurrences of a page that list
  // copies of its annotations (AnnotationPlan::occurrence_annots), by
  // position in the selection; other positions take page_text.
  std::function<std::string_view(size_t position)> occurrence_text;
  // Value texts in source numbers copied along with the pages (what they
  // reach is written); `extra_out` receives each rewritten to output
  // numbers, a reference to an object not copied as null.
  std::span<const std::string> extra_texts;
  std::vector<std::string>* extra_out = nullptr;
};

// Appends the pages and their objects to `writer`, numbering new objects
// from writer.next_number. Returns false on failure (ReaderError() set) or
// cancellation.
bool CopyPageObjects(const PageCopy& copy, OutputWriter& writer, const CopyProgress& progress);

}  // namespace tavrix
