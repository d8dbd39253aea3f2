// tavrix: the command-line front end. Each command fills a job request from
// its arguments, runs the job and maps the status to an exit code; every
// behaviour lives in the libraries.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/security_commands.h"
#include "cli/terminal.h"
#ifndef _WIN32
#include "cli/posix_files.h"
#endif

namespace tavrix::cli {
namespace {

const char kHelp[] =
    "usage: tavrix [--lang jp|us] COMMAND [ARGS...]\n"
    "\n"
    "Works on PDF files without rendering them.\n"
    "\n"
    "commands:\n"
    "  pages FILE...              print each file's page count, as the file list shows it\n"
    "  extract SOURCE RANGE -o OUTPUT\n"
    "                             copy the pages RANGE names (\"1,3-5,12-9,20-\") into OUTPUT\n"
    "  merge INPUT... -o OUTPUT   join every page of the inputs, in order, into OUTPUT\n"
    "  encrypt INPUT...           write NAME-s.pdf, encrypted (RC4 128-bit); passwords from files or the terminal\n"
    "  decrypt INPUT...           write NAME-r.pdf, decrypted with the owner password\n"
    "\n"
    "  --lang jp|us               Japanese or English texts (default: the user's language)\n"
    "  --help                     this text; `tavrix COMMAND --help` explains a command\n";

const char kDisplayOptions[] =
    "  --zoom N|A|W|H|O|PERCENT[F]\n"
    "                      opening zoom: none, whole page, width, height, the first source's,\n"
    "                      or a percentage (F: also fit the window)\n"
    "  --layout none|single|continuous|odd-left|odd-right|inherit\n"
    "  --direction l2r|r2l|inherit\n"
    "  --page-mode none|outlines|outlines-else-thumbs|outlines-else-none|thumbs|inherit\n"
    "  --outlines none|keep|top\n"
    "                      drop the outlines, keep them, or keep them all on the top level\n"
    "  --backup            move an existing OUTPUT to its name ending in \"bak\" first\n"
    "  --password-file F   the password of encrypted sources (first line of F)\n"
    "  --lang jp|us        Japanese or English messages\n"
    "\n"
    "Display options default to Tavrix.ini in the current directory when it exists.\n"
    "Ctrl-C (or SIGTERM, SIGHUP) cancels: no output is left behind and every file\n"
    "stays as it was. TAVRIX_PROGRESS=lines prints \"STEP<TAB>PHASE\" per report;\n"
    "TAVRIX_PROGRESS=lockstep also waits for a byte on standard input after each.\n"
    "Exit status: 0 done, 1 source not found, 2 cannot save, 3 cancelled, 4 password\n"
    "not given, 5 password not given (merge), 9 not permitted, 11 inputs with\n"
    "different security, 64 usage, 65 failure, 66 only one page, 67 bad page range.\n";

const std::string kExtractHelp = std::string(
    "usage: tavrix extract SOURCE RANGE -o OUTPUT [options]\n"
    "\n"
    "Copies the pages RANGE names, in that order, into a new file. RANGE is a\n"
    "list such as \"1,3-5,12-9,20-\": single pages, ranges (descending ones too),\n"
    "repeats; \"-5\" starts at page 1 and \"20-\" runs to the last page.\n"
    "\n") + kDisplayOptions;

const std::string kMergeHelp = std::string(
    "usage: tavrix merge INPUT... -o OUTPUT [options]\n"
    "\n"
    "Joins every page of the inputs, in order, into a new file.\n"
    "\n"
    "  --file-outlines     one outline item per input, titled with its file name\n"
    "  --bold, --italic    style of those items\n"
    "  --color RRGGBB      colour of those items\n"
    "  --lower-outlines    put each input's own outlines under its item\n"
    "  --closed            with --lower-outlines, show those items closed\n") + kDisplayOptions;

const char kPagesHelp[] =
    "usage: tavrix pages [--lang jp|us] FILE...\n"
    "\n"
    "Prints one line per file: the page text the file list would show after\n"
    "counting (\"12\", \"12 Encrypted\", \"Encrypted\", \"X Not Found\", \"X Not PDF?\"),\n"
    "a tab, and the path. Exit status 0 when every file was counted, 64 for a\n"
    "usage error, 1 otherwise.\n";

struct Command {
  const char* name;
  int (*run)(const Args&);
  const char* help;
};

const Command kCommands[] = {
    {"pages", RunPages, kPagesHelp},
    {"extract", RunExtract, kExtractHelp.c_str()},
    {"merge", RunMerge, kMergeHelp.c_str()},
    {"encrypt", RunEncrypt, kEncryptHelp},
    {"decrypt", RunDecrypt, kDecryptHelp},
};

}  // namespace

int UsageError(const std::string& command, const std::string& message) {
  std::fprintf(stderr, "tavrix %s: %s\n(see tavrix %s --help)\n", command.c_str(), message.c_str(),
               command.c_str());
  return kExitUsage;
}

int Main(int argc, char** argv) {
  Args args;
  args.lang = UserLanguage();
  std::string command;
  bool help = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--lang") {
      if (i + 1 >= argc) return UsageError(command.empty() ? "" : command, "--lang needs jp or us");
      std::string v = argv[++i];
      if (v != "jp" && v != "us") return UsageError(command, "--lang takes jp or us");
      args.lang = v == "jp" ? UiLanguage::kJapanese : UiLanguage::kEnglish;
    } else if (a == "--help" || a == "-h") {
      help = true;
    } else if (command.empty() && !a.empty() && a[0] != '-') {
      command = a;
    } else {
      args.items.push_back(a);
    }
  }
  if (command.empty()) {
    std::fputs(kHelp, help ? stdout : stderr);
    return help ? kExitOk : kExitUsage;
  }
  for (const Command& c : kCommands) {
    if (command != c.name) continue;
    if (help) {
      std::fputs(c.help, stdout);
      return kExitOk;
    }
    return c.run(args);
  }
  std::fprintf(stderr, "tavrix: unknown command \"%s\"\n\n%s", command.c_str(), kHelp);
  return kExitUsage;
}

}  // namespace tavrix::cli

// Windows starts in wmain (win32/console_main.cc), which installs its own file
// service and passes the arguments as UTF-8.
#ifndef _WIN32
int main(int argc, char** argv) {
  static tavrix::cli::PosixFileService files;
  tavrix::SetFileService(&files);
  return tavrix::cli::Main(argc, argv);
}
#endif
