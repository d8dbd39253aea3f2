// The Windows console side of the command line (cli/terminal.h): whether
// stderr is a console, Ctrl-C and closing the console as Cancel, password
// prompts without echo and the user's language.
#include <windows.h>

#include <atomic>

#include "app/shell.h"
#include "cli/terminal.h"
#include "win32/unicode.h"

namespace tavrix::cli {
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

bool StderrIsTerminal() {
  // The bar clears its line with a terminal sequence, which consoles take
  // once asked to (Windows 10 and later).
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (!GetConsoleMode(err, &mode)) return false;
  return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
         SetConsoleMode(err, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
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

bool ReadPasswordFromTerminal(const std::string& prompt, std::string& password) {
  // The console itself, also when the standard handles are redirected.
  HANDLE in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (in == INVALID_HANDLE_VALUE) return false;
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
  return got_line || !password.empty();
}

UiLanguage UserLanguage() {
  // The program's own rule (1041 is Japanese), with no command line to
  // force a language.
  return ChooseLanguage(GetUserDefaultLangID(), "").language;
}

}  // namespace tavrix::cli
