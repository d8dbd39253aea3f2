#include "e2e/driver.h"

#include <commctrl.h>
#include <gtest/gtest.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "app/command_ids.h"
#include "win32/inspection.h"

namespace tavrix::e2e {
namespace {

// The control id that tells a message box from other dialogs of class #32770 and under which its
// message text is read.
constexpr int kMessageBoxText = 0xFFFF;

// Where the build put Tavrix.exe, relative to this test program, unless
// TAVRIX_E2E_PROGRAM names another one (the unpacked package).
std::filesystem::path TavrixExe() {
  wchar_t other[MAX_PATH * 4];
  const DWORD n = GetEnvironmentVariableW(L"TAVRIX_E2E_PROGRAM", other, MAX_PATH * 4);
  // The call returns 0 when the variable is unset and the needed size when the buffer is too
  // small. Both cases fall through to the built program.
  if (n > 0 && n < MAX_PATH * 4) return std::filesystem::path(other);
  wchar_t self[MAX_PATH * 4];
  GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
  return (std::filesystem::path(self).parent_path() / TAVRIX_GUI_FROM_TESTS).lexically_normal();
}

// The zeroed buffer makes a failed call return an empty name, which matches none of the classes
// looked for.
std::wstring ClassOf(HWND window) {
  wchar_t name[256] = {};
  GetClassNameW(window, name, 256);
  return name;
}

// Each window of `pid` for which `match` holds, in z-order.
std::vector<HWND> WindowsOf(DWORD pid, const std::function<bool(HWND)>& match) {
  // EnumWindows takes a plain function pointer, so its lambda cannot capture anything. The search
  // state travels through the LPARAM instead and lives on this stack frame for the length of the
  // call.
  struct Search {
    DWORD pid;
    const std::function<bool(HWND)>* match;
    std::vector<HWND> found;
  } search{pid, &match, {}};
  EnumWindows(
      [](HWND window, LPARAM param) -> BOOL {
        auto* s = reinterpret_cast<Search*>(param);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        // Hidden windows are skipped, so a wait built on this ends only once the window is shown.
        // Only top-level windows are enumerated, not child controls.
        if (owner == s->pid && IsWindowVisible(window) && (*s->match)(window)) {
          s->found.push_back(window);
        }
        // TRUE keeps the enumeration going, so every match is collected. The waiting methods take
        // the front one, which is the topmost.
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// A message-only window of the driver that receives the program's answers.
class AnswerWindow {
 public:
  // The class stays registered after the window is destroyed. For a second instance in the same
  // process RegisterClassW therefore fails, and the window is created from the earlier
  // registration.
  AnswerWindow() {
    WNDCLASSW type{};
    type.lpfnWndProc = &AnswerWindow::Procedure;
    type.hInstance = GetModuleHandleW(nullptr);
    type.lpszClassName = L"TavrixDriverAnswers";
    RegisterClassW(&type);
    hwnd_ = CreateWindowExW(0, type.lpszClassName, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            type.hInstance, nullptr);
  }
  ~AnswerWindow() { DestroyWindow(hwnd_); }
  HWND hwnd() const { return hwnd_; }
  // One text shared by all instances, because the static window procedure has no instance to store
  // it in. Clear it before a question, or an unanswered one would show the previous answer.
  static std::string& answer() {
    static std::string text;
    return text;
  }

 private:
  // Runs on the asking thread while that thread waits inside SendMessageTimeoutW: with SMTO_NORMAL
  // a waiting thread still handles messages sent to it. The answer is thus stored before the
  // question returns.
  static LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_COPYDATA) {
      const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
      if (data->dwData == win32::kInspectionAnswer) {
        // The data belongs to the sender and is valid only during this message, so it is copied by
        // its byte count; no terminating null is needed.
        answer().assign(static_cast<const char*>(data->lpData), data->cbData);
        return TRUE;
      }
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }
  HWND hwnd_ = nullptr;
};

// Splits "depth TAB id TAB flags TAB text". The text is read to the end of the line, so a tab
// inside it survives: depth 1, id 40, empty flags and "Open TAB Ctrl+O" keep the shortcut. A depth
// or id that is not a number makes std::stoi throw.
MenuItem ParseMenuLine(const std::string& line) {
  MenuItem item;
  std::istringstream in(line);
  std::string depth, id;
  std::getline(in, depth, '\t');
  std::getline(in, id, '\t');
  std::getline(in, item.flags, '\t');
  std::getline(in, item.text);
  item.depth = std::stoi(depth);
  item.id = std::stoi(id);
  return item;
}

// The ids of the controls Wine's and Windows' common dialogs share.
constexpr int kFileNameBox = 0x47C;  // the file dialog's name combo box
constexpr int kFolderTree = 0x3741;  // the folder browser's tree

// Input as the mouse and keyboard give it.
void SendMouse(DWORD flags, POINT screen = {}) {
  // Without MOUSEEVENTF_ABSOLUTE the position is ignored and dx and dy stay 0, so a button event
  // happens wherever the pointer is. Callers move the pointer first.
  INPUT input{};
  input.type = INPUT_MOUSE;
  if ((flags & MOUSEEVENTF_ABSOLUTE) != 0) {
    // Absolute positions run from 0 to 65535 over the primary screen.
    input.mi.dx = MulDiv(screen.x, 65536, GetSystemMetrics(SM_CXSCREEN)) + 1;
    // The added 1 makes up for rounding. At a height of 1080, y 100 scales to 6068, which maps
    // back to 99.998 and could land on pixel 99; 6069 maps back to 100.01.
    input.mi.dy = MulDiv(screen.y, 65536, GetSystemMetrics(SM_CYSCREEN)) + 1;
  }
  input.mi.dwFlags = flags;
  SendInput(1, &input, sizeof input);
}

// Moves the pointer and waits until `window`'s thread has seen it go there.
// Under Wine an injected move also warps the X pointer, and the program
// hears of the warp from the X server a moment later: a move it hears of
// late can put the pointer back where it was. The move is made again until
// the pointer stays.
bool MoveMouse(HWND window, POINT screen) {
  // One pixel of difference is accepted, since the scaling to absolute units and back need not be
  // exact.
  auto there = [&] {
    POINT at{};
    GetCursorPos(&at);
    return std::abs(at.x - screen.x) <= 1 && std::abs(at.y - screen.y) <= 1;
  };
  for (int attempt = 0; attempt < 5; ++attempt) {
    SendMouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, screen);
    // A pointer that never arrives ends the whole attempt at once. The retries are for a pointer
    // that arrived and was then put back.
    if (!WaitFor(there)) return false;
    // A sent message is handled after the events that came before it.
    for (int round = 0; round < 2; ++round) {
      // WM_NULL does nothing in the window; only its return matters, as it shows that the thread
      // is handling messages. The time limit keeps a hung program from blocking the test.
      DWORD_PTR ignored = 0;
      SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &ignored);
    }
    if (there()) return true;
  }
  return false;
}

// Each press needs its release: injected keys act on the whole desktop, so a modifier left down
// would change later clicks.
void SendKey(WORD key, bool down) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = key;
  input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
  SendInput(1, &input, sizeof input);
}

// Starts a process. Wine under load now and then cannot start one: the new
// process dies while it starts (error 1359) and nothing is left of it, so
// starting it again is safe.
bool StartProcess(const wchar_t* exe, std::wstring& line, DWORD flags, const wchar_t* directory,
                  STARTUPINFOW& startup, PROCESS_INFORMATION& started) {
  for (int attempt = 0;; ++attempt) {
    if (CreateProcessW(exe, line.data(), nullptr, nullptr, FALSE, flags, nullptr, directory,
                       &startup, &started)) {
      return true;
    }
    if (GetLastError() != ERROR_INTERNAL_ERROR || attempt == 2) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
}

// The window that has the mouse captured in the thread of `window`.
HWND CaptureOf(HWND window) {
  // GetGUIThreadInfo fails unless cbSize is set. A null result means either that nothing has the
  // capture or that the query failed.
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info)) return nullptr;
  return info.hwndCapture;
}

}  // namespace

