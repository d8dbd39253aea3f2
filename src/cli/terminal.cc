#include "cli/terminal.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace tavrix::cli {
namespace {

std::atomic<ProgressChannel*> g_cancel_target{nullptr};
volatile sig_atomic_t g_caught_signal = 0;

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr size_t kStopSignalCount = sizeof kStopSignals / sizeof kStopSignals[0];

// Every stop signal only asks for the cancel, however often it comes.
void OnStopSignal(int signal_number) {
  g_caught_signal = signal_number;
  if (ProgressChannel* channel = g_cancel_target.load()) channel->RequestCancel();
}

// Installs OnStopSignal for the stop signals, without SA_RESTART so that a
// blocking read (a password prompt) returns; puts the previous actions back
// when it leaves.
class StopSignals {
 public:
  StopSignals() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < kStopSignalCount; ++i) sigaction(kStopSignals[i], &action, &previous_[i]);
  }
  ~StopSignals() {
    for (size_t i = 0; i < kStopSignalCount; ++i) sigaction(kStopSignals[i], &previous_[i], nullptr);
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  struct sigaction previous_[kStopSignalCount];
};

// The signals of the job running now, if any.
std::unique_ptr<StopSignals> g_job_signals;

}  // namespace

bool StderrIsTerminal() {
  return isatty(STDERR_FILENO) == 1;
}

CancelOnInterrupt::CancelOnInterrupt(ProgressChannel& channel) {
  g_caught_signal = 0;
  g_cancel_target.store(&channel);
  g_job_signals = std::make_unique<StopSignals>();
}

CancelOnInterrupt::~CancelOnInterrupt() {
  g_job_signals.reset();
  g_cancel_target.store(nullptr);
}

bool ReadPasswordFromTerminal(const std::string& prompt, std::string& password) {
  FILE* tty = std::fopen("/dev/tty", "r+");
  if (tty == nullptr) return false;
  const bool in_job = g_cancel_target.load() != nullptr;
  if (!in_job) g_caught_signal = 0;
  int caught = 0;
  bool got_line = false;
  {
    StopSignals signals;
    int fd = fileno(tty);
    termios saved{};
    bool restore = tcgetattr(fd, &saved) == 0;
    if (restore) {
      termios quiet = saved;
      quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    std::fputs(prompt.c_str(), tty);
    std::fflush(tty);
    password.clear();
    int c;
    while (g_caught_signal == 0 && (c = std::fgetc(tty)) != EOF) {
      if (c == '\n' || c == '\r') {
        got_line = true;
        break;
      }
      password.push_back(static_cast<char>(c));
    }
    caught = g_caught_signal;
    if (restore) tcsetattr(fd, TCSAFLUSH, &saved);
    std::fputs("\n", tty);
    std::fclose(tty);
  }
  if (caught != 0) {
    password.clear();
    // Outside a job the signal does what it would have done, now that the
    // terminal echoes again.
    if (!in_job) raise(caught);
    return false;
  }
  return got_line || !password.empty();
}

UiLanguage UserLanguage() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') {
      return std::strncmp(value, "ja", 2) == 0 ? UiLanguage::kJapanese : UiLanguage::kEnglish;
    }
  }
  return UiLanguage::kEnglish;
}

}  // namespace tavrix::cli
