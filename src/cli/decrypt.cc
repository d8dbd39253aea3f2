// tavrix decrypt: the Remove Security job.
#include <cstdio>
#include <string>
#include <vector>

#include "app/paths.h"
#include "cli/security_commands.h"
#include "cli/terminal.h"
#include "pdfread/image.h"
#include "security/handler.h"
#include "security/password_prompt.h"

namespace tavrix::cli {

const char kDecryptHelp[] =
    "usage: tavrix decrypt INPUT... [--password-file F] [--out-dir DIR] [--backup]\n"
    "\n"
    "Writes a decrypted copy of each INPUT named NAME-r.pdf, beside the input or\n"
    "into DIR. Removing the security needs each file's owner password: it is read\n"
    "from the first line of F, or asked on the terminal (again for a file it does\n"
    "not open, three times at most). Files whose owner password is empty or equal\n"
    "to the user password are not permitted. --backup moves an existing output to\n"
    "NAME-r.bak first.\n"
    "Prints a line \"PATH<TAB>MESSAGE\" for each file that failed, then the\n"
    "overall message. Exit status 0 when done, 3 when interrupted, 64 for a\n"
    "usage error, 1 otherwise.\n";

int RunDecrypt(const Args& args) {
  SecurityArgs common;
  std::string password_file;
  bool have_password_file = false;
  const std::vector<std::string>& items = args.items;
  for (size_t i = 0; i < items.size(); ++i) {
    std::string error, value;
    if (TakeOptionValue(items, i, "--password-file", value, error)) {
      if (!error.empty()) return UsageError("decrypt", error);
      password_file = value;
      have_password_file = true;
    } else if (TakeOptionValue(items, i, "--out-dir", value, error)) {
      if (!error.empty()) return UsageError("decrypt", error);
      common.out_dir = value;
    } else if (items[i] == "--backup") {
      common.backup = true;
    } else if (items[i].size() > 1 && items[i][0] == '-') {
      return UsageError("decrypt", "unknown option " + items[i]);
    } else {
      common.inputs.push_back(items[i]);
    }
  }
  if (common.inputs.empty()) return UsageError("decrypt", "no INPUT given");

  // The password from the file is used as it is: a file it does not open is
  // reported, never asked about (a script must never hang on a prompt).
  TerminalJobHost host(!have_password_file, args.lang);
  std::string held;
  if (have_password_file) {
    if (!ReadPasswordFileFor("decrypt", "owner", password_file, kMaxJobPassword, held)) {
      return kExitFailed;
    }
  } else {
    const std::string first =
        SecuredOutputPath(common.inputs.front(), common.out_dir, kRemoveSecuritySuffix);
    std::optional<std::string> typed = host.AskJobPassword(
        PasswordForm::kRemoveSecurity,
        PasswordFileNameLine(PathFromUtf8(first), PasswordForm::kRemoveSecurity));
    if (!typed) {
      std::fprintf(stderr,
                   "tavrix decrypt: no password: give --password-file F or run it from a "
                   "terminal\n");
      return kExitFailed;
    }
    held = *typed;
  }
  JobPasswords passwords;
  passwords.job_password = held.substr(0, kMaxJobPassword);
  return RunSecurityCommand(JobKind::kRemoveSecurity, common, args, passwords, host);
}

}  // namespace tavrix::cli
