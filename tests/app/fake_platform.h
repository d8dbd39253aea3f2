// A scripted Platform for the shell's tests. Dialogs are answered from a
// queue in the order they are scripted; a dialog that comes unscripted, or of
// another kind than the next answer, fails the test. Every message, dialog
// request, program start, opened file, status text, tooltip and menu change
// is recorded. Jobs run on a real worker thread with a real progress
// channel; file questions are answered from the real file system.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/platform.h"
#include "base/progress.h"

namespace tavrix::test {

// Sets a file's last-write time to a local time (whole seconds).
void SetLocalWriteTime(const std::string& path, const LocalTime& time);

class FakePlatform : public Platform {
 public:
  FakePlatform() = default;
  // Fails the test when scripted answers were left unused.
  ~FakePlatform() override;

  // --- The script ------------------------------------------------------------
  // The next message box: its text, icon and caption are checked and it is
  // answered with `answer`.
  void ExpectMessage(std::string text, MessageIcon icon, MessageAnswer answer = MessageAnswer::kOk,
                     std::string caption = "Tavrix");
  // nullopt answers Cancel.
  void AnswerOpenFile(std::optional<std::string> path);
  // The multi-select open-file dialog; no paths answers Cancel.
  void AnswerOpenFiles(std::vector<std::string> paths);
  void AnswerSaveFile(std::optional<std::string> path);
  void AnswerFolder(std::optional<std::string> folder);
  void AnswerColour(std::optional<int> colour);
  void AnswerGeneralSetting(std::function<void(GeneralSettingDialog&)> user);
  void AnswerFileSetting(std::function<void(FileSettingDialog&)> user);
  // The function plays the user and returns true for OK.
  void AnswerEditFileName(std::function<bool(EditFileNameDialog&)> user);
  // Types `text` and presses OK.
  void AnswerEditFileName(const std::string& text);
  void AnswerSecuritySetting(std::function<bool(SecuritySettingDialog&)> user);
  void AnswerPageRange(std::optional<std::string> text);
  void AnswerPassword(std::optional<std::string> password);
  // The user presses Cancel in the progress dialog of the next job as soon as
  // it reports step `step` or a later one.
  void CancelNextJobAtStep(int step);
  // Called on the job's worker thread with every report of every job, after
  // it is recorded (for tests that act on a job at a phase).
  std::function<void(const ProgressPhase& phase, int step, ProgressChannel& channel)> on_report;
  // Message boxes that come where the script has no message are recorded
  // and answered with their default instead of failing the test (for tests
  // that judge the messages afterwards).
  bool accept_unscripted_messages = false;
  // What those unscripted questions are answered with instead of their
  // default (a user who says yes to every question).
  std::optional<MessageAnswer> unscripted_questions_answer;
  size_t answers_left() const;

  // --- What happened -----------------------------------------------------------
  struct ShownMessage {
    MessageBoxRequest request;
    MessageAnswer answer;
  };
  struct PasswordRequest {
    PasswordForm form;
    std::string file_name_line;
    PasswordOwner owner;
  };
  struct JobRun {
    std::string title;
    std::vector<std::pair<ProgressPhase, int>> reports;  // phase and step
    bool cancel_pressed = false;
    JobStatus status = 0;
  };
  std::vector<ShownMessage> messages;
  std::vector<FileDialogRequest> open_requests;
  std::vector<FileDialogRequest> save_requests;
  std::vector<FolderDialogRequest> folder_requests;
  std::vector<PasswordRequest> password_requests;
  std::vector<std::string> about_texts;
  std::vector<JobRun> jobs;
  std::vector<std::string> opened;                           // files opened with their program
  std::vector<std::string> open_tries;                       // every attempt, also failed ones
  std::vector<std::pair<std::string, std::string>> started;  // program, parameters
  std::vector<std::string> directory_changes;                // every SetCurrentDirectory
  std::string status_text;
  std::map<int, std::string> tooltips;
  std::vector<CompanionMenus> menus_applied;
  std::vector<int> scrolls;
  int list_changes = 0;
  int list_focused = 0;
  int foreground = 0;
  int wait_cursor_depth = 0;  // cursors shown and not yet restored
  int wait_cursor_shown = 0;
  bool closed = false;

  // --- Answers to the system questions, settable ------------------------------
  ListViewport viewport{0, 20};
  std::string current_directory;
  std::optional<std::string> temp_folder;
  std::map<std::string, ProgramVersion> program_versions;
  std::map<std::string, std::string> short_paths;
  bool program_start_fails = false;
  int64_t main_window_handle = 4660;
  std::string program_folder = "C:\\Tools\\Tavrix";

  // --- The operations, dialogs and companion ------------------------------------
  // The custom colours the colour chooser leaves behind when it is answered
  // (it updates them itself, OK or Cancel).
  std::optional<std::array<int, 16>> colour_chooser_customs;

