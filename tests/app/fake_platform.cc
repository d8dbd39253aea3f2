/*
 * Plays the user and the operating system for the shell under test. The script functions wrap each
 * answer in a variant and append it to one queue; the dialog functions take the front answer if it
 * is of their kind and otherwise report a failure and act as if cancelled. Jobs run on a worker
 * thread that may open dialogs too, so the queue is guarded by a mutex, which must not be held
 * while a scripted callback runs. File questions go to the real disk through POSIX calls, while
 * settable members stand in for other system state.
 */
#include "fake_platform.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "app/edit_file_name.h"
#include "app/job_runner.h"
#include "app/paths.h"
#include "pdfread/image.h"

namespace tavrix::test {
namespace {

namespace fs = std::filesystem;

// Turns the icon into text so that a failed comparison prints "error" against "question" rather
// than bare enum values.
const char* IconName(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::kError:
      return "error";
    case MessageIcon::kInformation:
      return "information";
    case MessageIcon::kQuestion:
      return "question";
  }
  return "?";
}

// The names must stand in the same order as the alternatives of Answer, because the index comes
// from the variant. A new kind goes at the same place in both, as the multi-select dialog does at
// index 11; an index past the table gives "?".
const char* KindName(size_t index) {
  static const char* const kNames[] = {
      "message box",      "open-file dialog",  "save-file dialog", "folder browser",
      "colour chooser",   "General Setting",   "File Setting",     "Edit File Name",
      "Security Setting", "page range prompt", "password dialog",  "multi-select open-file dialog"};
  return index < std::size(kNames) ? kNames[index] : "?";
}

// The progress dialog: records every report and presses Cancel once the
// scripted step is reached.
class RecordingChannel : public ProgressChannel {
 public:
  // Keeps references to the run and the platform, so both must outlive the channel; the cancel
  // step is copied.
  RecordingChannel(FakePlatform::JobRun& run, std::optional<int> cancel_at,
                   const FakePlatform& platform)
      : run_(run), cancel_at_(cancel_at), platform_(platform) {}

 protected:
  void OnReport(const ProgressPhase& phase, int step) override {
    run_.reports.emplace_back(phase, step);
    // Tests for "at least" because a job may skip numbers: with cancel set at 5 and reports 3 and
    // 7, Cancel is pressed at 7. It is pressed before the hook below runs, so the hook already
    // sees the request.
    if (cancel_at_ && step >= *cancel_at_) {
      RequestCancel();
      run_.cancel_pressed = true;
    }
    if (platform_.on_report) platform_.on_report(phase, step, *this);
  }

 private:
  FakePlatform::JobRun& run_;
  std::optional<int> cancel_at_;
  const FakePlatform& platform_;
};

}  // namespace

