// Nothing is lost: every job under the faults that used to lose or misreport
// data (damaged encrypted sources, sources that shrink, backups over inputs,
// signals, caps, odd outputs), run through the real `tavrix` command line
// and through the core jobs themselves, and judged by the files on disk
// afterwards. A case is a run and what must come of it; the runners are
// interchangeable, so the shell's operations can join as a third.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/command_ids.h"
#include "app/fake_platform.h"
#include "app/outcome.h"
#include "app/phase_texts.h"
#include "app/security_dialogs.h"
#include "app/shell.h"
#include "base/progress.h"
#include "pdfcopy/probe.h"
#include "pdfread/image.h"
#include "pdfwrite/jobs.h"
#include "posix/file_service.h"
#include "security/security_fixtures.h"
#include "security/security_jobs.h"
#include "support/judges.h"
#include "support/pdf_builder.h"

extern char** environ;

namespace tavrix {
namespace {

namespace fs = std::filesystem;

// --- Runs and their endings ---------------------------------------------------

enum class Job { kExtract, kMerge, kEncrypt, kDecrypt };

const char* JobName(Job job) {
  switch (job) {
    case Job::kExtract:
      return "extract";
    case Job::kMerge:
      return "merge";
    case Job::kEncrypt:
      return "encrypt";
    case Job::kDecrypt:
      return "decrypt";
  }
  return "?";
}

// Something that happens to a running job when it reports a phase that
// starts with `phase` (and has `step`, unless that is -1).
struct Event {
  std::string phase;
  int step = -1;
  int signal = 0;        // sent to the command line; the core jobs see a cancel
  bool shrink = false;   // the first input loses all but its first bytes
  bool rewrite = false;  // the first input gets other bytes, in place (Rewrite)
};

// A job as a user starts it.
struct JobRun {
  Job job = Job::kExtract;
  std::vector<fs::path> inputs;
  fs::path output;   // extract and merge; secured copies go beside their inputs
  fs::path out_dir;  // or here, when given
  bool backup = false;
  std::string password;  // held for encrypted sources; the owner password of Set Security
  std::optional<Event> event;
  // The most bytes a file may grow to while the job runs (a disk that
  // fills up); 0: no limit.
  uint64_t file_limit = 0;
};

// The copy Set Security or Remove Security writes for input i.
fs::path SecuredOutput(const JobRun& run, size_t i) {
  std::string name = run.inputs[i].filename().string();
  name.resize(name.size() - 4);
  const fs::path folder = run.out_dir.empty() ? run.inputs[i].parent_path() : run.out_dir;
  return folder / (name + (run.job == Job::kEncrypt ? "-s.pdf" : "-r.pdf"));
}

std::vector<fs::path> Outputs(const JobRun& run) {
  if (run.job == Job::kExtract || run.job == Job::kMerge) return {run.output};
  std::vector<fs::path> outputs;
  for (size_t i = 0; i < run.inputs.size(); ++i) outputs.push_back(SecuredOutput(run, i));
  return outputs;
}

// What came of a run, in the user's terms.
enum class End { kDone, kCancelled, kCannotSave, kNotFound, kRefused, kFailed, kKilled, kNotRun };

const char* EndName(End end) {
  switch (end) {
    case End::kDone:
      return "done";
    case End::kCancelled:
      return "cancelled";
    case End::kCannotSave:
      return "cannot save";
    case End::kNotFound:
      return "not found";
    case End::kRefused:
      return "refused (encryption)";
    case End::kFailed:
      return "failed";
    case End::kKilled:
      return "killed";
    case End::kNotRun:
      return "no job ran";
  }
  return "?";
}

struct Ended {
  End end = End::kFailed;
  std::string message;  // what the user was told
};

void Shrink(const fs::path& file) {
  fs::resize_file(file, 4096);
}

// The bytes Rewrite leaves: the same length, 64 KiB in the middle other
// (in the big documents' payload, which every job copies without reading).
std::string Rewritten(std::string bytes) {
  const size_t from = bytes.size() / 2;
  for (size_t i = from; i < std::min(bytes.size(), from + 65536); ++i) bytes[i] ^= 0x5a;
  return bytes;
}

// Writes over the file where it stands, as an editor that saves in place.
void Rewrite(const fs::path& file) {
  const std::string bytes = Rewritten(test::ReadFile(file));
  std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class Runner {
 public:
  virtual ~Runner() = default;
  virtual const char* name() const = 0;
  // Whether the runner can start the run at all.
  virtual bool Supports(const JobRun& /*run*/) const { return true; }
  virtual Ended Start(const JobRun& run) = 0;
};

// Runs a job with the POSIX file service installed, as the command line has
// it, so that sources are mapped.
template <typename F>
Ended WithPosixFiles(F run) {
  static posix::PosixFileService posix;
  SetFileService(&posix);
  Ended ended = run();
  SetFileService(nullptr);
  return ended;
}

// --- The command line -----------------------------------------------------------

class CommandLine : public Runner {
 public:
  const char* name() const override { return "tavrix"; }

  Ended Start(const JobRun& run) override {
    test::TempDir secrets;  // the password file stays out of the job's folder
    const fs::path password = secrets.Write("password", run.password + "\n");
    std::vector<std::string> argv = {TAVRIX_CLI, "--lang", "us", JobName(run.job)};
    for (const fs::path& input : run.inputs) argv.push_back(input.string());
    if (run.job == Job::kExtract) argv.push_back("1-2");
    if (run.job == Job::kExtract || run.job == Job::kMerge) {
      argv.insert(argv.end(), {"-o", run.output.string()});
    }
    argv.push_back(run.job == Job::kEncrypt ? "--owner-password-file" : "--password-file");
    argv.push_back(password.string());
    if (run.job == Job::kEncrypt && run.password.empty()) argv.push_back("--empty-passwords");
    if (run.backup) argv.push_back("--backup");
    if (!run.out_dir.empty()) argv.insert(argv.end(), {"--out-dir", run.out_dir.string()});
    return Spawn(argv, run);
  }

 private:
  static Ended Spawn(const std::vector<std::string>& argv, const JobRun& run) {
    // The job waits after each progress line until the byte that answers it,
    // so an event happens exactly at its report, however loaded the machine.
    signal(SIGPIPE, SIG_IGN);
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
      return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<std::string> env = {"TAVRIX_PROGRESS=lockstep"};
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::string_view(*e).substr(0, 16) != "TAVRIX_PROGRESS=") env.push_back(*e);
    }
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    args.push_back(nullptr);
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    close(err[1]);
    Ended ended;
    if (rc != 0) {
      close(in[1]);
      return ended;
    }
    std::string text, line;
    bool fired = false;
    auto on_line = [&](const std::string& l) {
      const size_t tab = l.find('\t');
      const bool progress =
          tab != std::string::npos && tab > 0 && l.find_first_not_of("-0123456789") == tab;
      if (!progress) {
        text += l + "\n";
        return;
      }
      const char answer = '.';
      auto go_on = [&] { (void)!write(in[1], &answer, 1); };
      if (fired || !run.event) return go_on();
      const Event& e = *run.event;
      if (l.compare(tab + 1, e.phase.size(), e.phase) != 0) return go_on();
      if (e.step >= 0 && std::stoi(l.substr(0, tab)) != e.step) return go_on();
      fired = true;
      // A signal takes the place of the byte: the job goes on once it has
      // seen the cancel, however late the signal is handled.
      if (e.signal != 0) return (void)kill(pid, e.signal);
      if (e.shrink) Shrink(run.inputs.front());
      if (e.rewrite) Rewrite(run.inputs.front());
      go_on();
    };
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    for (int open_fds = 2; open_fds > 0;) {
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      for (pollfd& p : fds) {
        if (p.fd < 0 || p.revents == 0) continue;
        char buf[65536];
        ssize_t n = read(p.fd, buf, sizeof buf);
        if (n <= 0) {
          close(p.fd);
          p.fd = -1;
          --open_fds;
          continue;
        }
        if (&p == &fds[0]) {
          text.append(buf, static_cast<size_t>(n));
          continue;
        }
        line.append(buf, static_cast<size_t>(n));
        for (size_t nl; (nl = line.find('\n')) != std::string::npos; line.erase(0, nl + 1)) {
          on_line(line.substr(0, nl));
        }
      }
    }
    if (!line.empty()) on_line(line);
    close(in[1]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ended.message = text;
    if (!WIFEXITED(status)) {
      ended.end = End::kKilled;
      return ended;
    }
    ended.end = Classify(run.job, WEXITSTATUS(status), text);
    return ended;
  }

  static End Classify(Job job, int status, const std::string& text) {
    if (status == 0) return End::kDone;
    if (status == 3) return End::kCancelled;
    if (job == Job::kExtract || job == Job::kMerge) {
      if (status == 1) return End::kNotFound;
      if (status == 2) return End::kCannotSave;
      return End::kFailed;
    }
    if (text.find("can't be Saved") != std::string::npos) return End::kCannotSave;
    if (text.find("Not Found") != std::string::npos) return End::kNotFound;
    if (text.find("Encrypted") != std::string::npos) return End::kRefused;
    return End::kFailed;
  }
};

// --- The core jobs ------------------------------------------------------------------

// What a job's status means to the user.
End EndOf(Job job, JobStatus status) {
  if (status == kJobDone) return End::kDone;
  if (status == kJobCancelled) return End::kCancelled;
  if (job == Job::kExtract || job == Job::kMerge) {
    static_assert(kExtractCannotSave == kMergeCannotSave &&
                  kExtractSourceMissing == kMergeInputMissing);
    if (status == kExtractCannotSave) return End::kCannotSave;
    if (status == kExtractSourceMissing) return End::kNotFound;
    return End::kFailed;
  }
  switch (FailingFileCode(status)) {
    case FileCode::kCannotSave:
      return End::kCannotSave;
    case FileCode::kNotFound:
      return End::kNotFound;
    case FileCode::kEncryptionMismatch:
      return End::kRefused;
    default:
      return End::kFailed;
  }
}

// Reports reach the event the way the command line's lines do.
class EventChannel : public ProgressChannel {
 public:
  explicit EventChannel(const JobRun& run) : run_(run) {}

