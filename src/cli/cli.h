// Pieces shared by the commands of the command-line front end: the
// arguments, the exit statuses and the lines a command prints.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/outcome.h"
#include "app/ui_language.h"
#include "base/job_common.h"
#include "cli/options.h"

// How a job is cancelled and where passwords are asked, as the help texts
// name them on each system (Windows has no signals and asks on the
// console).
#ifdef _WIN32
#define TX_CLI_STOP_KEYS "Ctrl-C (or Ctrl-Break, or closing the console)"
#define TX_CLI_CANCELLED "cancelled (Ctrl-C, Ctrl-Break, the console closed, or progress unshown)"
#define TX_CLI_TERMINAL "console"
#define TX_CLI_STOP_KEYS_JP "Ctrl-C（Ctrl-Break、コンソールを閉じるのも同じ）"
#define TX_CLI_CANCELLED_JP "キャンセル（Ctrl-C、Ctrl-Break、コンソールの終了、進捗を表示できない）"
#define TX_CLI_TERMINAL_JP "コンソール"
#else
#define TX_CLI_STOP_KEYS "Ctrl-C (or SIGTERM, SIGHUP)"
#define TX_CLI_CANCELLED "cancelled (Ctrl-C, SIGTERM, SIGHUP, or progress that cannot be shown)"
#define TX_CLI_TERMINAL "terminal"
#define TX_CLI_STOP_KEYS_JP "Ctrl-C（SIGTERM、SIGHUP も同じ）"
#define TX_CLI_CANCELLED_JP "キャンセル（Ctrl-C、SIGTERM、SIGHUP、進捗を表示できない）"
#define TX_CLI_TERMINAL_JP "端末"
#endif

namespace tavrix::cli {

// Exit statuses, the same for every command; what each means is told in
// one table (main.cc), which ExitStatus and ExitStatusHelp read. When
// several files fail, the status is that of the first failure.
inline constexpr int kExitOk = 0;
inline constexpr int kExitNotFound = 1;
inline constexpr int kExitCannotSave = 2;
inline constexpr int kExitCancelled = 3;
inline constexpr int kExitPassword = 4;
inline constexpr int kExitNotPermitted = 5;
inline constexpr int kExitPages = 6;
inline constexpr int kExitUnusable = 7;
inline constexpr int kExitUsage = 64;  // as sysexits.h has it

// The exit statuses as --help and the manual page state them.
std::string ExitStatusHelp(UiLanguage lang = UiLanguage::kEnglish);

// Prints a help text on standard output in the terminal's character set.
void PrintHelpText(const std::string& text);

int ExitStatus(Failure failure);

// The language --lang names ("jp" or "us"), or nothing.
std::optional<UiLanguage> LanguageNamed(std::string_view value);

// The arguments after the command name, and what the front end read before
// it.
struct Args {
  std::vector<std::string> items;
  UiLanguage lang = UiLanguage::kEnglish;
};

// What a running command prints: every message goes to standard error as
// "tavrix COMMAND: FILE: MESSAGE (REASON)", "Done" to standard output
// (standard error when standard output carries a PDF file) unless quiet.
// Texts are converted to the terminal's character set; paths are printed as
// they were given.
class Reporter {
 public:
  Reporter(std::string command, UiLanguage lang) : command_(std::move(command)), lang_(lang) {}

  UiLanguage lang() const { return lang_; }
  const std::string& command() const { return command_; }
  void set_lang(UiLanguage lang) { lang_ = lang; }
  void set_quiet(bool quiet) { quiet_ = quiet; }
  bool quiet() const { return quiet_; }
  // Standard output carries a file: "Done" goes to standard error.
  void set_stdout_taken() { stdout_taken_ = true; }

  // Prints the failure of `outcome` and returns its exit status.
  int Failed(const Outcome& outcome) const;
  // "Done" (or the job's own text for it).
  void Done(const Outcome& outcome) const;
  // "tavrix COMMAND: TEXT" or, with a file, "tavrix COMMAND: FILE: TEXT".
  void Error(std::string_view file, std::string_view text) const;
  // A usage error; returns kExitUsage.
  int Usage(std::string_view text) const;

 private:
  std::string command_;
  UiLanguage lang_;
  bool quiet_ = false;
  bool stdout_taken_ = false;
};

// Reads a command's arguments against its options and takes the common
// ones (--lang, --quiet). Returns the exit status when the command ends here
// (a usage error), -1 otherwise; --help is left to the command.
int ParseCommand(const Args& args, std::span<const Option> options, Reporter& reporter,
                 Parsed& parsed);

// Reads a password file for the command, saying what went wrong when it
// cannot ("which" names the password: "user ", "owner " or "").
// A password longer than `longest` bytes is refused.
bool ReadPasswordFileFor(const Reporter& reporter, const std::string& path, std::string_view which,
                         std::string& password, size_t longest);

// Flushes standard output, keeping the reason of the first failure, which
// makes the command fail when it ends.
void FlushStandardOutput();

// Runs the command line `argv` (UTF-8) once the platform's file service is
// installed; returns the exit status.
int Main(int argc, char** argv);

int PagesCommand(const Args& args);
int ExtractCommand(const Args& args);
int MergeCommand(const Args& args);
int EncryptCommand(const Args& args);
int DecryptCommand(const Args& args);

// "Tavrix Ver 1.071", as the About box and the version resource have it.
std::string VersionText();

}  // namespace tavrix::cli
