// The POSIX terminal side of the command line (app/terminal.h): the
// controlling terminal, the stop signals, the locale's character set.
#include "app/terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace tavrix {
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
    for (size_t i = 0; i < kStopSignalCount; ++i)
      sigaction(kStopSignals[i], &action, &previous_[i]);
  }
  ~StopSignals() {
    for (size_t i = 0; i < kStopSignalCount; ++i)
      sigaction(kStopSignals[i], &previous_[i], nullptr);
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

bool AwaitStepByte(const ProgressChannel& channel) {
  while (!channel.cancelled()) {
    pollfd in{STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&in, 1, 10);
    if (ready < 0 && errno != EINTR) return false;
    if (ready > 0) {
      char byte;
      const ssize_t n = read(STDIN_FILENO, &byte, 1);
      if (n < 0 && errno == EINTR) continue;
      return n == 1;
    }
  }
  return true;
}

bool TerminalAvailable() {
  const int fd = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  close(fd);
  return true;
}

namespace {

void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

// Whether the prompt must give up: a stop signal came, or the job it asks
// for was cancelled some other way.
bool PromptStopped() {
  if (g_caught_signal != 0) return true;
  const ProgressChannel* channel = g_cancel_target.load();
  return channel != nullptr && channel->cancelled();
}

// Reads one line from the terminal `fd`, a byte at a time as it comes, and
// waits on the cancel together with it: a signal may be handled on another
// thread, whose flag alone tells that it came.
bool ReadTerminalLine(int fd, std::string& line) {
  while (!PromptStopped()) {
    pollfd in{fd, POLLIN, 0};
    const int ready = poll(&in, 1, 50);
    if (ready < 0 && errno != EINTR) return false;
    if (ready <= 0) continue;
    char c;
    const ssize_t n = read(fd, &c, 1);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    if (c == '\n' || c == '\r') return true;
    line.push_back(c);
  }
  return false;
}

}  // namespace

PromptRead ReadPasswordFromTerminal(const std::string& prompt, std::string& password) {
  password.clear();
  const int fd = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return PromptRead::kNoTerminal;
  if (g_cancel_target.load() == nullptr) g_caught_signal = 0;
  bool got_line = false;
  bool stopped = false;
  {
    StopSignals signals;
    termios saved{};
    const bool restore = tcgetattr(fd, &saved) == 0;
    if (restore) {
      termios quiet = saved;
      quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    WriteAll(fd, ForTerminal(prompt));
    got_line = ReadTerminalLine(fd, password);
    stopped = PromptStopped();
    if (restore) tcsetattr(fd, TCSAFLUSH, &saved);
    // The line ends however the prompt did, Ctrl-C too.
    WriteAll(fd, "\n");
  }
  close(fd);
  if (stopped) {
    password.clear();
    return PromptRead::kInterrupted;
  }
  return got_line || !password.empty() ? PromptRead::kRead : PromptRead::kEnded;
}

void TellOnTerminal(std::string_view line) {
  const int fd = open("/dev/tty", O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return;
  WriteAll(fd, ForTerminal(std::string(line) + "\n"));
  close(fd);
}

// --- Character set -------------------------------------------------------------

namespace {

// The conversion from UTF-8 to the locale's character set; none when the
// terminal takes UTF-8 or the system has no such conversion. Texts are
// printed by one thread at a time, but the worker prints progress and
// prompts too, so the descriptor is used under a lock.
struct Charset {
  iconv_t to_terminal = reinterpret_cast<iconv_t>(-1);
  std::mutex lock;
};
Charset g_charset;

}  // namespace

void UseTerminalCharset() {
  // Only the character set: numbers and everything else stay in the
  // classic locale.
  if (setlocale(LC_CTYPE, "") == nullptr) return;
  const char* codeset = nl_langinfo(CODESET);
  if (codeset == nullptr || std::strcmp(codeset, "UTF-8") == 0 ||
      std::strcmp(codeset, "ANSI_X3.4-1968") == 0) {
    // UTF-8 itself, or the C locale's ASCII: the texts stay as they are, as
    // in a program that never looked at the locale.
    return;
  }
  g_charset.to_terminal = iconv_open(codeset, "UTF-8");
}

std::string ForTerminal(std::string_view utf8) {
  if (g_charset.to_terminal == reinterpret_cast<iconv_t>(-1)) return std::string(utf8);
  std::lock_guard<std::mutex> hold(g_charset.lock);
  std::string out;
  std::string in(utf8);
  char* from = in.data();
  size_t left = in.size();
  char buffer[256];
  iconv(g_charset.to_terminal, nullptr, nullptr, nullptr, nullptr);
  while (left > 0) {
    char* to = buffer;
    size_t room = sizeof buffer;
    const size_t done = iconv(g_charset.to_terminal, &from, &left, &to, &room);
    out.append(buffer, static_cast<size_t>(to - buffer));
    if (done != static_cast<size_t>(-1) || errno == E2BIG) continue;
    // A character the terminal cannot show, or a broken sequence: one "?"
    // for the whole character.
    out += '?';
    do {
      ++from;
      --left;
    } while (left > 0 && (static_cast<unsigned char>(*from) & 0xC0) == 0x80);
  }
  char* to = buffer;
  size_t room = sizeof buffer;
  iconv(g_charset.to_terminal, nullptr, nullptr, &to, &room);
  out.append(buffer, static_cast<size_t>(to - buffer));
  return out;
}

// --- Standard output as a destination --------------------------------------------

std::filesystem::path MakePrivateFolder(std::string& reason) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      (tmp != nullptr && *tmp != '\0' ? std::string(tmp) : std::string("/tmp")) + "/tavrix-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    reason = std::strerror(errno);
    return {};
  }
  return pattern;
}

bool CopyToStandardOutput(const std::filesystem::path& file, std::string& reason) {
  const int in = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    reason = std::strerror(errno);
    return false;
  }
  // A reader that goes away is a failure to report, not a signal that ends
  // the program before it has cleaned up.
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &previous);
  std::vector<char> buffer(size_t{1} << 20);
  bool ok = true;
  for (;;) {
    const ssize_t n = read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    for (ssize_t done = 0; ok && done < n;) {
      const ssize_t w = write(STDOUT_FILENO, buffer.data() + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0)
        ok = false;
      else
        done += w;
    }
    if (!ok) break;
  }
  if (!ok) reason = std::strerror(errno);
  sigaction(SIGPIPE, &previous, nullptr);
  close(in);
  return ok;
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

}  // namespace tavrix