void SetLocalWriteTime(const std::string& path, const LocalTime& time) {
  std::tm tm{};
  // struct tm counts years from 1900 and months from 0, so March 2024 is stored as 124 and 2.
  tm.tm_year = time.year - 1900;
  tm.tm_mon = time.month - 1;
  tm.tm_mday = time.day;
  tm.tm_hour = time.hour;
  tm.tm_min = time.minute;
  tm.tm_sec = time.second;
  // A negative value lets mktime work out whether daylight saving time applies; 0 would shift
  // summer times by an hour.
  tm.tm_isdst = -1;
  const std::time_t seconds = std::mktime(&tm);
  // Sets both the access and the write time, with no nanoseconds.
  struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  // A failed ASSERT leaves only this function; the calling test goes on, marked as failed.
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

FakePlatform::~FakePlatform() {
  std::lock_guard lock(mutex_);
  // Catches a dialog that was expected but did not open, which no check during the test would
  // notice.
  if (!script_.empty()) {
    ADD_FAILURE() << script_.size() << " scripted answer(s) left unused, the first for a "
                  << KindName(script_.front().index());
  }
}

void FakePlatform::Push(Answer answer) {
  std::lock_guard lock(mutex_);
  script_.push_back(std::move(answer));
}

size_t FakePlatform::answers_left() const {
  std::lock_guard lock(mutex_);
  return script_.size();
}

// A wrong kind stays at the front of the queue, so later dialogs of other kinds fail on it too;
// the first failure is the one to look at. The answer is moved out and returned by value, and the
// lock is released on return, because the caller may then run a callback that opens another dialog
// and enters here again.
template <typename T>
std::optional<T> FakePlatform::Take(const std::string& what) {
  std::lock_guard lock(mutex_);
  if (script_.empty()) {
    ADD_FAILURE() << "unscripted " << what;
    return std::nullopt;
  }
  if (!std::holds_alternative<T>(script_.front())) {
    ADD_FAILURE() << "a " << what << " came where the script expected a "
                  << KindName(script_.front().index());
    return std::nullopt;
  }
  T answer = std::get<T>(std::move(script_.front()));
  script_.pop_front();
  return answer;
}

void FakePlatform::ExpectMessage(std::string text, MessageIcon icon, MessageAnswer answer,
                                 std::string caption) {
  Push(MessageScript{std::move(text), icon, answer, std::move(caption)});
}
void FakePlatform::AnswerOpenFile(std::optional<std::string> path) {
  Push(OpenFileScript{std::move(path)});
}

void FakePlatform::AnswerOpenFiles(std::vector<std::string> paths) {
  Push(OpenFilesScript{std::move(paths)});
}
void FakePlatform::AnswerSaveFile(std::optional<std::string> path) {
  Push(SaveFileScript{std::move(path)});
}
void FakePlatform::AnswerFolder(std::optional<std::string> folder) {
  Push(FolderScript{std::move(folder)});
}
void FakePlatform::AnswerColour(std::optional<int> colour) {
  Push(ColourScript{colour});
}
void FakePlatform::AnswerGeneralSetting(std::function<void(GeneralSettingDialog&)> user) {
  Push(GeneralSettingScript{std::move(user)});
}
void FakePlatform::AnswerFileSetting(std::function<void(FileSettingDialog&)> user) {
  Push(FileSettingScript{std::move(user)});
}
void FakePlatform::AnswerEditFileName(std::function<bool(EditFileNameDialog&)> user) {
  Push(EditFileNameScript{std::move(user)});
}
void FakePlatform::AnswerEditFileName(const std::string& text) {
  // Copies the text into the lambda, which runs only when the dialog opens, perhaps after the
  // caller's string is gone.
  AnswerEditFileName([text](EditFileNameDialog& dialog) {
    dialog.set_text(text);
    return true;
  });
}
void FakePlatform::AnswerSecuritySetting(std::function<bool(SecuritySettingDialog&)> user) {
  Push(SecuritySettingScript{std::move(user)});
}
void FakePlatform::AnswerPageRange(std::optional<std::string> text) {
  Push(PageRangeScript{std::move(text)});
}
void FakePlatform::AnswerPassword(std::optional<std::string> password) {
  Push(PasswordScript{std::move(password)});
}
void FakePlatform::CancelNextJobAtStep(int step) {
  cancel_at_step_ = step;
}

MessageAnswer FakePlatform::ShowMessage(const MessageBoxRequest& request) {
  // The cautious default: OK if that is the only button, Cancel for OK/Cancel and No for the
  // remaining sets. It stands unless a queued or preset answer replaces it.
  MessageAnswer answer = request.buttons == MessageButtons::kOk         ? MessageAnswer::kOk
                         : request.buttons == MessageButtons::kOkCancel ? MessageAnswer::kCancel
                                                                        : MessageAnswer::kNo;
  if (accept_unscripted_messages) {
    std::lock_guard lock(mutex_);
    // A queued message at the front is still used and checked in this mode; only when the front is
    // something else, or nothing, is the box answered here. The lock ends with this block, before
    // Take() locks again.
    if (script_.empty() || !std::holds_alternative<MessageScript>(script_.front())) {
      if (request.icon == MessageIcon::kQuestion && unscripted_questions_answer) {
        answer = *unscripted_questions_answer;
      }
      messages.push_back({request, answer});
      return answer;
    }
  }
  const std::optional<MessageScript> script =
      Take<MessageScript>("message box \"" + request.text + "\"");
  if (script) {
    // A mismatch is reported but the queued answer is still given, so the command under test runs
    // on as planned.
    EXPECT_EQ(request.text, script->text);
    EXPECT_STREQ(IconName(request.icon), IconName(script->icon)) << request.text;
    EXPECT_EQ(request.caption, script->caption) << request.text;
    answer = script->answer;
  }
  messages.push_back({request, answer});
  return answer;
}

std::optional<std::string> FakePlatform::ChooseOpenFile(const FileDialogRequest& request) {
  // Recorded before the queue is consulted, so a test can inspect the request even if no answer
  // was ready.
  open_requests.push_back(request);
  const auto script = Take<OpenFileScript>("open-file dialog");
  return script ? script->path : std::nullopt;
}

std::vector<std::string> FakePlatform::ChooseOpenFiles(const FileDialogRequest& request) {
  open_requests.push_back(request);
  const auto script = Take<OpenFilesScript>("multi-select open-file dialog");
  // An empty list means Cancel, whether it was queued that way or no fitting answer was found.
  return script ? script->paths : std::vector<std::string>{};
}

std::optional<std::string> FakePlatform::ChooseSaveFile(const FileDialogRequest& request) {
  save_requests.push_back(request);
  const auto script = Take<SaveFileScript>("save-file dialog");
  return script ? script->path : std::nullopt;
}

std::optional<std::string> FakePlatform::ChooseFolder(const FolderDialogRequest& request) {
  folder_requests.push_back(request);
  const auto script = Take<FolderScript>("folder browser \"" + request.title + "\"");
  return script ? script->folder : std::nullopt;
}

std::optional<int> FakePlatform::ChooseColour(int, std::array<int, 16>& custom) {
  const auto script = Take<ColourScript>("colour chooser");
  if (colour_chooser_customs) custom = *colour_chooser_customs;
  return script ? script->colour : std::nullopt;
}

void FakePlatform::ShowGeneralSetting(GeneralSettingDialog& dialog) {
  if (auto script = Take<GeneralSettingScript>("General Setting dialog")) script->user(dialog);
}

void FakePlatform::ShowFileSetting(FileSettingDialog& dialog) {
  if (auto script = Take<FileSettingScript>("File Setting dialog")) script->user(dialog);
}

bool FakePlatform::ShowEditFileName(EditFileNameDialog& dialog) {
  auto script = Take<EditFileNameScript>("Edit File Name dialog \"" + dialog.text() + "\"");
  // Without a fitting answer the callback is skipped and the dialog counts as cancelled.
  return script && script->user(dialog);
}

bool FakePlatform::ShowSecuritySetting(SecuritySettingDialog& dialog) {
  auto script = Take<SecuritySettingScript>("Security Setting dialog");
  return script && script->user(dialog);
}

std::optional<std::string> FakePlatform::AskPageRange() {
  const auto script = Take<PageRangeScript>("page range prompt");
  return script ? script->text : std::nullopt;
}

std::optional<std::string> FakePlatform::AskPassword(PasswordForm form,
                                                     const std::string& file_name_line,
                                                     PasswordOwner owner) {
  {
    // Locked in a block of its own because Take() locks the same mutex, and a std::mutex must not
    // be locked twice by one thread.
    std::lock_guard lock(mutex_);
    password_requests.push_back({form, file_name_line, owner});
  }
  const auto script = Take<PasswordScript>("password dialog for " + file_name_line);
  return script ? script->password : std::nullopt;
}

void FakePlatform::ShowAbout(const std::string& text) {
  about_texts.push_back(text);
}

JobStatus FakePlatform::RunWithProgress(const std::string& title,
                                        const std::function<JobStatus(ProgressChannel&)>& job) {
  JobRun run;
  run.title = title;
  // The exchange clears the cancel step as it is read, so it applies to this job and not to the
  // next.
  RecordingChannel channel(run, std::exchange(cancel_at_step_, std::nullopt), *this);
  {
    // The worker writes to run through the channel and the lambda. The inner block puts the end of
    // the JobThread's life ahead of the code that copies run and reads its status.
    JobThread worker([&] { run.status = job(channel); });
  }
  // Added only once the job is over, so a hook called during a job finds just the earlier ones in
  // jobs.
  jobs.push_back(run);
  return run.status;
}

bool FakePlatform::OpenWithAssociation(const std::string& path) {
  open_tries.push_back(path);
  std::error_code error;
  // The error_code form makes a missing path count as "not a file" instead of throwing.
  if (!fs::is_regular_file(PathFromUtf8(path), error)) return false;
  opened.push_back(path);
  return true;
}

bool FakePlatform::StartProgram(const std::string& program, const std::string& parameters) {
  // The attempt is recorded even if it is set to fail.
  started.emplace_back(program, parameters);
  return !program_start_fails;
}

std::optional<ProgramVersion> FakePlatform::ReadProgramVersion(const std::string& program) {
  const auto found = program_versions.find(program);
  if (found == program_versions.end()) return std::nullopt;
  return found->second;
}

std::optional<FileInfo> FakePlatform::ReadFileInfo(const std::string& path) {
  // Looked at before it is opened: opening a FIFO would wait for a writer.
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  // stat() succeeds on a file that may not be read, so opening it is what tells whether it is
  // readable.
  std::ifstream in(PathFromUtf8(path), std::ios::binary);
  if (!in.is_open()) return std::nullopt;
  std::tm tm{};
  const std::time_t seconds = status.st_mtime;
  // The reverse of SetLocalWriteTime(): a time set there comes back the same here, to the second.
  localtime_r(&seconds, &tm);
  FileInfo info;
  info.last_write = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour,        tm.tm_min,     tm.tm_sec};
  info.size = static_cast<uint64_t>(status.st_size);
  return info;
}

