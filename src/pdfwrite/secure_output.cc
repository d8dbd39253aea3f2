#include "pdfwrite/secure_output.h"

#include "base/progress.h"
#include "pdfread/scanner.h"
#include "pdfwrite/jobs.h"
#include "security/handler.h"
#include "security/unlock.h"

namespace tavrix {

bool EncryptOutput(const DocumentSecurity& security, Buffer& image, OutputTarget& target,
                   ProgressChannel* progress) {
  DocumentImage composed;
  composed.bytes = std::move(image);
  TrailerInfo scratch;
  SecureOptions options;
  options.progress = progress;
  options.target = &target;
  SecureResult rc = SecureImage(SecureMode::kEncrypt, {}, composed, security, scratch, options);
  if (rc != SecureResult::kDone) {
    if (ReaderError() >= 0) ReaderError() = kErrEncryptOutput;
    return false;
  }
  return true;
}

UnlockResult UnlockSource(const std::filesystem::path& source, Document& doc, TrailerInfo& trailer,
                          const JobEnvironment& env, DocumentSecurity& security) {
  if (env.passwords == nullptr) return UnlockResult::kUnsupported;
  JobPasswords& passwords = *env.passwords;
  // Extract and merge open a source that permits it with any password.
  passwords.owner_password_required = false;
  passwords.working_password = passwords.job_password;
  passwords.source_was_encrypted = true;
  // The password dialog names the current output path: here the source.
  return UnlockDocument(source, doc, trailer, passwords, env.prompt, source, security);
}

OpenStatus OpenStatusOf(UnlockResult result) {
  switch (result) {
    case UnlockResult::kDone:
      return OpenStatus::kOpen;
    case UnlockResult::kCancelled:
      return OpenStatus::kPasswordCancelled;
    case UnlockResult::kNotPermitted:
      return OpenStatus::kNotPermitted;
    case UnlockResult::kXrefStream:
    case UnlockResult::kUnsupported:
    case UnlockResult::kCannotOpen:
    case UnlockResult::kCannotLoad:
      return OpenStatus::kFailed;
  }
  return OpenStatus::kFailed;
}

OpeningHooks SourceOpening(const JobEnvironment& env, ProgressChannel& progress,
                           const std::filesystem::path& source, const ProgressPhase& converting,
                           const ProgressPhase& repairing, int step, DocumentSecurity& security) {
  OpeningHooks hooks;
  hooks.progress = &progress;
  hooks.before_pass = [&progress, converting, repairing, step](bool converts) {
    progress.Report(converts ? converting : repairing, step);
  };
  hooks.find_stream_encryption = FindStreamEncryption;
  hooks.unlock = [&env, source, &security](Document& doc, TrailerInfo& trailer) {
    return OpenStatusOf(UnlockSource(source, doc, trailer, env, security));
  };
  return hooks;
}

}  // namespace tavrix
