// Pieces shared by the commands of the command-line front end.
#pragma once

#include <string>
#include <vector>

#include "pdfread/job_common.h"

namespace tavrix::cli {

// The arguments after the command name, with the options the front end
// reads on its own (--lang) taken out.
struct Args {
  std::vector<std::string> items;
  UiLanguage lang = UiLanguage::kEnglish;
};

// Exit statuses shared by every command.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 64;  // as sysexits.h has it; 2 is "cannot save"
inline constexpr int kExitCancelled = 3;

// Runs the command line `argv` (UTF-8) once the platform's file service is
// installed; returns the exit status.
int Main(int argc, char** argv);

int RunPages(const Args& args);
int RunExtract(const Args& args);
int RunMerge(const Args& args);

// Prints a usage error for `command` and returns kExitUsage.
int UsageError(const std::string& command, const std::string& message);

}  // namespace tavrix::cli
