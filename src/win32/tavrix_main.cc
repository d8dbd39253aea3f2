// The entry point of Tavrix.exe: the language, the main window and the
// message loop.
#include <windows.h>
// The other system headers need windows.h first.
#include <commctrl.h>
#include <ole2.h>

#include "app/shell.h"
#include "win32/file_service.h"
#include "win32/main_window.h"
#include "win32/unicode.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR command_line, int show) {
  static tavrix::win32::WindowsFileService files;
  tavrix::SetFileService(&files);
  const tavrix::LanguageChoice language =
      tavrix::ChooseLanguage(GetUserDefaultLangID(), tavrix::win32::Narrow(command_line));
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES | ICC_LISTVIEW_CLASSES |
                                                     ICC_TAB_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  // The folder browser and the shell's file associations need COM.
  if (FAILED(OleInitialize(nullptr))) return 1;
  tavrix::win32::MainWindow* window = tavrix::win32::MainWindow::Create(instance, language);
  if (window == nullptr) return 1;
  // The window deletes itself when it is destroyed: keep what the loop needs.
  HWND main = window->hwnd();
  HACCEL accelerators = window->accelerators();
  ShowWindow(main, show);
  UpdateWindow(main);
  MSG message{};
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (TranslateAcceleratorW(main, accelerators, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  OleUninitialize();
  return static_cast<int>(message.wParam);
}
