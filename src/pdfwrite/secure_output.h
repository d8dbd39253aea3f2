// Opening the sources of the extract and merge jobs, encrypted ones
// included, and re-encrypting a composed file with its source's security.
#pragma once

#include <filesystem>

#include "base/buffer.h"
#include "base/progress.h"
#include "base/save_file.h"
#include "pdfread/document.h"
#include "security/unlock.h"

namespace tavrix {

// Writes the encrypted form of the composed `image` under the source's
// security and file key to `target`; false (ReaderError() set, to
// kErrSecuredOutput when the target took no more) when that fails or the
// cancel of `progress` (may be null) stops it. The image is used up.
bool EncryptOutput(const DocumentSecurity& security, Buffer& image, OutputTarget& target,
                   ProgressChannel* progress = nullptr);

struct JobEnvironment;

// Unlocks an encrypted source for extract or merge with the held passwords,
// asking for one when they do not open it. On UnlockResult::kDone the
// document holds the decrypted image and `security` the source's security,
// with which the output is encrypted.
UnlockResult UnlockSource(const std::filesystem::path& source, Document& doc, TrailerInfo& trailer,
                          const JobEnvironment& env, DocumentSecurity& security);

// What an unlock result means to the opening.
OpenStatus OpenStatusOf(UnlockResult result);

// The opening of an extract or merge source: each conversion-or-repair pass
// is reported as `converting` or `repairing` at `step`, an encryption named
// in the cross-reference streams is found as well as one in the trailer, and
// an encrypted source is unlocked (UnlockSource, its security into
// `security`). The caller adds what it accepts.
OpeningHooks SourceOpening(const JobEnvironment& env, ProgressChannel& progress,
                           const std::filesystem::path& source, const ProgressPhase& converting,
                           const ProgressPhase& repairing, int step, DocumentSecurity& security);

}  // namespace tavrix
