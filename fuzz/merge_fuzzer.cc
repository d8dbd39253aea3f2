// The merge writer over a document from the fuzzer's bytes merged with
// itself: both inputs are opened and analysed apart, as the job does, and
// composed by WriteOutput into memory. The input's last byte chooses the
// options: bit 0 keeps the annotations, links and form fields, bit 1 stores
// identical objects once, bit 2 adds the file-name outline items. A copy that
// fails is retried once on a rebuilt input, as the job does. The writer must
// never number an object it did not write, and what it composes must open
// with our own reader and hold every page of both inputs.
#include <array>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "base/progress.h"
#include "base/save_file.h"
#include "fuzz_support.h"
#include "pdfcopy/analysis.h"
#include "pdfcopy/page_dict.h"
#include "pdfread/document.h"
#include "pdfread/failure_points.h"
#include "pdfwrite/writer.h"

namespace tavrix {
namespace {

// Enough pages to reach shared resources, few enough to stay fast.
constexpr int64_t kMaxPages = 64;

struct Input {
  Document doc;
  TrailerInfo trailer;
  Analysis analysis;
};

bool Analyse(const Document& doc, DisplaySettings& display, int index, Analysis& analysis) {
  AnalysisOptions options;
  options.display = &display;
  options.keep_outlines = display.keeps_outlines();
  options.collect_boxes = true;
  options.input_index = index + 1;
  options.input_count = 2;
  analysis = Analysis{};
  return AnalyzeDocument(doc, options, analysis) >= 0;
}

bool Open(const uint8_t* data, size_t size, DisplaySettings& settled, int index, Input& in) {
  ProgressChannel progress;
  DisplaySettings display;
  OpeningHooks hooks;
  hooks.progress = &progress;
  hooks.accept = [&](Document& opened, TrailerInfo&) {
    display = settled;
    return Analyse(opened, display, index, in.analysis);
  };
  if (fuzz::OpenFromMemory(data, size, in.doc, in.trailer, hooks).status != OpenStatus::kOpen) {
    return false;
  }
  settled = display;
  return in.analysis.page_count >= 1 && in.analysis.page_count <= kMaxPages;
}

// One composition of both inputs; true when it was written into `target`.
bool Compose(std::array<Input, 2>& inputs, const DisplaySettings& display, uint8_t choice,
             MemoryTarget& target, int64_t& failed) {
  RewrittenPages rewritten;
  for (Input& in : inputs) {
    if (!RewritePageDictionaries(in.doc, in.analysis.pages, in.analysis.page_count, nullptr,
                                 rewritten)) {
      return false;
    }
  }
  std::vector<WriterSource> sources;
  WriterOptions options;
  int64_t first = 0;
  for (size_t l = 0; l < inputs.size(); ++l) {
    Input& in = inputs[l];
    WriterSource s;
    s.doc = &in.doc;
    s.analysis = &in.analysis;
    s.rewritten = &rewritten;
    s.rewritten_base = first;
    for (int32_t a = 0; a < in.analysis.page_count; ++a) s.selection.push_back(a);
    s.file = static_cast<int64_t>(l) + 1;
    s.files = 2;
    sources.push_back(std::move(s));
    OutlineInput oi;
    oi.tree = &in.analysis.outlines;
    oi.boxes = &in.analysis.boxes;
    oi.path = l == 0 ? "first.pdf" : "second.pdf";
    oi.first_output_page = first;
    oi.page_count = in.analysis.page_count;
    options.outline_inputs.push_back(std::move(oi));
    first += in.analysis.page_count;
  }
  const OutputStamp stamp{"20260101000000", ProducerText()};
  options.display = &display;
  options.stamp = &stamp;
  options.merge = true;
  options.dedupe = (choice & 2) != 0;
  options.file_outlines.enabled = (choice & 4) != 0;
  options.target = &target;
  SaveOutcome saved = SaveOutcome::kSaved;
  ReaderError() = 0;
  if (WriteOutput(sources, options, {}, failed, saved)) return true;
  TAVRIX_FUZZ_CHECK(ReaderError() != kErrUnwrittenObject);
  return false;
}

void Merge(const uint8_t* data, size_t size) {
  if (size < fuzz::kShortestImage) return;
  const uint8_t choice = data[size - 1];
  DisplaySettings display = fuzz::SourceDisplay();
  display.keep_annotations = (choice & 1) != 0;
  // The first input's analysis takes what the source gives; the second
  // starts from what it settled, as the job does.
  std::array<Input, 2> inputs;
  for (int i = 0; i < 2; ++i) {
    if (!Open(data, size, display, i, inputs[static_cast<size_t>(i)])) return;
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    MemoryTarget target;
    int64_t failed = -1;
    if (Compose(inputs, display, choice, target, failed)) {
      Document out;
      out.image.bytes = std::move(target.bytes);
      TrailerInfo trailer;
      TAVRIX_FUZZ_CHECK(ReadDocument(out, trailer, nullptr));
      TAVRIX_FUZZ_CHECK(!trailer.needs_conversion);
      AnalysisOptions options;
      Analysis analysis;
      const int64_t pages = inputs[0].analysis.page_count + inputs[1].analysis.page_count;
      TAVRIX_FUZZ_CHECK(AnalyzeDocument(out, options, analysis) == pages);
      return;
    }
    if (ReaderError() != kErrPageCopy || failed < 0 || failed > 1) return;
    Input& in = inputs[static_cast<size_t>(failed)];
    const int64_t pages = in.analysis.page_count;
    // The first input's opening view pointed into the image a rebuild
    // replaces: it is taken again from the new one.
    DisplaySettings again = display;
    if (failed == 0 && again.open_view_state != OpenViewState::kNotTaken) {
      again.open_view_state = OpenViewState::kNotTaken;
      again.open_view = nullptr;
      again.area_autofit = false;
    }
    if (in.doc.repaired || !RebuildByObjectScan(in.doc, in.trailer, nullptr) ||
        !Analyse(in.doc, again, static_cast<int>(failed), in.analysis) ||
        in.analysis.page_count != pages) {
      return;
    }
    display = again;
  }
}

}  // namespace
}  // namespace tavrix

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    tavrix::Merge(data, size);
  } catch (const std::bad_alloc&) {
    // Memory exhaustion is the documented failure of every job.
  }
  return 0;
}
