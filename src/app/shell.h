// The shell: the state of one run of the program (language, settings, file
// list, undo history, held passwords, companion) and every command the user
// can give. The Windows layer creates one Shell with its Platform when the
// main window is created, forwards what the user does to it, and draws what
// it holds; the tests do the same through a scripted Platform.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands.h"
#include "app/companion.h"
#include "app/drag_order.h"
#include "app/file_list.h"
#include "app/job_runner.h"
#include "app/outcome.h"
#include "app/platform.h"
#include "app/settings.h"
#include "app/settings_dialogs.h"
#include "app/ui_language.h"
#include "app/undo.h"
#include "base/job_common.h"
#include "security/handler.h"
#include "security/security_jobs.h"

namespace tavrix {

// The interface language and whether the command line chose it.
struct LanguageChoice {
  UiLanguage language = UiLanguage::kEnglish;
  bool forced = false;
};

// Start-up: Japanese when the user's default language id is 1041; a command
// line of more than two characters starting with "/" followed by "us" or
// "jp" (either case) forces English or Japanese.
LanguageChoice ChooseLanguage(int user_language_id, std::string_view command_line);

class Shell {
 public:
  Shell(Platform& platform, LanguageChoice language, std::string start_directory);
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // --- Window creation and destruction ------------------------------------
  // What the window applies after Start: the widths of the columns Name,
  // Path, Date and Page, and the window rectangle (left, top, width, height)
  // when the settings hold a usable one.
  struct WindowLayout {
    std::array<int, 4> columns{};
    bool columns_saved = false;  // from the settings, else the defaults
    std::optional<std::array<int, 4>> position;
  };
  // Empties the held passwords, sets up the undo history, loads the
  // settings (UTF-8, or the system code page for a file an older program
  // wrote), probes the companion (the menus follow), sets the tooltips and
  // the status text.
  WindowLayout Start();
  // Stores the window rectangle (when the window is in its normal state) and
  // the column widths into the settings and saves them.
  void Stop(const std::optional<std::array<int, 4>>& normal_position,
            const std::array<int, 4>& columns);

  // --- Commands -------------------------------------------------------------
  // WM_COMMAND: one lookup in the command table. `param` is the message's
  // lParam (the companion's result for 999).
  void Command(int id, int64_t param = 0);
  // Whether each command's menu item is enabled now (main menu and context
  // menu follow the same rules); the toolbar is never greyed.
  bool Enabled(int id) const;
  // What enabling looks at, for drawing a whole menu at once
  // (CommandEnabled(id, state)).
  CommandState MenuState() const;
  // A menu item was highlighted: its help text goes to the status bar; any
  // other menu position (nullopt: a submenu title, a separator) empties it.
  void MenuSelected(std::optional<int> id);
  // A menu closed: the normal text comes back.
  void MenuClosed() { RefreshStatus(); }
  // The normal status bar text, and setting it.
  std::string StatusText() const;
  void RefreshStatus();

  // --- What the list view reports -------------------------------------------
  // The user changed a row's selection or focus. Ignored during a companion
  // batch, whose walk over the selected rows needs them to stay; the list is
  // drawn again from the model then.
  void SetRowState(size_t row, bool selected, bool focused);
  // A click on column header 0 to 3, with or without Shift.
  void HeaderClicked(int column, bool shift);
  // Enter or a double click on the list.
  void Activate();
  // Files dropped from the shell, in the order it gives them, at height `y`
  // of the main window's client area.
  void DropFiles(const std::vector<std::string>& files, int y, const DropGeometry& geometry);
  // Row drag: begun by the list, ended by a release over `target` (from
  // DragTarget: a row index, or the row count for the end), or cancelled
  // (nullopt: released outside the window, or another command came first).
  void BeginRowDrag();
  void EndRowDrag(std::optional<size_t> target);
  bool row_dragging() const { return row_dragging_; }

  // --- State the window draws -----------------------------------------------
  const FileList& list() const { return list_; }
  UiLanguage language() const { return language_.language; }
  bool language_forced() const { return language_.forced; }
  const Settings& settings() const { return settings_; }
  Settings& settings() { return settings_; }
  const std::string& start_directory() const { return start_directory_; }
  const UndoHistory& history() const { return undo_; }
  // The column (0 Name, 1 Path, 2 Date, 3 Page) and direction of the last
  // sort, while the list is in the order it gave: the header shows it as an
  // arrow. Any other change of the list ends it.
  struct SortMark {
    int column = 0;
    bool ascending = true;
    bool operator==(const SortMark&) const = default;
  };
  std::optional<SortMark> sort_mark() const { return sort_mark_; }
  // While a companion batch runs, every command but Exit, Help and 1470 is
  // ignored and greyed.
  bool batch_running() const { return companion_.batch_running(); }
  const Companion& companion() const { return companion_; }

