// The start of tavrix.exe: the arguments arrive as UTF-16 and are passed on
// as UTF-8, once; the console shows UTF-8 while the program runs.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "win32/console_main.h"
#include "win32/file_service.h"
#include "win32/unicode.h"

namespace {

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
  for (int i = 0; i < argc; ++i) utf8.push_back(Narrow(argv[i]));
  std::vector<char*> args;
  for (std::string& a : utf8) args.push_back(a.data());
  args.push_back(nullptr);
  return run(argc, args.data());
}

}  // namespace tavrix::win32