 protected:
  void OnReport(const ProgressPhase& id, int step) override {
    if (fired_ || !run_.event) return;
    const Event& e = *run_.event;
    const std::string phase = PhaseText(id, UiLanguage::kEnglish);
    if (phase.compare(0, e.phase.size(), e.phase) != 0 || (e.step >= 0 && step != e.step)) return;
    fired_ = true;
    if (e.signal != 0) RequestCancel();
    if (e.shrink) Shrink(run_.inputs.front());
    if (e.rewrite) Rewrite(run_.inputs.front());
  }

 private:
  const JobRun& run_;
  bool fired_ = false;
};

class CoreJobs : public Runner {
 public:
  const char* name() const override { return "core jobs"; }

  Ended Start(const JobRun& run) override {
    return WithPosixFiles([&] { return Dispatch(run); });
  }

 private:
  static Ended Dispatch(const JobRun& run) {
    EventChannel channel(run);
    JobPasswords passwords;
    passwords.job_password = run.password;
    JobEnvironment env;
    env.progress = &channel;
    env.passwords = &passwords;
    const UiLanguage en = UiLanguage::kEnglish;
    if (run.job == Job::kExtract) {
      ExtractRequest request;
      request.source = run.inputs.front();
      request.output = run.output;
      request.selection = {0, 1};
      request.backup = run.backup;
      ExtractResult result = ExtractJob(request, env);
      return {EndOf(run.job, result.status), ExtractOutcome(result, en).text};
    }
    if (run.job == Job::kMerge) {
      MergeRequest request;
      request.inputs = run.inputs;
      request.output = run.output;
      request.backup = run.backup;
      MergeResult result = MergeJob(request, env);
      return {EndOf(run.job, result.status), MergeOutcome(result, run.inputs, en).text};
    }
    std::vector<SecurityRecord> records;
    for (size_t i = 0; i < run.inputs.size(); ++i) {
      records.push_back({run.inputs[i], SecuredOutput(run, i)});
    }
    SecurityJobRequest request;
    request.records = records;
    request.file_backup = run.backup;
    request.progress = &channel;
    request.passwords = &passwords;
    const JobStatus status =
        run.job == Job::kEncrypt ? SetSecurityJob(request) : RemoveSecurityJob(request);
    return {EndOf(run.job, status), ""};
  }
};

// --- The shell's operations ---------------------------------------------------------

// The Windows program's logic on the scripted platform: the inputs are
// dropped into the list, the command runs with its dialogs answered as the
// user would, and the messages shown are what the user was told.
class ShellOperations : public Runner {
 public:
  const char* name() const override { return "shell"; }

