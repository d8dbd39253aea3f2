// The Windows console side of the command line (app/terminal.h): whether
// stderr is a console, Ctrl-C and closing the console as Cancel, password
// prompts without echo and the user's language.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <string>
#include <vector>

#include "app/shell.h"
#include "app/terminal.h"
#include "win32/unicode.h"

namespace tavrix {
namespace {

std::atomic<ProgressChannel*> g_cancel_target{nullptr};
// Set while no job runs, so that closing the console waits for the running
// job to put back what it moved.
HANDLE g_job_finished = CreateEventW(nullptr, TRUE, TRUE, nullptr);

// Runs on a thread of its own. Ctrl-C and Ctrl-Break only ask for the
// cancel; when the console closes, the process ends as soon as this
// returns, so it waits (the system allows about five seconds) for the job
// to end first.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  ProgressChannel* channel = g_cancel_target.load();
  if (channel != nullptr) channel->RequestCancel();
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return channel != nullptr;
  WaitForSingleObject(g_job_finished, 4000);
  return FALSE;
}

}  // namespace

namespace {

// Whether the console takes the sequence the bar clears its line with:
// consoles take it once asked to (Windows 10 and later), but some (Wine's)
// accept the mode and still print it as text, which moves the cursor.
bool ConsoleTakesSequences(HANDLE err) {
  DWORD mode = 0;
  if (!GetConsoleMode(err, &mode)) return false;
  if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) == 0 &&
      !SetConsoleMode(err, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
    return false;
  }
  CONSOLE_SCREEN_BUFFER_INFO before{}, after{};
  DWORD written = 0;
  if (!GetConsoleScreenBufferInfo(err, &before) ||
      !WriteConsoleW(err, L"\x1b[K", 3, &written, nullptr) ||
      !GetConsoleScreenBufferInfo(err, &after)) {
    return false;
  }
  if (after.dwCursorPosition.X == before.dwCursorPosition.X &&
      after.dwCursorPosition.Y == before.dwCursorPosition.Y) {
    return true;
  }
  // Printed as text: take it back, and the mode too.
  SetConsoleCursorPosition(err, before.dwCursorPosition);
  WriteConsoleW(err, L"    ", 4, &written, nullptr);
  SetConsoleCursorPosition(err, before.dwCursorPosition);
  SetConsoleMode(err, mode);
  return false;
}

}  // namespace

bool StderrIsTerminal() {
  static const bool takes = ConsoleTakesSequences(GetStdHandle(STD_ERROR_HANDLE));
  return takes;
}

CancelOnInterrupt::CancelOnInterrupt(ProgressChannel& channel) {
  ResetEvent(g_job_finished);
  g_cancel_target.store(&channel);
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

CancelOnInterrupt::~CancelOnInterrupt() {
  SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
  g_cancel_target.store(nullptr);
  SetEvent(g_job_finished);
}

// A pipe is looked at without blocking, so that a cancel ends the wait;
// any other input is read as it comes.
bool AwaitStepByte(const ProgressChannel& channel) {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  char byte;
  DWORD got = 0;
  if (GetFileType(in) != FILE_TYPE_PIPE) return ReadFile(in, &byte, 1, &got, nullptr) && got == 1;
  while (!channel.cancelled()) {
    DWORD waiting = 0;
    if (!PeekNamedPipe(in, nullptr, 0, nullptr, &waiting, nullptr)) return false;
    if (waiting > 0) return ReadFile(in, &byte, 1, &got, nullptr) && got == 1;
    Sleep(10);
  }
  return true;
}

namespace {

// The console's input, also when the standard handles are redirected.
HANDLE OpenConsoleInput() {
  return CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, 0, nullptr);
}

std::string SystemReason(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring reason(text != nullptr ? text : L"", n);
  LocalFree(text);
  while (!reason.empty() && (reason.back() == L'\n' || reason.back() == L'\r' ||
                             reason.back() == L'.' || reason.back() == L' ')) {
    reason.pop_back();
  }
  return win32::Narrow(reason);
}

}  // namespace

bool TerminalAvailable() {
  HANDLE in = OpenConsoleInput();
  if (in == INVALID_HANDLE_VALUE) return false;
  CloseHandle(in);
  return true;
}

