// Opening an encrypted source: read its Standard security values, find a
// password that opens it (asking when the held ones do not), and replace the
// loaded image by a decrypted copy.
#pragma once

#include <filesystem>

#include "pdfread/document.h"
#include "security/handler.h"
#include "security/password_prompt.h"
#include "security/secure_image.h"

namespace tavrix {

// Results of UnlockDocument. The jobs turn them into their own statuses and
// per-file codes through explicit mappings, never by their numbers.
enum class UnlockResult {
  kDone,
  kCancelled,     // prompt cancelled, or three wrong passwords
  kXrefStream,    // from SecureImage: encrypted with xref streams
  kUnsupported,   // handler not supported, unreadable, or decrypting failed
  kCannotOpen,    // from SecureImage: the file does not open
  kNotPermitted,  // the owner password is needed and there is none
  kCannotLoad,    // from SecureImage: the file cannot be loaded
};

// What a failed decrypting rewrite means to the unlocking.
UnlockResult UnlockResultOf(SecureResult result);

// Most passwords typed for one document.
inline constexpr int kPasswordAttempts = 3;

// After a classic reading that found no /Encrypt but asked for conversion
// (trailer.needs_conversion): reads the cross-reference streams for an
// /Encrypt entry. Returns true when one is found; doc.table then lists the
// document's in-use objects (not those inside object streams) and
// trailer.encrypt_key, the identifier and the Info values are set, ready for
// UnlockDocument. Returns false with the document unchanged otherwise.
bool FindStreamEncryption(Document& doc, TrailerInfo& trailer);

// Unlocks `doc`, whose image is loaded from `source` and whose table was read
// (by ReadDocument, or FindStreamEncryption for cross-reference streams) with
// trailer.encrypt_key set.
//
// Reads the /Encrypt dictionary into security.values and refuses what
// IsSupportedHandler refuses. When the document permits extraction and
// passwords.owner_password_required is false, any password opens it: first
// the empty one, then the held one (passwords.job_password), then up to three
// typed ones. Otherwise the owner password is needed: a document whose owner
// password is empty, or equal to the user password, is not permitted (9); the
// held password is tried; then up to three typed ones, where the user
// password counts as wrong. Typed passwords are cut to kMaxJobPassword bytes
// (kMaxAesPassword for revisions 5 and 6) and become the held password; with
// passwords.refuse_long_password a longer held or typed one is never tried
// and sets passwords.held_too_long when the document stays locked. A
// revision 5 or 6 document whose /Perms does not hold its /P is refused
// (kErrDamagedSecurity) once a password opened it. A null `prompt` counts as
// Cancel.
// `output_path` is the output the prompt asks for.
//
// On UnlockResult::kDone security.file_key holds the file key and doc.image
// the decrypted image, loaded afresh from `source`; doc.table is NOT rebuilt,
// so the caller reads the new image again. Any other result leaves doc as it
// was.
UnlockResult UnlockDocument(const std::filesystem::path& source, Document& doc,
                            TrailerInfo& trailer, JobPasswords& passwords, PasswordPrompt* prompt,
                            const std::filesystem::path& output_path, DocumentSecurity& security,
                            const SecureOptions& options = {});

// Opens `doc` (as for UnlockDocument) when the empty password is its user
// password, and never asks: the page count of such a document can be shown
// without a password. Returns OpenStatus::kOpen with doc.image decrypted
// (its table is not rebuilt), or kEncrypted with the document as it was.
OpenStatus OpenWithEmptyUserPassword(const std::filesystem::path& source, Document& doc,
                                     TrailerInfo& trailer);
// The same with a password given beforehand: the empty user password, then
// `password` as the user password and as the owner password.
OpenStatus OpenWithPassword(const std::filesystem::path& source, Document& doc,
                            TrailerInfo& trailer, std::string_view password);

}  // namespace tavrix
