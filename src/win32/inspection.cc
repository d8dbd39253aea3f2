/*
 * Answers requests that arrive as WM_COPYDATA, either by writing the menus out as text or by
 * building a file drop. AnswerInspection checks the request and picks the branch: Describe walks a
 * menu recursively into a string that is sent back, while Drop parses a point and paths and posts
 * the block that MakeDrop fills.
 */
#include "win32/inspection.h"

#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "win32/unicode.h"

namespace tavrix::win32 {
namespace {

// The call returns the length without the terminator, so "1" gives 1, while "10" gives 2 and an
// unset variable 0; both of these leave the channel off.
bool Enabled() {
  wchar_t value[4] = {};
  return GetEnvironmentVariableW(L"TAVRIX_INSPECTION", value, 4) == 1 && value[0] == L'1';
}

// Writes a pop-up's line before its items, which follow one level deeper. A tab inside an item's
// text stays in the last field.
void Describe(HMENU menu, int depth, std::string& out) {
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    wchar_t text[512] = {};
    MENUITEMINFOW item{};
    item.cbSize = sizeof item;
    item.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_SUBMENU | MIIM_STRING;
    item.dwTypeData = text;
    // One unit of the buffer is kept for the terminator.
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

// A drop of `files` at client point `at`, as the shell makes one.
HGLOBAL MakeDrop(POINT at, const std::vector<std::wstring>& files) {
  // Names of 5 and 7 characters need 1 + 6 + 8 = 15 units.
  size_t units = 1;  // the empty name that ends the list
  for (const std::wstring& file : files) units += file.size() + 1;
  HGLOBAL block = GlobalAlloc(GHND, sizeof(DROPFILES) + units * sizeof(wchar_t));
  auto* drop = static_cast<DROPFILES*>(GlobalLock(block));
  if (drop == nullptr) return block;
  drop->pFiles = sizeof(DROPFILES);
  drop->pt = at;
  drop->fNC = FALSE;
  drop->fWide = TRUE;
  auto* name = reinterpret_cast<wchar_t*>(drop + 1);
  for (const std::wstring& file : files) {
    std::copy(file.begin(), file.end(), name);
    name += file.size() + 1;  // GHND left the terminators zero
  }
  GlobalUnlock(block);
  return block;
}

bool Drop(HWND window, std::string_view request) {
  std::istringstream lines{std::string(request)};
  std::string line;
  POINT at{};
  if (!std::getline(lines, line) || std::sscanf(line.c_str(), "%ld %ld", &at.x, &at.y) != 2) {
    return false;
  }
  std::vector<std::wstring> files;
  while (std::getline(lines, line)) files.push_back(Widen(line));
  HGLOBAL drop = MakeDrop(at, files);
  if (drop == nullptr) return false;
  // Once posted, the block belongs to the receiver, which frees it with DragFinish; after a failed
  // post it is still ours.
  if (!PostMessageW(window, WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0)) {
    GlobalFree(drop);
    return false;
  }
  return true;
}

}  // namespace

bool AnswerInspection(HWND asker, const COPYDATASTRUCT& request, const InspectedWindow& window) {
  if (request.dwData != kInspectionRequest || !Enabled() || !IsWindow(asker)) return false;
  const std::string_view question(static_cast<const char*>(request.lpData), request.cbData);
  constexpr std::string_view kDrop = "drop\n";
  if (question.starts_with(kDrop)) return Drop(window.window, question.substr(kDrop.size()));
  if (question != "menus") return false;
  if (window.refresh_menus) window.refresh_menus();
  std::string answer = "menu\n";
  if (window.main_menu != nullptr) Describe(window.main_menu, 0, answer);
  answer += "context\n";
  if (window.context_menu != nullptr) Describe(window.context_menu, 0, answer);
  COPYDATASTRUCT reply{kInspectionAnswer, static_cast<DWORD>(answer.size()), answer.data()};
  // SendMessageW returns after the asker has handled the reply, so the local string lives long
  // enough.
  SendMessageW(asker, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&reply));
  return true;
}

}  // namespace tavrix::win32