// Memory inside the program, for the control messages that take a pointer:
// they only work when the structure and its buffers live in the process of
// the control.
class App::Remote {
 public:
  // The memory arrives zeroed, so text that a control never wrote reads as empty. When the
  // allocation fails, address_ stays null and the destructor has nothing to free.
  Remote(HANDLE process, size_t size)
      : process_(process),
        size_(size),
        address_(VirtualAllocEx(process, nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE)) {
  }
  ~Remote() {
    // MEM_RELEASE requires a size of 0 and frees the whole reservation.
    if (address_ != nullptr) VirtualFreeEx(process_, address_, 0, MEM_RELEASE);
  }
  // A copy would release the same remote block twice.
  Remote(const Remote&) = delete;
  Remote& operator=(const Remote&) = delete;
  // The address means something only inside the program. It may be stored in structures sent
  // there, but must not be dereferenced here.
  char* at(size_t offset) const { return static_cast<char*>(address_) + offset; }
  LPARAM param(size_t offset = 0) const { return reinterpret_cast<LPARAM>(at(offset)); }
  // Refuses a range that runs past the block, so an offset and a size must fit together within the
  // size given at construction.
  bool Write(const void* data, size_t size, size_t offset = 0) {
    return offset + size <= size_ &&
           WriteProcessMemory(process_, at(offset), data, size, nullptr) != 0;
  }
  bool Read(void* data, size_t size, size_t offset = 0) const {
    return offset + size <= size_ &&
           ReadProcessMemory(process_, at(offset), data, size, nullptr) != 0;
  }
  // Counts in characters, not bytes, while the offset is in bytes. The full range is read and cut
  // at the first null; a failed read gives an empty text.
  std::string ReadText(size_t offset, size_t chars) const {
    std::wstring text(chars, L'\0');
    if (!Read(text.data(), chars * sizeof(wchar_t), offset)) return {};
    text.resize(wcsnlen(text.c_str(), chars));
    return Utf8(text);
  }

 private:
  HANDLE process_;
  size_t size_;
  void* address_;
};

// Tests the condition before looking at the clock, so it runs at least once and a change during
// the last sleep still counts. The steady clock keeps the limit independent of changes to the
// system time.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string Utf8(const std::wstring& text) {
  // A length of 0 is an error for the conversion call, so empty text is answered here.
  if (text.empty()) return {};
  // The first call only measures and the second fills. With an explicit length no terminating null
  // is counted, so the string has exactly the converted bytes.
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

