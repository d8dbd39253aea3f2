#include "pdfcopy/probe.h"

#include <new>

#include "pdfcopy/analysis.h"
#include "pdfread/document.h"

namespace tavrix {

ProbeOutcome ProbeDocument(const std::filesystem::path& path, const ProbeUnlocking& unlocking) {
  ProbeOutcome outcome;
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
    if (unlocking.unlock) {
      hooks.find_stream_encryption = unlocking.find_stream_encryption;
      hooks.unlock = [&](Document& locked, TrailerInfo& locked_trailer) {
        // A classic file is counted as it stands: its page tree is not
        // encrypted, and no password is tried.
        if (!locked_trailer.needs_conversion) return OpenStatus::kOpen;
        return unlocking.unlock(path, locked, locked_trailer);
      };
    }
    const OpenOutcome opened = OpenDocument(path, doc, trailer, hooks);
    if (opened.status == OpenStatus::kNotFound) {
      outcome.result = kProbeCannotOpen;
      return outcome;
    }
    // A decrypted document's own trailer no longer names /Encrypt.
    outcome.encrypted = opened.had_encrypt || trailer.encrypt_key != nullptr;
    outcome.encrypted_xref_stream = opened.status == OpenStatus::kEncrypted;
    outcome.too_large =
        opened.status == OpenStatus::kNotLoaded && ReaderError() == kErrFileTooLarge;
    outcome.result =
        opened.status == OpenStatus::kOpen && ReaderError() == 0 ? count : kProbeNotPdf;
  } catch (const std::bad_alloc&) {
    outcome.result = kProbeOutOfMemory;
  } catch (...) {
    outcome.result = kProbeNotPdf;
  }
  return outcome;
}

}  // namespace tavrix
