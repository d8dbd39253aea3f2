// `tavrix encrypt` and `tavrix decrypt`: the Set Security and Remove Security
// jobs on the command line. Passwords come from files or the terminal, never
// from the arguments, and are never printed.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "app/job_runner.h"
#include "cli/cli.h"
#include "cli/terminal.h"
#include "security/handler.h"

namespace tavrix::cli {

int RunEncrypt(const Args& args);
int RunDecrypt(const Args& args);

extern const char kEncryptHelp[];
extern const char kDecryptHelp[];

// --- Shared by the two commands ----------------------------------------------

// The options both commands share, and the inputs.
struct SecurityArgs {
  std::vector<std::string> inputs;
  std::string out_dir;
  bool backup = false;
};

// Reads the `which` ("user", "owner") password from the first line of
// `path`, printing what went wrong for `command` when it cannot.
bool ReadPasswordFileFor(const char* command, const char* which, const std::string& path,
                         size_t longest, std::string& password);

// Reads "--NAME VALUE" or "--NAME=VALUE" at args.items[i]; advances i past
// the value. Returns false when `item` is not that option; sets `error` when
// it is but has no value.
bool TakeOptionValue(const std::vector<std::string>& items, size_t& i, const std::string& name,
                     std::string& value, std::string& error);

// Runs Set Security or Remove Security (by `kind`) over the inputs with
// the terminal's progress and Ctrl-C; prints one "PATH\tMESSAGE" line per
// failed file, then the overall message, and returns the exit status: 0
// done, 3 cancelled, 1 otherwise.
int RunSecurityCommand(JobKind kind, const SecurityArgs& common, const Args& args,
                       JobPasswords& passwords, TerminalJobHost& host);

}  // namespace tavrix::cli
