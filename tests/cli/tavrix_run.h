// Runs the real `tavrix` as a user does: arguments, a current folder, the
// environment, standard input, and optionally a terminal (a pseudo-terminal
// that answers the prompts it shows). Standard output and standard error
// are kept apart.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tavrix::test {

// One prompt and what is typed at it: the run waits until the terminal has
// shown `prompt`, then types `answer` ("\x04" ends the input), or sends
// `signal` instead when it is given.
struct Typed {
  std::string prompt;
  std::string answer;
  int signal = 0;
};

struct TavrixRun {
  std::filesystem::path cwd;     // empty: the test's own
  std::vector<std::string> env;  // added to (or replacing) the environment
  std::string input;             // standard input; /dev/null when empty
  bool terminal = false;         // run on a pseudo-terminal of its own
  // Run as the user "nobody" when the tests run as root, so that file modes
  // hold for the program. The program is then run from a copy under the
  // temporary folder, since a folder above the checkout may be private.
  bool unprivileged = false;
  std::vector<Typed> typed;  // with `terminal`
  // Runs the job in step with its progress lines (TAVRIX_PROGRESS=lockstep)
  // and sends SIGINT at the first one whose phase starts with this text.
  std::string interrupt_at;
};

struct TavrixResult {
  int status = -1;       // the exit status; 128 + N after signal N
  std::string out;       // standard output
  std::string err;       // standard error
  std::string screen;    // what the terminal showed (prompts)
  size_t prompts = 0;    // how many of `typed` were answered
  int64_t peak_kib = 0;  // the program's peak resident memory
  // An unprivileged run whose user could not reach the program even in the
  // copy made for it (a private temporary folder): nothing ran.
  bool unreachable = false;
};

// The program this build made (TAVRIX_BIN in the environment overrides it).
std::filesystem::path TavrixProgram();

TavrixResult RunTavrix(const std::vector<std::string>& args, const TavrixRun& run = {});

}  // namespace tavrix::test