// The reverse of Utf8, with the same measuring call and the same early answer for empty text.
std::wstring Wide(const std::string& text) {
  if (text.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string UnixPath(const std::filesystem::path& path) {
  using UnixName = char* (*)(const wchar_t*);
  auto unix_name = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  // Only Wine's kernel32 exports this function. On Windows the result is empty, which RunOnHost
  // and SaveScreenshot take as the sign to give up.
  if (unix_name == nullptr) return {};
  char* name = unix_name(path.c_str());
  if (name == nullptr) return {};
  std::string result = name;
  // The name was allocated on the process heap by Wine, so it goes back there, after it has been
  // copied.
  HeapFree(GetProcessHeap(), 0, name);
  return result;
}

std::optional<HostResult> RunOnHost(const std::string& script) {
  static int runs = 0;
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() /
      ("tavrix-host-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++runs));
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  std::filesystem::create_directories(dir);
  const std::string unix_dir = UnixPath(dir);
  if (unix_dir.empty()) return std::nullopt;
  // The script reports its end by the name of the status file, which
  // appears only when it is complete: Wine gives no handle to wait on.
  {
    std::ofstream out(dir / "run.sh", std::ios::binary);
    out << "cd '" << unix_dir << "'\n(\n"
        << script << "\n) > output 2>&1\n"
        << "echo $? > status.part && mv status.part status\n";
  }
  std::wstring line = L"Z:\\bin\\sh \"" + Wide(unix_dir) + L"/run.sh\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!StartProcess(nullptr, line, CREATE_NO_WINDOW, nullptr, startup, started)) {
    return std::nullopt;
  }
  if (started.hProcess != nullptr) CloseHandle(started.hProcess);
  if (started.hThread != nullptr) CloseHandle(started.hThread);
  if (!WaitFor([&] { return std::filesystem::exists(dir / "status", ec); },
               std::chrono::minutes(5))) {
    return std::nullopt;
  }
  HostResult result;
  std::ifstream status(dir / "status");
  status >> result.status;
  std::ifstream output(dir / "output", std::ios::binary);
  result.output.assign(std::istreambuf_iterator<char>(output), {});
  std::filesystem::remove_all(dir, ec);
  return result;
}

bool SaveScreenshot(HWND window, const std::filesystem::path& png) {
  // Let the program finish what it is drawing: the window and its controls
  // are painted now, and a sent message comes back only after that.
  RedrawWindow(window, nullptr, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
  DWORD_PTR ignored = 0;
  SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &ignored);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, pid)) {
    WaitForInputIdle(process, 5000);
    CloseHandle(process);
  }
  RECT r{};
  GetWindowRect(window, &r);
  std::error_code ec;
  std::filesystem::remove(png, ec);
  const std::string target = UnixPath(png);
  if (target.empty()) return false;
  // The picture is written beside its place and then moved there, so that
  // its name appears only when it is complete.
  const std::string partial = target + ".part.png";
  std::wostringstream command;
  command << L"Z:\\bin\\sh -c \"/usr/bin/import -window root -crop " << (r.right - r.left) << L"x"
          << (r.bottom - r.top) << L"+" << r.left << L"+" << r.top << L" +repage '" << Wide(partial)
          << L"' && /bin/mv '" << Wide(partial) << L"' '" << Wide(target) << L"'\"";
  std::wstring line = command.str();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  // Wine starts a Unix program without a handle to wait on: the file tells.
  if (!StartProcess(nullptr, line, 0, nullptr, startup, started)) {
    return false;
  }
  if (started.hProcess != nullptr) CloseHandle(started.hProcess);
  if (started.hThread != nullptr) CloseHandle(started.hThread);
  return WaitFor([&] { return std::filesystem::exists(png, ec); });
}

// The screen's device context is shared and has to be released after use. A point outside the
// screen gives CLR_INVALID.
COLORREF ScreenPixel(int x, int y) {
  HDC screen = GetDC(nullptr);
  const COLORREF pixel = GetPixel(screen, x, y);
  ReleaseDC(nullptr, screen);
  return pixel;
}

// Reads only the fixed start of a PNG: the 8 byte signature, the first chunk's length and type,
// then width and height at offsets 16 and 20. A short or different file gives no size.
std::optional<SIZE> PngSize(const std::filesystem::path& png) {
  std::ifstream in(png, std::ios::binary);
  unsigned char header[24] = {};
  if (!in.read(reinterpret_cast<char*>(header), 24)) return std::nullopt;
  if (std::string(reinterpret_cast<char*>(header) + 1, 3) != "PNG" ||
      std::string(reinterpret_cast<char*>(header) + 12, 4) != "IHDR") {
    return std::nullopt;
  }
  // PNG numbers are stored with the high byte first: 00 00 02 80 is 2 * 256 + 128 = 640.
  auto number = [&](int at) {
    return static_cast<LONG>((header[at] << 24) | (header[at + 1] << 16) | (header[at + 2] << 8) |
                             header[at + 3]);
  };
  return SIZE{number(16), number(20)};
}

