// tavrix pages: the page texts of the file list.
#include <cstdio>

#include "app/messages.h"
#include "app/operations.h"
#include "app/outcome.h"
#include "base/platform_files.h"
#include "cli/cli.h"
#include "cli/options.h"
#include "app/terminal.h"

namespace tavrix::cli {
namespace {

namespace fs = std::filesystem;

const Option kPagesOptions[] = {
    {"--password-file", nullptr, "FILE",
     "the password that opens files whose count needs one (encrypted\n"
     "cross-reference streams): the first line of FILE; nothing is asked"},
    {"--null", "-0", nullptr,
     "end each line with a NUL byte instead of a line end, for paths that\n"
     "hold line breaks"},
};

}  // namespace

int PagesCommand(const Args& args) {
  Reporter rep("pages", args.lang);
  Parsed p;
  if (int end = ParseCommand(args, kPagesOptions, rep, p); end >= 0) return end;
  if (p.Has("--help")) {
    std::string text =
        "usage: tavrix pages [options] FILE...\n"
        "\n"
        "Prints one line per file on standard output: the page text the file list\n"
        "would show after counting (\"12\", \"12 Encrypted\", \"Encrypted\", \"X Not Found\",\n"
        "\"X Not PDF?\"), a tab, and the path. A file that cannot be counted is also\n"
        "told on standard error, with the reason.\n"
        "\n" +
        OptionsHelp(kPagesOptions, nullptr) +
        "\n"
        "Settings: this command reads no settings file.\n\n" +
        ExitStatusHelp();
    std::fputs(text.c_str(), stdout);
    return kExitOk;
  }
  if (p.positional.empty()) return rep.Usage("no FILE given");
  std::string password;
  const std::string* password_file = p.Value("--password-file");
  if (password_file != nullptr &&
      !ReadPasswordFileFor(rep, *password_file, "", password, kLongestPassword)) {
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
