// `tavrix encrypt` and `tavrix decrypt`: the Set Security and Remove Security
// jobs on the command line. Passwords come from files or the terminal, never
// from the arguments, and are never printed.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "pdfread/progress.h"
#include "cli/terminal.h"
#include "security/password_prompt.h"
#include "security/security_jobs.h"

namespace tavrix::cli {

int RunEncrypt(const Args& args);
int RunDecrypt(const Args& args);

extern const char kEncryptHelp[];
extern const char kDecryptHelp[];

// --- Shared by the two commands ----------------------------------------------

// The output for `input`: its file name with the last four characters (the
// ".pdf" ending) replaced by `ending` ("-s.pdf", "-r.pdf"), in `out_dir` when
// it is not empty, else beside the input.
std::filesystem::path SecuredOutputPath(const std::string& input, const std::string& out_dir,
                                        const std::string& ending);

// The options both commands share, and the inputs.
struct SecurityArgs {
  std::vector<std::string> inputs;
  std::string out_dir;
  bool backup = false;
};

// Reads "--NAME VALUE" or "--NAME=VALUE" at args.items[i]; advances i past
// the value. Returns false when `item` is not that option; sets `error` when
// it is but has no value.
bool TakeOptionValue(const std::vector<std::string>& items, size_t& i, const std::string& name,
                     std::string& value, std::string& error);

// Prints one "PATH\tMESSAGE" line per failed record, then the overall
// message, and returns the exit status: 0 done, 3 cancelled, 1 otherwise.
int ReportSecurityJob(const std::vector<SecurityRecord>& records, JobStatus status,
                      bool cancelled, bool remove, UiLanguage lang);

// Runs Set Security (no prompt) or Remove Security (with the prompt) over
// `records` with the terminal's progress and Ctrl-C, then reports as
// ReportSecurityJob does.
int RunSecurityJob(std::vector<SecurityRecord>& records, const SecurityArgs& common,
                   const Args& args, SecurityHandler& handler, PasswordPrompt* prompt,
                   TerminalProgress& progress);

}  // namespace tavrix::cli
