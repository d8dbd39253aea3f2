// Everything the shell's logic asks of the system. The Windows layer
// implements it with real windows and dialogs; the tests implement it with a
// scripted fake that answers dialogs in order and records every message.
//
// All texts and paths are UTF-8; the implementation converts at the system's
// boundary. Every call is made on the user interface thread, except
// AskPassword with PasswordOwner::kProgressDialog, which a running job makes
// from its worker thread while the progress dialog is open.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/job_common.h"
#include "security/password_prompt.h"

namespace tavrix {

class ProgressChannel;
class GeneralSettingDialog;
class FileSettingDialog;
class EditFileNameDialog;
class SecuritySettingDialog;

enum class MessageIcon { kError, kInformation, kQuestion };
// kYesToAllNoCancel: Yes, Yes to all, No and Cancel, for a question asked
// once for each of several files.
enum class MessageButtons {
  kOk,
  kOkCancel,
  kYesNo,
  kYesNoDefaultNo,
  kYesNoCancel,
  kYesToAllNoCancel
};
enum class MessageAnswer { kOk, kCancel, kYes, kNo, kYesToAll };

struct MessageBoxRequest {
  std::string text;
  std::string caption;  // "Tavrix" or "Kelmor"
  MessageIcon icon = MessageIcon::kInformation;
  MessageButtons buttons = MessageButtons::kOk;
  // The companion's reports are shown topmost (its window is in front); all
  // other messages bring the main window to the foreground.
  bool topmost = false;
};

// A local time, as the system's file times convert to it.
struct LocalTime {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  bool operator==(const LocalTime&) const = default;
};

struct FileInfo {
  LocalTime last_write;  // local time
  uint64_t size = 0;
};

// The system's open-file and save-file dialogs.
struct FileDialogRequest {
  std::string title;              // empty: the system's own title
  std::string filter_name;        // "pdf(*.pdf)", "Kelmor.exe"
  std::string pattern;            // "*.pdf", "Kelmor.exe"
  std::string default_extension;  // "pdf", "exe"
  std::string initial;            // the file name box starts with this text
  std::string folder;             // where it opens when `initial` names no folder; empty: the
                                  // system's choice
  bool must_exist = false;
  bool confirm_overwrite = false;
  bool hide_read_only = false;
};

// The shell's folder browser (file-system folders only).
struct FolderDialogRequest {
  std::string title;
  std::string initial;  // the folder selected when it opens; may be empty
  bool no_network_below_domain = false;
};

// Who owns a dialog: the main window, or the progress dialog of a running job.
enum class PasswordOwner { kMainWindow, kProgressDialog };

// The list view's visible rows, for the scrolling rules.
struct ListViewport {
  int top = 0;       // index of the top visible row
  int per_page = 0;  // rows that fit the page fully
};

// The companion's menu items and toolbar buttons as the Windows layer shows
// them: the command ids of the Operation and Setting menus in order (0 is a
// separator) and whether toolbar buttons 1350 and 1360 are shown.
struct CompanionMenus {
  std::vector<int> operation_menu;
  std::vector<int> setting_menu;
  bool split_buttons_shown = false;
  bool operator==(const CompanionMenus&) const = default;
};

// A program's version resource: file version major.minor ("1.70" is 1, 70).
struct ProgramVersion {
  int major = 0;
  int minor = 0;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // --- Messages and dialogs ----------------------------------------------
  virtual MessageAnswer ShowMessage(const MessageBoxRequest& request) = 0;
  // The open-file and save-file dialogs; nullopt on Cancel. The owner is the
  // window in front (the main window, or the dialog whose button asked).
  virtual std::optional<std::string> ChooseOpenFile(const FileDialogRequest& request) = 0;
  virtual std::optional<std::string> ChooseSaveFile(const FileDialogRequest& request) = 0;
  // The open-file dialog choosing several files: their full paths in the
  // order the dialog gives them; none on Cancel.
  virtual std::vector<std::string> ChooseOpenFiles(const FileDialogRequest& request) = 0;
  virtual std::optional<std::string> ChooseFolder(const FolderDialogRequest& request) = 0;
  // The system colour chooser preset with `colour`; it updates `custom` (the
  // sixteen custom colours) itself. Returns the chosen colour on OK.
  virtual std::optional<int> ChooseColour(int colour, std::array<int, 16>& custom) = 0;

