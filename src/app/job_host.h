// What a front end provides to run a job: the worker thread with its
// progress display (the progress dialog, a bar on the terminal) and the
// password prompt that a running job may need. The Windows program and the
// command line both implement it, so every operation runs the same way.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/platform.h"
#include "app/ui_language.h"
#include "base/job_common.h"
#include "security/password_prompt.h"

namespace tavrix {

class ProgressChannel;

class JobHost {
 public:
  virtual ~JobHost() = default;

  // Runs `job` on a worker thread (a JobThread) while the progress is shown
  // under `title`, and returns its status once it has ended. The channel
  // starts with its cancel flag clear; Cancel (the button, Ctrl-C) raises it
  // and the job ends at its next poll.
  virtual JobStatus RunJob(const std::string& title,
                           const std::function<JobStatus(ProgressChannel&)>& job) = 0;

  // Asked from the job's worker thread when the held password does not open
  // a document; `after_wrong` as for PasswordPrompt::Ask. Returns the
  // password as the document's keys are made from it (the system code
  // page's bytes), or nullopt on Cancel.
  virtual std::optional<std::string> AskJobPassword(PasswordForm form,
                                                    const std::string& file_name_line,
                                                    bool after_wrong) = 0;
};

// The Windows program's host: the progress dialog of Platform::RunWithProgress, and
// the password dialog owned by it.
class PlatformJobHost : public JobHost {
 public:
  // `lang` is the language the password dialog says a wrong password in.
  explicit PlatformJobHost(Platform& platform, UiLanguage lang = UiLanguage::kEnglish)
      : platform_(platform), lang_(lang) {}
  JobStatus RunJob(const std::string& title,
                   const std::function<JobStatus(ProgressChannel&)>& job) override;
  // After a wrong password the file name line says so.
  std::optional<std::string> AskJobPassword(PasswordForm form, const std::string& file_name_line,
                                            bool after_wrong) override;

 private:
  Platform& platform_;
  UiLanguage lang_;
};

// A password typed into a dialog (UTF-8, at most 31 characters kept) as the
// bytes a document's keys are made from: the system code page's, as older
// programs wrote them.
std::string PasswordBytes(Platform& platform, const std::string& typed);

// The job side of JobHost::AskJobPassword.
class HostPasswordPrompt : public PasswordPrompt {
 public:
  explicit HostPasswordPrompt(JobHost& host) : host_(host) {}
  bool Ask(PasswordForm form, const std::filesystem::path& output_path, bool after_wrong,
           std::string& password) override;

 private:
  JobHost& host_;
};

}  // namespace tavrix
