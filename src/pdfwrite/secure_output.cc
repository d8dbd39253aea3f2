#include "pdfwrite/secure_output.h"

#include "pdfread/scanner.h"
#include "pdfwrite/jobs.h"
#include "security/handler.h"
#include "security/unlock.h"

namespace tavrix {

bool EncryptOutput(const SecurityHandler& handler, Buffer& image) {
  DocumentImage composed;
  composed.bytes = std::move(image);
  TrailerInfo scratch;
  SecureResult rc = SecureImage(SecureMode::kEncrypt, {}, composed, handler, scratch);
  image = std::move(composed.bytes);
  if (rc != SecureResult::kDone) {
    if (ReaderError() >= 0) ReaderError() = -321;
    return false;
  }
  return true;
}

UnlockResult UnlockSource(const std::filesystem::path& source, Document& doc, TrailerInfo& trailer,
                          const JobEnvironment& env) {
  if (env.security == nullptr) return UnlockResult::kUnsupported;
  SecurityHandler& handler = *env.security;
  // Extract and merge open a source that permits it with any password.
  handler.owner_password_required = false;
  handler.working_password = handler.job_password;
  handler.source_was_encrypted = true;
  // The password dialog names the current output path: here the source.
  return UnlockDocument(source, doc, trailer, handler, env.prompt, source);
}

bool DetectStreamEncryption(Document& doc, TrailerInfo& trailer) {
  return FindStreamEncryption(doc, trailer);
}

}  // namespace tavrix