std::vector<std::string> FakePlatform::ListPdfFiles(const std::string& folder) {
  std::vector<std::string> files;
  std::error_code error;
  // With the error_code, a folder that is missing or can't be opened gives an empty list rather
  // than an exception.
  for (const auto& entry : fs::directory_iterator(PathFromUtf8(folder), error)) {
    // The name is joined to the folder as it is, so the folder must end in its separator:
    // "/tmp/in/" gives "/tmp/in/a.pdf".
    const std::string name = PathToUtf8(entry.path().filename());
    if (entry.is_regular_file(error) && HasPdfName(name)) files.push_back(folder + name);
  }
  // Sorting through reverse iterators puts the largest path first, so a, b, c ends up as c, b, a.
  std::sort(files.rbegin(), files.rend());
  return files;
}

bool FakePlatform::SetCurrentDirectory(const std::string& folder) {
  // Every request is recorded, including refused ones. An accepted folder changes only the member;
  // the test process stays in its own directory.
  directory_changes.push_back(folder);
  std::error_code error;
  if (folder.empty() || !fs::is_directory(PathFromUtf8(folder), error)) return false;
  current_directory = folder;
  return true;
}

std::optional<std::string> FakePlatform::CreateUniqueFile(const std::string& folder,
                                                          const std::string& prefix) {
  for (int attempt = 0; attempt < 1000; ++attempt) {
    char suffix[16];
    // Increments first, then keeps the low 16 bits: the first name ends in 0001.tmp, and after
    // FFFF comes 0000. Four digits, ".tmp" and the closing zero take 9 of the 16 bytes.
    std::snprintf(suffix, sizeof suffix, "%04X.tmp", ++unique_counter_ & 0xFFFF);
    const std::string path = JoinPath(folder, prefix + suffix);
    // O_EXCL checks for the name and creates the file in one step, so two callers can't get the
    // same path. The empty file stays on disk, for the caller to use or remove.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    // Only a taken name is worth another try; a missing or write-protected folder would fail for
    // each name alike.
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

std::string FakePlatform::ToSystemCodePage(const std::string& text, bool& lossless) {
  lossless = true;
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      out += text[i++];
      continue;
    }
    // Two-byte forms up to U+00FF fit Latin-1; everything else does not.
    if ((lead == 0xC2 || lead == 0xC3) && i + 1 < text.size()) {
      // The lead byte gives the top two bits and the next byte the lower six: C3 A9 becomes C0 |
      // 29 = E9, the letter é.
      out += static_cast<char>(((lead & 0x03) << 6) |
                               (static_cast<unsigned char>(text[i + 1]) & 0x3F));
      i += 2;
      continue;
    }
    // One "?" stands for the whole character: the bytes that continue it are skipped below, so the
    // three bytes E6 97 A5 give a single "?".
    lossless = false;
    out += '?';
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return out;
}

std::string FakePlatform::FromSystemCodePage(const std::string& bytes) {
  std::string out;
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out += c;
    } else {
      // Undoes the packing above: E9 gives C0 | 3 = C3 and 80 | 29 = A9.
      out += static_cast<char>(0xC0 | (b >> 6));
      out += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return out;
}

std::string FakePlatform::ShortPath(const std::string& path) {
  const auto found = short_paths.find(path);
  // A path without an entry is its own short path.
  return found == short_paths.end() ? path : found->second;
}

void FakePlatform::ScrollRows(int rows) {
  scrolls.push_back(rows);
  const int limit = static_cast<int>(scroll_rows_limit);
  // The top row stops where the last page is full: with 30 rows and 20 per page, going 20 down
  // from row 5 ends at 10. The inner max keeps the upper bound from falling below 0 for short
  // lists, which std::clamp does not allow.
  viewport.top = std::clamp(viewport.top + rows, 0, std::max(0, limit - viewport.per_page));
}

void FakePlatform::SetWaitCursor(bool on) {
  // The depth follows nested calls and is back at 0 once each "on" has its "off", while the other
  // counter only grows: on, on, off leaves depth 1 and 2 shown.
  wait_cursor_depth += on ? 1 : -1;
  if (on) ++wait_cursor_shown;
}

}  // namespace tavrix::test
