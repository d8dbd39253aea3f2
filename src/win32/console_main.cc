// The entry point of tavrix.exe: the arguments arrive as UTF-16 and are
// passed on as UTF-8, once; the console shows UTF-8 while the program runs.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli.h"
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

int wmain(int argc, wchar_t** argv) {
  static tavrix::win32::WindowsFileService files;
  tavrix::SetFileService(&files);
  Utf8Console console;
  std::vector<std::string> utf8;
  for (int i = 0; i < argc; ++i) utf8.push_back(tavrix::win32::Narrow(argv[i]));
  std::vector<char*> args;
  for (std::string& a : utf8) args.push_back(a.data());
  args.push_back(nullptr);
  return tavrix::cli::Main(argc, args.data());
}
