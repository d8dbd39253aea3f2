// The terminal front of a job on every platform, over the platform pieces
// of terminal.h.
#include "app/terminal.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "app/job_runner.h"
#include "app/phase_texts.h"
#include "app/security_dialogs.h"
#include "pdfread/image.h"

namespace tavrix {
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
  return value != nullptr &&
         (std::strcmp(value, "lines") == 0 || std::strcmp(value, "lockstep") == 0);
}

bool LockstepWanted() {
  const char* value = std::getenv("TAVRIX_PROGRESS");
  return value != nullptr && std::strcmp(value, "lockstep") == 0;
}

}  // namespace

TerminalProgress::TerminalProgress(UiLanguage lang, bool quiet)
    : lang_(lang),
      tty_(!quiet && StderrIsTerminal()),
      lines_(!quiet && ProgressLinesWanted()),
      lockstep_(!quiet && LockstepWanted()) {}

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
  const int clamped = step < 0 ? 0 : step > 100 ? 100 : step;
  if (clamped > shown_step_) shown_step_ = clamped;
  if (lines_) {
    std::fprintf(stderr, "%d\t%s\n", shown_step_, ForTerminal(PhaseText(phase, lang_)).c_str());
    StderrWritten();
    if (lockstep_ && !AwaitStepByte(*this)) lockstep_ = false;
    return;
  }
  if (!tty_) return;
  long long now = NowMs();
  // Redraw when the step moves, or at most ten times a second for the text.
  if (shown_step_ == drawn_step_ && (phase == last_phase_ || now - last_draw_ms_ < 100)) return;
  drawn_step_ = shown_step_;
  last_phase_ = phase;
  last_draw_ms_ = now;
  char bar[41];
  int filled = shown_step_ * 40 / 100;
  for (int i = 0; i < 40; ++i) bar[i] = i < filled ? '#' : '.';
  bar[40] = '\0';
  std::fprintf(stderr, "\r\033[K[%s] %3d%%  %s", bar, shown_step_,
               ForTerminal(PhaseText(phase, lang_)).c_str());
  drawn_ = true;
  StderrWritten();
}

void TerminalProgress::StderrWritten() {
  // Reports that cannot be shown (a closed pipe, a terminal gone) end the
  // job as a cancel does: it leaves no file rather than run on unseen.
  if (std::fflush(stderr) != 0 || std::ferror(stderr) != 0) {
    tty_ = lines_ = lockstep_ = false;
    RequestCancel();
  }
}

JobStatus TerminalJobHost::RunJob(const std::string& /*title*/,
                                  const std::function<JobStatus(ProgressChannel&)>& job) {
  TerminalProgress progress(lang_, quiet_);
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
                                                           const std::string& file_name_line,
                                                           bool /*after_wrong*/) {
  too_long_ = false;
  if (!ask_) {
    last_ = PromptRead::kNoTerminal;
    return std::nullopt;
  }
  if (running_ != nullptr) {
    if (running_->cancelled()) return std::nullopt;
    running_->Finish();
  }
  // The same document asks again: what was typed for it did not open it.
  if (answered_ > 0 && last_ == PromptRead::kRead && !too_long_ && file_name_line == asked_for_) {
    TellOnTerminal(Text(Reason::kWrongPassword, lang_));
  }
  asked_for_ = file_name_line;
  std::string prompt = PasswordDialogFor(form, lang_).prompt + " (" + file_name_line + "): ";
  std::string password;
  last_ = ReadPasswordFromTerminal(prompt, password);
  if (last_ != PromptRead::kRead) return std::nullopt;
  ++answered_;
  if (password.size() > kLongestAesPassword) {
    // Cut, it would be another password; the document is given up instead.
    // The unlocking refuses what is longer than the document's revision takes.
    too_long_ = true;
    return std::nullopt;
  }
  return password;
}

Reason TerminalJobHost::PasswordReason(bool given, const JobPasswords& passwords) const {
  if (too_long_ || passwords.held_too_long) return Reason::kPasswordTooLong;
  if (last_ == PromptRead::kEnded) return Reason::kPasswordPromptEnded;
  if (answered_ > 0 || given) return Reason::kWrongPassword;
  return Reason::kNoPassword;
}

namespace {

// One reading of a new password: kRead, or how asking ended.
NewPassword AskedOnce(const std::string& prompt, std::string& password) {
  switch (ReadPasswordFromTerminal(prompt, password)) {
    case PromptRead::kRead:
      return NewPassword::kRead;
    case PromptRead::kNoTerminal:
      return NewPassword::kNoTerminal;
    case PromptRead::kEnded:
      return NewPassword::kEnded;
    case PromptRead::kInterrupted:
      return NewPassword::kInterrupted;
  }
  return NewPassword::kEnded;
}

}  // namespace

NewPassword AskNewPassword(const std::string& prompt, const std::string& again,
                           std::string& password, size_t longest) {
  NewPassword outcome = NewPassword::kMismatch;
  for (int attempt = 0; attempt < 3; ++attempt) {
    // The last failure is told by the command, with its status.
    if (attempt > 0) {
      TellOnTerminal(outcome != NewPassword::kTooLong ? std::string("the passwords did not match")
                     : longest == kLongestPassword
                         ? std::string(Text(Reason::kPasswordTooLong, UiLanguage::kEnglish))
                         : "the password is longer than " + std::to_string(longest) + " bytes");
    }
    std::string first, second;
    NewPassword ended = AskedOnce(prompt, first);
    if (ended != NewPassword::kRead) return ended;
    if (first.size() > longest) {
      outcome = NewPassword::kTooLong;
      continue;
    }
    ended = AskedOnce(again, second);
    if (ended != NewPassword::kRead) return ended;
    if (first == second) {
      password = first;
      return NewPassword::kRead;
    }
    outcome = NewPassword::kMismatch;
  }
  return outcome;
}

// The path is UTF-8 on every platform (a narrow path is ANSI on Windows).
PasswordFileRead ReadPasswordFile(const std::string& path, size_t longest, std::string& password) {
  password.clear();
  // A folder opens, and its read fails as if it were empty: not a password.
  std::error_code ec;
  if (std::filesystem::is_directory(PathFromUtf8(path), ec)) return PasswordFileRead::kUnreadable;
  std::ifstream in(PathFromUtf8(path), std::ios::binary);
  if (!in.is_open()) return PasswordFileRead::kUnreadable;
  char c;
  while (password.size() <= longest && in.get(c) && c != '\n' && c != '\r') password.push_back(c);
  if (in.bad()) {
    password.clear();
    return PasswordFileRead::kUnreadable;
  }
  if (password.size() > longest) {
    password.clear();
    return PasswordFileRead::kTooLong;
  }
  return PasswordFileRead::kRead;
}

}  // namespace tavrix
