#include "pdfcopy/probe.h"

#include <new>

#include "pdfcopy/analysis.h"
#include "pdfread/document.h"

namespace tavrix {

ProbeOutcome ProbeDocument(const std::filesystem::path& path) {
  ProbeOutcome outcome;
  if (!CanOpenForReading(path)) {
    outcome.result = -2;
    return outcome;
  }
  ReaderError() = 0;
  TrailerInfo trailer;
  try {
    Document doc;
    // The lightest analysis: no display settings, boxes or outlines.
    Analysis analysis;
    int64_t count = -1;
    OpeningHooks hooks;
    hooks.accept = [&](Document& opened, TrailerInfo&) {
      count = AnalyzeDocument(opened, AnalysisOptions{}, analysis);
      return count >= 0;
    };
    const OpenOutcome opened = OpenDocument(path, doc, trailer, hooks);
    outcome.encrypted = trailer.encrypt_key != nullptr;
    outcome.encrypted_xref_stream = opened.status == OpenStatus::kEncrypted;
    outcome.too_large = opened.status == OpenStatus::kFailed && ReaderError() == kErrFileTooLarge;
    outcome.result = opened.status == OpenStatus::kOpen && ReaderError() == 0 ? count : -1;
  } catch (const std::bad_alloc&) {
    outcome.result = -10;
  } catch (...) {
    outcome.result = -1;
  }
  return outcome;
}

}  // namespace tavrix
