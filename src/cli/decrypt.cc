// tavrix decrypt: the Remove Security job.
#include <string>
#include <vector>

#include "app/terminal.h"
#include "cli/security_commands.h"

namespace tavrix::cli {
namespace {

const Option kDecryptOptions[] = {
    {"--password-file", nullptr, "FILE",
     "the owner password: the first line of FILE (without it, the password is\n"
     "asked on the " TX_CLI_TERMINAL ", three times at most for each file)",
     "オーナーパスワード: FILE の１行目（なければ" TX_CLI_TERMINAL_JP "で\n"
     "ファイルごとに３回まで尋ねます）"},
    kSecurityOptions[0],
    {"--backup", nullptr, nullptr, "keep an existing copy as its backup (x-r.pdf: x-r.bak)",
     "同じ名前のコピーをバックアップとして残す\n（x-r.pdf なら x-r.bak）"},
    kSecurityOptions[2],
    kSecurityOptions[3],
};

const char kDecryptHelp[] =
    "usage: tavrix decrypt INPUT... [options]\n"
    "\n"
    "Writes a decrypted copy of each INPUT named NAME-r.pdf (\".pdf\" in any case\n"
    "is replaced, any other name keeps its ending), beside the input or into DIR.\n"
    "Removing the security needs each file's owner password. A password from a\n"
    "file is used as it is, never asked again. Files whose owner password is\n"
    "empty or equal to the user password are not permitted.\n";

const char kDecryptHelpJp[] =
    "usage: tavrix decrypt INPUT... [options]\n"
    "\n"
    "各 INPUT を復号したコピーを NAME-r.pdf の名前で、入力ファイルと同じ\n"
    "フォルダか DIR に作成します（\".pdf\" は大文字小文字を問わず置き換え、\n"
    "ほかの名前は末尾を残します）。セキュリティの解除には各ファイルの\n"
    "オーナーパスワードが必要です。ファイルから読んだパスワードはそのまま\n"
    "使い、尋ね直しません。オーナーパスワードが空か、ユーザーパスワードと\n"
    "同じファイルは許可されません。\n";

}  // namespace

int DecryptCommand(const Args& args) {
  Reporter rep("decrypt", args.lang);
  Parsed p;
  if (int end = ParseCommand(args, kDecryptOptions, rep, p); end >= 0) return end;
  if (p.Has("--help")) {
    PrintSecurityHelp(Pick(rep.lang(), kDecryptHelp, kDecryptHelpJp), kDecryptOptions, rep.lang());
    return kExitOk;
  }
  const SecurityArgs common = ReadSecurityArgs(p);
  if (common.inputs.empty()) return rep.Usage("no INPUT given");

  JobPasswords passwords;
  const std::string* password_file = p.Value("--password-file");
  if (password_file != nullptr) {
    if (!ReadPasswordFileFor(rep, *password_file, "owner ", passwords.job_password,
                             kLongestAesPassword)) {
      return kExitPassword;
    }
  } else if (!TerminalAvailable()) {
    rep.Error("", "no password given: give --password-file F, or run it from a " TX_CLI_TERMINAL);
    return kExitPassword;
  }
  // A script must never hang on a prompt: with a file nothing is asked.
  TerminalJobHost host(password_file == nullptr, rep.lang(), rep.quiet());
  return RunSecurityCommand(JobKind::kRemoveSecurity, common, rep, passwords, host,
                            password_file != nullptr);
}

}  // namespace tavrix::cli