  // The list takes only files named *.pdf, and a row only for a file the
  // system describes (no FIFO).
  bool Supports(const JobRun& run) const override {
    for (const fs::path& input : run.inputs) {
      if (input.extension() != ".pdf" || !fs::is_regular_file(input)) return false;
    }
    return true;
  }

  Ended Start(const JobRun& run) override {
    return WithPosixFiles([&] { return Operate(run); });
  }

 private:
  static Ended Operate(const JobRun& run) {
    test::TempDir start;
    start.Write("Tavrix.ini", "[General]\r\nOutputFolder=" + PathToUtf8(run.out_dir) +
                                  "\r\n[Processing]\r\nOrgFileDelete=Off\r\nNewFileRecord=Off\r\n"
                                  "NewFileOpen=Off\r\nFileBackUp=" +
                                  (run.backup ? "On" : "Off") +
                                  "\r\nPageDisp=Off\r\n[Security Setting]\r\n" +
                                  "bSecFolder=" + (run.out_dir.empty() ? "0" : "1") + "\r\n");
    test::FakePlatform platform;
    platform.accept_unscripted_messages = true;
    // The output was chosen to be replaced: the user says yes when asked.
    platform.unscripted_questions_answer = MessageAnswer::kYes;
    bool fired = false;
    platform.on_report = [&](const ProgressPhase& id, int step, ProgressChannel& channel) {
      if (fired || !run.event) return;
      const Event& e = *run.event;
      const std::string phase = PhaseText(id, UiLanguage::kEnglish);
      if (phase.compare(0, e.phase.size(), e.phase) != 0 || (e.step >= 0 && step != e.step)) return;
      fired = true;
      if (e.signal != 0) channel.RequestCancel();
      if (e.shrink) Shrink(run.inputs.front());
      if (e.rewrite) Rewrite(run.inputs.front());
    };
    Shell shell(platform, LanguageChoice{UiLanguage::kEnglish, true}, PathToUtf8(start.path()));
    shell.Start();
    DropGeometry geometry;
    geometry.first_row_top = 50;
    geometry.row_height = 0;  // no row is hit: every file goes to the end
    for (const fs::path& input : run.inputs) shell.DropFiles({PathToUtf8(input)}, 1000, geometry);
    for (size_t i = 0; i < shell.list().size(); ++i) shell.SetRowState(i, true, false);
    // An encrypted source asks for its password while the job runs.
    const bool asks = ProbeDocument(run.inputs.front()).encrypted;
    switch (run.job) {
      case Job::kExtract:
        platform.AnswerPageRange("1-2");
        platform.AnswerSaveFile(PathToUtf8(run.output));
        if (asks) platform.AnswerPassword(run.password);
        shell.Command(TX_CMD_EXTRACT);
        break;
      case Job::kMerge:
        platform.AnswerSaveFile(PathToUtf8(run.output));
        if (asks) platform.AnswerPassword(run.password);
        shell.Command(TX_CMD_MERGE_ALL);
        break;
      case Job::kEncrypt:
        platform.AnswerSecuritySetting([&run](SecuritySettingDialog& dialog) {
          dialog.owner_password = run.password;
          dialog.Ok();
          return true;
        });
        shell.Command(TX_CMD_SET_SECURITY);
        break;
      case Job::kDecrypt:
        platform.AnswerPassword(run.password);
        shell.Command(TX_CMD_REMOVE_SECURITY);
        break;
    }
    Ended ended;
    for (const auto& shown : platform.messages) ended.message += shown.request.text + "\n";
    ended.end = platform.jobs.empty() ? End::kNotRun : EndOf(run.job, platform.jobs.back().status);
    return ended;
  }
};

std::vector<std::unique_ptr<Runner>> Runners() {
  std::vector<std::unique_ptr<Runner>> runners;
  runners.push_back(std::make_unique<CommandLine>());
  runners.push_back(std::make_unique<CoreJobs>());
  runners.push_back(std::make_unique<ShellOperations>());
  return runners;
}

// --- Documents ------------------------------------------------------------------

// Pages that render differently: page k has a black square at its own
// place. `payload` bytes of random data ride along in an image that the
// first page holds but never draws, to make the file (and what a copy of
// that page reads) as large as a case needs.
std::string DrawnDocument(int pages, size_t payload = 0) {
  test::PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
  b.Object(2, "<< /Type /Pages /Kids [ " + kids + "] /Count " + std::to_string(pages) + " >>");
  const int image = 3 + 2 * pages;
  for (int i = 0; i < pages; ++i) {
    const int page = 3 + 2 * i;
    const std::string resources = i == 0 && payload > 0 ? "/Resources << /XObject << /P " +
                                                              std::to_string(image) + " 0 R >> >> "
                                                        : "";
    b.Object(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] " + resources +
                       "/Contents " + std::to_string(page + 1) + " 0 R >>");
    b.Stream(page + 1, "", "0 g " + std::to_string(10 + 30 * i) + " 20 40 40 re f");
  }
  if (payload > 0) {
    std::string data(payload, '\0');
    uint64_t x = 88172645463325252ull;
    for (char& c : data) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      c = static_cast<char>(x);
    }
    b.Stream(image,
             "/Type /XObject /Subtype /Image /Width " + std::to_string(payload) +
                 " /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray",
             data);
  }
  return b.Finish("/Root 1 0 R");
}