  // --- Platform ---------------------------------------------------------------
  MessageAnswer ShowMessage(const MessageBoxRequest& request) override;
  std::optional<std::string> ChooseOpenFile(const FileDialogRequest& request) override;
  // Requests are recorded in open_requests too.
  std::vector<std::string> ChooseOpenFiles(const FileDialogRequest& request) override;
  std::optional<std::string> ChooseSaveFile(const FileDialogRequest& request) override;
  std::optional<std::string> ChooseFolder(const FolderDialogRequest& request) override;
  std::optional<int> ChooseColour(int colour, std::array<int, 16>& custom) override;
  void ShowGeneralSetting(GeneralSettingDialog& dialog) override;
  void ShowFileSetting(FileSettingDialog& dialog) override;
  bool ShowEditFileName(EditFileNameDialog& dialog) override;
  bool ShowSecuritySetting(SecuritySettingDialog& dialog) override;
  std::optional<std::string> AskPageRange() override;
  std::optional<std::string> AskPassword(PasswordForm form, const std::string& file_name_line,
                                         PasswordOwner owner) override;
  void ShowAbout(const std::string& text) override;
  JobStatus RunWithProgress(const std::string& title,
                            const std::function<JobStatus(ProgressChannel&)>& job) override;
  bool OpenWithAssociation(const std::string& path) override;
  bool StartProgram(const std::string& program, const std::string& parameters) override;
  std::optional<ProgramVersion> ReadProgramVersion(const std::string& program) override;
  std::optional<FileInfo> ReadFileInfo(const std::string& path) override;
  // Returned in descending name order, so that no test relies on the
  // system's order being sorted.
  std::vector<std::string> ListPdfFiles(const std::string& folder) override;
  std::string CurrentDirectory() override { return current_directory; }
  bool SetCurrentDirectory(const std::string& folder) override;
  std::optional<std::string> TempFolder() override { return temp_folder; }
  std::optional<std::string> CreateUniqueFile(const std::string& folder,
                                              const std::string& prefix) override;
  // The fake's system code page is Latin-1.
  std::string ToSystemCodePage(const std::string& text, bool& lossless) override;
  std::string FromSystemCodePage(const std::string& bytes) override;
  std::string ShortPath(const std::string& path) override;
  void ListChanged() override { ++list_changes; }
  ListViewport Viewport() override { return viewport; }
  void ScrollRows(int rows) override;
  void FocusList() override { ++list_focused; }
  void SetStatusText(const std::string& text) override { status_text = text; }
  void SetToolTip(int command_id, const std::string& text) override { tooltips[command_id] = text; }
  void ApplyCompanionMenus(const CompanionMenus& menus) override { menus_applied.push_back(menus); }
  void BringToForeground() override { ++foreground; }
  void SetWaitCursor(bool on) override;
  void CloseMainWindow() override { closed = true; }
  int64_t MainWindowHandle() override { return main_window_handle; }
  std::string ProgramFolder() override { return program_folder; }

  // The row count the viewport scrolls within (the tests set it to the
  // list's size when scrolling matters).
  size_t scroll_rows_limit = 0;

 private:
  struct MessageScript {
    std::string text;
    MessageIcon icon;
    MessageAnswer answer;
    std::string caption;
  };
  struct OpenFileScript {
    std::optional<std::string> path;
  };
  struct OpenFilesScript {
    std::vector<std::string> paths;
  };
  struct SaveFileScript {
    std::optional<std::string> path;
  };
  struct FolderScript {
    std::optional<std::string> folder;
  };
  struct ColourScript {
    std::optional<int> colour;
  };
  struct GeneralSettingScript {
    std::function<void(GeneralSettingDialog&)> user;
  };
  struct FileSettingScript {
    std::function<void(FileSettingDialog&)> user;
  };
  struct EditFileNameScript {
    std::function<bool(EditFileNameDialog&)> user;
  };
  struct SecuritySettingScript {
    std::function<bool(SecuritySettingDialog&)> user;
  };
  struct PageRangeScript {
    std::optional<std::string> text;
  };
  struct PasswordScript {
    std::optional<std::string> password;
  };
  using Answer =
      std::variant<MessageScript, OpenFileScript, SaveFileScript, FolderScript, ColourScript,
                   GeneralSettingScript, FileSettingScript, EditFileNameScript,
                   SecuritySettingScript, PageRangeScript, PasswordScript, OpenFilesScript>;

  // The next answer when it is of kind T; otherwise the test fails and
  // nullopt comes back (the dialog is then cancelled).
  template <typename T>
  std::optional<T> Take(const std::string& what);
  void Push(Answer answer);

  mutable std::mutex mutex_;  // AskPassword comes from the job's worker thread
  std::deque<Answer> script_;
  std::optional<int> cancel_at_step_;
  int unique_counter_ = 0;
};

}  // namespace tavrix::test
