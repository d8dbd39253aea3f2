// Re-encrypting a composed file with its source's security.
#pragma once

#include <filesystem>

#include "pdfread/buffer.h"
#include "pdfread/document.h"

namespace tavrix {

struct SecurityHandler;

// Replaces `image` by its encrypted form under the handler's file key and
// values; false (ReaderError() set) when that fails.
bool EncryptOutput(const SecurityHandler& handler, Buffer& image);

struct JobEnvironment;

// Unlocks an encrypted source for extract or merge with the held passwords,
// asking for one when they do not open it. Returns 0 (the document now holds
// the decrypted image), 4, 9 or another failure code.
int UnlockSource(const std::filesystem::path& source, Document& doc, TrailerInfo& trailer,
                 const JobEnvironment& env, bool merge_input);

// True when a document whose classic reading asked for conversion is
// encrypted through its cross-reference streams; the document's table and
// the trailer are then ready for UnlockSource.
bool DetectStreamEncryption(Document& doc, TrailerInfo& trailer);

}  // namespace tavrix