std::unique_ptr<App> App::Start(const std::string& arguments,
                                const std::filesystem::path& directory) {
  SetEnvironmentVariableW(L"TAVRIX_INSPECTION", L"1");
  const std::filesystem::path exe = TavrixExe();
  std::wstring command = L"\"" + exe.native() + L"\"";
  if (!arguments.empty()) command += L" " + Wide(arguments);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION started{};
  if (!StartProcess(exe.c_str(), command, 0, directory.c_str(), startup, started)) {
    ADD_FAILURE() << "cannot start " << Utf8(exe.native()) << ": error " << GetLastError();
    return nullptr;
  }
  CloseHandle(started.hThread);
  std::unique_ptr<App> app(new App);
  app->process_ = started.hProcess;
  app->pid_ = started.dwProcessId;
  const bool shown = WaitFor([&] {
    std::vector<HWND> found = WindowsOf(app->pid_, [](HWND w) { return ClassOf(w) == L"Tavrix"; });
    if (!found.empty()) app->main_ = found.front();
    return app->main_ != nullptr;
  });
  if (!shown) {
    ADD_FAILURE() << "Tavrix.exe " << arguments << " showed no main window";
    return nullptr;
  }
  WaitForInputIdle(app->process_, static_cast<DWORD>(kPatience.count()));
  return app;
}

App::~App() {
  if (process_ == nullptr) return;
  // A time limit of 0 only asks whether the process still runs. A test may have ended the program
  // itself, and then only the handle is left to close.
  if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
    Close();
    if (!WaitForExit()) {
      ADD_FAILURE() << "Tavrix.exe did not end after its window was closed";
      // The last resort, so that a hanging program does not outlive its test; the failure has been
      // recorded by then.
      TerminateProcess(process_, 99);
    }
  }
  CloseHandle(process_);
}

// An empty title accepts any window of the class. When the wait runs out the result is null, for
// the caller to check.
HWND App::WaitForWindow(const std::wstring& class_name, const std::string& title) {
  HWND found = nullptr;
  WaitFor([&] {
    std::vector<HWND> windows = WindowsOf(pid_, [&](HWND w) {
      return ClassOf(w) == class_name && (title.empty() || TextOf(w) == title);
    });
    found = windows.empty() ? nullptr : windows.front();
    return found != nullptr;
  });
  return found;
}

std::optional<MessageBoxContent> App::WaitForMessageBox() {
  HWND box = nullptr;
  WaitFor([&] {
    std::vector<HWND> windows = WindowsOf(pid_, [](HWND w) {
      // Every standard dialog has the class #32770, so the presence of the text control decides.
      return ClassOf(w) == L"#32770" && GetDlgItem(w, kMessageBoxText) != nullptr;
    });
    box = windows.empty() ? nullptr : windows.front();
    return box != nullptr;
  });
  if (box == nullptr) return std::nullopt;
  return MessageBoxContent{box, TextOf(box), ControlText(box, kMessageBoxText)};
}

bool App::WaitUntilGone(HWND window) {
  // A window that is only hidden counts as gone as well, not just a destroyed one.
  return WaitFor([&] { return !IsWindow(window) || !IsWindowVisible(window); });
}

std::string App::TextOf(HWND window) {
  // WM_GETTEXT is carried across processes by the system.
  wchar_t text[4096] = {};
  // If the window does not answer in time, the zeroed buffer makes the result empty. Longer texts
  // are cut at 4095 characters.
  DWORD_PTR length = 0;
  SendMessageTimeoutW(window, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(text), SMTO_NORMAL, 5000,
                      &length);
  return Utf8(std::wstring(text, wcsnlen(text, 4096)));
}

std::string App::ControlText(HWND dialog, int control) {
  return TextOf(GetDlgItem(dialog, control));
}

void App::PostCommand(int command) {
  // Posted rather than sent: a command that opens a modal dialog would otherwise not return until
  // that dialog closed, and the test could never operate it.
  PostMessageW(main_, WM_COMMAND, MAKEWPARAM(command, 0), 0);
}

// Feeds one WM_CHAR per UTF-16 unit, so the control handles each as a typed character, unlike
// SetControlText, which replaces the text in one step. The messages are sent, so all are handled
// on return.
void App::Type(HWND dialog, int control, const std::string& text) {
  HWND edit = GetDlgItem(dialog, control);
  for (wchar_t unit : Wide(text)) SendMessageW(edit, WM_CHAR, unit, 1);
}

void App::SetControlText(HWND dialog, int control, const std::string& text) {
  std::wstring wide = Wide(text);
  // The system carries WM_SETTEXT across processes, so the local pointer needs no Remote.
  SendMessageW(GetDlgItem(dialog, control), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()));
}

void App::Click(HWND dialog, int button) {
  HWND control = GetDlgItem(dialog, button);
  const LONG kind = GetWindowLongW(control, GWL_STYLE) & BS_TYPEMASK;
  const bool radio = kind == BS_AUTORADIOBUTTON;
  const bool box = radio || kind == BS_AUTOCHECKBOX || kind == BS_AUTO3STATE;
  const LRESULT before = box ? SendMessageW(control, BM_GETCHECK, 0, 0) : 0;
  PostMessageW(control, BM_CLICK, 0, 0);
  // A message sent later (typing) can be handled before the posted click:
  // a check box's or radio button's click is waited for, so that what
  // follows meets its effect. A push button may open a modal window, and
  // is not.
  if (box && IsWindowEnabled(control)) {
    WaitFor(
        [&] {
          const LRESULT now = SendMessageW(control, BM_GETCHECK, 0, 0);
          return radio ? now == BST_CHECKED : now != before;
        },
        std::chrono::seconds(5));
  }
}

void App::Close() {
  PostMessageW(main_, WM_CLOSE, 0, 0);
}

