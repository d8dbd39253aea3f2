#include "app/job_host.h"

#include "app/messages.h"
#include "app/security_dialogs.h"
#include "app/utf8.h"

namespace tavrix {

bool HostPasswordPrompt::Ask(PasswordForm form, const std::filesystem::path& output_path,
                             bool after_wrong, std::string& password) {
  std::optional<std::string> typed =
      host_.AskJobPassword(form, PasswordFileNameLine(output_path, form), after_wrong);
  if (!typed) return false;
  password = std::move(*typed);
  return true;
}

JobStatus PlatformJobHost::RunJob(const std::string& title,
                                  const std::function<JobStatus(ProgressChannel&)>& job) {
  return platform_.RunWithProgress(title, job);
}

std::optional<std::string> PlatformJobHost::AskJobPassword(PasswordForm form,
                                                           const std::string& file_name_line,
                                                           bool after_wrong) {
  const std::string shown =
      after_wrong ? WithReason(file_name_line, Text(Reason::kWrongPassword, lang_), lang_)
                  : file_name_line;
  std::optional<std::string> typed =
      platform_.AskPassword(form, shown, PasswordOwner::kProgressDialog);
  if (!typed) return std::nullopt;
  return PasswordBytes(platform_, *typed);
}

std::string PasswordBytes(Platform& platform, const std::string& typed) {
  bool lossless = true;
  return platform.ToSystemCodePage(FirstCharacters(typed, kAesPasswordFieldLimit), lossless);
}

}  // namespace tavrix
