#include "pdfread/document.h"

#include "base/progress.h"
#include "pdfread/convert.h"
#include "pdfread/repair.h"

namespace tavrix {
namespace {

bool Cancelled(const OpeningHooks& hooks) {
  return hooks.progress != nullptr && hooks.progress->cancelled();
}

// One conversion (when the last reading asked for it) or repair. Damaged
// cross-reference streams are rebuilt by the object scan, which also opens
// the object streams it meets. Returns 0 or a negative code;
// kErrEncryptedXrefStream ends the opening.
int ConvertOrRepair(Document& doc, TrailerInfo& trailer, const OpeningHooks& hooks) {
  ReaderError() = 0;
  if (trailer.needs_conversion) {
    const int converted =
        hooks.convert ? hooks.convert(doc.image, trailer) : ConvertXrefStreams(doc.image, trailer);
    if (converted == 0) {
      doc.converted = true;
      return 0;
    }
    if (converted == kErrEncryptedXrefStream) return converted;
    ReaderError() = 0;
  }
  const int rc = RepairByObjectScan(doc.image, trailer, hooks.progress);
  if (rc == 0) doc.repaired = true;
  return rc;
}

// A copy of `from` rebuilt by an object scan and read, into `to`.
bool RebuiltCopy(const Document& from, Document& to, TrailerInfo& trailer,
                 ProgressChannel* progress) {
  if (RepairByObjectScan(from.image.begin(), from.image.end(), to.image.bytes, trailer, progress) !=
      0) {
    return false;
  }
  if (!ReadDocument(to, trailer, progress)) return false;
  to.repaired = true;
  return true;
}

// A rebuild that finds /Encrypt the reading did not see: the objects are
// ciphertext, and must not be taken for the document.
bool RevealsEncryption(const TrailerInfo& read, const TrailerInfo& rebuilt) {
  return read.encrypt_key == nullptr && rebuilt.encrypt_key != nullptr;
}

OpenOutcome Ended(OpenOutcome outcome, OpenStatus status) {
  outcome.status = status;
  return outcome;
}

// The caller's word on the opened document, with one rebuild by an object
// scan for a document it refuses.
OpenStatus Accept(Document& doc, TrailerInfo& trailer, const OpeningHooks& hooks) {
  if (!hooks.accept || hooks.accept(doc, trailer)) return OpenStatus::kOpen;
  const bool may_rebuild = hooks.may_rebuild ? hooks.may_rebuild(doc) : !doc.repaired;
  if (Cancelled(hooks) || !may_rebuild) return OpenStatus::kFailed;
  const int first_error = ReaderError();
  Document rebuilt;
  TrailerInfo rebuilt_trailer = trailer;
  if (!RebuiltCopy(doc, rebuilt, rebuilt_trailer, hooks.progress)) {
    ReaderError() = first_error;
    return OpenStatus::kFailed;
  }
  if (hooks.refuse_encrypted && rebuilt_trailer.encrypt_key != nullptr)
    return OpenStatus::kEncrypted;
  if (hooks.unlock && RevealsEncryption(trailer, rebuilt_trailer)) return OpenStatus::kFailed;
  if (!hooks.accept(rebuilt, rebuilt_trailer)) {
    ReaderError() = first_error;
    return OpenStatus::kFailed;
  }
  doc = std::move(rebuilt);
  trailer = rebuilt_trailer;
  return OpenStatus::kOpen;
}

}  // namespace

bool ReadDocument(Document& doc, TrailerInfo& trailer, ProgressChannel* progress) {
  XrefResult result;
  // Without "%%EOF" the reading fails at its first step: over an empty
  // range at once, rather than after a search back through the file.
  Cur end = doc.image.lacks_eof_marker() ? doc.image.begin() : doc.image.end();
  bool ok = ReadCrossReference(doc.image.begin(), end, result, trailer, progress);
  doc.table = std::move(result.table);
  doc.root_number = result.root_number;
  doc.root_generation = result.root_generation;
  return ok;
}

OpenOutcome OpenDocument(Document& doc, TrailerInfo& trailer, const OpeningHooks& hooks) {
  OpenOutcome outcome;
  bool read = ReadDocument(doc, trailer, hooks.progress);
  outcome.had_encrypt = trailer.encrypt_key != nullptr;
  if (!outcome.had_encrypt && !read && trailer.needs_conversion && hooks.find_stream_encryption &&
      !Cancelled(hooks)) {
    outcome.had_encrypt = hooks.find_stream_encryption(doc, trailer);
  }
  if (outcome.had_encrypt && hooks.refuse_encrypted) return Ended(outcome, OpenStatus::kEncrypted);
  if (outcome.had_encrypt && hooks.unlock) {
    if (Cancelled(hooks)) return Ended(outcome, OpenStatus::kCancelled);
    const OpenStatus unlocked = hooks.unlock(doc, trailer);
    if (unlocked != OpenStatus::kOpen) return Ended(outcome, unlocked);
    outcome.decrypted = true;
    if (hooks.unlock_ends) return Ended(outcome, unlocked);
    // The decrypted image is a classic file of its own: it is read as it
    // stands, like the copy Remove Security writes of it.
    read = ReadDocument(doc, trailer, hooks.progress);
  }
  if (read && !trailer.needs_conversion) return Ended(outcome, Accept(doc, trailer, hooks));

  for (int pass = 0; pass < hooks.passes; ++pass) {
    if (Cancelled(hooks)) return Ended(outcome, OpenStatus::kCancelled);
    if (hooks.before_pass) hooks.before_pass(trailer.needs_conversion);
    if (ConvertOrRepair(doc, trailer, hooks) == kErrEncryptedXrefStream) {
      ReaderError() = kErrEncryptedXrefStream;
      return Ended(outcome, OpenStatus::kEncrypted);
    }
    if (Cancelled(hooks)) return Ended(outcome, OpenStatus::kCancelled);
    read = ReadDocument(doc, trailer, hooks.progress);
    if (hooks.refuse_encrypted && trailer.encrypt_key != nullptr) {
      return Ended(outcome, OpenStatus::kEncrypted);
    }
    // A damaged table can hide the trailer that names /Encrypt: the rebuilt
    // one names it again, and the objects are still encrypted.
    if (read && !outcome.had_encrypt && trailer.encrypt_key != nullptr && hooks.unlock) {
      outcome.had_encrypt = true;
      if (Cancelled(hooks)) return Ended(outcome, OpenStatus::kCancelled);
      const OpenStatus unlocked = hooks.unlock(doc, trailer);
      if (unlocked != OpenStatus::kOpen) return Ended(outcome, unlocked);
      outcome.decrypted = true;
      if (hooks.unlock_ends) return Ended(outcome, unlocked);
      if (!ReadDocument(doc, trailer, hooks.progress)) return Ended(outcome, OpenStatus::kFailed);
      return Ended(outcome, Accept(doc, trailer, hooks));
    }
    if (read && (pass + 1 == hooks.passes || !trailer.needs_conversion)) {
      return Ended(outcome, Accept(doc, trailer, hooks));
    }
  }
  return Ended(outcome, Cancelled(hooks) ? OpenStatus::kCancelled : OpenStatus::kFailed);
}

OpenOutcome OpenDocument(const std::filesystem::path& path, Document& doc, TrailerInfo& trailer,
                         const OpeningHooks& hooks) {
  OpenOutcome outcome;
  if (!CanOpenForReading(path)) return Ended(outcome, OpenStatus::kNotFound);
  if (hooks.watch != nullptr) hooks.watch->Note(path);
  if (hooks.found) hooks.found();
  if (!LoadDocumentImage(path, doc.image)) {
    return Ended(outcome, Cancelled(hooks) ? OpenStatus::kCancelled : OpenStatus::kNotLoaded);
  }
  if (Cancelled(hooks)) return Ended(outcome, OpenStatus::kCancelled);
  if (hooks.loaded) hooks.loaded();
  return OpenDocument(doc, trailer, hooks);
}

bool RebuildByObjectScan(Document& doc, TrailerInfo& trailer, ProgressChannel* progress) {
  Document rebuilt;
  TrailerInfo rebuilt_trailer = trailer;
  if (!RebuiltCopy(doc, rebuilt, rebuilt_trailer, progress)) return false;
  if (RevealsEncryption(trailer, rebuilt_trailer)) return false;
  doc = std::move(rebuilt);
  trailer = rebuilt_trailer;
  return true;
}

}  // namespace tavrix
