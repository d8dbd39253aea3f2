// tavrix encrypt: the Set Security job, and the pieces both security
// commands share.
#include <cstdio>
#include <string>
#include <vector>

#include "app/messages.h"
#include "app/operations.h"
#include "app/outcome.h"
#include "cli/security_commands.h"
#include "cli/terminal.h"
#include "pdfread/image.h"
#include "security/handler.h"

namespace tavrix::cli {

const char kEncryptHelp[] =
    "usage: tavrix encrypt INPUT... [--user-password-file F] [--owner-password-file F]\n"
    "                      [--allow print,modify,copy,annotate] [--out-dir DIR] [--backup]\n"
    "\n"
    "Writes an encrypted copy of each INPUT (RC4, 128-bit key) named NAME-s.pdf,\n"
    "beside the input or into DIR. The passwords are read from the first line of\n"
    "the given files; without either file both are asked on the terminal, and\n"
    "without a terminal both are empty. An empty owner password makes the user\n"
    "password the owner password. --allow grants the permissions named (none by\n"
    "default). --backup moves an existing output to NAME-s.bak first.\n"
    "Prints a line \"PATH<TAB>MESSAGE\" for each file that failed, then the\n"
    "overall message. Exit status 0 when done, 3 when interrupted, 64 for a\n"
    "usage error, 1 otherwise.\n";

bool ReadPasswordFileFor(const char* command, const char* which, const std::string& path,
                         size_t longest, std::string& password) {
  switch (ReadPasswordFile(path, longest, password)) {
    case PasswordFileRead::kRead: return true;
    case PasswordFileRead::kTooLong:
      std::fprintf(stderr, "tavrix %s: the %s password is longer than %zu characters\n", command,
                   which, longest);
      return false;
    case PasswordFileRead::kUnreadable: break;
  }
  std::fprintf(stderr, "tavrix %s: cannot read the %s password file\n", command, which);
  return false;
}

bool TakeOptionValue(const std::vector<std::string>& items, size_t& i, const std::string& name,
                     std::string& value, std::string& error) {
  const std::string& item = items[i];
  if (item == name) {
    if (i + 1 >= items.size()) {
      error = name + " needs a value";
      return true;
    }
    value = items[++i];
    return true;
  }
  if (item.size() > name.size() && item.compare(0, name.size(), name) == 0 &&
      item[name.size()] == '=') {
    value = item.substr(name.size() + 1);
    return true;
  }
  return false;
}

namespace {

bool ParsePermissions(const std::string& list, int& choices) {
  size_t start = 0;
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    std::string word = list.substr(start, comma == std::string::npos ? std::string::npos
                                                                      : comma - start);
    if (word == "print") {
      choices |= kPermitPrint;
    } else if (word == "modify") {
      choices |= kPermitModify;
    } else if (word == "copy") {
      choices |= kPermitCopy;
    } else if (word == "annotate") {
      choices |= kPermitAnnotate;
    } else if (!(word.empty() && list.empty())) {
      return false;
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return true;
}

}  // namespace

int RunSecurityCommand(JobKind kind, const SecurityArgs& common, const Args& args,
                       JobPasswords& passwords, TerminalJobHost& host) {
  std::vector<SecurityRecord> records = MakeSecurityRecords(common.inputs, common.out_dir, kind);
  const SecurityRun run = RunSecurity(host, kind, records, common.backup, passwords, args.lang);
  for (const SecurityRecord& record : records) {
    if (record.code == FileCode::kDone || record.code == FileCode::kNotHandled) continue;
    std::printf("%s\t%s\n", PathToUtf8(record.input).c_str(),
                WithSaveReason(SecurityFileText(kind, record.code, args.lang), record.save, args.lang)
                    .c_str());
  }
  std::printf("%s\n", SecurityOutcome(kind, run.status, run.cancelled, records.size(), args.lang)
                          .text.c_str());
  std::fflush(stdout);
  if (run.cancelled) return kExitCancelled;
  return run.status == kJobDone ? kExitOk : kExitFailed;
}

int RunEncrypt(const Args& args) {
  SecurityArgs common;
  std::string user_file, owner_file, allow;
  bool have_user_file = false, have_owner_file = false;
  int choices = 0;
  const std::vector<std::string>& items = args.items;
  for (size_t i = 0; i < items.size(); ++i) {
    std::string error, value;
    if (TakeOptionValue(items, i, "--user-password-file", value, error)) {
      if (!error.empty()) return UsageError("encrypt", error);
      user_file = value;
      have_user_file = true;
    } else if (TakeOptionValue(items, i, "--owner-password-file", value, error)) {
      if (!error.empty()) return UsageError("encrypt", error);
      owner_file = value;
      have_owner_file = true;
    } else if (TakeOptionValue(items, i, "--allow", value, error)) {
      if (!error.empty()) return UsageError("encrypt", error);
      if (!ParsePermissions(value, choices)) {
        return UsageError("encrypt", "--allow takes print, modify, copy and annotate");
      }
    } else if (TakeOptionValue(items, i, "--out-dir", value, error)) {
      if (!error.empty()) return UsageError("encrypt", error);
      common.out_dir = value;
    } else if (items[i] == "--backup") {
      common.backup = true;
    } else if (items[i].size() > 1 && items[i][0] == '-') {
      return UsageError("encrypt", "unknown option " + items[i]);
    } else {
      common.inputs.push_back(items[i]);
    }
  }
  if (common.inputs.empty()) return UsageError("encrypt", "no INPUT given");

  JobPasswords passwords;
  std::string user, owner;
  if (have_user_file && !ReadPasswordFileFor("encrypt", "user", user_file, kMaxUserPassword, user)) {
    return kExitFailed;
  }
  if (have_owner_file &&
      !ReadPasswordFileFor("encrypt", "owner", owner_file, kMaxJobPassword, owner)) {
    return kExitFailed;
  }
  if (!have_user_file && !have_owner_file) {
    // Without a terminal both stay empty.
    if (ReadPasswordFromTerminal("User password: ", user)) {
      if (!ReadPasswordFromTerminal("Owner password: ", owner)) owner.clear();
    } else {
      user.clear();
    }
  }
  passwords.user_password = user.substr(0, kMaxUserPassword);
  passwords.job_password = owner.substr(0, kMaxJobPassword);
  passwords.permission_choices = choices;
  if (!passwords.user_password.empty() && passwords.user_password == passwords.job_password) {
    std::fprintf(stderr, "%s\n", Text(Msg::kSamePasswordsQuestion, args.lang));
  }

  TerminalJobHost host(false, args.lang);
  return RunSecurityCommand(JobKind::kSetSecurity, common, args, passwords, host);
}

}  // namespace tavrix::cli
