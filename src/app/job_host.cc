#include "app/job_host.h"

#include "app/messages.h"
#include "app/security_dialogs.h"
#include "app/utf8.h"

namespace tavrix {

bool HostPasswordPrompt::Ask(PasswordForm form, const std::filesystem::path& output_path,
                             std::string& password) {
  std::optional<std::string> typed =
      host_.AskJobPassword(form, PasswordFileNameLine(output_path, form));
  if (!typed) return false;
  password = std::move(*typed);
  return true;
}

JobStatus PlatformJobHost::RunJob(const std::string& title,
                                  const std::function<JobStatus(ProgressChannel&)>& job) {
  return platform_.RunWithProgress(title, job);
}

std::optional<std::string> PlatformJobHost::AskJobPassword(PasswordForm form,
                                                           const std::string& file_name_line) {
  const bool again = !last_line_.empty() && file_name_line == last_line_;
  last_line_ = file_name_line;
  const std::string shown =
      again ? WithReason(file_name_line, Text(Reason::kWrongPassword, lang_), lang_)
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
