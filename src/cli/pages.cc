#include <cstdio>

#include "app/messages.h"
#include "app/operations.h"
#include "cli/cli.h"
#include "pdfcopy/probe.h"
#include "pdfread/image.h"

namespace tavrix::cli {

int RunPages(const Args& args) {
  if (args.items.empty()) return UsageError("pages", "no FILE given");
  int status = kExitOk;
  for (const std::string& file : args.items) {
    ProbeOutcome outcome = CountPages(PathFromUtf8(file));
    if (outcome.result < 1) status = kExitFailed;
    std::printf("%s\t%s\n", PageText(outcome, args.lang).c_str(), file.c_str());
  }
  return status;
}

}  // namespace tavrix::cli
