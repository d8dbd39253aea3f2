// The end-to-end driver: starts the real Tavrix.exe and talks to it from
// another process the way a person's actions reach it — menu commands,
// typing into dialog controls, pressing buttons — and reads back what the
// screen shows: window titles, list rows, the status bar, tooltips, message
// boxes, menus (through the program's read-only inspection channel, since
// no process can read another's menus) and screenshots.
//
// Every wait is for a window or a state, polled until it holds; the
// patience only bounds how long a broken program can keep a test waiting.
#pragma once

#include <windows.h>
// After windows.h.
#include <commctrl.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrix::e2e {

inline constexpr std::chrono::milliseconds kPatience{30000};

// Polls `condition` until it holds (true) or `patience` has passed (false).
bool WaitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds patience = kPatience);

// Windows texts as UTF-8, and back.
std::string Utf8(const std::wstring& text);
std::wstring Wide(const std::string& text);

// The Unix path of a Windows one under Wine (empty elsewhere).
std::string UnixPath(const std::filesystem::path& path);

// Saves the window as it is on the screen (frame included) as PNG, through
// ImageMagick's import on the X display Wine draws on. False when it cannot.
bool SaveScreenshot(HWND window, const std::filesystem::path& png);

// The colour of a pixel of the screen.
COLORREF ScreenPixel(int x, int y);

// The size a PNG file states, or nothing when it is not a PNG.
std::optional<SIZE> PngSize(const std::filesystem::path& png);

// A command run by the shell of the machine Wine runs on, where the judges
// (qpdf, the native tavrix) are: its exit status and what it printed.
struct HostResult {
  int status = -1;
  std::string output;
};
std::optional<HostResult> RunOnHost(const std::string& script);

struct MenuItem {
  int depth = 0;      // 0 for the items of the bar (or of the context menu's pop-up)
  int id = 0;         // the command id; 0 for separators and pop-ups
  std::string flags;  // 'p' pop-up, 's' separator, 'g' greyed, 'c' checked; "-" for none
  std::string text;   // as the resource has it, with '&' and "\t" shortcut
  bool popup() const { return flags.find('p') != std::string::npos; }
  bool separator() const { return flags.find('s') != std::string::npos; }
  bool greyed() const { return flags.find('g') != std::string::npos; }
};

struct Menus {
  std::vector<MenuItem> main;     // the menu bar, depth first
  std::vector<MenuItem> context;  // the items of the context menu's one pop-up
};

struct MessageBoxContent {
  HWND window = nullptr;
  std::string caption;
  std::string text;
};

// A running Tavrix.exe.
class App {
 public:
  // Starts Tavrix.exe with `arguments` (e.g. "/us"; empty for none) in
  // `directory`, which becomes its start directory, and waits for its main
  // window. Fails the calling test (and returns null) when it does not come.
  static std::unique_ptr<App> Start(const std::string& arguments,
                                    const std::filesystem::path& directory);
  // Closes the program like the window's close box and waits for it to end;
  // it is killed only when it does not end.
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  DWORD pid() const { return pid_; }
  HWND main() const { return main_; }

  // --- Windows -------------------------------------------------------------
  // A visible top-level window of the program with this class and title
  // (empty: any title), once it is there; null when it does not come.
  HWND WaitForWindow(const std::wstring& class_name, const std::string& title);
  // A dialog (class "#32770") by its title.
  HWND WaitForDialog(const std::string& title) { return WaitForWindow(L"#32770", title); }
  // The next message box of the program: a dialog with the text static 0xFFFF.
  std::optional<MessageBoxContent> WaitForMessageBox();
  // True once `window` has gone.
  bool WaitUntilGone(HWND window);
  // The window's text (title, or a control's text).
  static std::string TextOf(HWND window);
  static std::string ControlText(HWND dialog, int control);