std::optional<DWORD> App::WaitForExit() {
  if (WaitForSingleObject(process_, static_cast<DWORD>(kPatience.count())) != WAIT_OBJECT_0) {
    return std::nullopt;
  }
  // Read only after the process has ended; before that the system reports STILL_ACTIVE instead of
  // an exit code.
  DWORD code = 0;
  GetExitCodeProcess(process_, &code);
  return code;
}

// Asks the program for its menus and sorts the answer's lines. A line "menu" or "context" selects
// the list that the following items join; items before the first such line are dropped.
Menus App::ReadMenus() {
  AnswerWindow answers;
  AnswerWindow::answer().clear();
  std::string question = "menus";
  COPYDATASTRUCT request{win32::kInspectionRequest, static_cast<DWORD>(question.size()),
                         question.data()};
  DWORD_PTR result = 0;
  // The wparam names the window that the answer should go to, so the AnswerWindow has to exist
  // until this call returns.
  SendMessageTimeoutW(main_, WM_COPYDATA, reinterpret_cast<WPARAM>(answers.hwnd()),
                      reinterpret_cast<LPARAM>(&request), SMTO_NORMAL,
                      static_cast<UINT>(kPatience.count()), &result);
  Menus menus;
  std::vector<MenuItem>* into = nullptr;
  std::istringstream lines(AnswerWindow::answer());
  for (std::string line; std::getline(lines, line);) {
    if (line == "menu") {
      into = &menus.main;
    } else if (line == "context") {
      into = &menus.context;
    } else if (into != nullptr) {
      into->push_back(ParseMenuLine(line));
    }
  }
  EXPECT_FALSE(menus.main.empty()) << "the program did not answer the inspection";
  return menus;
}

std::string App::StatusText() {
  HWND status = ChildOf(TX_WND_STATUS_BAR);
  // In simple mode Wine hands the text out as part 0 and Windows under the
  // simple id: ask both ways.
  for (WPARAM part : {WPARAM{SB_SIMPLEID}, WPARAM{0}}) {
    // Fresh zeroed memory for each try, so text can only come from the message just sent.
    Remote remote(process_, 8192);
    SendMessageW(status, SB_GETTEXTW, part, remote.param());
    std::string text = remote.ReadText(0, 4096);
    if (!text.empty()) return text;
  }
  return {};
}

std::vector<std::string> App::ColumnTitles() {
  HWND list = ChildOf(TX_WND_LIST);
  std::vector<std::string> titles;
  // The structure comes first and its text buffer directly behind it, so one block serves both.
  // The other text queries below use the same layout.
  Remote remote(process_, sizeof(LVCOLUMNW) + 1024 * sizeof(wchar_t));
  for (int i = 0;; ++i) {
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT;
    column.pszText = reinterpret_cast<wchar_t*>(remote.at(sizeof column));
    column.cchTextMax = 1024;
    // Written again for each column, because the control may have changed the structure in the
    // previous turn.
    remote.Write(&column, sizeof column);
    // No column count is asked for: the first index without a column makes the message fail and
    // ends the loop.
    if (!SendMessageW(list, LVM_GETCOLUMNW, static_cast<WPARAM>(i), remote.param())) break;
    titles.push_back(remote.ReadText(sizeof column, 1024));
  }
  return titles;
}

int App::SortArrow(int column) {
  HWND header = reinterpret_cast<HWND>(SendMessageW(ChildOf(TX_WND_LIST), LVM_GETHEADER, 0, 0));
  Remote remote(process_, sizeof(HDITEMW));
  HDITEMW item{};
  item.mask = HDI_FORMAT;
  remote.Write(&item, sizeof item);
  if (!SendMessageW(header, HDM_GETITEMW, static_cast<WPARAM>(column), remote.param())) return 0;
  remote.Read(&item, sizeof item);
  return (item.fmt & HDF_SORTUP) != 0 ? 1 : (item.fmt & HDF_SORTDOWN) != 0 ? -1 : 0;
}

int App::RowCount() {
  return static_cast<int>(SendMessageW(ChildOf(TX_WND_LIST), LVM_GETITEMCOUNT, 0, 0));
}

// Takes the row count once and then asks for four texts per row, so the list should not change
// meanwhile.
std::vector<std::vector<std::string>> App::Rows() {
  HWND list = ChildOf(TX_WND_LIST);
  std::vector<std::vector<std::string>> rows;
  Remote remote(process_, sizeof(LVITEMW) + 2048 * sizeof(wchar_t));
  const int count = RowCount();
  for (int row = 0; row < count; ++row) {
    std::vector<std::string> texts;
    for (int column = 0; column < 4; ++column) {
      LVITEMW item{};
      item.iSubItem = column;
      item.pszText = reinterpret_cast<wchar_t*>(remote.at(sizeof item));
      item.cchTextMax = 2048;
      remote.Write(&item, sizeof item);
      SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), remote.param());
      texts.push_back(remote.ReadText(sizeof item, 2048));
    }
    rows.push_back(texts);
  }
  return rows;
}

int App::RowIcon(int row) {
  Remote remote(process_, sizeof(LVITEMW));
  LVITEMW item{};
  item.mask = LVIF_IMAGE;
  item.iItem = row;
  remote.Write(&item, sizeof item);
  // -1 stands for a row whose data the list did not give.
  if (!SendMessageW(ChildOf(TX_WND_LIST), LVM_GETITEMW, 0, remote.param())) return -1;
  remote.Read(&item, sizeof item);
  return item.iImage;
}

