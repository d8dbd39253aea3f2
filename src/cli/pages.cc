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

int PagesCommand(const Args& args) {
  Reporter rep("pages", args.lang);
  Parsed p;
  if (int end = ParseCommand(args, {}, rep, p); end >= 0) return end;
  if (p.Has("--help")) {
    std::string text =
        "usage: tavrix pages [options] FILE...\n"
        "\n"
        "Prints one line per file on standard output: the page text the file list\n"
        "would show after counting (\"12\", \"12 Encrypted\", \"Encrypted\", \"X Not Found\",\n"
        "\"X Not PDF?\"), a tab, and the path. A file that cannot be counted is also\n"
        "told on standard error, with the reason.\n"
        "\n" +
        OptionsHelp({}, nullptr) +
        "\n"
        "Settings: this command reads no settings file.\n\n" +
        ExitStatusHelp();
    std::fputs(text.c_str(), stdout);
    return kExitOk;
  }
  if (p.positional.empty()) return rep.Usage("no FILE given");
  int status = kExitOk;
  for (const std::string& file : p.positional) {
    const Outcome counted =
        ProbeOutcomeOf(CountPages(PathFromUtf8(file)), PathFromUtf8(file), rep.lang());
    std::fputs((ForTerminal(counted.text) + "\t").c_str(), stdout);
    std::fwrite(file.data(), 1, file.size(), stdout);
    std::fputc('\n', stdout);
    FlushStandardOutput();
    if (counted.failure == Failure::kNone) continue;
    const int failed = rep.Failed(counted);
    if (status == kExitOk) status = failed;
  }
  return status;
}

}  // namespace tavrix::cli
