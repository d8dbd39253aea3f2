#include "app/outcome.h"

#include "app/messages.h"
#include "pdfread/image.h"
#include "pdfread/scanner.h"

namespace tavrix {
namespace {

Outcome Error(Msg msg, UiLanguage lang, const std::string& path = "") {
  return Outcome{std::string(Text(msg, lang)) + path, true};
}

}  // namespace

Outcome ExtractOutcome(const ExtractResult& result, UiLanguage lang) {
  switch (result.status) {
    case kJobDone: return Outcome{Text(Msg::kExtractDone, lang), false};
    case kExtractSourceMissing: return Error(Msg::kExtractFileNotFound, lang);
    case kExtractCannotSave: return Error(Msg::kCannotSave, lang);
    case kJobCancelled: return Outcome{};
    case kExtractPasswordCancelled: return Error(Msg::kExtractFailure, lang);
    case kExtractNotPermitted: return Error(Msg::kExtractNotPermitted, lang);
    case kExtractPageOutOfRange: return Error(Msg::kExtractPageOutOfRange, lang);
    case kExtractOnePage: return Error(Msg::kExtractOnePage, lang);
    default:
      if (result.reader_error == kErrEncryptedXrefStream || result.source_encrypted)
        return Error(Msg::kExtractEncrypted, lang);
      return Error(Msg::kExtractFailure, lang);
  }
}

Outcome MergeOutcome(const MergeResult& result, const std::vector<std::filesystem::path>& inputs,
                     UiLanguage lang) {
  auto failing_path = [&]() -> const std::filesystem::path* {
    if (result.failing_input < 0 || result.failing_input >= static_cast<int64_t>(inputs.size()))
      return nullptr;
    return &inputs[static_cast<size_t>(result.failing_input)];
  };
  auto with_path = [&](Msg msg) {
    const std::filesystem::path* path = failing_path();
    if (path == nullptr) return Error(Msg::kMergeFailingInputUnknown, lang);
    return Error(msg, lang, PathToUtf8(*path));
  };
  switch (result.status) {
    case kJobDone: return Outcome{Text(Msg::kMergeDone, lang), false};
    case kMergeInputMissing: return with_path(Msg::kMergeInputMissing);
    case kMergeCannotSave: return Error(Msg::kCannotSave, lang);
    case kJobCancelled: return Outcome{};
    case kMergePasswordCancelled: return with_path(Msg::kMergeInputUnreadable);
    case kMergeNotPermitted: return with_path(Msg::kMergeNotPermitted);
    case kMergeDifferentSecurity: return with_path(Msg::kMergeDifferingSecurity);
    case kMergeFailed:
      if (result.reader_error == kErrEncryptedXrefStream) return with_path(Msg::kMergeInputEncrypted);
      return with_path(Msg::kMergeFailure);
    default: return Outcome{};
  }
}

}  // namespace tavrix
