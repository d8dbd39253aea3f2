// The shell's Platform on Windows: message boxes, the common dialogs, the
// resource dialogs, the progress dialog, files and folders through the wide
// functions, other programs through the shell, and the main window's
// controls. Every text and path crosses the API through Widen and Narrow.
#pragma once

#include <windows.h>

#include <atomic>
#include <vector>

#include "app/platform.h"
#include "app/ui_language.h"
#include "win32/dialog.h"

namespace tavrix::win32 {

class MainWindow;

class WindowsPlatform : public Platform {
 public:
  WindowsPlatform(HINSTANCE instance, UiLanguage language, MainWindow& window)
      : instance_(instance), language_(language), window_(window) {}

  MessageAnswer ShowMessage(const MessageBoxRequest& request) override;
  std::optional<std::string> ChooseOpenFile(const FileDialogRequest& request) override;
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
  std::vector<std::string> ListPdfFiles(const std::string& folder) override;
  std::string CurrentDirectory() override;
  bool SetCurrentDirectory(const std::string& folder) override;
  std::optional<std::string> TempFolder() override;
  std::optional<std::string> CreateUniqueFile(const std::string& folder,
                                              const std::string& prefix) override;
  std::string ToSystemCodePage(const std::string& text, bool& lossless) override;
  std::string FromSystemCodePage(const std::string& bytes) override;
  std::string ShortPath(const std::string& path) override;

  void ListChanged() override;
  ListViewport Viewport() override;
  void ScrollRows(int rows) override;
  void FocusList() override;
  void SetStatusText(const std::string& text) override;
  void SetToolTip(int command_id, const std::string& text) override;
  void ApplyCompanionMenus(const CompanionMenus& menus) override;
  void BringToForeground() override;
  void SetWaitCursor(bool on) override;
  void CloseMainWindow() override;
  int64_t MainWindowHandle() override;
  std::string ProgramFolder() override;

 private:
  // A dialog of this thread, owned by the window in front.
  DialogContext Context() const;
  HWND main() const;

  HINSTANCE instance_;
  UiLanguage language_;
  MainWindow& window_;
  // The open progress dialog: the owner of a job's password dialog, which
  // the worker thread asks for.
  std::atomic<HWND> progress_{nullptr};
  // The cursors the wait cursor replaced, innermost last.
  std::vector<HCURSOR> replaced_cursors_;
};

}  // namespace tavrix::win32