  // --- What a person does ----------------------------------------------------
  // A menu command, as choosing its item (or its accelerator) sends it.
  void PostCommand(int command);
  // Types `text` into a dialog control, one character at a time.
  static void Type(HWND dialog, int control, const std::string& text);
  // Replaces a control's text at once (as pasting over a selection would).
  static void SetControlText(HWND dialog, int control, const std::string& text);
  // Presses a button (IDOK, IDCANCEL, IDYES, IDNO or a control id); a
  // check box or radio button once it shows the click.
  static void Click(HWND dialog, int button);
  // Presses `keys` together in the window in front (each down in order,
  // then up in reverse), after bringing `window` to the front.
  static void PressKeys(HWND window, std::initializer_list<WORD> keys);
  // Presses `keys` until `done` holds. Keys can be lost under Wine, so they
  // are pressed again, but only while `lost` holds (the keys changed
  // nothing yet); without `lost` pressing them again must be harmless.
  static bool PressKeysUntil(HWND window, std::initializer_list<WORD> keys,
                             const std::function<bool()>& done,
                             const std::function<bool()>& lost = {});
  // The control with the keyboard focus in the thread of `window`.
  static HWND Focused(HWND window);
  // Closes the main window like its close box.
  void Close();
  // Waits for the program to end and returns its exit code.
  std::optional<DWORD> WaitForExit();

  // --- The system's dialogs ---------------------------------------------------
  // The next open-file or save-file dialog of the program.
  HWND WaitForFileDialog();
  // Types `path` into a file dialog's name box and presses its OK.
  static void ChooseFile(HWND dialog, const std::filesystem::path& path);
  // The next folder browser of the program.
  HWND WaitForFolderBrowser();
  // Selects `folder` in a folder browser (as clicking through its tree
  // would) and presses OK.
  void ChooseFolder(HWND browser, const std::filesystem::path& folder);
  // The name of the folder a folder browser shows chosen.
  std::string SelectedFolderName(HWND browser);
  // The texts of a window's children, in their order.
  static std::vector<std::string> ChildTexts(HWND window);

  // --- The mouse and the shell ---------------------------------------------------
  // Files dropped from Explorer on the main window at client point `at`.
  void DropFiles(POINT at, const std::vector<std::filesystem::path>& files);
  // A click on the header of list column `column`, with Shift held or not,
  // and waits until `gives` holds. A click that changed neither the rows
  // nor the selection was lost and is made again; any other outcome fails.
  bool ClickHeader(int column, bool shift, const std::function<bool()>& gives);
  // Clicks on `rows` of the list: a plain click on the first, Ctrl and a
  // click on each other one. Waits until the list shows them selected.
  bool SelectRows(const std::vector<int>& rows);
  // A right click on row `row` of the list; the context menu's window once
  // it is open, or null. A click that opened nothing is made again.
  HWND OpenContextMenu(int row);
  // Presses `key` in the open context menu until the menu closes.
  static bool ChooseFromMenu(HWND menu, WORD key);
  // Presses the left button over row `row` (a selected one), drags and
  // releases it at screen point `release`. A press that began no drag is
  // made again, with the rows that were selected selected again.
  bool DragRows(int row, POINT release);
  // The middle of a row of the list, on the screen.
  POINT RowCentre(int row);
  // Whether the list shows row `row` selected.
  bool RowSelected(int row);
  // A point of the screen outside the main window.
  POINT OutsideWindow() const;
  // The main window's client point `at` on the screen.
  POINT OnScreen(POINT at) const;

  // --- What the main window shows ---------------------------------------------
  Menus ReadMenus();
  std::string Title() { return TextOf(main_); }
  std::string StatusText();
  std::vector<std::string> ColumnTitles();
  // The sort arrow a column's header shows: 1 up, -1 down, 0 none.
  int SortArrow(int column);
  int RowCount();
  // The four texts of each row (Name, Path, Date, Page).
  std::vector<std::vector<std::string>> Rows();
  // A row's image index: 0 IPDF, 1 INON, 2 IBAD, 3 IENC.
  int RowIcon(int row);
  struct ToolbarButton {
    int command = 0;  // 0 for a separator
    bool hidden = false;
  };
  std::vector<ToolbarButton> ToolbarButtons();
  // The tooltip text of a toolbar button.
  std::string ToolTip(int command);
  HWND ChildOf(int id) const { return GetDlgItem(main_, id); }

 private:
  App() = default;
  class Remote;
  // The text of a tree item; the texts of the folders under the item a
  // folder browser shows chosen, for a failure's message.
  std::string TreeText(HWND tree, HTREEITEM item);
  std::string ChosenChildren(HWND browser);

  HANDLE process_ = nullptr;
  DWORD pid_ = 0;
  HWND main_ = nullptr;
};

}  // namespace tavrix::e2e
