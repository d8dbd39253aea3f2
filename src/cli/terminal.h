// The terminal side of a running job: a progress bar on stderr when it is a
// terminal, Ctrl-C as Cancel, password prompts without echo, and the user's
// language. The platform pieces (terminal.cc here, the Windows console in
// win32/) are StderrIsTerminal, CancelOnInterrupt, ReadPasswordFromTerminal
// and UserLanguage; the rest is shared (terminal_shared.cc).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/job_host.h"
#include "pdfread/job_common.h"
#include "pdfread/progress.h"

namespace tavrix::cli {

class TerminalProgress : public ProgressChannel {
 public:
  // Phase texts are shown in `lang`.
  explicit TerminalProgress(UiLanguage lang);
  ~TerminalProgress() override;
  // Clears the bar line before a message is printed.
  void Finish();

 protected:
  void OnReport(const ProgressPhase& phase, int step) override;

 private:
  UiLanguage lang_;
  bool tty_;
  bool drawn_ = false;
  int last_step_ = -1;
  ProgressPhase last_phase_;
  long long last_draw_ms_ = 0;
};

// While alive, SIGINT raises the channel's cancel flag; the job ends at its
// next report and puts back what it moved.
class CancelOnInterrupt {
 public:
  explicit CancelOnInterrupt(ProgressChannel& channel);
  ~CancelOnInterrupt();
};

// Runs jobs with the progress bar and Ctrl-C as Cancel. A job's password
// question is asked on the terminal when `ask_passwords` is set, and
// answered with Cancel otherwise (a script must never hang on a prompt).
class TerminalJobHost : public JobHost {
 public:
  TerminalJobHost(bool ask_passwords, UiLanguage lang) : ask_(ask_passwords), lang_(lang) {}
  JobStatus RunJob(const std::string& title,
                   const std::function<JobStatus(ProgressChannel&)>& job) override;
  std::optional<std::string> AskJobPassword(PasswordForm form,
                                            const std::string& file_name_line) override;

 private:
  bool ask_;
  UiLanguage lang_;
  TerminalProgress* running_ = nullptr;  // the bar of the job that runs
};

// Reads a password from the terminal without echo; false when there is no
// terminal or input ended.
bool ReadPasswordFromTerminal(const std::string& prompt, std::string& password);

// True when stderr is a terminal that the progress bar can be drawn on (it
// clears its line with "\r\033[K").
bool StderrIsTerminal();

// The user's language: Japanese when the system says so, else English.
UiLanguage UserLanguage();

// Reads a password from the first line of a file (without its line end).
bool ReadPasswordFile(const std::string& path, std::string& password);

}  // namespace tavrix::cli
