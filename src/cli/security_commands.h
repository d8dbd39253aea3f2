// `tavrix encrypt` and `tavrix decrypt`: the Set Security and Remove Security
// jobs on the command line. Passwords come from files or the terminal, never
// from the arguments, and are never printed.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "app/job_runner.h"
#include "app/operations.h"
#include "app/terminal.h"
#include "cli/cli.h"
#include "cli/options.h"

namespace tavrix::cli {

// The options both commands take.
extern const Option kSecurityOptions[4];

// What both commands read from their options, and the inputs.
struct SecurityArgs {
  std::vector<std::string> inputs;
  std::string out_dir;
  bool backup = false;
  bool replace_input = false;
};

SecurityArgs ReadSecurityArgs(const Parsed& parsed);

// The help of a security command: `text` and the options, the settings and
// the exit statuses, in `lang`.
void PrintSecurityHelp(const char* text, std::span<const Option> options, UiLanguage lang);

// Runs Set Security or Remove Security (by `kind`) over the inputs with
// the terminal's progress and Ctrl-C; tells each file that failed, then
// (for several files) the overall message, and returns the exit status.
// An output that is an input is refused unless --replace-input.
int RunSecurityCommand(JobKind kind, const SecurityArgs& common, const Reporter& rep,
                       JobPasswords& passwords, TerminalJobHost& host, bool password_given);

}  // namespace tavrix::cli
