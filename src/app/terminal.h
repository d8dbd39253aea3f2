// The terminal side of a running job: a progress bar on stderr when it is a
// terminal (or one "STEP<TAB>PHASE" line per report when TAVRIX_PROGRESS is
// "lines", for programs that follow a job), Ctrl-C, SIGTERM and SIGHUP as
// Cancel, password prompts without echo, texts in the terminal's character
// set, standard output as a file's destination, and the user's language.
// The platform pieces (posix/terminal.cc, win32/console_terminal.cc) are
// StderrIsTerminal, CancelOnInterrupt, AwaitStepByte, TerminalAvailable,
// ReadPasswordFromTerminal, UseTerminalCharset, ForTerminal,
// MakePrivateFolder, CopyToStandardOutput and UserLanguage; the rest is
// shared (terminal.cc).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/job_host.h"
#include "app/messages.h"
#include "app/ui_language.h"
#include "base/job_common.h"
#include "base/progress.h"
#include "security/handler.h"

namespace tavrix {

// The bar never goes back: a job over several inputs starts each input's
// steps where the formula for it starts, which can lie below the step the
// previous input reached.
class TerminalProgress : public ProgressChannel {
 public:
  // Phase texts are shown in `lang`; `quiet` shows nothing.
  TerminalProgress(UiLanguage lang, bool quiet);
  ~TerminalProgress() override;
  // Clears the bar line before a message is printed.
  void Finish();

 protected:
  void OnReport(const ProgressPhase& phase, int step) override;

 private:
  void StderrWritten();

  UiLanguage lang_;
  bool tty_;
  bool lines_;
  bool lockstep_;
  bool drawn_ = false;
  int shown_step_ = 0;  // the highest step reported, clamped to 0..100
  int drawn_step_ = -1;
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

// In lockstep, waits after a progress line for the byte on standard input
// that lets the job go on, or for the cancel that a supervising program
// sends instead of the byte (a stop signal can be handled on another thread
// a moment later, so only the flag itself tells that it has arrived).
// False when the input has ended: the job then runs freely.
bool AwaitStepByte(const ProgressChannel& channel);

// How a password prompt ended.
enum class PromptRead {
  kRead,         // a line (or text before the end of input)
  kNoTerminal,   // there is no terminal to ask on
  kEnded,        // the input ended before anything was typed
  kInterrupted,  // a stop signal came
};

// Whether there is a terminal to ask for passwords on (the controlling
// terminal, also when the standard streams are redirected).
bool TerminalAvailable();

// Reads a password from the terminal without echo, waiting on the cancel
// together with the terminal: a stop signal (or the job's cancel) ends the
// prompt with kInterrupted, inside a job or not, and the echo comes back.
PromptRead ReadPasswordFromTerminal(const std::string& prompt, std::string& password);

// Shows a line on the terminal the prompts are asked on (why a try failed);
// nothing when there is none.
void TellOnTerminal(std::string_view line);

// The longest password the handler takes for RC4, in bytes; longer ones are
// refused, never cut.
inline constexpr size_t kLongestPassword = 31;
// The same for AES-256 (revision 6).
inline constexpr size_t kLongestAesPassword = 127;

// How asking for a new password ended.
enum class NewPassword { kRead, kNoTerminal, kEnded, kInterrupted, kMismatch, kTooLong };

// Asks for a new password and for it once more, until both agree, three
// times at most; a password longer than `longest` bytes is refused and asked
// again within the three. A try that fails and leaves another is told on the
// terminal.
NewPassword AskNewPassword(const std::string& prompt, const std::string& again,
                           std::string& password, size_t longest = kLongestPassword);

// Runs jobs with the progress bar and Ctrl-C as Cancel. A job's password
// question is asked on the terminal when `ask_passwords` is set, and
// answered with Cancel otherwise (a script must never hang on a prompt).
class TerminalJobHost : public JobHost {
 public:
  TerminalJobHost(bool ask_passwords, UiLanguage lang, bool quiet)
      : ask_(ask_passwords), lang_(lang), quiet_(quiet) {}
  JobStatus RunJob(const std::string& title,
                   const std::function<JobStatus(ProgressChannel&)>& job) override;
  // Says "wrong password" only when the same document asks again: a
  // password typed for another document is no answer given to this one.
  std::optional<std::string> AskJobPassword(PasswordForm form, const std::string& file_name_line,
                                            bool after_wrong) override;

  // Why no password opened a document, from what the prompts came to;
  // `given` says whether a password came from a file.
  Reason PasswordReason(bool given, const JobPasswords& passwords) const;

 private:
  bool ask_;
  UiLanguage lang_;
  bool quiet_;
  TerminalProgress* running_ = nullptr;  // the bar of the job that runs
  // What the prompts came to, for the last document that asked.
  int answered_ = 0;
  PromptRead last_ = PromptRead::kRead;
  bool too_long_ = false;
  std::string asked_for_;  // the file name line of the last question
};

// True when stderr is a terminal that the progress bar can be drawn on (it
// clears its line with "\r\033[K").
bool StderrIsTerminal();

// Takes the terminal's character set from the environment's locale (LC_ALL,
// LC_CTYPE, LANG); called once at the start.
void UseTerminalCharset();

// A UTF-8 text as the terminal's character set has it (EUC-JP or Shift_JIS
// under such a locale); characters it cannot show become "?". Unchanged
// when the terminal takes UTF-8.
std::string ForTerminal(std::string_view utf8);

// A new folder that only this user may enter, for a file on its way to
// standard output; empty when none can be made (`reason` says why).
std::filesystem::path MakePrivateFolder(std::string& reason);

// Copies the bytes of `file` to standard output, unchanged; false with the
// system's reason when that fails (a closed pipe, a full disk).
bool CopyToStandardOutput(const std::filesystem::path& file, std::string& reason);

// The user's language: Japanese when the system says so, else English.
UiLanguage UserLanguage();

enum class PasswordFileRead { kRead, kUnreadable, kTooLong };

// Reads the password on the first line of a file (without its line end).
// At most `longest` + 1 bytes are read, so a file without a line end
// (/dev/zero) is never read without bound; a first line longer than
// `longest` is kTooLong rather than cut to another password.
PasswordFileRead ReadPasswordFile(const std::string& path, size_t longest, std::string& password);

}  // namespace tavrix
