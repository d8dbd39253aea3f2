// The terminal front of a job on every platform, over the platform pieces
// of terminal.h.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "app/job_runner.h"
#include "app/phase_texts.h"
#include "app/security_dialogs.h"
#include "cli/terminal.h"
#include "pdfread/image.h"

namespace tavrix::cli {
namespace {

long long NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// "lines" prints one line per report; "lockstep" also waits after each line
// until a byte (or the end) arrives on standard input, so that a supervising
// program acts at that point of the job before it goes on.
bool ProgressLinesWanted() {
  const char* value = std::getenv("TAVRIX_PROGRESS");
  return value != nullptr && (std::strcmp(value, "lines") == 0 || std::strcmp(value, "lockstep") == 0);
}

bool LockstepWanted() {
  const char* value = std::getenv("TAVRIX_PROGRESS");
  return value != nullptr && std::strcmp(value, "lockstep") == 0;
}

}  // namespace

TerminalProgress::TerminalProgress(UiLanguage lang)
    : lang_(lang),
      tty_(StderrIsTerminal()),
      lines_(ProgressLinesWanted()),
      lockstep_(LockstepWanted()) {}

TerminalProgress::~TerminalProgress() {
  Finish();
}

void TerminalProgress::Finish() {
  if (tty_ && drawn_ && !lines_) {
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
  }
  drawn_ = false;
}

void TerminalProgress::OnReport(const ProgressPhase& phase, int step) {
  if (lines_) {
    std::fprintf(stderr, "%d\t%s\n", step, PhaseText(phase, lang_).c_str());
    std::fflush(stderr);
    if (lockstep_ && std::fgetc(stdin) == EOF) lockstep_ = false;
    return;
  }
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

// The path is UTF-8 on every platform (a narrow path is ANSI on Windows).
PasswordFileRead ReadPasswordFile(const std::string& path, size_t longest, std::string& password) {
  std::ifstream in(PathFromUtf8(path), std::ios::binary);
  if (!in.is_open()) return PasswordFileRead::kUnreadable;
  password.clear();
  char c;
  while (password.size() <= longest && in.get(c) && c != '\n' && c != '\r') password.push_back(c);
  if (password.size() > longest) {
    password.clear();
    return PasswordFileRead::kTooLong;
  }
  return PasswordFileRead::kRead;
}

}  // namespace tavrix::cli