PromptRead ReadPasswordFromTerminal(const std::string& prompt, std::string& password) {
  password.clear();
  HANDLE in = OpenConsoleInput();
  if (in == INVALID_HANDLE_VALUE) return PromptRead::kNoTerminal;
  HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD saved = 0;
  bool restore = GetConsoleMode(in, &saved) != 0;
  if (restore) SetConsoleMode(in, (saved | ENABLE_LINE_INPUT) & ~DWORD{ENABLE_ECHO_INPUT});
  std::wstring text = win32::Widen(prompt);
  DWORD written = 0;
  if (out != INVALID_HANDLE_VALUE) {
    WriteConsoleW(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  }
  std::wstring line;
  bool got_line = false;
  wchar_t buffer[256];
  DWORD read = 0;
  while (!got_line && ReadConsoleW(in, buffer, 256, &read, nullptr) && read > 0) {
    for (DWORD i = 0; i < read && !got_line; ++i) {
      if (buffer[i] == L'\r' || buffer[i] == L'\n') {
        got_line = true;
      } else {
        line.push_back(buffer[i]);
      }
    }
  }
  if (restore) SetConsoleMode(in, saved);
  if (out != INVALID_HANDLE_VALUE) {
    WriteConsoleW(out, L"\r\n", 2, &written, nullptr);
    CloseHandle(out);
  }
  CloseHandle(in);
  password = win32::Narrow(line);
  SecureZeroMemory(line.data(), line.size() * sizeof(wchar_t));
  SecureZeroMemory(buffer, sizeof buffer);
  // Ctrl-C or Ctrl-Break during a job ends the read and raises the cancel:
  // the prompt is given up, not answered.
  const ProgressChannel* channel = g_cancel_target.load();
  if (channel != nullptr && channel->cancelled()) {
    SecureZeroMemory(password.data(), password.size());
    password.clear();
    return PromptRead::kInterrupted;
  }
  return got_line || !password.empty() ? PromptRead::kRead : PromptRead::kEnded;
}

void TellOnTerminal(std::string_view line) {
  HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (out == INVALID_HANDLE_VALUE) return;
  const std::wstring text = win32::Widen(std::string(line)) + L"\r\n";
  DWORD written = 0;
  WriteConsoleW(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(out);
}

// The console shows UTF-8 while the program runs (console_main.cc).
void UseTerminalCharset() {}

std::string ForTerminal(std::string_view utf8) {
  return std::string(utf8);
}

std::filesystem::path MakePrivateFolder(std::string& reason) {
  wchar_t temp[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
  if (n == 0 || n > MAX_PATH) {
    reason = SystemReason(GetLastError());
    return {};
  }
  // A folder made under the user's own temporary folder inherits its
  // protection, which only the user may enter.
  for (int attempt = 0; attempt < 100; ++attempt) {
    wchar_t name[32];
    swprintf(name, 32, L"tavrix-%08lx",
             static_cast<unsigned long>(GetTickCount() + attempt * 7919u));
    const std::filesystem::path folder = std::filesystem::path(temp) / name;
    if (CreateDirectoryW(win32::ApiPath(folder).c_str(), nullptr)) return folder;
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  reason = SystemReason(GetLastError());
  return {};
}

bool CopyToStandardOutput(const std::filesystem::path& file, std::string& reason) {
  HANDLE in = CreateFileW(win32::ApiPath(file).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                          OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (in == INVALID_HANDLE_VALUE) {
    reason = SystemReason(GetLastError());
    return false;
  }
  std::fflush(stdout);
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  std::vector<char> buffer(size_t{1} << 20);
  bool ok = true;
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(in, buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr)) {
      ok = false;
      break;
    }
    if (n == 0) break;
    for (DWORD done = 0; ok && done < n;) {
      DWORD w = 0;
      if (!WriteFile(out, buffer.data() + done, n - done, &w, nullptr) || w == 0) ok = false;
      done += w;
    }
    if (!ok) break;
  }
  if (!ok) reason = SystemReason(GetLastError());
  CloseHandle(in);
  return ok;
}

UiLanguage UserLanguage() {
  // The program's own rule (1041 is Japanese), with no command line to
  // force a language.
  return ChooseLanguage(GetUserDefaultLangID(), "").language;
}

}  // namespace tavrix
