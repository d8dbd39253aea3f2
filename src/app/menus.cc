#include "app/menus.h"

#include <algorithm>
#include <iterator>

#include "app/command_ids.h"

namespace tavrix {
namespace {

constexpr MenuEntry kSeparator{};

constexpr MenuEntry Item(int id) {
  return MenuEntry{id, {}, {}};
}
constexpr MenuEntry Popup(TextPair title, std::span<const MenuEntry> items) {
  return MenuEntry{0, title, items};
}

constexpr MenuEntry kFileMenu[] = {
    Item(TX_CMD_OPEN), kSeparator, Item(TX_CMD_LIST_FROM_FOLDER), kSeparator, Item(TX_CMD_EXIT),
};
constexpr MenuEntry kEditMenu[] = {
    Item(TX_CMD_UNDO),           Item(TX_CMD_REDO), kSeparator,          Item(TX_CMD_ADD_FILES),
    Item(TX_CMD_EDIT_FILE_NAME), kSeparator,        Item(TX_CMD_DELETE), kSeparator,
    Item(TX_CMD_SELECT_ALL),
};
constexpr MenuEntry kSortAllMenu[] = {
    Item(TX_CMD_SORT_PATH_ALL),
    Item(TX_CMD_SORT_NAME_ALL),
    Item(TX_CMD_SORT_DATE_ALL),
    Item(TX_CMD_SORT_PAGE_ALL),
};
constexpr MenuEntry kSortSelectedMenu[] = {
    Item(TX_CMD_SORT_PATH_SELECTED),
    Item(TX_CMD_SORT_NAME_SELECTED),
    Item(TX_CMD_SORT_DATE_SELECTED),
    Item(TX_CMD_SORT_PAGE_SELECTED),
};
constexpr MenuEntry kViewPageMenu[] = {Item(TX_CMD_VIEW_PAGE_ALL), Item(TX_CMD_VIEW_PAGE_SELECTED)};
constexpr MenuEntry kViewMenu[] = {
    Popup({"A&rray-All Files", "整列－全ファイル(&R)"}, kSortAllMenu),
    Popup({"Array-&Selected Files", "整列－選択ファイル(&S)"}, kSortSelectedMenu),
    kSeparator,
    Popup({"&Page", "ページ数(&P)"}, kViewPageMenu),
    kSeparator,
    Item(TX_CMD_UPDATE),
};
constexpr MenuEntry kOperationMenu[] = {
    Item(TX_CMD_EXTRACT),         kSeparator, Item(TX_CMD_MERGE_ALL),
    Item(TX_CMD_MERGE_SELECTED),  kSeparator, Item(TX_CMD_SET_SECURITY),
    Item(TX_CMD_REMOVE_SECURITY),
};
constexpr MenuEntry kSettingMenu[] = {Item(TX_CMD_GENERAL_SETTING), Item(TX_CMD_FILE_SETTING)};
constexpr MenuEntry kHelpMenu[] = {Item(TX_CMD_HELP), kSeparator, Item(TX_CMD_ABOUT)};

constexpr MenuEntry kMenuBar[] = {
    Popup({"&File", "ファイル(&F)"}, kFileMenu),
    Popup({"&Edit", "編集(&E)"}, kEditMenu),
    Popup({"&View", "表示(&V)"}, kViewMenu),
    Popup({"&Operation", "操作(&O)"}, kOperationMenu),
    Popup({"&Setting", "設定(&S)"}, kSettingMenu),
    Popup({"&Help", "ヘルプ(&H)"}, kHelpMenu),
};
static_assert(kMenuBar[kOperationMenuPosition].items.data() == kOperationMenu);
static_assert(kMenuBar[kSettingMenuPosition].items.data() == kSettingMenu);

constexpr MenuEntry kContextItems[] = {
    Item(TX_CMD_OPEN),
    kSeparator,
    Item(TX_CMD_ADD_FILES),
    Item(TX_CMD_EDIT_FILE_NAME),
    kSeparator,
    Item(TX_CMD_DELETE),
    Item(TX_CMD_SELECT_ALL),
    kSeparator,
    Popup({"&Page", "ページ数表示(&P)"}, kViewPageMenu),
    kSeparator,
    Item(TX_CMD_UPDATE),
    kSeparator,
    Item(TX_CMD_EXTRACT),
    Item(TX_CMD_MERGE_SELECTED),
    kSeparator,
    Item(TX_CMD_SET_SECURITY),
    Item(TX_CMD_REMOVE_SECURITY),
};
constexpr MenuEntry kContextMenu = Popup({"Not Display", "表示されない"}, kContextItems);

constexpr int kCompanionOperation[] = {0, TX_CMD_SPLIT_ALL_PAGES, TX_CMD_SPLIT_PAGE_INPUT};
constexpr int kCompanionSetting[] = {0, TX_CMD_COMPANION_SETTING};

constexpr int kToolbar[] = {
    0,
    TX_CMD_ADD_FILES,
    0,
    TX_CMD_UNDO,
    TX_CMD_REDO,
    0,
    TX_CMD_EXTRACT,
    0,
    TX_CMD_MERGE_ALL,
    TX_CMD_MERGE_SELECTED,
    0,
    TX_CMD_SET_SECURITY,
    TX_CMD_REMOVE_SECURITY,
    0,
    TX_CMD_SPLIT_ALL_PAGES,
    TX_CMD_SPLIT_PAGE_INPUT,
};

constexpr Accelerator kAccelerators[] = {
    {'O', true, TX_CMD_OPEN_KEY},
    {'E', true, TX_CMD_EXIT},
    {'Z', true, TX_CMD_UNDO},
    {'Y', true, TX_CMD_REDO},
    {kKeyDelete, false, TX_CMD_DELETE_KEY},
    {'A', true, TX_CMD_SELECT_ALL_KEY},
    {kKeyInsert, true, TX_CMD_ADD_FILES},
    {kKeyF1, false, TX_CMD_HELP},
};

}  // namespace

std::span<const MenuEntry> MenuBar() {
  return kMenuBar;
}
const MenuEntry& ContextMenu() {
  return kContextMenu;
}

std::vector<int> ItemIds(const MenuEntry& popup) {
  std::vector<int> ids;
  for (const MenuEntry& item : popup.items) ids.push_back(item.id);
  return ids;
}

std::span<const int> CompanionOperationItems() {
  return kCompanionOperation;
}
std::span<const int> CompanionSettingItems() {
  return kCompanionSetting;
}

std::string ItemText(int id, UiLanguage lang, bool with_shortcut) {
  const CommandRow* row = FindCommand(id);
  std::string text = row != nullptr && row->menu ? row->menu.In(lang) : "";
  if (!with_shortcut) text = text.substr(0, text.find('\t'));
  return text;
}

std::span<const int> ToolbarLayout() {
  return kToolbar;
}

bool CompanionButton(int id) {
  return id == TX_CMD_SPLIT_ALL_PAGES || id == TX_CMD_SPLIT_PAGE_INPUT;
}

std::string ToolTipText(int id, UiLanguage lang) {
  const CommandRow* row = FindCommand(id);
  return row != nullptr && row->tooltip ? row->tooltip.In(lang) : "";
}

std::span<const Accelerator> Accelerators() {
  return kAccelerators;
}

std::string KeyName(const Accelerator& key) {
  std::string name = key.control ? "Ctrl+" : "";
  if (key.key >= 'A' && key.key <= 'Z') return name + static_cast<char>(key.key);
  switch (key.key) {
    case kKeyInsert:
      return name + "Insert";
    case kKeyDelete:
      return name + "Delete";
    case kKeyF1:
      return name + "F1";
    default:
      return name + "?";
  }
}

}  // namespace tavrix
