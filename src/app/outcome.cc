#include "app/outcome.h"

#include "app/messages.h"
#include "pdfread/image.h"
#include "pdfread/scanner.h"
#include "security/security_jobs.h"

namespace tavrix {
namespace {

Outcome Error(Msg msg, UiLanguage lang, const std::string& path = "") {
  return Outcome{std::string(Text(msg, lang)) + path, MessageIcon::kError};
}

Outcome Information(Msg msg, UiLanguage lang) {
  return Outcome{Text(msg, lang), MessageIcon::kInformation};
}

// The texts of one security job, each in its one-file and several-files
// forms.
struct SecurityTexts {
  Msg done;
  Msg cancelled;
  Msg mismatch_one, mismatch_some;    // Set: already encrypted; Remove: not encrypted
  Msg permitted_one, permitted_some;  // Remove only
  Msg failure_one, failure_some;
};

constexpr SecurityTexts kSetTexts = {Msg::kSetSecurityDone,         Msg::kSetSecurityCancelled,
                                     Msg::kSetSecurityEncryptedOne, Msg::kSetSecurityEncryptedSome,
                                     Msg::kSetSecurityFailureOne,   Msg::kSetSecurityFailureSome,
                                     Msg::kSetSecurityFailureOne,   Msg::kSetSecurityFailureSome};
constexpr SecurityTexts kRemoveTexts = {Msg::kRemoveSecurityDone,
                                        Msg::kRemoveSecurityCancelled,
                                        Msg::kRemoveSecurityNotEncryptedOne,
                                        Msg::kRemoveSecurityNotEncryptedSome,
                                        Msg::kRemoveSecurityNotPermittedOne,
                                        Msg::kRemoveSecurityNotPermittedSome,
                                        Msg::kRemoveSecurityFailureOne,
                                        Msg::kRemoveSecurityFailureSome};

// The message for a nonzero code; `one` picks the one-file form. Set
// Security has no "not permitted" code of its own: it is a failure there.
Msg SecurityMessage(JobKind kind, FileCode code, bool one) {
  const bool remove = kind == JobKind::kRemoveSecurity;
  const SecurityTexts& t = remove ? kRemoveTexts : kSetTexts;
  switch (code) {
    case FileCode::kEncryptionMismatch:
      return one ? t.mismatch_one : t.mismatch_some;
    case FileCode::kNotFound:
      return one ? Msg::kSecurityNotFoundOne : Msg::kSecurityNotFoundSome;
    case FileCode::kCannotSave:
      return one ? Msg::kSecurityCannotSaveOne : Msg::kSecurityCannotSaveSome;
    case FileCode::kNotPermitted:
      return one ? t.permitted_one : t.permitted_some;
    default:
      return one ? t.failure_one : t.failure_some;
  }
}

}  // namespace

Outcome PageRangeMessage(const PageRangeResult& range, UiLanguage lang) {
  switch (range.outcome) {
    case PageRangeOutcome::kSelected:
      return Outcome{};
    case PageRangeOutcome::kBadPageInput:
      return Outcome{BadPageInputMessage(range.normalized, Text(Msg::kExtractRangeSyntax, lang)),
                     MessageIcon::kError};
    case PageRangeOutcome::kOnlyOnePage:
      return Error(Msg::kExtractOnePage, lang);
    case PageRangeOutcome::kProbeFailed:
      return Error(Msg::kExtractProbeFailed, lang);
    case PageRangeOutcome::kOutOfMemory:
      return Error(Msg::kOutOfMemory, lang);
  }
  return Outcome{};
}

Outcome ExtractOutcome(const ExtractResult& result, UiLanguage lang) {
  switch (result.status) {
    case kJobDone:
      return Information(Msg::kExtractDone, lang);
    case kExtractSourceMissing:
      return Error(Msg::kExtractFileNotFound, lang);
    case kExtractCannotSave:
      return Outcome{WithSaveReason(Text(Msg::kCannotSave, lang), result.save, lang),
                     MessageIcon::kError};
    case kJobCancelled:
      return Outcome{};
    case kExtractPasswordCancelled:
      return Error(Msg::kExtractFailure, lang);
    case kExtractNotPermitted:
      return Error(Msg::kExtractNotPermitted, lang);
    case kExtractPageOutOfRange:
      return Error(Msg::kExtractPageOutOfRange, lang);
    case kExtractOnePage:
      return Error(Msg::kExtractOnePage, lang);
    default:
      if (result.reader_error == kErrEncryptedXrefStream || result.source_encrypted)
        return Error(Msg::kExtractEncrypted, lang);
      return Error(Msg::kExtractFailure, lang);
  }
}

Outcome MergeOutcome(const MergeResult& result, const std::vector<std::filesystem::path>& inputs,
                     UiLanguage lang) {
  auto with_path = [&](Msg msg) {
    if (result.failing_input < 0 || result.failing_input >= static_cast<int64_t>(inputs.size())) {
      return Error(Msg::kMergeFailingInputUnknown, lang);
    }
    return Error(msg, lang, PathToUtf8(inputs[static_cast<size_t>(result.failing_input)]));
  };
  switch (result.status) {
    case kJobDone:
      return Information(Msg::kMergeDone, lang);
    case kMergeInputMissing:
      return with_path(Msg::kMergeInputMissing);
    case kMergeCannotSave:
      return Outcome{WithSaveReason(Text(Msg::kCannotSave, lang), result.save, lang),
                     MessageIcon::kError};
    case kJobCancelled:
      return Outcome{};
    case kMergePasswordCancelled:
      return with_path(Msg::kMergeInputUnreadable);
    case kMergeNotPermitted:
      return with_path(Msg::kMergeNotPermitted);
    case kMergeDifferentSecurity:
      return with_path(Msg::kMergeDifferingSecurity);
    case kMergeFailed:
      if (result.reader_error == kErrEncryptedXrefStream)
        return with_path(Msg::kMergeInputEncrypted);
      return with_path(Msg::kMergeFailure);
    default:
      return Outcome{};
  }
}

Outcome SecurityOutcome(JobKind kind, JobStatus status, bool cancelled, size_t file_count,
                        UiLanguage lang) {
  const SecurityTexts& t = kind == JobKind::kRemoveSecurity ? kRemoveTexts : kSetTexts;
  if (cancelled) return Information(t.cancelled, lang);
  if (status == kJobDone) return Information(t.done, lang);
  return Error(SecurityMessage(kind, FailingFileCode(status), file_count == 1), lang);
}

std::string SecurityFileText(JobKind kind, FileCode code, UiLanguage lang) {
  if (code == FileCode::kDone) return {};
  return Text(SecurityMessage(kind, code, true), lang);
}

}  // namespace tavrix
