// Re-encrypting a composed file with its source's security.
#pragma once

#include <filesystem>

#include "pdfread/buffer.h"
#include "pdfread/document.h"
#include "security/unlock.h"

namespace tavrix {

// Replaces `image` by its encrypted form under the source's security and
// file key; false (ReaderError() set) when that fails.
bool EncryptOutput(const DocumentSecurity& security, Buffer& image);

struct JobEnvironment;

// Unlocks an encrypted source for extract or merge with the held passwords,
// asking for one when they do not open it. On UnlockResult::kDone the
// document holds the decrypted image and `security` the source's security,
// with which the output is encrypted.
UnlockResult UnlockSource(const std::filesystem::path& source, Document& doc, TrailerInfo& trailer,
                          const JobEnvironment& env, DocumentSecurity& security);

// True when a document whose classic reading asked for conversion is
// encrypted through its cross-reference streams; the document's table and
// the trailer are then ready for UnlockSource.
bool DetectStreamEncryption(Document& doc, TrailerInfo& trailer);

}  // namespace tavrix
