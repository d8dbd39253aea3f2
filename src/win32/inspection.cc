#include "win32/inspection.h"

#include <string>
#include <string_view>

#include "win32/unicode.h"

namespace tavrix::win32 {
namespace {

bool Enabled() {
  wchar_t value[4] = {};
  return GetEnvironmentVariableW(L"TAVRIX_INSPECTION", value, 4) == 1 && value[0] == L'1';
}

void Describe(HMENU menu, int depth, std::string& out) {
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    wchar_t text[512] = {};
    MENUITEMINFOW item{};
    item.cbSize = sizeof item;
    item.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_SUBMENU | MIIM_STRING;
    item.dwTypeData = text;
    item.cch = 511;
    if (!GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &item)) continue;
    std::string flags;
    if (item.hSubMenu != nullptr) flags += 'p';
    if ((item.fType & MFT_SEPARATOR) != 0) flags += 's';
    if ((item.fState & MFS_GRAYED) != 0) flags += 'g';
    if ((item.fState & MFS_CHECKED) != 0) flags += 'c';
    if (flags.empty()) flags = "-";
    const UINT id = item.hSubMenu != nullptr || (item.fType & MFT_SEPARATOR) != 0 ? 0 : item.wID;
    out += std::to_string(depth) + "\t" + std::to_string(id) + "\t" + flags + "\t" + Narrow(text) +
           "\n";
    if (item.hSubMenu != nullptr) Describe(item.hSubMenu, depth + 1, out);
  }
}

}  // namespace

bool AnswerInspection(HWND asker, const COPYDATASTRUCT& request, HMENU main_menu,
                      HMENU context_menu) {
  if (request.dwData != kInspectionRequest || !Enabled() || !IsWindow(asker)) return false;
  const std::string_view question(static_cast<const char*>(request.lpData), request.cbData);
  if (question != "menus") return false;
  std::string answer = "menu\n";
  if (main_menu != nullptr) Describe(main_menu, 0, answer);
  answer += "context\n";
  if (context_menu != nullptr) Describe(context_menu, 0, answer);
  COPYDATASTRUCT reply{kInspectionAnswer, static_cast<DWORD>(answer.size()), answer.data()};
  SendMessageW(asker, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&reply));
  return true;
}

}  // namespace tavrix::win32
