#include "tavrix_run.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string_view>

extern char** environ;

namespace tavrix::test {
namespace {

std::vector<std::string> Environment(const std::vector<std::string>& added) {
  std::vector<std::string> env = added;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    const std::string_view name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const std::string& a : added)
      replaced |= std::string_view(a).substr(0, a.find('=')) == name;
    if (!replaced) env.emplace_back(entry);
  }
  return env;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

// The child's status when the unprivileged user cannot reach the program.
constexpr int kUnreachable = 125;

// A copy of the program that the user "nobody" can reach: a folder above the
// checkout may be private (a clone inside a home folder of mode 0700). Made
// once, in a folder of its own under the temporary folder, removed at exit.
class ReachableCopy {
 public:
  ReachableCopy() {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::random_device seed;
    folder_ = fs::temp_directory_path(ec) /
              ("tavrix-program-" + std::to_string(seed()) + std::to_string(seed()));
    const fs::path program = folder_ / "tavrix";
    if (fs::create_directory(folder_, ec) && fs::copy_file(TavrixProgram(), program, ec)) {
      const auto mode = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec;
      fs::permissions(folder_, mode, ec);
      fs::permissions(program, mode, ec);
      if (!ec) path_ = program;
    }
  }
  ~ReachableCopy() {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  // The copy, or the program itself when no copy could be made.
  std::filesystem::path path() const { return path_.empty() ? TavrixProgram() : path_; }

 private:
  std::filesystem::path folder_;
  std::filesystem::path path_;
};

// In the child: the pipes take the standard streams, then the program runs.
[[noreturn]] void Exec(const TavrixRun& run, int in, int out, int err,
                       std::vector<std::string>& argv, std::vector<std::string>& env) {
  if (!run.cwd.empty() && chdir(run.cwd.c_str()) != 0) _exit(126);
  constexpr uid_t kNobody = 65534;
  if (run.unprivileged && geteuid() == 0 &&
      (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
    _exit(126);
  }
  if (run.unprivileged && geteuid() == kNobody && access(argv[0].c_str(), X_OK) != 0) {
    _exit(kUnreachable);
  }
  if (in >= 0) dup2(in, 0);
  dup2(out, 1);
  dup2(err, 2);
  std::vector<char*> args = Pointers(argv);
  std::vector<char*> envp = Pointers(env);
  execve(args[0], args.data(), envp.data());
  _exit(127);
}

}  // namespace

std::filesystem::path TavrixProgram() {
  if (const char* bin = std::getenv("TAVRIX_BIN")) return bin;
  return TAVRIX_CLI;
}

TavrixResult RunTavrix(const std::vector<std::string>& args, const TavrixRun& run) {
  TavrixResult result;
  static const ReachableCopy reachable;
  const bool as_nobody = run.unprivileged && geteuid() == 0;
  std::vector<std::string> argv = {(as_nobody ? reachable.path() : TavrixProgram()).string()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> added = run.env;
  if (!run.interrupt_at.empty()) added.push_back("TAVRIX_PROGRESS=lockstep");
  std::vector<std::string> env = Environment(added);
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    return result;
  }
  int master = -1;
  pid_t pid = run.terminal ? forkpty(&master, nullptr, nullptr, nullptr) : fork();
  if (pid < 0) return result;
  // On a terminal, standard input stays the terminal, as when a user types;
  // the terminal then also stays open until the program ends.
  if (pid == 0) Exec(run, run.terminal ? -1 : in[0], out[1], err[1], argv, env);
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // Standard input is written whole and closed (it is never a terminal),
  // unless it paces the job.
  signal(SIGPIPE, SIG_IGN);
  for (size_t done = 0; done < run.input.size();) {
    const ssize_t n = write(in[1], run.input.data() + done, run.input.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  int pace = in[1];
  if (run.interrupt_at.empty()) {
    close(in[1]);
    pace = -1;
  }
  size_t line_start = 0;  // of the next line of standard error
  bool interrupted = false;
  // After each progress line: the signal when it is the one, then the byte
  // that lets the job go on.
  auto follow = [&] {
    for (size_t nl; pace >= 0 && (nl = result.err.find('\n', line_start)) != std::string::npos;
         line_start = nl + 1) {
      const std::string line = result.err.substr(line_start, nl - line_start);
      const size_t tab = line.find('\t');
      if (tab == std::string::npos || tab == 0 || line.find_first_not_of("0123456789") != tab) {
        continue;
      }
      // The signal takes the place of the byte: the job goes on only once
      // it has seen the cancel, however late the signal is handled.
      if (!interrupted && line.compare(tab + 1, run.interrupt_at.size(), run.interrupt_at) == 0) {
        kill(pid, SIGINT);
        interrupted = true;
        continue;
      }
      if (write(pace, "\n", 1) < 0) pace = -1;
    }
  };

  pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {master, POLLIN, 0}};
  std::string* sinks[3] = {&result.out, &result.err, &result.screen};
  size_t seen = 0;  // where the next prompt is looked for on the screen
  for (int open_fds = master >= 0 ? 3 : 2; open_fds > 0;) {
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int k = 0; k < 3; ++k) {
      if (fds[k].fd < 0 || fds[k].revents == 0) continue;
      char buffer[65536];
      const ssize_t n = read(fds[k].fd, buffer, sizeof buffer);
      if (n <= 0) {
        // The terminal's master reads EIO once the program has gone.
        if (k < 2) close(fds[k].fd);
        fds[k].fd = -1;
        --open_fds;
        continue;
      }
      sinks[k]->append(buffer, static_cast<size_t>(n));
    }
    follow();
    while (master >= 0 && result.prompts < run.typed.size()) {
      const Typed& t = run.typed[result.prompts];
      const size_t at = result.screen.find(t.prompt, seen);
      if (at == std::string::npos) break;
      seen = at + t.prompt.size();
      if (t.signal != 0) {
        kill(pid, t.signal);
      } else if (write(master, t.answer.data(), t.answer.size()) < 0) {
        break;
      }
      ++result.prompts;
    }
  }
  if (pace >= 0) close(pace);
  int status = 0;
  struct rusage usage {};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  result.peak_kib = static_cast<int64_t>(usage.ru_maxrss);
  if (master >= 0) close(master);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.unreachable = as_nobody && result.status == kUnreachable;
  return result;
}

}  // namespace tavrix::test
