#include "cli/terminal.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>

#include "app/job_runner.h"
#include "app/security_dialogs.h"
#include "app/phase_texts.h"

namespace tavrix::cli {
namespace {

std::atomic<ProgressChannel*> g_cancel_target{nullptr};

// Every Ctrl-C only asks for the cancel: ending the program here would leave
// a moved-away output under its backup name or a temporary file beside it.
void OnInterrupt(int) {
  if (ProgressChannel* channel = g_cancel_target.load()) channel->RequestCancel();
}

long long NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

TerminalProgress::TerminalProgress(UiLanguage lang)
    : lang_(lang), tty_(isatty(STDERR_FILENO) == 1) {}

TerminalProgress::~TerminalProgress() { Finish(); }

void TerminalProgress::Finish() {
  if (tty_ && drawn_) {
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
  }
  drawn_ = false;
}

void TerminalProgress::OnReport(const ProgressPhase& phase, int step) {
  if (!tty_) return;
  long long now = NowMs();
  // Redraw when the step moves, or at most ten times a second for the text.
  if (step == last_step_ && (phase == last_phase_ || now - last_draw_ms_ < 100)) return;
  last_step_ = step;
  last_phase_ = phase;
  last_draw_ms_ = now;
  int clamped = step < 0 ? 0 : step > 100 ? 100 : step;
  char bar[41];
  int filled = clamped * 40 / 100;
  for (int i = 0; i < 40; ++i) bar[i] = i < filled ? '#' : '.';
  bar[40] = '\0';
  std::fprintf(stderr, "\r\033[K[%s] %3d%%  %s", bar, clamped, PhaseText(phase, lang_).c_str());
  std::fflush(stderr);
  drawn_ = true;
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

JobStatus TerminalJobHost::RunJob(const std::string& /*title*/,
                                  const std::function<JobStatus(ProgressChannel&)>& job) {
  TerminalProgress progress(lang_);
  JobStatus status = kJobCancelled;
  {
    CancelOnInterrupt interrupt(progress);
    running_ = &progress;
    JobThread worker([&] { status = job(progress); });
    worker.Wait();
    running_ = nullptr;
  }
  progress.Finish();
  return status;
}

std::optional<std::string> TerminalJobHost::AskJobPassword(PasswordForm form,
                                                           const std::string& file_name_line) {
  if (!ask_) return std::nullopt;
  if (running_ != nullptr) {
    if (running_->cancelled()) return std::nullopt;
    running_->Finish();
  }
  std::string prompt = PasswordDialogFor(form, lang_).prompt + " (" + file_name_line + "): ";
  std::string password;
  if (!ReadPasswordFromTerminal(prompt, password)) return std::nullopt;
  return password;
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

bool ReadPasswordFile(const std::string& path, std::string& password) {
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) return false;
  password.clear();
  char c;
  while (in.get(c) && c != '\n' && c != '\r') password.push_back(c);
  return true;
}

}  // namespace tavrix::cli
