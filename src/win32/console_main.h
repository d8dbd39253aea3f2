// The start of tavrix.exe, which its wmain hands over to.
#pragma once

namespace tavrix::win32 {

// Installs the Windows file service, makes the console show UTF-8 while
// `run` runs and gives `run` the arguments as UTF-8; returns its status.
int ConsoleMain(int argc, wchar_t** argv, int (*run)(int argc, char** argv));

}  // namespace tavrix::win32
