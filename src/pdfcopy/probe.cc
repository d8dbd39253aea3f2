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
    bool open = OpenDocument(path, doc, trailer, nullptr, nullptr);
    if (!open) {
      outcome.encrypted = trailer.encrypt_key != nullptr;
      outcome.encrypted_xref_stream = ReaderError() == kErrEncryptedXrefStream;
      outcome.result = -1;
      return outcome;
    }
    // The lightest analysis: no display settings, boxes or outlines.
    AnalysisOptions options;
    Analysis analysis;
    int64_t count = AnalyzeOrRepair(doc, trailer, options, analysis);
    outcome.encrypted = trailer.encrypt_key != nullptr;
    outcome.result = ReaderError() != 0 || count < 0 ? -1 : count;
  } catch (const std::bad_alloc&) {
    outcome.result = -10;
  }
  return outcome;
}

}  // namespace tavrix
