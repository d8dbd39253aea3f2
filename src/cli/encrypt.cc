// tavrix encrypt: the Set Security job, and the pieces both security
// commands share.
#include <cstdio>
#include <string>
#include <vector>

#include "app/messages.h"
#include "app/operations.h"
#include "app/outcome.h"
#include "app/terminal.h"
#include "base/platform_files.h"
#include "cli/security_commands.h"

namespace tavrix::cli {

const Option kSecurityOptions[4] = {
    {"--out-dir", nullptr, "DIR", "write the copies into DIR (default: beside each input)",
     "コピーを DIR に保存（既定: 各入力ファイルと\n同じフォルダ）"},
    {"--backup", nullptr, nullptr, "keep an existing copy as its backup (x-s.pdf: x-s.bak)",
     "同じ名前のコピーをバックアップとして残す\n（x-s.pdf なら x-s.bak）"},
    {"--no-backup", nullptr, nullptr, "replace an existing copy without a backup (the default)",
     "同じ名前のコピーをバックアップなしで置き換える（既定）"},
    {"--replace-input", nullptr, nullptr, "let a copy be written over an input of the same run",
     "同じ実行の入力ファイルへの上書きを許す"},
};

SecurityArgs ReadSecurityArgs(const Parsed& parsed) {
  SecurityArgs common;
  common.inputs = parsed.positional;
  if (const std::string* dir = parsed.Value("--out-dir")) common.out_dir = *dir;
  common.backup = parsed.Flag("--backup", "--no-backup", false);
  common.replace_input = parsed.Has("--replace-input");
  return common;
}

void PrintSecurityHelp(const char* text, std::span<const Option> options, UiLanguage lang) {
  const std::string settings =
      Pick(lang,
           "Settings: this command reads no settings file.\n" TX_CLI_STOP_KEYS
           " cancels: the file being written is left\nas it was.\n\n",
           "設定: このコマンドは設定ファイルを読みません。\n" TX_CLI_STOP_KEYS_JP
           "でキャンセルすると、\n書き込み中のファイルは元のままです。\n\n");
  PrintHelpText(std::string(text) + "\n" + OptionsHelp(options, nullptr, lang) + "\n" + settings +
                ExitStatusHelp(lang));
}

int RunSecurityCommand(JobKind kind, const SecurityArgs& common, const Reporter& rep,
                       JobPasswords& passwords, TerminalJobHost& host, bool password_given) {
  const UiLanguage lang = rep.lang();
  std::vector<SecurityRecord> records = MakeSecurityRecords(common.inputs, common.out_dir, kind);
  if (!common.replace_input) {
    std::vector<std::filesystem::path> inputs;
    for (const SecurityRecord& record : records) inputs.push_back(record.input);
    for (const SecurityRecord& record : records) {
      if (InputReplacedBy(record.output, inputs) < 0) continue;
      rep.Error(PathToUtf8(record.output), "is an input file; --replace-input lets it be replaced");
      return kExitUsage;
    }
  }
  passwords.refuse_long_password = true;
  const SecurityRun run = RunSecurity(host, kind, records, common.backup, passwords, lang);
  OutcomeFacts facts;
  facts.password = host.PasswordReason(password_given, passwords);
  int status = kExitOk;
  for (const SecurityRecord& record : records) {
    if (record.code == FileCode::kDone || record.code == FileCode::kNotHandled) continue;
    const int failed = rep.Failed(SecurityFileOutcome(kind, record, lang, facts));
    if (status == kExitOk) status = failed;
  }
  const Outcome overall = SecurityOutcome(kind, run.status, run.cancelled, records.size(), lang);
  if (run.cancelled) return rep.Failed(overall);
  if (run.status == kJobDone) {
    rep.Done(overall);
    return kExitOk;
  }
  // One file was told above; several get the summary too.
  if (records.size() > 1) rep.Error("", MessageLine(overall, lang));
  return status;
}

namespace {

const Option kEncryptOptions[] = {
    {"--user-password-file", nullptr, "FILE", "the user password: the first line of FILE",
     "ユーザーパスワード: FILE の１行目"},
    {"--owner-password-file", nullptr, "FILE", "the owner password: the first line of FILE",
     "オーナーパスワード: FILE の１行目"},
    {"--empty-passwords", nullptr, nullptr,
     "encrypt with empty passwords when neither is given (anyone may then\n"
     "open the copy and remove its security)",
     "どちらのパスワードもないとき、空のパスワードで暗号化\n"
     "（誰でもコピーを開き、セキュリティを解除できます）"},
    {"--allow", nullptr, "print,modify,copy,annotate,all",
     "the permissions granted (default: none; all: the four)",
     "許可する操作（既定: なし。all は４つすべて）"},
    {"--cipher", nullptr, "rc4|aes256", "RC4 with a 128-bit key or AES-256 (default: rc4)",
     "128ビット鍵の RC4 または AES-256（既定: rc4）"},
    kSecurityOptions[0],
    kSecurityOptions[1],
    kSecurityOptions[2],
    kSecurityOptions[3],
};

const char kEncryptHelp[] =
    "usage: tavrix encrypt INPUT... [options]\n"
    "\n"
    "Writes an encrypted copy of each INPUT (RC4 with a 128-bit key, or AES-256\n"
    "with --cipher aes256) named NAME-s.pdf\n"
    "(\".pdf\" in any case is replaced, any other name keeps its ending), beside\n"
    "the input or into DIR. The passwords are read from the first line of the\n"
    "given files; without either file both are asked on the " TX_CLI_TERMINAL
    ", each twice.\n"
    "Without a file and a " TX_CLI_TERMINAL
    ", or with both passwords empty, the command is\n"
    "refused unless --empty-passwords is given. An empty owner password makes\n"
    "the user password the owner password. A password longer than 31 bytes\n"
    "(127 with AES-256) is refused, never cut.\n";

const char kEncryptHelpJp[] =
    "usage: tavrix encrypt INPUT... [options]\n"
    "\n"
    "各 INPUT を暗号化したコピー（128ビット鍵の RC4、--cipher aes256 なら\n"
    "AES-256）を NAME-s.pdf の名前で、入力ファイルと同じフォルダか DIR に\n"
    "作成します（\".pdf\" は大文字小文字を問わず置き換え、ほかの名前は末尾を\n"
    "残します）。パスワードは指定したファイルの１行目から読みます。どちらの\n"
    "ファイルもなければ、" TX_CLI_TERMINAL_JP
    "でそれぞれ２回尋ねます。ファイルも" TX_CLI_TERMINAL_JP
    "も\n"
    "ないとき、または両方のパスワードが空のときは、--empty-passwords がない\n"
    "かぎり実行しません。オーナーパスワードが空なら、ユーザーパスワードを\n"
    "オーナーパスワードにします。31バイト（AES-256 では127バイト）を超える\n"
    "パスワードは切り詰めずに受け付けません。\n";

bool ParsePermissions(const std::string& list, Permissions& choices) {
  size_t start = 0;
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    std::string word =
        list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (word == "print") {
      choices.print = true;
    } else if (word == "modify") {
      choices.modify = true;
    } else if (word == "copy") {
      choices.copy = true;
    } else if (word == "annotate") {
      choices.annotate = true;
    } else if (word == "all") {
      choices.print = choices.modify = choices.copy = choices.annotate = true;
    } else if (!(word.empty() && list.empty())) {
      return false;
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return true;
}

// Asks for one new password on the terminal; the exit status (told) when
// the command must end, -1 otherwise.
int AskOnTerminal(const Reporter& rep, const char* which, size_t longest, std::string& password) {
  const std::string name = std::string(which) + " password";
  switch (AskNewPassword(name + ": ", name + " again: ", password, longest)) {
    case NewPassword::kRead:
      return -1;
    case NewPassword::kNoTerminal:
      break;
    case NewPassword::kEnded:
      rep.Error("", Text(Reason::kPasswordPromptEnded, rep.lang()));
      break;
    case NewPassword::kInterrupted:
      // A stop signal at a prompt cancels, as it does in the job.
      rep.Error("", Text(Msg::kCancelled, rep.lang()));
      return kExitCancelled;
    case NewPassword::kMismatch:
      rep.Error("", "the passwords typed did not match");
      break;
    case NewPassword::kTooLong:
      if (longest == kLongestPassword) {
        rep.Error("", Text(Reason::kPasswordTooLong, rep.lang()));
      } else {
        rep.Error("", "the password is longer than " + std::to_string(longest) + " bytes");
      }
      break;
  }
  return kExitPassword;
}

// The user and owner passwords from their files, or asked on the terminal;
// returns the exit status when the command must end, -1 otherwise.
int LoadPasswords(const Parsed& p, const Reporter& rep, size_t longest, std::string& user,
                  std::string& owner) {
  const std::string* user_file = p.Value("--user-password-file");
  const std::string* owner_file = p.Value("--owner-password-file");
  if (user_file != nullptr && !ReadPasswordFileFor(rep, *user_file, "user ", user, longest)) {
    return kExitPassword;
  }
  if (owner_file != nullptr && !ReadPasswordFileFor(rep, *owner_file, "owner ", owner, longest)) {
    return kExitPassword;
  }
  if (p.Has("--empty-passwords")) return -1;
  if (user_file != nullptr || owner_file != nullptr) {
    if (!user.empty() || !owner.empty()) return -1;
    rep.Error("", "both passwords are empty: give --empty-passwords to encrypt without them");
    return kExitPassword;
  }
  if (!TerminalAvailable()) {
    rep.Error("",
              "no password given: give --user-password-file F, --owner-password-file F or "
              "--empty-passwords, or run it from a " TX_CLI_TERMINAL);
    return kExitPassword;
  }
  if (int end = AskOnTerminal(rep, "User", longest, user); end >= 0) return end;
  if (int end = AskOnTerminal(rep, "Owner", longest, owner); end >= 0) return end;
  if (user.empty() && owner.empty()) {
    rep.Error("", "both passwords are empty: give --empty-passwords to encrypt without them");
    return kExitPassword;
  }
  return -1;
}

}  // namespace

int EncryptCommand(const Args& args) {
  Reporter rep("encrypt", args.lang);
  Parsed p;
  if (int end = ParseCommand(args, kEncryptOptions, rep, p); end >= 0) return end;
  if (p.Has("--help")) {
    PrintSecurityHelp(Pick(rep.lang(), kEncryptHelp, kEncryptHelpJp), kEncryptOptions, rep.lang());
    return kExitOk;
  }
  Permissions choices;
  if (const std::string* allow = p.Value("--allow");
      allow != nullptr && !ParsePermissions(*allow, choices)) {
    return rep.Usage("--allow takes print, modify, copy, annotate and all");
  }
  NewCipher cipher = NewCipher::kRc4;
  if (const std::string* name = p.Value("--cipher")) {
    if (*name == "aes256") {
      cipher = NewCipher::kAes256;
    } else if (*name != "rc4") {
      return rep.Usage("--cipher takes rc4 or aes256");
    }
  }
  const SecurityArgs common = ReadSecurityArgs(p);
  if (common.inputs.empty()) return rep.Usage("no INPUT given");

  std::string user, owner;
  const size_t longest = cipher == NewCipher::kAes256 ? kLongestAesPassword : kLongestPassword;
  if (int end = LoadPasswords(p, rep, longest, user, owner); end >= 0) return end;
  JobPasswords passwords;
  passwords.cipher = cipher;
  passwords.user_password = user;
  passwords.job_password = owner;
  passwords.permissions = choices;
  if (!user.empty() && user == owner) rep.Error("", Text(Msg::kSamePasswordsQuestion, rep.lang()));

  TerminalJobHost host(false, rep.lang(), rep.quiet());
  return RunSecurityCommand(JobKind::kSetSecurity, common, rep, passwords, host, true);
}

}  // namespace tavrix::cli
