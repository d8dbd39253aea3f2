// The extract writer over a document from the fuzzer's bytes, composed in
// memory and never saved: open, analyse with every display setting taken
// from the source, rewrite the page dictionaries, copy a selection of pages
// with everything they reach, write the outlines, the catalog, the
// cross-reference section and the trailer. A copy that fails on a document
// read as it stood is retried once on a rebuilt one, as the job does. The
// composed file must then open with our own reader and hold the selection.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/progress.h"
#include "fuzz_support.h"
#include "pdfcopy/analysis.h"
#include "pdfcopy/annotations.h"
#include "pdfcopy/copy.h"
#include "pdfcopy/output_writer.h"
#include "pdfcopy/page_dict.h"
#include "pdfread/document.h"
#include "pdfwrite/frame.h"
#include "pdfwrite/outline_write.h"
#include "pdfwrite/page_tree.h"

namespace tavrix {
namespace {

// Enough pages to reach repeats and shared resources, few enough to stay fast.
constexpr int64_t kMaxSelected = 64;

// Every page in order, then the last and the first again: repeats and a
// step backwards, which the renumbering must both handle.
std::vector<int32_t> ChooseSelection(int64_t count) {
  const auto n = static_cast<int32_t>(std::min(count, kMaxSelected));
  std::vector<int32_t> selection;
  for (int32_t i = 0; i < n; ++i) selection.push_back(i);
  if (n > 1) {
    selection.push_back(n - 1);
    selection.push_back(0);
  }
  return selection;
}

enum class Composed { kDone, kCopyFailed, kStopped };

// What the copy of kept annotations reads from. The writer holds views of
// these texts until the file is flattened, so they outlive the composition.
struct KeptAnnotations {
  AnnotationPlan plan;
  std::unordered_map<int64_t, std::string> annotated, repeated;
  CopiedForm form;
};

Composed Compose(const Document& doc, const Analysis& analysis, const RewrittenPages& rewritten,
                 const DisplaySettings& display, const std::vector<int32_t>& selection,
                 bool keep_annotations, KeptAnnotations& kept, OutputWriter& writer) {
  if (!AppendSourceHeader(doc.image.begin(), doc.image.end(), writer.image)) {
    return Composed::kStopped;
  }
  const OutputStamp stamp{"20260101000000", ProducerText()};
  AppendInfoObject(stamp, writer);
  PageTreePlan plan;
  if (!AppendPageTree(static_cast<int64_t>(selection.size()), plan, writer)) {
    return Composed::kStopped;
  }

  PageCopy copy;
  copy.doc = &doc;
  copy.pages = &analysis.pages;
  copy.page_text = [&rewritten](int64_t index) {
    return rewritten.page(static_cast<size_t>(index));
  };
  copy.selection = selection;
  copy.page_numbers = plan.page_numbers;
  copy.parent_numbers = plan.page_parents;
  // Half the inputs keep their annotations, as the setting asks.
  AnnotationPlan& annotations = kept.plan;
  auto& annotated = kept.annotated;
  auto& repeated = kept.repeated;
  if (keep_annotations) {
    FieldNames names;
    annotations = PlanAnnotations(doc, analysis.pages, selection);
    RenameFields(doc, 1, names, annotations);
    for (const auto& [index, annots] : annotations.page_annots) {
      annotated[index] = PageTextWithAnnots(rewritten.page(static_cast<size_t>(index)), annots);
    }
    copy.page_text = [&](int64_t index) -> std::string_view {
      if (auto it = annotated.find(index); it != annotated.end()) return it->second;
      return rewritten.page(static_cast<size_t>(index));
    };
    for (const auto& [position, annots] : annotations.occurrence_annots) {
      const size_t index = static_cast<size_t>(selection[static_cast<size_t>(position)]);
      repeated[position] = PageTextWithAnnots(rewritten.page(index), annots);
    }
    copy.occurrence_text = [&](size_t position) -> std::string_view {
      auto it = repeated.find(static_cast<int64_t>(position));
      return it == repeated.end() ? std::string_view() : std::string_view(it->second);
    };
    copy.annotations = &annotations;
    copy.form = &kept.form;
  }
  if (!CopyPageObjects(copy, writer, CopyProgress{})) return Composed::kCopyFailed;

  std::vector<OutlineEntry> entries;
  if (display.keeps_outlines()) entries = ExtractOutlineEntries(analysis.outlines, selection);
  const bool outlines_exist = entries.size() > 1;
  const int64_t outline_root = outlines_exist ? writer.next_number : 0;
  if (!AppendCatalog(display, plan.page_numbers.front(), doc.image.end(), outlines_exist,
                     outline_root, writer)) {
    return Composed::kStopped;
  }
  if (outlines_exist && !WriteOutlines(entries, display.outline_keep, FileOutlineStyle{}, {},
                                       plan.page_numbers, writer)) {
    return Composed::kStopped;
  }
  // The composed file is small, so only a writer's fault stops the table.
  TAVRIX_FUZZ_CHECK(AppendXrefAndTrailer(writer));
  return Composed::kDone;
}

// The composed file, read back: a classic table, a catalog and exactly the
// selected pages.
void CheckOutput(OutputWriter& writer, size_t selected) {
  writer.Flatten();
  Document out;
  out.image.bytes = std::move(writer.image);
  TrailerInfo trailer;
  TAVRIX_FUZZ_CHECK(ReadDocument(out, trailer, nullptr));
  TAVRIX_FUZZ_CHECK(!trailer.needs_conversion);
  AnalysisOptions options;
  Analysis analysis;
  TAVRIX_FUZZ_CHECK(AnalyzeDocument(out, options, analysis) == static_cast<int64_t>(selected));
  TAVRIX_FUZZ_CHECK(analysis.pages.size() == selected);
}

void Extract(const uint8_t* data, size_t size) {
  ProgressChannel progress;
  Document doc;
  TrailerInfo trailer;
  DisplaySettings display;
  Analysis analysis;
  int64_t count = -1;
  auto analyse = [&](Document& source) {
    display = fuzz::SourceDisplay();
    AnalysisOptions options;
    options.display = &display;
    options.keep_outlines = display.keeps_outlines();
    options.collect_boxes = options.keep_outlines;
    options.progress = &progress;
    count = AnalyzeDocument(source, options, analysis);
    return count >= 0;
  };
  OpeningHooks hooks;
  hooks.progress = &progress;
  hooks.accept = [&](Document& opened, TrailerInfo&) { return analyse(opened); };
  if (fuzz::OpenFromMemory(data, size, doc, trailer, hooks).status != OpenStatus::kOpen) return;

  for (int attempt = 0; attempt < 2; ++attempt) {
    if (count < 1) return;
    RewrittenPages rewritten;
    if (!RewritePageDictionaries(doc, analysis.pages, count, &progress, rewritten)) return;
    TAVRIX_FUZZ_CHECK(rewritten.size() == static_cast<size_t>(count));

    const std::vector<int32_t> selection = ChooseSelection(count);
    KeptAnnotations kept;
    OutputWriter writer;
    switch (Compose(doc, analysis, rewritten, display, selection, (size & 1) != 0, kept, writer)) {
      case Composed::kDone:
        CheckOutput(writer, selection.size());
        return;
      case Composed::kStopped:
        return;
      case Composed::kCopyFailed:
        if (attempt == 0 && !doc.repaired && RebuildByObjectScan(doc, trailer, &progress) &&
            analyse(doc)) {
          continue;
        }
        return;
    }
  }
}

}  // namespace
}  // namespace tavrix

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    tavrix::Extract(data, size);
  } catch (const std::bad_alloc&) {
    // Memory exhaustion is the documented failure of every job.
  }
  return 0;
}
