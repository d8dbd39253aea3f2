// A test-only channel into the main window for the end-to-end tests, which
// run in another process. It answers only when the environment variable
// TAVRIX_INSPECTION is "1" and otherwise does nothing at all.
//
// The tests send WM_COPYDATA with dwData kInspectionRequest, wParam their
// own window and a UTF-8 question:
// - "menus": Windows offers no way to read another process's menus. The
//   answer comes back to the asking window, during the send, as WM_COPYDATA
//   with dwData kInspectionAnswer: one line per menu item,
//   "DEPTH\tID\tFLAGS\tTEXT\n" in UTF-8, the main menu after a line "menu"
//   and the context menu after a line "context", each item greyed as it
//   would be if its menu opened now. ID is 0 for separators and pop-ups;
//   FLAGS holds 'p' (pop-up), 's' (separator), 'g' (greyed) and 'c'
//   (checked), or '-'.
// - "drop\nX Y\nPATH\nPATH...": files dropped at client point (X, Y), as
//   the shell would drop them. A drop is a block of the receiving process's
//   memory, which another process cannot hand over, so the channel builds
//   it here and posts WM_DROPFILES to the window itself.
#pragma once

#include <windows.h>

#include <functional>

namespace tavrix::win32 {

inline constexpr ULONG_PTR kInspectionRequest = 0x54584951;  // "TXIQ"
inline constexpr ULONG_PTR kInspectionAnswer = 0x54584941;   // "TXIA"

struct InspectedWindow {
  HWND window = nullptr;
  HMENU main_menu = nullptr;
  HMENU context_menu = nullptr;
  // Greys the menus' items as they would be shown now.
  std::function<void()> refresh_menus;
};

// Answers a WM_COPYDATA of the tests; false when it was not one (or the
// channel is off).
bool AnswerInspection(HWND asker, const COPYDATASTRUCT& request, const InspectedWindow& window);

}  // namespace tavrix::win32
