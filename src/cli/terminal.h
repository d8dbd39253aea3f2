// The terminal side of a running job: a progress bar on stderr when it is a
// terminal, Ctrl-C as Cancel, and password prompts without echo.
#pragma once

#include <string>

#include "pdfread/progress.h"

namespace tavrix::cli {

class TerminalProgress : public ProgressChannel {
 public:
  TerminalProgress();
  ~TerminalProgress() override;
  // Clears the bar line before a message is printed.
  void Finish();

 protected:
  void OnReport(const std::string& phase, int step) override;

 private:
  bool tty_;
  bool drawn_ = false;
  int last_step_ = -1;
  std::string last_phase_;
  long long last_draw_ms_ = 0;
};

// While alive, SIGINT raises the channel's cancel flag; the job ends at its
// next report and puts back what it moved.
class CancelOnInterrupt {
 public:
  explicit CancelOnInterrupt(ProgressChannel& channel);
  ~CancelOnInterrupt();
};

// Reads a password from the terminal without echo; false when there is no
// terminal or input ended.
bool ReadPasswordFromTerminal(const std::string& prompt, std::string& password);

// Reads a password from the first line of a file (without its line end).
bool ReadPasswordFile(const std::string& path, std::string& password);

}  // namespace tavrix::cli
