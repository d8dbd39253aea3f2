// Opens a document from the fuzzer's bytes as the jobs do (read, conversion
// or repair, read again) and runs the whole analysis over it as the opening
// accepts it: catalog with every display setting taken from the source,
// page tree, media boxes, outlines and named destinations, and the
// rebuild-and-retry of a failed analysis. An encrypted document is unlocked
// as the jobs unlock it, with the empty password held and no prompt, from a
// scratch copy (the unlock loads the file again). When a document without
// /Encrypt does not open, a repair of its bytes must still give an image
// that our own reader reads.
#include <cstddef>
#include <cstdint>
#include <new>

#include "base/progress.h"
#include "fuzz_support.h"
#include "pdfcopy/analysis.h"
#include "pdfread/document.h"
#include "pdfread/repair.h"
#include "pdfwrite/secure_output.h"
#include "security/handler.h"
#include "security/unlock.h"

namespace tavrix {
namespace {

void CheckRepairReadable(const uint8_t* data, size_t size) {
  if (size < fuzz::kShortestImage) return;
  Document rebuilt;
  fuzz::LoadFromMemory(data, size, rebuilt);
  TrailerInfo trailer;
  ReaderError() = 0;
  if (RepairByObjectScan(rebuilt.image, trailer) != 0) return;
  TAVRIX_FUZZ_CHECK(ReadDocument(rebuilt, trailer, nullptr));
}

}  // namespace
}  // namespace tavrix

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavrix;
  static const fuzz::ScratchPath scratch("open");
  try {
    ProgressChannel progress;
    Document doc;
    TrailerInfo trailer;
    DisplaySettings display;
    AnalysisOptions options;
    options.display = &display;
    options.keep_outlines = true;
    options.collect_boxes = true;
    options.progress = &progress;
    Analysis analysis;
    OpeningHooks hooks;
    hooks.progress = &progress;
    hooks.accept = [&](Document& opened, TrailerInfo&) {
      display = fuzz::SourceDisplay();
      return AnalyzeDocument(opened, options, analysis) >= 0;
    };
    hooks.unlock = [&](Document& opened, TrailerInfo& opened_trailer) {
      if (!fuzz::WriteBytes(scratch.path(), data, size)) return OpenStatus::kFailed;
      JobPasswords passwords;
      DocumentSecurity security;
      return OpenStatusOf(UnlockDocument(scratch.path(), opened, opened_trailer, passwords, nullptr,
                                         "fuzz-r.pdf", security));
    };
    const OpenOutcome outcome = fuzz::OpenFromMemory(data, size, doc, trailer, hooks);
    if (outcome.status == OpenStatus::kOpen) {
      TAVRIX_FUZZ_CHECK(analysis.boxes.size() == analysis.pages.size());
    } else if (outcome.status != OpenStatus::kEncrypted && !outcome.had_encrypt) {
      CheckRepairReadable(data, size);
    }
  } catch (const std::bad_alloc&) {
    // Memory exhaustion is the documented failure of every job.
  }
  return 0;
}