  // The modal dialogs of the shell. Each dialog object holds what the dialog
  // shows and what its buttons do; the implementation draws it, forwards the
  // user's actions to it and closes when it says so.
  virtual void ShowGeneralSetting(GeneralSettingDialog& dialog) = 0;
  virtual void ShowFileSetting(FileSettingDialog& dialog) = 0;
  // Returns true on OK.
  virtual bool ShowEditFileName(EditFileNameDialog& dialog) = 0;
  virtual bool ShowSecuritySetting(SecuritySettingDialog& dialog) = 0;
  // The page-range prompt: its text on OK (at most 259 characters), nullopt
  // on Cancel.
  virtual std::optional<std::string> AskPageRange() = 0;
  // The password dialog in `form`; the typed text (at most 31 characters) on
  // OK, nullopt on Cancel.
  virtual std::optional<std::string> AskPassword(PasswordForm form,
                                                 const std::string& file_name_line,
                                                 PasswordOwner owner) = 0;
  // The About box showing `text` ("Tavrix Ver 1.071").
  virtual void ShowAbout(const std::string& text) = 0;

  // --- Jobs --------------------------------------------------------------
  // Opens the modal progress dialog titled `title` and runs `job` on a worker
  // thread; returns the job's status once it has ended. Cancel raises the
  // channel's cancel flag and leaves the dialog open until the job returns.
  virtual JobStatus RunWithProgress(const std::string& title,
                                    const std::function<JobStatus(ProgressChannel&)>& job) = 0;

  // --- The shell and other programs --------------------------------------
  // Opens a document with its associated program; false when that fails.
  virtual bool OpenWithAssociation(const std::string& path) = 0;
  // Starts a program with a parameter text (normal window, no working folder
  // given); false when the system reports a failure.
  virtual bool StartProgram(const std::string& program, const std::string& parameters) = 0;
  // The file version of a program's version resource; nullopt when it has none.
  virtual std::optional<ProgramVersion> ReadProgramVersion(const std::string& program) = 0;

  // --- Files and folders -------------------------------------------------
  // Opens the file for reading (sharing read and write) and reads its
  // last-write time and size; nullopt when it cannot be opened.
  virtual std::optional<FileInfo> ReadFileInfo(const std::string& path) = 0;
  // The files matching "*.pdf" in `folder` (which ends in a separator), as
  // full paths, in the order the system returns them.
  virtual std::vector<std::string> ListPdfFiles(const std::string& folder) = 0;
  virtual std::string CurrentDirectory() = 0;
  virtual bool SetCurrentDirectory(const std::string& folder) = 0;
  // The folder the environment variable TMP names; nullopt when it is not set.
  virtual std::optional<std::string> TempFolder() = 0;
  // Creates a new empty file with a unique name starting with `prefix` in
  // `folder` and returns its full path; nullopt when that fails.
  virtual std::optional<std::string> CreateUniqueFile(const std::string& folder,
                                                      const std::string& prefix) = 0;
  // Text as another program reads it: converted to the system code page.
  // `lossless` tells whether every character could be converted.
  virtual std::string ToSystemCodePage(const std::string& text, bool& lossless) = 0;
  // Bytes in the system code page (a settings file an older program wrote)
  // as UTF-8.
  virtual std::string FromSystemCodePage(const std::string& bytes) = 0;
  // The short form of an existing path (the same path where there is none).
  virtual std::string ShortPath(const std::string& path) = 0;

  // --- The main window ---------------------------------------------------
  // The rows of the file list changed (texts, icons, count, selection or
  // focus): draw them again from the model.
  virtual void ListChanged() = 0;
  virtual ListViewport Viewport() = 0;
  // Scrolls the list by whole rows (negative: up).
  virtual void ScrollRows(int rows) = 0;
  virtual void FocusList() = 0;
  virtual void SetStatusText(const std::string& text) = 0;
  // The tooltip of the toolbar button of `command_id` (Undo, Redo).
  virtual void SetToolTip(int command_id, const std::string& text) = 0;
  virtual void ApplyCompanionMenus(const CompanionMenus& menus) = 0;
  virtual void BringToForeground() = 0;
  // Shows the system's wait cursor while `on`, the previous one afterwards.
  virtual void SetWaitCursor(bool on) = 0;
  virtual void CloseMainWindow() = 0;
  // The main window's handle as a number: the companion sends its reports
  // (command 999) to the window it names.
  virtual int64_t MainWindowHandle() = 0;
  // The folder the running program's executable is in.
  virtual std::string ProgramFolder() = 0;
};

// Shows the wait cursor for its lifetime.
class WaitCursor {
 public:
  explicit WaitCursor(Platform& platform) : platform_(platform) { platform_.SetWaitCursor(true); }
  ~WaitCursor() { platform_.SetWaitCursor(false); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

 private:
  Platform& platform_;
};

}  // namespace tavrix
