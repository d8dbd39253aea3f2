#include "pdfwrite/source_open.h"

#include "pdfread/progress.h"
#include "pdfread/repair.h"

namespace tavrix {

OpenStatus OpenStatusOf(UnlockResult result) {
  switch (result) {
    case UnlockResult::kDone: return OpenStatus::kOpen;
    case UnlockResult::kCancelled: return OpenStatus::kPasswordCancelled;
    case UnlockResult::kNotPermitted: return OpenStatus::kNotPermitted;
    case UnlockResult::kXrefStream:
    case UnlockResult::kUnsupported:
    case UnlockResult::kCannotOpen:
    case UnlockResult::kCannotLoad: return OpenStatus::kFailed;
  }
  return OpenStatus::kFailed;
}

OpenOutcome OpenSource(Document& doc, TrailerInfo& trailer, const SourceOpening& opening,
                       ProgressChannel& progress) {
  OpenOutcome outcome;
  bool read = ReadDocument(doc, trailer, &progress);
  outcome.had_encrypt = trailer.encrypt_key != nullptr;
  if (!read && trailer.needs_conversion && !outcome.had_encrypt && opening.detect_stream_encryption &&
      !progress.cancelled()) {
    outcome.had_encrypt = opening.detect_stream_encryption(doc, trailer);
  }
  if (read && !trailer.needs_conversion && !outcome.had_encrypt) {
    outcome.status = OpenStatus::kOpen;
    return outcome;
  }
  if (progress.cancelled()) {
    outcome.status = OpenStatus::kCancelled;
    return outcome;
  }
  if (outcome.had_encrypt) {
    const UnlockResult rc = opening.unlock ? opening.unlock(doc, trailer) : UnlockResult::kUnsupported;
    if (rc != UnlockResult::kDone) {
      outcome.status = OpenStatusOf(rc);
      return outcome;
    }
    outcome.decrypted = true;
  }
  // An encrypted source always goes through one pass after decryption and
  // is read again from the decrypted image.
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1 && progress.cancelled()) {
      outcome.status = OpenStatus::kCancelled;
      return outcome;
    }
    ReaderError() = 0;
    progress.Report(trailer.needs_conversion ? opening.converting : opening.repairing,
                    opening.step);
    if (ConvertOrRepair(doc, trailer) == kErrEncryptedXrefStream) {
      ReaderError() = kErrEncryptedXrefStream;
      outcome.status = OpenStatus::kFailed;
      return outcome;
    }
    if (pass == 0 && progress.cancelled()) {
      outcome.status = OpenStatus::kCancelled;
      return outcome;
    }
    read = ReadDocument(doc, trailer, &progress);
    if (read && (pass == 1 || !trailer.needs_conversion)) {
      outcome.status = OpenStatus::kOpen;
      return outcome;
    }
  }
  outcome.status = progress.cancelled() ? OpenStatus::kCancelled : OpenStatus::kFailed;
  return outcome;
}

bool RebuildSource(Document& doc, TrailerInfo& trailer) {
  DocumentImage copy;
  copy.bytes.Append(doc.image.begin(), doc.image.end());
  TrailerInfo rebuilt_trailer = trailer;
  Document rebuilt;
  rebuilt.image = std::move(copy);
  if (RepairByObjectScan(rebuilt.image, rebuilt_trailer) != 0) return false;
  if (!ReadDocument(rebuilt, rebuilt_trailer, nullptr)) return false;
  rebuilt.repaired = true;
  doc = std::move(rebuilt);
  trailer = rebuilt_trailer;
  return true;
}

}  // namespace tavrix