std::vector<App::ToolbarButton> App::ToolbarButtons() {
  HWND toolbar = ChildOf(TX_WND_TOOLBAR);
  std::vector<ToolbarButton> buttons;
  Remote remote(process_, sizeof(TBBUTTON));
  const int count = static_cast<int>(SendMessageW(toolbar, TB_BUTTONCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    TBBUTTON button{};
    if (!SendMessageW(toolbar, TB_GETBUTTON, static_cast<WPARAM>(i), remote.param())) break;
    remote.Read(&button, sizeof button);
    const bool separator = (button.fsStyle & BTNS_SEP) != 0;
    // Separators are reported as command 0, whatever id they hold, so that they cannot be mistaken
    // for a button.
    buttons.push_back({separator ? 0 : button.idCommand, (button.fsState & TBSTATE_HIDDEN) != 0});
  }
  return buttons;
}

std::string App::ToolTip(int command) {
  HWND toolbar = ChildOf(TX_WND_TOOLBAR);
  HWND tips = reinterpret_cast<HWND>(SendMessageW(toolbar, TB_GETTOOLTIPS, 0, 0));
  Remote remote(process_, sizeof(TTTOOLINFOW) + 1024 * sizeof(wchar_t));
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  // The tooltip control finds a tool by window and id together, here the toolbar and the button's
  // command.
  tool.hwnd = toolbar;
  tool.uId = static_cast<UINT_PTR>(command);
  tool.lpszText = reinterpret_cast<wchar_t*>(remote.at(sizeof tool));
  remote.Write(&tool, sizeof tool);
  SendMessageW(tips, TTM_GETTEXTW, 1024, remote.param());
  return remote.ReadText(sizeof tool, 1024);
}

HWND App::WaitForFileDialog() {
  HWND found = nullptr;
  WaitFor([&] {
    std::vector<HWND> windows = WindowsOf(pid_, [](HWND w) {
      // The name box sets the file dialog apart from message boxes and the program's own dialogs,
      // which share the class.
      return ClassOf(w) == L"#32770" && GetDlgItem(w, kFileNameBox) != nullptr;
    });
    found = windows.empty() ? nullptr : windows.front();
    return found != nullptr;
  });
  return found;
}

void App::PressKeys(HWND window, std::initializer_list<WORD> keys) {
  SetForegroundWindow(window);
  for (WORD key : keys) SendKey(key, true);
  for (auto key = std::rbegin(keys); key != std::rend(keys); ++key) SendKey(*key, false);
  // A sent message is handled after the keys that came before it.
  DWORD_PTR ignored = 0;
  SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &ignored);
}

bool App::PressKeysUntil(HWND window, std::initializer_list<WORD> keys,
                         const std::function<bool()>& done, const std::function<bool()>& lost) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    if (attempt > 0 && lost && !lost()) break;
    PressKeys(window, keys);
    if (WaitFor(done, std::chrono::seconds(5))) return true;
  }
  return done();
}

bool App::ChooseFromMenu(HWND menu, WORD key) {
  auto open = [&] { return IsWindow(menu) && IsWindowVisible(menu); };
  return PressKeysUntil(
      menu, {key}, [&] { return !open(); }, open);
}

HWND App::Focused(HWND window) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info)) return nullptr;
  return info.hwndFocus;
}

HWND App::OpenContextMenu(int row) {
  WaitFor([&] { return IsWindowEnabled(main_) != FALSE; });
  HWND found = nullptr;
  auto opened = [&] {
    std::vector<HWND> menus = WindowsOf(pid_, [](HWND w) { return ClassOf(w) == L"#32768"; });
    found = menus.empty() ? nullptr : menus.front();
    return found != nullptr;
  };
  for (int attempt = 0; attempt < 4 && !opened(); ++attempt) {
    // A lost click is made again, past the double-click time.
    if (attempt > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(GetDoubleClickTime() + 100));
    SetForegroundWindow(main_);
    if (!MoveMouse(main_, RowCentre(row))) return nullptr;
    SendMouse(MOUSEEVENTF_RIGHTDOWN);
    SendMouse(MOUSEEVENTF_RIGHTUP);
    WaitFor(opened, std::chrono::seconds(5));
  }
  return found;
}

// Enters the full path as a user would type it. The click is only posted, so the caller waits for
// the dialog to go.
void App::ChooseFile(HWND dialog, const std::filesystem::path& path) {
  SetControlText(dialog, kFileNameBox, Utf8(path.native()));
  Click(dialog, IDOK);
}

HWND App::WaitForFolderBrowser() {
  HWND found = nullptr;
  WaitFor([&] {
    std::vector<HWND> windows = WindowsOf(pid_, [](HWND w) {
      return ClassOf(w) == L"#32770" && GetDlgItem(w, kFolderTree) != nullptr;
    });
    found = windows.empty() ? nullptr : windows.front();
    return found != nullptr;
  });
  return found;
}

std::string App::SelectedFolderName(HWND browser) {
  HWND tree = GetDlgItem(browser, kFolderTree);
  return TreeText(tree,
                  reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0)));
}

