// tavrix encrypt: the Set Security job, and the pieces both security
// commands share.
#include <cstdio>
#include <string>
#include <vector>

#include "app/messages.h"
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

std::filesystem::path SecuredOutputPath(const std::string& input, const std::string& out_dir,
                                        const std::string& ending) {
  std::filesystem::path in = PathFromUtf8(input);
  std::string name = PathToUtf8(in.filename());
  name.resize(name.size() >= 4 ? name.size() - 4 : 0);
  name += ending;
  std::filesystem::path dir = out_dir.empty() ? in.parent_path() : PathFromUtf8(out_dir);
  return dir / PathFromUtf8(name);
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

Msg FileMessage(FileCode code, bool remove) {
  switch (code) {
    case FileCode::kEncryptionMismatch:
      return remove ? Msg::kRemoveSecurityNotEncryptedOne : Msg::kSetSecurityEncryptedOne;
    case FileCode::kNotFound:
      return Msg::kSecurityNotFoundOne;
    case FileCode::kCannotSave:
      return Msg::kSecurityCannotSaveOne;
    case FileCode::kNotPermitted:
      if (remove) return Msg::kRemoveSecurityNotPermittedOne;
      break;
    default:
      break;
  }
  return remove ? Msg::kRemoveSecurityFailureOne : Msg::kSetSecurityFailureOne;
}

Msg OverallMessage(JobStatus status, bool one, bool remove) {
  if (status == kJobDone) return remove ? Msg::kRemoveSecurityDone : Msg::kSetSecurityDone;
  switch (FailingFileCode(status)) {
    case FileCode::kEncryptionMismatch:
      if (remove) {
        return one ? Msg::kRemoveSecurityNotEncryptedOne : Msg::kRemoveSecurityNotEncryptedSome;
      }
      return one ? Msg::kSetSecurityEncryptedOne : Msg::kSetSecurityEncryptedSome;
    case FileCode::kNotFound:
      return one ? Msg::kSecurityNotFoundOne : Msg::kSecurityNotFoundSome;
    case FileCode::kCannotSave:
      return one ? Msg::kSecurityCannotSaveOne : Msg::kSecurityCannotSaveSome;
    case FileCode::kNotPermitted:
      if (remove) {
        return one ? Msg::kRemoveSecurityNotPermittedOne : Msg::kRemoveSecurityNotPermittedSome;
      }
      break;
    default:
      break;
  }
  if (remove) return one ? Msg::kRemoveSecurityFailureOne : Msg::kRemoveSecurityFailureSome;
  return one ? Msg::kSetSecurityFailureOne : Msg::kSetSecurityFailureSome;
}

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

int ReportSecurityJob(const std::vector<SecurityRecord>& records, JobStatus status,
                      bool cancelled, bool remove, UiLanguage lang) {
  for (const SecurityRecord& record : records) {
    if (record.code == FileCode::kDone || record.code == FileCode::kNotHandled) continue;
    std::printf("%s\t%s\n", PathToUtf8(record.input).c_str(),
                Text(FileMessage(record.code, remove), lang));
  }
  if (cancelled) {
    std::printf("%s\n",
                Text(remove ? Msg::kRemoveSecurityCancelled : Msg::kSetSecurityCancelled, lang));
    std::fflush(stdout);
    return kExitCancelled;
  }
  std::printf("%s\n", Text(OverallMessage(status, records.size() == 1, remove), lang));
  std::fflush(stdout);
  return status == kJobDone ? kExitOk : kExitFailed;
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

  SecurityHandler handler;
  std::string user, owner;
  if (have_user_file && !ReadPasswordFile(user_file, user)) {
    std::fprintf(stderr, "tavrix encrypt: cannot read the user password file\n");
    return kExitFailed;
  }
  if (have_owner_file && !ReadPasswordFile(owner_file, owner)) {
    std::fprintf(stderr, "tavrix encrypt: cannot read the owner password file\n");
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
  handler.user_password = user.substr(0, kMaxUserPassword);
  handler.job_password = owner.substr(0, kMaxJobPassword);
  handler.permission_choices = choices;
  if (!handler.user_password.empty() && handler.user_password == handler.job_password) {
    std::fprintf(stderr, "%s\n", Text(Msg::kSamePasswordsQuestion, args.lang));
  }

  std::vector<SecurityRecord> records;
  for (const std::string& input : common.inputs) {
    SecurityRecord record;
    record.input = PathFromUtf8(input);
    record.output = SecuredOutputPath(input, common.out_dir, "-s.pdf");
    records.push_back(std::move(record));
  }

  TerminalProgress progress;
  return RunSecurityJob(records, common, args, handler, nullptr, progress);
}

int RunSecurityJob(std::vector<SecurityRecord>& records, const SecurityArgs& common,
                   const Args& args, SecurityHandler& handler, PasswordPrompt* prompt,
                   TerminalProgress& progress) {
  const bool remove = prompt != nullptr;
  JobStatus status;
  {
    CancelOnInterrupt interrupt(progress);
    SecurityJobRequest request;
    request.records = records;
    request.file_backup = common.backup;
    request.language = args.lang;
    request.progress = &progress;
    request.handler = &handler;
    request.prompt = prompt;
    status = remove ? RemoveSecurityJob(request) : SetSecurityJob(request);
  }
  progress.Finish();
  return ReportSecurityJob(records, status, progress.cancelled(), remove, args.lang);
}

}  // namespace tavrix::cli