// The last startxref points nowhere: the table has to be rebuilt.
std::string WithoutTable(std::string pdf) {
  const size_t at = pdf.rfind("startxref\n");
  const size_t end = pdf.find('\n', at + 10);
  return pdf.replace(at + 10, end - (at + 10), "999999999");
}

bool Qpdf(const std::vector<std::string>& args, std::string* out = nullptr) {
  std::string command = "qpdf";
  for (const std::string& a : args) command += " '" + a + "'";
  return test::RunCommand(command + " 2>&1", out) == 0;
}

// RC4 128-bit, classic table, made by qpdf: user "user", owner "owner".
std::string QpdfEncrypted(const std::string& plain) {
  test::TempDir scratch;
  const fs::path in = scratch.Write("plain.pdf", plain);
  const fs::path out = scratch.path() / "encrypted.pdf";
  Qpdf({"--allow-weak-crypto", "--object-streams=disable", "--encrypt", "user", "owner", "128",
        "--use-aes=n", "--", in.string(), out.string()});
  return test::ReadFile(out);
}

// Renders every page of `pdf` (opened with `password`) in gray.
std::vector<std::string> Renders(const fs::path& pdf, const std::string& password, int pages) {
  test::TempDir scratch;
  const fs::path plain = scratch.path() / "plain.pdf";
  if (!Qpdf({"--password=" + password, "--decrypt", pdf.string(), plain.string()})) {
    // Warnings give status 3 and still write the file.
    if (!fs::exists(plain)) return {};
  }
  std::vector<std::string> renders;
  for (int p = 1; p <= pages; ++p) {
    renders.push_back(test::RenderPage(plain, p, scratch.path()).value_or(""));
  }
  return renders;
}

// --- The cases -----------------------------------------------------------------------

struct Case {
  const char* name;
  std::function<JobRun(const test::TempDir&)> make;
  End end;
  const char* message;  // a part of what the command line says ("" for anything)
  std::function<void(const JobRun&)> check;  // the files afterwards
  const char* shell_message = nullptr;       // a part of what the shell's box says
};

// Bytes of every input before the run, to see that none was touched.
std::map<fs::path, std::string> Snapshot(const JobRun& run) {
  std::map<fs::path, std::string> bytes;
  for (const fs::path& input : run.inputs) {
    if (fs::is_regular_file(input)) bytes[input] = test::ReadFile(input);
  }
  return bytes;
}

std::vector<std::string> Temporaries(const fs::path& dir) {
  std::vector<std::string> found;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.find(".tavrix-") != std::string::npos || name.find(".tmp") != std::string::npos) {
      found.push_back(name);
    }
  }
  return found;
}

// Files may not grow beyond `bytes` while it lives: writes past that fail
// (EFBIG) as they would on a full disk, for this process and the programs
// it starts.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(uint64_t bytes) {
    signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &old_);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &old_); }

 private:
  rlimit old_{};
};

void RunCases(const std::vector<Case>& cases) {
  for (const auto& runner : Runners()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(runner->name()) + ": " + c.name);
      test::TempDir dir;
      const JobRun run = c.make(dir);
      if (!runner->Supports(run)) continue;
      const auto before = Snapshot(run);
      std::optional<FileSizeLimit> limit;
      if (run.file_limit > 0) limit.emplace(run.file_limit);
      const Ended ended = runner->Start(run);
      limit.reset();
      EXPECT_EQ(EndName(ended.end), std::string(EndName(c.end))) << ended.message;
      if (runner->name() == std::string("tavrix")) {
        EXPECT_NE(ended.message.find(c.message), std::string::npos) << ended.message;
      }
      if (runner->name() == std::string("shell") && c.shell_message != nullptr) {
        EXPECT_NE(ended.message.find(c.shell_message), std::string::npos) << ended.message;
      }
      if (!run.event || (!run.event->shrink && !run.event->rewrite)) {
        for (const auto& [input, bytes] : before) {
          EXPECT_TRUE(test::ReadFile(input) == bytes) << input << " was changed";
        }
      }
      EXPECT_EQ(Temporaries(dir.path()), std::vector<std::string>{});
      if (c.check) c.check(run);
    }
  }
}

JobRun MakeRun(Job job, std::vector<fs::path> inputs, fs::path output = {}) {
  JobRun run;
  run.job = job;
  run.inputs = std::move(inputs);
  run.output = std::move(output);
  return run;
}

