// The start of tavrix.exe: the arguments arrive as UTF-16 and are passed on
// as UTF-8, once; the console shows UTF-8 while the program runs.
#include "win32/console_main.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "win32/file_service.h"
#include "win32/unicode.h"

// Wildcards in the arguments ("*.pdf") are expanded by the C run-time's
// start-up, as Windows command-line programs do: the command prompt leaves
// that to each program. A pattern that matches nothing, or one in quotation
// marks, stays as it was given.
extern "C" {
int _dowildcard = -1;
}

namespace {

// "/?" asks for the help, as in every Windows command-line program; no file
// name holds a "?".
bool IsHelpQuestion(const wchar_t* argument) {
  return argument[0] == L'/' && argument[1] == L'?' && argument[2] == L'\0';
}

// Makes the console take UTF-8 output and gives it its code page back at
// the end (the console outlives the program). Output into files and pipes
// stays the program's UTF-8.
class Utf8Console {
 public:
  Utf8Console() : saved_(GetConsoleOutputCP()) {
    if (saved_ != 0) SetConsoleOutputCP(CP_UTF8);
  }
  ~Utf8Console() {
    std::fflush(stdout);
    std::fflush(stderr);
    if (saved_ != 0) SetConsoleOutputCP(saved_);
  }

 private:
  UINT saved_;
};

}  // namespace

namespace tavrix::win32 {

int ConsoleMain(int argc, wchar_t** argv, int (*run)(int argc, char** argv)) {
  static WindowsFileService files;
  SetFileService(&files);
  Utf8Console console;
  std::vector<std::string> utf8;
  bool options_end = false;
  for (int i = 0; i < argc; ++i) {
    options_end |= i > 0 && std::wcscmp(argv[i], L"--") == 0;
    utf8.push_back(!options_end && i > 0 && IsHelpQuestion(argv[i]) ? "--help" : Narrow(argv[i]));
  }
  std::vector<char*> args;
  for (std::string& a : utf8) args.push_back(a.data());
  args.push_back(nullptr);
  return run(argc, args.data());
}

}  // namespace tavrix::win32
