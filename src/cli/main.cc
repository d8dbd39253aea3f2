// tavrix: the command-line front end. Each command fills a job request from
// its arguments, runs the job and maps the outcome to an exit status; every
// behaviour lives in the libraries.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/terminal.h"
#include "base/platform_files.h"
#include "base/version.h"
#include "cli/cli.h"
#ifdef _WIN32
#include "win32/console_main.h"
#else
#include "posix/main.h"
#endif

namespace tavrix::cli {
namespace {

const char kHelp[] =
    "usage: tavrix [--lang jp|us] COMMAND [ARGS...]\n"
    "       tavrix --version\n"
    "\n"
    "Works on PDF files without rendering them.\n"
    "\n"
    "commands:\n"
    "  pages FILE...             each file's page count, as the file list shows it\n"
    "  extract SOURCE RANGE -o OUTPUT\n"
    "                            copy the pages RANGE names (\"1,3-5,12-9,20-\")\n"
    "  merge INPUT... -o OUTPUT  join every page of the inputs, in order\n"
    "  encrypt INPUT...          write NAME-s.pdf, encrypted; passwords from files\n"
    "                            or the " TX_CLI_TERMINAL
    "\n"
    "  decrypt INPUT...          write NAME-r.pdf, decrypted with the owner password\n"
    "\n"
    "  --lang jp|us              Japanese or English texts (default: the user's)\n"
    "  --version                 the version\n"
    "  -h, --help                this text; `tavrix COMMAND --help` tells more\n"
    "\n"
    "Failures are told on standard error as \"tavrix COMMAND: FILE: MESSAGE (REASON)\".\n";

const char kHelpJp[] =
    "usage: tavrix [--lang jp|us] COMMAND [ARGS...]\n"
    "       tavrix --version\n"
    "\n"
    "PDFファイルを表示せずに操作します。\n"
    "\n"
    "コマンド:\n"
    "  pages FILE...             各ファイルのページ数（ファイル一覧の表示と同じ）\n"
    "  extract SOURCE RANGE -o OUTPUT\n"
    "                            RANGE のページをコピー（\"1,3-5,12-9,20-\"）\n"
    "  merge INPUT... -o OUTPUT  入力ファイルの全ページを順に結合\n"
    "  encrypt INPUT...          暗号化した NAME-s.pdf を作成（パスワードはファイル\n"
    "                            または" TX_CLI_TERMINAL_JP
    "から）\n"
    "  decrypt INPUT...          オーナーパスワードで復号した NAME-r.pdf を作成\n"
    "\n"
    "  --lang jp|us              日本語または英語で表示（既定: ユーザーの言語）\n"
    "  --version                 バージョン\n"
    "  -h, --help                この説明（詳しくは `tavrix COMMAND --help`）\n"
    "\n"
    "失敗は標準エラーに \"tavrix COMMAND: FILE: MESSAGE (REASON)\" の形で表示します。\n";

struct Command {
  const char* name;
  int (*run)(const Args&);
};

const Command kCommands[] = {
    {"pages", PagesCommand},     {"extract", ExtractCommand}, {"merge", MergeCommand},
    {"encrypt", EncryptCommand}, {"decrypt", DecryptCommand},
};

// Every exit status, the failure it stands for and what it means.
struct ExitRow {
  int status;
  std::optional<Failure> failure;  // none for a usage error
  const char* meaning;
  const char* meaning_jp;
};

constexpr ExitRow kExitRows[] = {
    {kExitOk, Failure::kNone, "done", "完了"},
    {kExitNotFound, Failure::kNotFound, "an input was not found or cannot be read",
     "入力ファイルが見つからない、または読み込めない"},
    {kExitCannotSave, Failure::kCannotSave,
     "an output cannot be saved, or standard output cannot be written",
     "保存できない、または標準出力に書き込めない"},
    {kExitCancelled, Failure::kCancelled, TX_CLI_CANCELLED, TX_CLI_CANCELLED_JP},
    {kExitPassword, Failure::kPassword, "no password, a wrong one, or one refused",
     "パスワードがない、誤っている、または受け付けられない"},
    {kExitNotPermitted, Failure::kNotPermitted, "not permitted by the document's security",
     "文書のセキュリティで許可されていない"},
    {kExitPages, Failure::kPages, "a page the file does not have, or a file of one page",
     "ファイルにないページ、または１ページからなるファイル"},
    {kExitUnusable, Failure::kUnusable,
     "not a PDF file, damaged, unsupported, or (not) encrypted already",
     "PDFファイルでない、損傷、未対応、または暗号化済み（未暗号化）"},
    {kExitUsage, std::nullopt,
     "usage: an unknown option, a missing argument, an output that is an input",
     "使い方の誤り: 不明なオプション、引数の不足、入力ファイルと同じ保存先"},
};

void Print(FILE* stream, std::string_view text) {
  std::fputs(ForTerminal(text).c_str(), stream);
}

// Why standard output could not be written, from the first flush that
// failed; 0 while it could.
int g_stdout_errno = 0;

// What a command printed must have arrived: a command whose data did not
// reach standard output (a full disk, a closed pipe) has failed.
int StandardOutputChecked(const std::string& who, int status) {
  FlushStandardOutput();
  if (g_stdout_errno == 0 && std::ferror(stdout) == 0) return status;
  const std::string line = "tavrix" + who + ": cannot write to standard output (" +
                           std::strerror(g_stdout_errno != 0 ? g_stdout_errno : EIO) + ")\n";
  std::fputs(line.c_str(), stderr);
  return status == kExitOk ? kExitCannotSave : status;
}

}  // namespace

void FlushStandardOutput() {
  errno = 0;
  if (std::fflush(stdout) != 0 && g_stdout_errno == 0) g_stdout_errno = errno != 0 ? errno : EIO;
}

std::string ExitStatusHelp(UiLanguage lang) {
  std::string text = Pick(lang,
                          "Exit status, the same for every command (the first failure's when "
                          "several\nfiles fail):\n",
                          "終了ステータス（どのコマンドも同じ。複数のファイルが失敗したときは\n"
                          "最初の失敗のもの）:\n");
  for (const ExitRow& row : kExitRows) {
    std::string status = std::to_string(row.status);
    text += "  " + status + std::string(4 - status.size(), ' ') +
            Pick(lang, row.meaning, row.meaning_jp) + "\n";
  }
  return text;
}

void PrintHelpText(const std::string& text) {
  Print(stdout, text);
}

int ExitStatus(Failure failure) {
  for (const ExitRow& row : kExitRows) {
    if (row.failure == failure) return row.status;
  }
  return kExitUnusable;
}

std::optional<UiLanguage> LanguageNamed(std::string_view value) {
  if (value == "jp") return UiLanguage::kJapanese;
  if (value == "us") return UiLanguage::kEnglish;
  return std::nullopt;
}

std::string VersionText() {
  return std::string("Tavrix ") + TAVRIX_VERSION_LABEL;
}

int Reporter::Failed(const Outcome& outcome) const {
  // A file that is there but cannot be read was found: the catalogue's
  // "Not Found" would mislead on the command line.
  std::error_code ec;
  if (outcome.failure == Failure::kNotFound && !outcome.file.empty() &&
      std::filesystem::is_regular_file(PathFromUtf8(outcome.file), ec)) {
    Error(outcome.file, WithReason(Text(Reason::kCannotBeRead, lang_), outcome.reason, lang_));
    return ExitStatus(outcome.failure);
  }
  Error(outcome.failure == Failure::kCancelled ? std::string_view() : outcome.file,
        MessageLine(outcome, lang_));
  return ExitStatus(outcome.failure);
}

void Reporter::Done(const Outcome& outcome) const {
  if (quiet_) return;
  FILE* stream = stdout_taken_ ? stderr : stdout;
  Print(stream, outcome.message + "\n");
  if (stream == stdout) {
    FlushStandardOutput();
  } else {
    std::fflush(stream);
  }
}

void Reporter::Error(std::string_view file, std::string_view text) const {
  std::string line = "tavrix " + command_ + ": ";
  std::fputs(line.c_str(), stderr);
  if (!file.empty()) {
    // Paths are printed as given: they are the file system's bytes.
    std::fwrite(file.data(), 1, file.size(), stderr);
    std::fputs(": ", stderr);
  }
  Print(stderr, std::string(text) + "\n");
  std::fflush(stderr);
}

int Reporter::Usage(std::string_view text) const {
  std::string line =
      "tavrix " + command_ + ": " + std::string(text) + "\n(see tavrix " + command_ + " --help)\n";
  std::fputs(line.c_str(), stderr);
  return kExitUsage;
}

int ParseCommand(const Args& args, std::span<const Option> options, Reporter& reporter,
                 Parsed& parsed) {
  const std::string error = ParseOptions(args.items, options, parsed);
  if (const std::string* value = parsed.Value("--lang")) {
    const std::optional<UiLanguage> lang = LanguageNamed(*value);
    if (!lang) return reporter.Usage("--lang takes jp or us");
    reporter.set_lang(*lang);
  }
  reporter.set_quiet(parsed.Has("--quiet"));
  if (error.empty()) return -1;
  // Help is given whatever else is wrong with the line.
  for (const std::string& item : args.items) {
    if (item == "--") break;
    if (item == "--help" || item == "-h") {
      if (!parsed.Has("--help")) parsed.given.emplace_back("--help", "");
      return -1;
    }
  }
  return reporter.Usage(error);
}

bool ReadPasswordFileFor(const Reporter& reporter, const std::string& path, std::string_view which,
                         std::string& password, size_t longest) {
  switch (ReadPasswordFile(path, longest, password)) {
    case PasswordFileRead::kRead:
      return true;
    case PasswordFileRead::kTooLong:
      reporter.Error(path, "the " + std::string(which) + "password is longer than " +
                               std::to_string(longest) + " bytes");
      return false;
    case PasswordFileRead::kUnreadable:
      break;
  }
  const std::string reason = InputReason(PathFromUtf8(path), UiLanguage::kEnglish);
  reporter.Error(path, "cannot read the " + std::string(which) + "password file" +
                           (reason.empty() ? "" : " (" + reason + ")"));
  return false;
}

namespace {

int Dispatch(int argc, char** argv, std::string& who) {
  Args args;
  args.lang = UserLanguage();
  int i = 1;
  bool help = false;
  // The options before the command.
  for (; i < argc && argv[i][0] == '-'; ++i) {
    const std::string a = argv[i];
    if (a == "--lang" || a.rfind("--lang=", 0) == 0) {
      std::string v;
      if (a.size() > 6) {
        v = a.substr(7);
      } else if (i + 1 < argc) {
        v = argv[++i];
      }
      const std::optional<UiLanguage> lang = LanguageNamed(v);
      if (!lang) {
        std::fputs("tavrix: --lang takes jp or us\n", stderr);
        return kExitUsage;
      }
      args.lang = *lang;
    } else if (a == "--help" || a == "-h") {
      help = true;
    } else if (a == "--version") {
      std::printf("%s\n", VersionText().c_str());
      return kExitOk;
    } else {
      std::fprintf(stderr, "tavrix: unknown option %s\n\n", a.c_str());
      Print(stderr, Pick(args.lang, kHelp, kHelpJp));
      return kExitUsage;
    }
  }
  if (i >= argc) {
    Print(help ? stdout : stderr, Pick(args.lang, kHelp, kHelpJp));
    return help ? kExitOk : kExitUsage;
  }
  const std::string command = argv[i++];
  who = " " + command;
  for (; i < argc; ++i) args.items.push_back(argv[i]);
  if (help) args.items.insert(args.items.begin(), "--help");
  for (const Command& c : kCommands) {
    if (command == c.name) return c.run(args);
  }
  std::fprintf(stderr, "tavrix: unknown command \"%s\"\n\n", command.c_str());
  Print(stderr, Pick(args.lang, kHelp, kHelpJp));
  who.clear();
  return kExitUsage;
}

}  // namespace

int Main(int argc, char** argv) {
#ifdef SIGPIPE
  // A reader that goes away (a closed pipe on standard error or output) is
  // a failed write that the job answers, never a signal that ends the
  // program before it has cleaned up.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  UseTerminalCharset();
  std::string who;
  const int status = Dispatch(argc, argv, who);
  return StandardOutputChecked(who, status);
}

}  // namespace tavrix::cli

// The platform installs its file service and hands the arguments over as
// UTF-8.
#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  return tavrix::win32::ConsoleMain(argc, argv, tavrix::cli::Main);
}
#else
int main(int argc, char** argv) {
  return tavrix::posix::PosixMain(argc, argv, tavrix::cli::Main);
}
#endif