void ExpectNoOutput(const JobRun& run) {
  for (const fs::path& out : Outputs(run)) EXPECT_FALSE(fs::exists(out)) << out;
}

// A damaged RC4 file: every job writes a file that opens with the source's
// passwords and renders like the source, or refuses; never a file of
// ciphertext called done.
TEST(NoLossJudged, DamagedEncryptedSources) {
  if (!test::HaveTool("qpdf") || !test::HaveTool("pdftoppm")) {
    GTEST_SKIP() << "needs qpdf and pdftoppm";
  }
  const std::string plain = DrawnDocument(3);
  const std::string damaged = WithoutTable(QpdfEncrypted(plain));
  const auto source = [&](const test::TempDir& d) { return d.Write("in.pdf", damaged); };
  auto renders_like_source = [&](const fs::path& out, const std::string& password,
                                 std::vector<int> pages) {
    test::TempDir scratch;
    const std::vector<std::string> want = Renders(scratch.Write("plain.pdf", plain), "", 3);
    const std::vector<std::string> got = Renders(out, password, static_cast<int>(pages.size()));
    ASSERT_EQ(got.size(), pages.size()) << out;
    for (size_t i = 0; i < pages.size(); ++i) {
      EXPECT_FALSE(got[i].empty()) << "page " << i + 1;
      EXPECT_TRUE(got[i] == want[static_cast<size_t>(pages[i] - 1)]) << "page " << i + 1;
    }
  };
  auto encrypted_like = [&](std::vector<int> pages) {
    return [=](const JobRun& run) {
      std::string shown;
      Qpdf({"--password=user", "--show-encryption", run.output.string()}, &shown);
      EXPECT_NE(shown.find("Supplied password is user password"), std::string::npos) << shown;
      renders_like_source(run.output, "user", pages);
      renders_like_source(run.output, "owner", pages);
    };
  };
  RunCases({
      {"extract",
       [&](const test::TempDir& d) {
         JobRun run = MakeRun(Job::kExtract, {source(d)}, d.path() / "x.pdf");
         run.password = "user";
         return run;
       },
       End::kDone, "Done", encrypted_like({1, 2})},
      {"merge",
       [&](const test::TempDir& d) {
         JobRun run = MakeRun(Job::kMerge, {source(d), source(d)}, d.path() / "m.pdf");
         run.password = "user";
         return run;
       },
       End::kDone, "Done", encrypted_like({1, 2, 3, 1, 2, 3})},
      {"remove security",
       [&](const test::TempDir& d) {
         JobRun run = MakeRun(Job::kDecrypt, {source(d)});
         run.password = "owner";
         return run;
       },
       End::kDone, "Done",
       [&](const JobRun& run) {
         std::string shown;
         Qpdf({"--show-encryption", SecuredOutput(run, 0).string()}, &shown);
         EXPECT_NE(shown.find("not encrypted"), std::string::npos) << shown;
         renders_like_source(SecuredOutput(run, 0), "", {1, 2, 3});
       }},
      {"set security",
       [&](const test::TempDir& d) {
         JobRun run = MakeRun(Job::kEncrypt, {source(d)});
         run.password = "new owner";
         return run;
       },
       End::kRefused, "File is Encrypted", ExpectNoOutput},
  });
}

// A source that shrinks while the job reads it: the job fails with its
// status, no output is written and the old output (with its backup rule)
// stays.
TEST(NoLoss, SourcesThatShrinkWhileRead) {
  const std::string big = DrawnDocument(3, size_t{24} << 20);
  std::vector<Case> cases;
  struct Shape {
    Job job;
    const char* phase;  // reported once the source is mapped
    const char* message;
  };
  for (const Shape& s : {Shape{Job::kExtract, "Analyzing", "Failure - Page Extract"},
                         Shape{Job::kMerge, "Creating", "(the file changed while it was read)"},
                         Shape{Job::kEncrypt, "Analyzing", "Failure - Set Security"}}) {
    cases.push_back({JobName(s.job),
                     [&big, s](const test::TempDir& d) {
                       const fs::path in = d.Write("in.pdf", big);
                       JobRun run = MakeRun(s.job, {in}, d.path() / "out.pdf");
                       if (s.job == Job::kMerge)
                         run.inputs.push_back(d.Write("b.pdf", DrawnDocument(2)));
                       for (const fs::path& out : Outputs(run)) d.Write(out.filename(), "old");
                       run.backup = true;
                       run.event = Event{s.phase, -1, 0, true};
                       return run;
                     },
                     End::kFailed, s.message,
                     [](const JobRun& run) {
                       for (const fs::path& out : Outputs(run)) {
                         EXPECT_EQ(test::ReadFile(out), "old");
                         EXPECT_FALSE(fs::exists(BackupPath(out)));
                       }
                     }});
  }
  RunCases(cases);
}