  // --- Command handlers (the command table points at these) ------------------
  void Open(int64_t);
  void ListFromFolder(int64_t);
  void Exit(int64_t);
  void Undo(int64_t);
  void Redo(int64_t);
  void Delete(int64_t);
  void SelectAll(int64_t);
  void EditFileName(int64_t);
  void AddFiles(int64_t);
  void SortPathAll(int64_t);
  void SortNameAll(int64_t);
  void SortDateAll(int64_t);
  void SortPageAll(int64_t);
  void SortPathSelected(int64_t);
  void SortNameSelected(int64_t);
  void SortDateSelected(int64_t);
  void SortPageSelected(int64_t);
  void SortNameSelectedQuietly(int64_t);
  void Update(int64_t);
  void ViewPageAll(int64_t);
  void ViewPageSelected(int64_t);
  void ViewPageForExtract(int64_t);
  void Help(int64_t);
  void About(int64_t);

  void Extract(int64_t);
  void MergeAll(int64_t);
  void MergeSelected(int64_t);
  void SetSecurity(int64_t);
  void RemoveSecurity(int64_t);
  void GeneralSetting(int64_t);
  void FileSetting(int64_t);
  void SplitAllPages(int64_t);
  void SplitPageInput(int64_t);
  void CompanionSetting(int64_t);
  void CompanionReport(int64_t result);

 private:
  // --- Shared by the command handlers ------------------------------------
  // Inserts a row for `path` at `index` (clamped to the end) as the list
  // makes new rows: icon "IPDF", Date, Page counted when `PageDisp` is on.
  FileEntry& AddRow(size_t index, const std::string& path);
  // Adds the PDF files of `files` at `index`, selected, each before the one
  // added just before it when `reversed`, else in order; a name without the
  // ".pdf" ending is told (Cancel stops the adding). Returns the count.
  size_t AddFilesAt(size_t index, const std::vector<std::string>& files, bool reversed);
  // Counts the pages of a row's file and sets its Page text and icon.
  void ProbeRow(size_t index);
  // Undo steps: the snapshot before a change and the commit after one, with
  // the tooltips following.
  void Snapshot(int command_id);
  void Commit(int command_id);
  void ShowUndoTips();
  // A message box captioned as the catalogue says, owned by the main window.
  MessageAnswer Tell(Msg msg, MessageIcon icon, const std::string& suffix = "",
                     MessageButtons buttons = MessageButtons::kOk);
  // The list changed: the window draws it again.
  void ListChanged() { platform_.ListChanged(); }

  // A sort; without a step it is the quiet name sort (1225), which always
  // runs ascending and commits nothing of its own.
  void Sort(SortKey key, bool selected_only, std::optional<int> step);
  // Counts the pages of the rows still showing "?".
  void ViewPage(bool selected_only, std::optional<int> snapshot_id, int commit_id);
  void ScrollIntoView(int64_t row);

  // Checks whether the companion set in the settings is usable, and shows
  // its menu items and buttons when it is.
  void ProbeCompanion();

  // --- The document operations -------------------------------------------
  void Merge(JobKind kind);
  // Set Security or Remove Security over the selected rows that take part,
  // with `passwords`.
  void RunSecurityCommand(JobKind kind, JobPasswords& passwords);
  // The rows' changes after a security job, by the records' codes.
  void ApplySecurityCodes(JobKind kind, const std::vector<size_t>& rows,
                          const std::vector<SecurityRecord>& records);
  // Counts a row's pages again; its icon follows the new status.
  void Reprobe(size_t index);
  // The count an open page range needs. A file whose cross-reference
  // streams need the user password gives it only with the password: that
  // is asked for here, as the job would ask, and held for the job.
  // `wrong` tells that passwords were typed and none opened the file.
  ProbeOutcome CountForRange(const std::string& path, bool& wrong);
  // The save-file dialog of Extract and the merges, proposing the name
  // `proposed` and asking before an existing file is replaced; the chosen
  // folder becomes OutputFolder. An output that is one of `inputs` is
  // refused unless the user confirms replacing that input by name.
  std::optional<std::string> ChooseOutputFile(const std::vector<std::filesystem::path>& inputs,
                                              const std::string& proposed);
  // Asks before each copy replaces an existing file (Yes, Yes to all, No,
  // Cancel; an input is asked for by name each time) and drops the records
  // (and their rows) the user keeps. False when nothing is left to do.
  bool ConfirmSecurityOutputs(std::vector<size_t>& rows, std::vector<SecurityRecord>& records);
  // The new file of an Extract or Merge, at the end, selected and focused.
  void AddNewFile(const std::string& path, int64_t count, bool encrypted);
  void Show(const Outcome& outcome);

  Platform& platform_;
  LanguageChoice language_;
  std::string start_directory_;
  Settings settings_;
  FileList list_;
  UndoHistory undo_;
  SortState sort_;
  std::optional<SortMark> sort_mark_;
  bool row_dragging_ = false;

  // The passwords last entered in Security Setting, kept in memory for the
  // run and never stored; the dialog opens with them.
  struct HeldPasswords {
    std::string user;
    std::string owner;
  };
  HeldPasswords held_;
  // The held password that opens documents (the extract and merge jobs,
  // Remove Security), in the bytes the keys are made from. A password typed
  // for Remove Security stays here and never fills Security Setting.
  JobPasswords job_passwords_;

  FileSettingMemory file_setting_memory_;
  Companion companion_;
};

}  // namespace tavrix
