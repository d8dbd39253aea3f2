// tavrix pages: the page texts of the file list.
#include <cstdio>

#include "app/messages.h"
#include "app/operations.h"
#include "app/outcome.h"
#include "app/terminal.h"
#include "base/platform_files.h"
#include "cli/cli.h"
#include "cli/options.h"

namespace tavrix::cli {
namespace {

namespace fs = std::filesystem;

const Option kPagesOptions[] = {
    {"--password-file", nullptr, "FILE",
     "the password that opens files whose count needs one (encrypted\n"
     "cross-reference streams): the first line of FILE; nothing is asked",
     "ページ数にパスワードが要るファイル（暗号化された相互参照\n"
     "ストリーム）を開くパスワード: FILE の１行目。尋ねません"},
    {"--null", "-0", nullptr,
     "end each line with a NUL byte instead of a line end, for paths that\n"
     "hold line breaks",
     "各行を改行ではなく NUL バイトで終える\n（改行を含むパス用）"},
};

}  // namespace

int PagesCommand(const Args& args) {
  Reporter rep("pages", args.lang);
  Parsed p;
  if (int end = ParseCommand(args, kPagesOptions, rep, p); end >= 0) return end;
  if (p.Has("--help")) {
    const std::string about = Pick(
        rep.lang(),
        "Prints one line per file on standard output: the page text the file list\n"
        "would show after counting (\"12\", \"12 Encrypted\", \"Encrypted\", \"X Not Found\",\n"
        "\"X Not PDF?\"), a tab, and the path. A file that cannot be counted is also\n"
        "told on standard error, with the reason.\n",
        "ファイルごとに１行を標準出力に表示します: 数えたあとファイル一覧に\n"
        "出るページの表示（\"12\"、\"12 暗号化\"、\"暗号化\"、\"X 不明\"、\"X 未対応\"）、\n"
        "タブ、パス。数えられないファイルは、理由とともに標準エラーにも\n"
        "表示します。\n");
    PrintHelpText("usage: tavrix pages [options] FILE...\n\n" + about + "\n" +
                  OptionsHelp(kPagesOptions, nullptr, rep.lang()) + "\n" +
                  Pick(rep.lang(), "Settings: this command reads no settings file.\n\n",
                       "設定: このコマンドは設定ファイルを読みません。\n\n") +
                  ExitStatusHelp(rep.lang()));
    return kExitOk;
  }
  if (p.positional.empty()) return rep.Usage("no FILE given");
  std::string password;
  const std::string* password_file = p.Value("--password-file");
  if (password_file != nullptr &&
      !ReadPasswordFileFor(rep, *password_file, "", password, kLongestAesPassword)) {
    return kExitPassword;
  }
  const char end_of_line = p.Has("--null") ? '\0' : '\n';
  int status = kExitOk;
  for (const std::string& file : p.positional) {
    const fs::path path = PathFromUtf8(file);
    const ProbeOutcome probe = password_file ? CountPages(path, password) : CountPages(path);
    const Outcome counted = ProbeOutcomeOf(probe, path, rep.lang());
    std::fputs((ForTerminal(counted.text) + "\t").c_str(), stdout);
    std::fwrite(file.data(), 1, file.size(), stdout);
    std::fputc(end_of_line, stdout);
    FlushStandardOutput();
    if (counted.failure == Failure::kNone) continue;
    const int failed = rep.Failed(counted);
    if (status == kExitOk) status = failed;
  }
  return status;
}

}  // namespace tavrix::cli