// A source rewritten in place while the job reads it (the same size, other
// bytes): the job fails as for one that shrank, writes nothing and leaves
// the source as the rewrite left it.
TEST(NoLoss, SourcesRewrittenInPlaceWhileRead) {
  const std::string big = DrawnDocument(3, size_t{24} << 20);
  test::TempDir sources;
  std::string encrypted;
  {
    SecurityRecord record{sources.Write("plain.pdf", big), sources.path() / "encrypted.pdf"};
    JobPasswords passwords;
    passwords.job_password = "owner";
    ProgressChannel channel;
    SecurityJobRequest request;
    request.records = {&record, 1};
    request.progress = &channel;
    request.passwords = &passwords;
    ASSERT_EQ(SetSecurityJob(request), kJobDone);
    encrypted = test::ReadFile(record.output);
  }
  struct Shape {
    Job job;
    const char* phase;  // reported once the source is open
  };
  std::vector<Case> cases;
  for (const Shape& s : {Shape{Job::kExtract, "Analyzing"}, Shape{Job::kMerge, "Creating"},
                         Shape{Job::kEncrypt, "Analyzing"}, Shape{Job::kDecrypt, "Analyzing"}}) {
    const std::string& bytes = s.job == Job::kDecrypt ? encrypted : big;
    cases.push_back({JobName(s.job),
                     [&bytes, s](const test::TempDir& d) {
                       const fs::path in = d.Write("in.pdf", bytes);
                       // Older than any rewrite, however coarse the clock.
                       fs::last_write_time(in, fs::last_write_time(in) - std::chrono::hours(1));
                       JobRun run = MakeRun(s.job, {in}, d.path() / "out.pdf");
                       if (s.job == Job::kMerge) {
                         run.inputs.push_back(d.Write("b.pdf", DrawnDocument(2)));
                       }
                       run.password = "owner";
                       run.event = Event{s.phase, -1, 0, false, true};
                       return run;
                     },
                     End::kFailed, "(the file changed while it was read)",
                     [&bytes](const JobRun& run) {
                       ExpectNoOutput(run);
                       EXPECT_TRUE(test::ReadFile(run.inputs.front()) == Rewritten(bytes));
                     }});
  }
  RunCases(cases);
}

// A disk that fills up while the output is written, long after the save
// began: the job cannot save, and no part of the output stays; the old
// output stays, without a backup.
TEST(NoLoss, AFullDiskMidwayLeavesNoPartOfTheOutput) {
  const std::string big = DrawnDocument(3, size_t{24} << 20);
  test::TempDir sources;
  const fs::path plain = sources.Write("plain.pdf", big);
  fs::path encrypted;
  {
    SecurityRecord record{plain, sources.path() / "encrypted.pdf"};
    JobPasswords passwords;
    passwords.job_password = "owner";
    ProgressChannel channel;
    SecurityJobRequest request;
    request.records = {&record, 1};
    request.progress = &channel;
    request.passwords = &passwords;
    ASSERT_EQ(SetSecurityJob(request), kJobDone);
    encrypted = record.output;
  }
  std::vector<Case> cases;
  for (Job job : {Job::kExtract, Job::kMerge, Job::kEncrypt, Job::kDecrypt}) {
    cases.push_back({JobName(job),
                     [&, job](const test::TempDir& d) {
                       const fs::path in = d.path() / "in.pdf";
                       fs::copy_file(job == Job::kDecrypt ? encrypted : plain, in);
                       JobRun run = MakeRun(job, {in}, d.path() / "out.pdf");
                       if (job == Job::kMerge) {
                         run.inputs.push_back(d.Write("b.pdf", DrawnDocument(2)));
                       }
                       for (const fs::path& out : Outputs(run)) d.Write(out.filename(), "old");
                       run.backup = true;
                       run.password = "owner";
                       run.file_limit = size_t{8} << 20;
                       return run;
                     },
                     End::kCannotSave, "",
                     [](const JobRun& run) {
                       for (const fs::path& out : Outputs(run)) {
                         EXPECT_EQ(test::ReadFile(out), "old");
                         EXPECT_FALSE(fs::exists(BackupPath(out)));
                       }
                     }});
  }
  RunCases(cases);
}

