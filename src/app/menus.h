// What the main window is made of besides the list: the menu bar, the
// list's context menu, the toolbar and the accelerators, as layouts of
// command ids. Every item's text and every tooltip comes from the command
// table; the Windows layer builds its menus, buttons and keys from these.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "app/commands.h"

namespace tavrix {

// One item of a menu: a command, a separator, or a pop-up with a title of
// its own and its items.
struct MenuEntry {
  int id = 0;  // the command; 0 for a separator or a pop-up
  TextPair title;
  std::span<const MenuEntry> items;

  bool popup() const { return !items.empty(); }
  bool separator() const { return id == 0 && items.empty(); }
};

// The menu bar, in order.
std::span<const MenuEntry> MenuBar();
// The context menu's one pop-up ("Not Display"): only its items are shown.
const MenuEntry& ContextMenu();

// The positions of the Operation and Setting menus in the menu bar, whose
// items the companion changes.
inline constexpr size_t kOperationMenuPosition = 3;
inline constexpr size_t kSettingMenuPosition = 4;
// The ids of a pop-up's items in order (0 for a separator).
std::vector<int> ItemIds(const MenuEntry& popup);
// What the companion appends to the Operation menu (a separator, 1350 and
// 1360) and to the Setting menu (a separator and 1470).
std::span<const int> CompanionOperationItems();
std::span<const int> CompanionSettingItems();

// The text of command `id` in a menu: its menu text from the command table;
// the context menu shows it without the shortcut key after the tab.
std::string ItemText(int id, UiLanguage lang, bool with_shortcut);

// The toolbar from left to right: command ids, 0 for a separator. The
// bitmap holds the buttons' images in this order.
std::span<const int> ToolbarLayout();
// The buttons shown only while the companion is usable.
bool CompanionButton(int id);
// A button's tooltip: the command table's tooltip text; Undo and Redo take
// theirs from the history.
std::string ToolTipText(int id, UiLanguage lang);

// A key of the accelerator table: a virtual key with or without Control.
struct Accelerator {
  uint16_t key;  // a virtual-key code: 'A' to 'Z', or one of the codes below
  bool control;
  int command;
};
inline constexpr uint16_t kKeyInsert = 0x2D;  // VK_INSERT
inline constexpr uint16_t kKeyDelete = 0x2E;  // VK_DELETE
inline constexpr uint16_t kKeyF1 = 0x70;      // VK_F1
std::span<const Accelerator> Accelerators();
// The key as the menus name it after the tab ("Ctrl+O", "Delete", "F1").
std::string KeyName(const Accelerator& key);

}  // namespace tavrix
