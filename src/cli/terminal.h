// The terminal side of a running job: a progress bar on stderr when it is a
// terminal (or one "STEP<TAB>PHASE" line per report when TAVRIX_PROGRESS is
// "lines", for programs that follow a job), Ctrl-C, SIGTERM and SIGHUP as
// Cancel, password prompts without echo, and the user's language. The platform pieces (terminal.cc here, the Windows console in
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
  bool lines_;
  bool lockstep_;
  bool drawn_ = false;
  int last_step_ = -1;
  ProgressPhase last_phase_;
  long long last_draw_ms_ = 0;
};

// While alive, the stop signals (Ctrl-C; on POSIX also SIGTERM and SIGHUP)
// raise the channel's cancel flag: the job ends at its next poll, leaves no
// output and keeps every file as it was. Ending the program there instead
// would leave a temporary file, or an output without its backup, behind.
class CancelOnInterrupt {
 public:
  explicit CancelOnInterrupt(ProgressChannel& channel);
  ~CancelOnInterrupt();
  CancelOnInterrupt(const CancelOnInterrupt&) = delete;
  CancelOnInterrupt& operator=(const CancelOnInterrupt&) = delete;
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
// terminal, input ended or a stop signal came. The echo always comes back:
// a stop signal outside a job then ends the program as it would have.
bool ReadPasswordFromTerminal(const std::string& prompt, std::string& password);

// True when stderr is a terminal that the progress bar can be drawn on (it
// clears its line with "\r\033[K").
bool StderrIsTerminal();

// The user's language: Japanese when the system says so, else English.
UiLanguage UserLanguage();

enum class PasswordFileRead { kRead, kUnreadable, kTooLong };

// Reads the password on the first line of a file (without its line end).
// At most `longest` + 1 bytes are read, so a file without a line end
// (/dev/zero) is never read without bound; a first line longer than
// `longest` is kTooLong rather than cut to another password.
PasswordFileRead ReadPasswordFile(const std::string& path, size_t longest, std::string& password);

}  // namespace tavrix::cli