// An object stream that holds more than the inflate caps allow: the job
// fails with its status instead of writing the objects in it as null.
TEST(NoLoss, CapsFailTheJob) {
  // A damaged table, so that the object scan opens the object stream; the
  // page's resources sit in it, before more than limits::kMaxInflatedBytes.
  test::PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Object(2, "<< /Type /Pages /Kids [ 3 0 R 7 0 R ] /Count 2 >>");
  b.Object(3,
           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources 5 0 R "
           "/Contents 4 0 R >>");
  b.Stream(4, "", "0 g 10 20 40 40 re f");
  b.ObjectStream(6,
                 {{5, "<< /ProcSet [ /PDF ] >>"}, {8, std::string((size_t{256} << 20) + 1, ' ')}});
  b.Object(7, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
  const std::string over = WithoutTable(b.Finish("/Root 1 0 R"));
  // Every job opens its sources with the same sequence; inflating that much
  // takes a second, so one job stands for them.
  RunCases({{"set security",
             [&over](const test::TempDir& d) {
               JobRun run = MakeRun(Job::kEncrypt, {d.Write("in.pdf", over)});
               run.password = "owner";
               return run;
             },
             End::kFailed, "Failure - Set Security", ExpectNoOutput}});
}

// Where an output goes: links stay links, modes stay, read-only and odd
// targets are refused with the reason, long names save, and a backup never
// takes an input's place.
TEST(NoLoss, OutputsAndBackups) {
  const std::string doc = DrawnDocument(3);
  auto output_is_pdf = [](const fs::path& p) { return test::ReadFile(p).rfind("%PDF-", 0) == 0; };
  RunCases({
      {"a backup name that is the source",
       [&](const test::TempDir& d) {
         JobRun run = MakeRun(Job::kExtract, {d.Write("x.bak", doc)}, d.path() / "x.pdf");
         d.Write("x.pdf", "old");
         run.backup = true;
         return run;
       },
       End::kCannotSave, "Can't Save (The Backup Name is an Input File)",
       [](const JobRun& run) { EXPECT_EQ(test::ReadFile(run.output), "old"); }},
      {"a backup name that is another input of the job",
       [&](const test::TempDir& d) {
         JobRun run = MakeRun(Job::kEncrypt, {d.Write("a.pdf", doc), d.Write("a-s.bak", doc)});
         d.Write("a-s.pdf", "old");
         run.backup = true;
         return run;
       },
       End::kCannotSave, "File can't be Saved (The Backup Name is an Input File)",
       [](const JobRun& run) {
         EXPECT_EQ(test::ReadFile(SecuredOutput(run, 0)), "old");
         EXPECT_FALSE(fs::exists(SecuredOutput(run, 1)));
       }},
      {"two copies of one name beside their inputs",
       [&](const test::TempDir& d) {
         JobRun run = MakeRun(Job::kEncrypt, {d.Write("a.pdf", doc), d.Write("a.PDF", doc)});
         run.backup = true;
         return run;
       },
       End::kCannotSave, "a-s.pdf: File can't be Saved (The Copy of Another Input has this Name)",
       ExpectNoOutput},
      {"two copies of one name in the output folder",
       [&](const test::TempDir& d) {
         const test::Protection protection{"user", "owner"};
         const std::string secured = test::EncryptedClassicDocument(protection, 3);
         for (const char* folder : {"s1", "s2", "out"}) fs::create_directory(d.path() / folder);
         JobRun run =
             MakeRun(Job::kDecrypt, {d.Write("s1/x.pdf", secured), d.Write("s2/x.pdf", secured)});
         run.password = "owner";
         run.out_dir = d.path() / "out";
         return run;
       },
       End::kCannotSave, "x-r.pdf: File can't be Saved (The Copy of Another Input has this Name)",
       [](const JobRun& run) { EXPECT_TRUE(fs::is_empty(run.out_dir)); },
       "Some Files can't be Saved (The Copy of Another Input has this Name)"},
      {"a backup",
       [&](const test::TempDir& d) {
         JobRun run = MakeRun(Job::kMerge, {d.Write("a.pdf", doc), d.Write("b.pdf", doc)},
                              d.path() / "m.pdf");
         d.Write("m.pdf", "old");
         run.backup = true;
         return run;
       },
       End::kDone, "Done",
       [&](const JobRun& run) {
         EXPECT_TRUE(output_is_pdf(run.output));
         EXPECT_EQ(test::ReadFile(BackupPath(run.output)), "old");
       }},
      {"a symbolic link",
       [&](const test::TempDir& d) {
         JobRun run = MakeRun(Job::kExtract, {d.Write("a.pdf", doc)}, d.path() / "link.pdf");
         fs::create_directory(d.path() / "real");
         d.Write("real/target.pdf", "old");
         fs::create_symlink("real/target.pdf", run.output);
         return run;
       },
       End::kDone, "Done",
       [&](const JobRun& run) {
         EXPECT_TRUE(fs::is_symlink(run.output));
         EXPECT_TRUE(output_is_pdf(run.output.parent_path() / "real" / "target.pdf"));
       }},
      {"a hard link",
       [&](const test::TempDir& d) {
         const test::Protection protection{"user", "owner"};
         JobRun run = MakeRun(Job::kDecrypt,
                              {d.Write("a.pdf", test::EncryptedClassicDocument(protection, 3))});
         d.Write("a-r.pdf", "old");
         fs::create_hard_link(SecuredOutput(run, 0), d.path() / "partner.pdf");
         run.password = "owner";
         return run;
       },
       End::kDone, "Done",
       [&](const JobRun& run) {
         EXPECT_TRUE(output_is_pdf(run.inputs[0].parent_path() / "partner.pdf"));
         EXPECT_EQ(fs::hard_link_count(SecuredOutput(run, 0)), 2u);
       }},
      {"the replaced file's mode",
       [&](const test::TempDir& d) {
         JobRun run = MakeRun(Job::kExtract, {d.Write("a.pdf", doc)}, d.Write("x.pdf", "old"));
         fs::permissions(run.output, fs::perms::owner_read | fs::perms::owner_write);
         return run;
       },
       End::kDone, "Done",
       [&](const JobRun& run) {
         EXPECT_TRUE(output_is_pdf(run.output));
         EXPECT_EQ(fs::status(run.output).permissions(),
                   fs::perms::owner_read | fs::perms::owner_write);
       }},
      {"a new secured copy takes its source's mode",
       [&](const test::TempDir& d) {
         JobRun run = MakeRun(Job::kEncrypt, {d.Write("a.pdf", doc)});
         fs::permissions(run.inputs[0], fs::perms::owner_read | fs::perms::owner_write);
         run.password = "owner";
         return run;
       },
       End::kDone, "Done",
       [&](const JobRun& run) {
         EXPECT_EQ(fs::status(SecuredOutput(run, 0)).permissions(),
                   fs::perms::owner_read | fs::perms::owner_write);
       }},
      {"a read-only output",
       [&](const test::TempDir& d) {
         JobRun run = MakeRun(Job::kExtract, {d.Write("a.pdf", doc)}, d.Write("x.pdf", "old"));
         fs::permissions(run.output, fs::perms::owner_read);
         return run;
       },
       End::kCannotSave, "Can't Save (The Output File is Read-only)",
       [](const JobRun& run) { EXPECT_EQ(test::ReadFile(run.output), "old"); }},
      {"an output that is a device",
       [&](const test::TempDir& d) {
         JobRun run = MakeRun(Job::kMerge, {d.Write("a.pdf", doc), d.Write("b.pdf", doc)},
                              d.path() / "null.pdf");
         fs::create_symlink("/dev/null", run.output);
         return run;
       },
       End::kCannotSave, "Can't Save (The Output is Not a Regular File)",
       [](const JobRun& run) { EXPECT_TRUE(fs::is_symlink(run.output)); }},
      {"an output folder that is missing",
       [&](const test::TempDir& d) {
         return MakeRun(Job::kExtract, {d.Write("a.pdf", doc)}, d.path() / "none" / "x.pdf");
       },
       End::kCannotSave, "Can't Save (The Output Folder does Not Exist)", ExpectNoOutput},
      {"an output name of 243 bytes",
       [&](const test::TempDir& d) {
         return MakeRun(Job::kExtract, {d.Write("a.pdf", doc)},
                        d.path() / (std::string(239, 'n') + ".pdf"));
       },
       End::kDone, "Done", [&](const JobRun& run) { EXPECT_TRUE(output_is_pdf(run.output)); }},
      {"an output name of 255 bytes",
       [&](const test::TempDir& d) {
         JobRun run = MakeRun(Job::kEncrypt, {d.Write(std::string(245, 'n') + ".pdf", doc)});
         run.password = "owner";
         return run;
       },
       End::kDone, "Done",
       [&](const JobRun& run) { EXPECT_TRUE(output_is_pdf(SecuredOutput(run, 0))); }},
      {"a temporary file left by a killed save",
       [&](const test::TempDir& d) {
         JobRun run = MakeRun(Job::kExtract, {d.Write("a.pdf", doc)}, d.path() / "x.pdf");
         d.Write(TemporaryName("x.pdf", 0x0badf00d), "half a file");
         return run;
       },
       End::kDone, "Done", nullptr},
      {"a FIFO as the source",
       [&](const test::TempDir& d) {
         JobRun run = MakeRun(Job::kEncrypt, {d.path() / "fifo.pdf"});
         mkfifo(run.inputs[0].c_str(), 0600);
         return run;
       },
       End::kFailed, "Failure - Set Security", ExpectNoOutput},
  });
}

// SIGINT, SIGTERM and SIGHUP at the read and the write phase of every job,
// on inputs large enough for the phase to last: each cancels like Cancel,
// so the old output and its backup stay as they were, nothing is written
// and no temporary file is left. (The core jobs see the cancel the signal
// raises.)
TEST(NoLoss, SignalsCancelInEveryPhase) {
  test::TempDir sources;
  const std::string big = DrawnDocument(3, size_t{32} << 20);
  const fs::path plain = sources.Write("plain.pdf", big);
  // Extract and merge rebuild a damaged table first: that is their reading.
  const fs::path damaged = sources.Write("damaged.pdf", WithoutTable(big));
  fs::path encrypted;
  {
    SecurityRecord record{plain, sources.path() / "encrypted.pdf"};
    JobPasswords passwords;
    passwords.job_password = "owner";
    ProgressChannel channel;
    SecurityJobRequest request;
    request.records = {&record, 1};
    request.progress = &channel;
    request.passwords = &passwords;
    ASSERT_EQ(SetSecurityJob(request), kJobDone);
    encrypted = record.output;
  }
  struct Phases {
    Job job;
    const fs::path* source;
    Event read, write;
  };
  const Phases jobs[] = {
      {Job::kExtract, &damaged, {"Reading"}, {"Creating  Page:"}},
      {Job::kMerge, &damaged, {"Reading/Analyzing File:1/2"}, {"Creating  File:"}},
      {Job::kEncrypt, &plain, {"Reading 1/1"}, {"Writing 1/1"}},
      {Job::kDecrypt, &encrypted, {"Reading 1/1"}, {"Writing 1/1"}},
  };
  for (const auto& runner : Runners()) {
    const bool core = runner->name() != std::string("tavrix");
    for (const Phases& p : jobs) {
      for (const Event* phase : {&p.read, &p.write}) {
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
          if (core && signal != SIGINT) continue;
          SCOPED_TRACE(std::string(runner->name()) + ": " + JobName(p.job) + " at " + phase->phase +
                       ", signal " + std::to_string(signal));
          test::TempDir dir;
          JobRun run = MakeRun(p.job, {dir.path() / "in.pdf"}, dir.path() / "out.pdf");
          fs::copy_file(*p.source, run.inputs[0]);
          if (p.job == Job::kMerge) run.inputs.push_back(dir.Write("b.pdf", DrawnDocument(2)));
          for (const fs::path& out : Outputs(run)) dir.Write(out.filename(), "old");
          run.backup = true;
          run.password = "owner";
          run.event = *phase;
          run.event->signal = signal;
          const Ended ended = runner->Start(run);
          EXPECT_EQ(EndName(ended.end), std::string(EndName(End::kCancelled))) << ended.message;
          for (const fs::path& out : Outputs(run)) {
            EXPECT_EQ(test::ReadFile(out), "old");
            EXPECT_FALSE(fs::exists(BackupPath(out)));
          }
          EXPECT_EQ(Temporaries(dir.path()), std::vector<std::string>{});
        }
      }
    }
  }
}

// A save killed outright leaves its temporary file; the next save of the
// same output removes it.
TEST(NoLoss, KilledSaveIsCleanedUpByTheNext) {
  test::TempDir dir;
  JobRun run = MakeRun(Job::kEncrypt, {dir.Write("in.pdf", DrawnDocument(3, size_t{32} << 20))});
  run.password = "owner";
  run.event = Event{"Writing 1/1", -1, SIGKILL};
  CommandLine tavrix;
  EXPECT_EQ(EndName(tavrix.Start(run).end), std::string(EndName(End::kKilled)));
  EXPECT_FALSE(fs::exists(SecuredOutput(run, 0)));
  run.event.reset();
  EXPECT_EQ(EndName(tavrix.Start(run).end), std::string(EndName(End::kDone)));
  EXPECT_EQ(Temporaries(dir.path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace tavrix
