// A read-only look at the main window's menus for the end-to-end tests, which
// run in another process: Windows offers no way to read another process's
// menus. It answers only when the environment variable TAVRIX_INSPECTION is
// "1", shows nothing the screen does not, and never acts.
//
// The tests send WM_COPYDATA with dwData kInspectionRequest and the UTF-8
// question "menus", and wParam their own window; the answer comes back to
// that window, during the send, as WM_COPYDATA with dwData kInspectionAnswer:
// one line per menu item, "DEPTH\tID\tFLAGS\tTEXT\n" in UTF-8, the main menu
// after a line "menu" and the context menu after a line "context". ID is 0
// for separators and pop-ups; FLAGS holds 'p' (pop-up), 's' (separator),
// 'g' (greyed) and 'c' (checked), or '-'.
#pragma once

#include <windows.h>

namespace tavrix::win32 {

inline constexpr ULONG_PTR kInspectionRequest = 0x54584951;  // "TXIQ"
inline constexpr ULONG_PTR kInspectionAnswer = 0x54584941;   // "TXIA"

// Answers a WM_COPYDATA of the tests; false when it was not one (or the
// channel is off).
bool AnswerInspection(HWND asker, const COPYDATASTRUCT& request, HMENU main_menu,
                      HMENU context_menu);

}  // namespace tavrix::win32