std::string App::TreeText(HWND tree, HTREEITEM item) {
  if (item == nullptr) return {};
  Remote remote(process_, sizeof(TVITEMW) + 512 * sizeof(wchar_t));
  TVITEMW query{};
  query.mask = TVIF_TEXT;
  query.hItem = item;
  query.pszText = reinterpret_cast<wchar_t*>(remote.at(sizeof query));
  query.cchTextMax = 512;
  remote.Write(&query, sizeof query);
  SendMessageW(tree, TVM_GETITEMW, 0, remote.param());
  return remote.ReadText(sizeof query, 512);
}

std::string App::ChosenChildren(HWND browser) {
  HWND tree = GetDlgItem(browser, kFolderTree);
  auto item = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
  std::string texts;
  for (auto child = reinterpret_cast<HTREEITEM>(
           SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(item)));
       item != nullptr && child != nullptr;
       child = reinterpret_cast<HTREEITEM>(
           SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(child)))) {
    texts += " \"" + TreeText(tree, child) + "\"";
  }
  // Whether the tree thinks it has folders under it, and has looked.
  Remote remote(process_, sizeof(TVITEMW));
  TVITEMW query{};
  query.mask = TVIF_CHILDREN | TVIF_STATE;
  query.stateMask = TVIS_EXPANDED | TVIS_EXPANDEDONCE;
  query.hItem = item;
  remote.Write(&query, sizeof query);
  if (item != nullptr && SendMessageW(tree, TVM_GETITEMW, 0, remote.param())) {
    remote.Read(&query, sizeof query);
  }
  return (texts.empty() ? " none" : texts) + " (children " + std::to_string(query.cChildren) +
         ", state " + std::to_string(query.state & query.stateMask) + ")";
}

void App::ChooseFolder(HWND browser, const std::filesystem::path& folder) {
  const std::wstring& path = folder.native();
  Remote remote(process_, (path.size() + 1) * sizeof(wchar_t));
  remote.Write(path.c_str(), (path.size() + 1) * sizeof(wchar_t));
  // The browser fills its tree as it opens: the folder is chosen again until
  // the tree shows it chosen. Each choice expands the tree down to the
  // folder, so the choices are paced to let one finish before the next.
  const std::string name = Utf8(folder.filename().native());
  std::string shown;
  EXPECT_TRUE(WaitFor([&] {
    SendMessageW(browser, BFFM_SETSELECTIONW, TRUE, remote.param());
    if ((shown = SelectedFolderName(browser)) == name) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    return false;
  })) << "the folder browser did not select "
      << name << " but shows \"" << shown << "\", with the folders" << ChosenChildren(browser);
  Click(browser, IDOK);
}

// Lists direct children only, in z-order, and does not descend into their own children.
std::vector<std::string> App::ChildTexts(HWND window) {
  std::vector<std::string> texts;
  for (HWND child = GetWindow(window, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    texts.push_back(TextOf(child));
  }
  return texts;
}

void App::DropFiles(POINT at, const std::vector<std::filesystem::path>& files) {
  AnswerWindow answers;
  // Builds a request such as "drop", "100 100" and then one path per line, separated by line
  // feeds. Success comes back as the message's result, which stays 0 if the program does not
  // answer in time.
  std::string request = "drop\n" + std::to_string(at.x) + " " + std::to_string(at.y);
  for (const auto& file : files) request += "\n" + Utf8(file.native());
  COPYDATASTRUCT data{win32::kInspectionRequest, static_cast<DWORD>(request.size()),
                      request.data()};
  DWORD_PTR accepted = 0;
  SendMessageTimeoutW(main_, WM_COPYDATA, reinterpret_cast<WPARAM>(answers.hwnd()),
                      reinterpret_cast<LPARAM>(&data), SMTO_NORMAL,
                      static_cast<UINT>(kPatience.count()), &accepted);
  EXPECT_TRUE(accepted) << "the program did not take the drop";
}

POINT App::OnScreen(POINT at) const {
  ClientToScreen(main_, &at);
  return at;
}

POINT App::RowCentre(int row) {
  HWND list = ChildOf(TX_WND_LIST);
  Remote remote(process_, sizeof(RECT));
  RECT r{};
  // LVM_GETITEMRECT reads from the left field which part of the row is wanted, before it
  // overwrites the rectangle with the answer.
  r.left = LVIR_BOUNDS;
  remote.Write(&r, sizeof r);
  SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), remote.param());
  remote.Read(&r, sizeof r);
  // Inside the Name column, where a row is surely hit.
  POINT at{r.left + 30, (r.top + r.bottom) / 2};
  ClientToScreen(list, &at);
  return at;
}

bool App::RowSelected(int row) {
  return (SendMessageW(ChildOf(TX_WND_LIST), LVM_GETITEMSTATE, static_cast<WPARAM>(row),
                       LVIS_SELECTED) &
          LVIS_SELECTED) != 0;
}

