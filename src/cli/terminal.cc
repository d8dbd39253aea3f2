#include "cli/terminal.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tavrix::cli {
namespace {

std::atomic<ProgressChannel*> g_cancel_target{nullptr};

// Every Ctrl-C only asks for the cancel: ending the program here would leave
// a moved-away output under its backup name or a temporary file beside it.
void OnInterrupt(int) {
  if (ProgressChannel* channel = g_cancel_target.load()) channel->RequestCancel();
}

}  // namespace

bool StderrIsTerminal() {
  return isatty(STDERR_FILENO) == 1;
}

CancelOnInterrupt::CancelOnInterrupt(ProgressChannel& channel) {
  g_cancel_target.store(&channel);
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
}

CancelOnInterrupt::~CancelOnInterrupt() {
  signal(SIGINT, SIG_DFL);
  g_cancel_target.store(nullptr);
}

bool ReadPasswordFromTerminal(const std::string& prompt, std::string& password) {
  FILE* tty = std::fopen("/dev/tty", "r+");
  if (tty == nullptr) return false;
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
  bool got_line = false;
  while ((c = std::fgetc(tty)) != EOF) {
    if (c == '\n' || c == '\r') {
      got_line = true;
      break;
    }
    password.push_back(static_cast<char>(c));
  }
  if (restore) tcsetattr(fd, TCSAFLUSH, &saved);
  std::fputs("\n", tty);
  std::fclose(tty);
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