bool App::SelectRows(const std::vector<int>& rows) {
  // Right after a modal window closes, the main window may still be
  // disabled, and under Wine a click then and there can be lost or taken
  // with a modifier of an earlier step. So each click waits for the exact
  // selection it must give, and any other outcome starts the clicks over:
  // the plain first click resets the selection, a Ctrl click only toggles.
  auto exactly = [&](size_t clicked) {
    for (int row = 0; row < RowCount(); ++row) {
      const auto end = rows.begin() + static_cast<std::ptrdiff_t>(clicked + 1);
      if (RowSelected(row) != (std::find(rows.begin(), end, row) != end)) return false;
    }
    return true;
  };
  WaitFor([&] { return IsWindowEnabled(main_) != FALSE; });
  for (int attempt = 0; attempt < 4; ++attempt) {
    // A new round must not make a double click with the last click.
    if (attempt > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(GetDoubleClickTime() + 100));
    SetForegroundWindow(main_);
    bool done = true;
    for (size_t i = 0; i < rows.size() && done; ++i) {
      if (!MoveMouse(main_, RowCentre(rows[i]))) return false;
      if (i > 0) SendKey(VK_CONTROL, true);
      SendMouse(MOUSEEVENTF_LEFTDOWN);
      SendMouse(MOUSEEVENTF_LEFTUP);
      if (i > 0) SendKey(VK_CONTROL, false);
      done = WaitFor([&] { return exactly(i); }, std::chrono::seconds(3));
    }
    if (done) return true;
  }
  ADD_FAILURE() << "the clicks did not select exactly the rows asked for";
  return false;
}

bool App::ClickHeader(int column, bool shift, const std::function<bool()>& gives) {
  HWND header = reinterpret_cast<HWND>(SendMessageW(ChildOf(TX_WND_LIST), LVM_GETHEADER, 0, 0));
  Remote remote(process_, sizeof(RECT));
  SendMessageW(header, HDM_GETITEMRECT, static_cast<WPARAM>(column), remote.param());
  RECT r{};
  remote.Read(&r, sizeof r);
  // A click sorts again each time, so only one that changed nothing at all
  // is made again.
  auto state = [&] {
    std::vector<std::vector<std::string>> rows = Rows();
    for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
      rows[static_cast<size_t>(row)].push_back(RowSelected(row) ? "selected" : "");
    }
    return rows;
  };
  const auto before = state();
  WaitFor([&] { return IsWindowEnabled(main_) != FALSE; });
  for (int attempt = 0; attempt < 4; ++attempt) {
    if (attempt > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(GetDoubleClickTime() + 100));
    // Clicks land left and right of the middle by turns: two clicks at one
    // place would make a double click.
    static bool left = false;
    left = !left;
    POINT at{r.left + (r.right - r.left) * (left ? 1 : 3) / 4, (r.top + r.bottom) / 2};
    ClientToScreen(header, &at);
    SetForegroundWindow(main_);
    if (!MoveMouse(main_, at)) break;
    if (shift) SendKey(VK_SHIFT, true);
    SendMouse(MOUSEEVENTF_LEFTDOWN);
    SendMouse(MOUSEEVENTF_LEFTUP);
    if (shift) SendKey(VK_SHIFT, false);
    if (WaitFor(gives, std::chrono::seconds(5))) return true;
    if (state() != before) break;
  }
  ADD_FAILURE() << "the click on header " << column << " did not give the order asked for";
  return false;
}

bool App::DragRows(int row, POINT release) {
  std::vector<int> selected;
  for (int i = 0; i < RowCount(); ++i) {
    if (RowSelected(i)) selected.push_back(i);
  }
  const POINT start = RowCentre(row);
  const int step = GetSystemMetrics(SM_CYDRAG) + 2;
  const auto pause = std::chrono::milliseconds(GetDoubleClickTime() + 100);
  for (int attempt = 0; attempt < 3; ++attempt) {
    // A drag that did not begin was a lost press, or a click that left
    // only its row selected: the rows are selected again, and the press
    // must not make a double click with a click before it.
    if (attempt > 0) {
      std::this_thread::sleep_for(pause);
      if (!SelectRows(selected)) return false;
      std::this_thread::sleep_for(pause);
    }
    SetForegroundWindow(main_);
    if (!MoveMouse(main_, start)) return false;
    SendMouse(MOUSEEVENTF_LEFTDOWN);
    // Beyond the drag threshold the list begins the drag and the main window
    // takes the mouse.
    for (int i = 1; i <= 3 && CaptureOf(main_) != main_; ++i) {
      MoveMouse(main_, {start.x, start.y + (release.y >= start.y ? i : -i) * step});
      WaitFor([&] { return CaptureOf(main_) == main_; }, std::chrono::milliseconds(2000));
    }
    if (CaptureOf(main_) != main_) {
      SendMouse(MOUSEEVENTF_LEFTUP);
      continue;
    }
    const bool moved = MoveMouse(main_, {(start.x + release.x) / 2, (start.y + release.y) / 2}) &&
                       MoveMouse(main_, release);
    SendMouse(MOUSEEVENTF_LEFTUP);
    return moved && WaitFor([&] { return CaptureOf(main_) != main_; });
  }
  return false;
}

POINT App::OutsideWindow() const {
  RECT r{};
  GetWindowRect(main_, &r);
  // The sides are tried in the order right, below, left, above. With a width of 1024, a right edge
  // at 1000 passes as 1020 < 1024 and gives x 1010; an edge at 1010 goes on to the next side.
  const int width = GetSystemMetrics(SM_CXSCREEN);
  const int height = GetSystemMetrics(SM_CYSCREEN);
  // The system places new windows by turns: take the side with room.
  if (r.right + 20 < width) return {r.right + 10, (r.top + r.bottom) / 2};
  if (r.bottom + 20 < height) return {(r.left + r.right) / 2, r.bottom + 10};
  if (r.left > 20) return {r.left - 10, (r.top + r.bottom) / 2};
  return {(r.left + r.right) / 2, r.top - 10};
}

}  // namespace tavrix::e2e
