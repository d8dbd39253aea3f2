/*
 * Compares the menus, toolbar and accelerator keys with tables written out here, and checks that
 * they agree with the command table. The menu trees and the expected tables are both turned into
 * lists of text lines, so nesting, ids, separators and wording are covered by one comparison per
 * menu and language. The later cases go from ids to command rows and check handlers, help texts
 * and key names. No shell is started; everything is read from the functions of app/menus.h.
 */
#include "app/menus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_ids.h"

namespace tavrix::test {
namespace {

// One line of a menu as the user sees it: its depth, its id (0 for a
// separator, -1 for a pop-up) and its text in both languages.
struct Line {
  int depth;
  int id;
  // The empty defaults let a separator be written as {1, 0}.
  const char* english = "";
  const char* japanese = "";
  bool operator==(const Line&) const = default;
};

// Walks the tree depth first and appends to `out`, a pop-up before its items. The lines look like
// "0 [&File]", "1 1100 &Open" and "1 -", and Expected must build exactly the same forms.
// `shortcuts` decides whether an item's text keeps the tab and key name.
void Flatten(std::span<const MenuEntry> entries, int depth, UiLanguage lang, bool shortcuts,
             std::vector<std::string>& out) {
  for (const MenuEntry& e : entries) {
    if (e.separator()) {
      out.push_back(std::to_string(depth) + " -");
    } else if (e.popup()) {
      // A pop-up carries its own title, while an item's text is looked up by its id. The brackets
      // keep a pop-up from matching an item.
      out.push_back(std::to_string(depth) + " [" + e.title.In(lang) + "]");
      Flatten(e.items, depth + 1, lang, shortcuts, out);
    } else {
      out.push_back(std::to_string(depth) + " " + std::to_string(e.id) + " " +
                    ItemText(e.id, lang, shortcuts));
    }
  }
}

std::vector<std::string> Expected(const std::vector<Line>& lines, UiLanguage lang) {
  std::vector<std::string> out;
  for (const Line& l : lines) {
    const std::string text = lang == UiLanguage::kJapanese ? l.japanese : l.english;
    // The separator test comes first, since a separator has no text to print.
    if (l.id == 0) {
      out.push_back(std::to_string(l.depth) + " -");
    } else if (l.id < 0) {
      out.push_back(std::to_string(l.depth) + " [" + text + "]");
    } else {
      out.push_back(std::to_string(l.depth) + " " + std::to_string(l.id) + " " + text);
    }
  }
  return out;
}

// The ids are plain numbers, so a command whose value changes fails here. They also tell apart
// items with equal texts: "Path &Name" is 1180 for all files and 1210 for the selected ones.
const std::vector<Line> kMenuBar = {
    {0, -1, "&File", "ファイル(&F)"},
    {1, 1100, "&Open\tCtrl+O", "開く(&O)\tCtrl+O"},
    {1, 0},
    {1, 1110, "&List from Folder", "フォルダ指定で登録(&L)"},
    {1, 0},
    {1, 1120, "E&xit\tCtrl+E", "終了(&X)\tCtrl+E"},
    {0, -1, "&Edit", "編集(&E)"},
    {1, 1130, "&Undo\tCtrl+Z", "元に戻す(&U)\tCtrl+Z"},
    {1, 1140, "&Redo\tCtrl+Y", "やり直し(&R)\tCtrl+Y"},
    {1, 0},
    {1, 1175, "Add &Files...\tCtrl+Insert", "ファイルの追加(&F)...\tCtrl+Insert"},
    {1, 1170, "&Edit File Name", "ファイル名編集(&E)"},
    {1, 0},
    {1, 1150, "&Delete\tDelete", "削除(&D)\tDelete"},
    {1, 0},
    {1, 1160, "Select &All\tCtrl+A", "すべて選択(&A)\tCtrl+A"},
    {0, -1, "&View", "表示(&V)"},
    {1, -1, "A&rray-All Files", "整列－全ファイル(&R)"},
    {2, 1180, "Path &Name", "パス名順(&N)"},
    {2, 1190, "&File Name", "ファイル名順(&F)"},
    {2, 1200, "&Date", "日付順(&D)"},
    {2, 1330, "&Page", "ページ数順(&P)"},
    {1, -1, "Array-&Selected Files", "整列－選択ファイル(&S)"},
    {2, 1210, "Path &Name", "パス名順(&N)"},
    {2, 1220, "&File Name", "ファイル名順(&F)"},
    {2, 1230, "&Date", "日付順(&D)"},
    {2, 1340, "&Page", "ページ数順(&P)"},
    {1, 0},
    {1, -1, "&Page", "ページ数(&P)"},
    {2, 1310, "&All Files", "全ファイル(&A)"},
    {2, 1320, "&Selected Files", "選択ファイル(&S)"},
    {1, 0},
    {1, 1240, "Up&date", "最新の日付に更新(&D)"},
    {0, -1, "&Operation", "操作(&O)"},
    {1, 1250, "E&xtract Pages", "ページ抽出(&X)"},
    {1, 0},
    {1, 1260, "&Merge-All Files", "結合－全ファイル(&M)"},
    {1, 1270, "Merge-&Selected Files", "結合－選択ファイル(&S)"},
    {1, 0},
    {1, 1450, "S&et Security", "セキュリティ設定(&E)"},
    {1, 1460, "&Remove Security", "セキュリティ解除(&R)"},
    {0, -1, "&Setting", "設定(&S)"},
    {1, 1280, "&General Setting", "一般設定(&G)"},
    {1, 1370, "&File Setting", "ファイル設定(&F)"},
    {0, -1, "&Help", "ヘルプ(&H)"},
    {1, 1290, "&Help\tF1", "ヘルプを読む(&H)\tF1"},
    {1, 0},
    {1, 1300, "&About Tavrix", "バージョン情報(&A)"},
};

// The whole context menu hangs under one root pop-up, so its items start at depth 1. The texts
// have no key names, and the Japanese title of the page pop-up is longer than the one in the menu
// bar.
const std::vector<Line> kContextMenu = {
    {0, -1, "Not Display", "表示されない"},
    {1, 1100, "&Open", "開く(&O)"},
    {1, 0},
    {1, 1175, "Add &Files...", "ファイルの追加(&F)..."},
    {1, 1170, "&Edit File Name", "ファイル名編集(&E)"},
    {1, 0},
    {1, 1150, "&Delete", "削除(&D)"},
    {1, 1160, "Select &All", "すべて選択(&A)"},
    {1, 0},
    {1, -1, "&Page", "ページ数表示(&P)"},
    {2, 1310, "&All Files", "全ファイル(&A)"},
    {2, 1320, "&Selected Files", "選択ファイル(&S)"},
    {1, 0},
    {1, 1240, "Up&date", "最新の日付に更新(&D)"},
    {1, 0},
    {1, 1250, "E&xtract Pages", "ページ抽出(&X)"},
    {1, 1270, "Merge-&Selected Files", "結合－選択ファイル(&S)"},
    {1, 0},
    {1, 1450, "S&et Security", "セキュリティ設定(&E)"},
    {1, 1460, "&Remove Security", "セキュリティ解除(&R)"},
};

TEST(MenuLayout, TheMenuBarAndTheContextMenuInBothLanguages) {
  for (UiLanguage lang : {UiLanguage::kEnglish, UiLanguage::kJapanese}) {
    std::vector<std::string> bar;
    Flatten(MenuBar(), 0, lang, true, bar);
    EXPECT_EQ(bar, Expected(kMenuBar, lang));
    std::vector<std::string> context;
    // ContextMenu() is a single entry. A span of length one lets Flatten print the root itself at
    // depth 0, as the table expects.
    Flatten(std::span<const MenuEntry>(&ContextMenu(), 1), 0, lang, false, context);
    EXPECT_EQ(context, Expected(kContextMenu, lang));
  }
  // The positions count the top-level pop-ups from 0. With File, Edit and View ahead of them,
  // Operation is at 3 and Setting at 4.
  EXPECT_EQ(MenuBar()[kOperationMenuPosition].title.english, std::string("&Operation"));
  EXPECT_EQ(MenuBar()[kSettingMenuPosition].title.english, std::string("&Setting"));
}

// Every item of a menu runs a command that the table dispatches and
// explains in the status bar.
TEST(MenuLayout, EveryItemIsACommandWithAHelpText) {
  // A work list in place of recursion: each entry taken off adds its children and leaves its id.
  // The order of the ids does not matter here. The pointers refer into the menu tables, which must
  // therefore outlive the loop.
  std::vector<const MenuEntry*> pending;
  for (const MenuEntry& e : MenuBar()) pending.push_back(&e);
  pending.push_back(&ContextMenu());
  // The companion items come as plain lists of ids outside the two trees, so they are added by
  // hand. begin() and end() come from separate calls, which works only if both calls refer to the
  // same storage.
  std::vector<int> extra(CompanionOperationItems().begin(), CompanionOperationItems().end());
  extra.insert(extra.end(), CompanionSettingItems().begin(), CompanionSettingItems().end());
  std::vector<int> ids = extra;
  while (!pending.empty()) {
    const MenuEntry* e = pending.back();
    pending.pop_back();
    for (const MenuEntry& item : e->items) pending.push_back(&item);
    ids.push_back(e->id);
  }
  for (int id : ids) {
    // Pop-ups and separators were collected too; they have no command and drop out by their id 0.
    if (id == 0) continue;
    SCOPED_TRACE(id);
    const CommandRow* row = FindCommand(id);
    // An ASSERT, because the row is dereferenced next. The trace above puts the id into the
    // failure message.
    ASSERT_NE(row, nullptr);
    EXPECT_NE(row->handler, nullptr);
    EXPECT_FALSE(MenuHelp(id, UiLanguage::kEnglish).empty());
    EXPECT_FALSE(MenuHelp(id, UiLanguage::kJapanese).empty());
    EXPECT_FALSE(ItemText(id, UiLanguage::kJapanese, true).empty());
  }
}

TEST(Toolbar, ButtonsSeparatorsAndTooltipsInBothLanguages) {
  const std::vector<int> order(ToolbarLayout().begin(), ToolbarLayout().end());
  // Each 0 is a separator, and the bar begins with one. The other numbers are command ids from
  // left to right.
  EXPECT_EQ(order, (std::vector<int>{0, 1175, 0, 1130, 1140, 0, 1250, 0, 1260, 1270, 0, 1450, 1460,
                                     0, 1350, 1360}));
  const struct {
    int id;
    const char* english;
    const char* japanese;
  } tips[] = {
      {1175, "Add Files", "ファイルの追加"},
      {1250, "Extract", "ページ抽出"},
      {1260, "Merge-All", "全ファイル結合"},
      {1270, "Merge-Selected", "選択ファイル結合"},
      {1450, "Set Security", "セキュリティ設定"},
      {1460, "Remove Security", "セキュリティ解除"},
      {1350, "Split(Kelmor)-All Pages", "Kelmorで全ページ分解"},
      {1360, "Split(Kelmor)-Page Input", "Kelmorでページ指定分解"},
      // From the history, when the shell starts.
      {1130, "", ""},
      {1140, "", ""},
  };
  for (const auto& tip : tips) {
    EXPECT_EQ(ToolTipText(tip.id, UiLanguage::kEnglish), tip.english) << tip.id;
    EXPECT_EQ(ToolTipText(tip.id, UiLanguage::kJapanese), tip.japanese) << tip.id;
  }
  // The list includes the separators, so CompanionButton must also answer false for 0.
  for (int id : order) EXPECT_EQ(CompanionButton(id), id == 1350 || id == 1360) << id;
}

// The keys are those the menus name after the tab, each running the
// command of its menu item.
TEST(Accelerators, EachKeyRunsTheItemThatNamesIt) {
  struct Key {
    std::string name;
    int command;
    bool operator==(const Key&) const = default;
  };
  std::vector<Key> keys;
  for (const Accelerator& key : Accelerators()) keys.push_back({KeyName(key), key.command});
  // Ctrl+O, Delete and Ctrl+A send 1105, 1155 and 1165, while their menu items have 1100, 1150 and
  // 1160. Keys and items can thus differ in id and still do the same thing.
  EXPECT_EQ(keys, (std::vector<Key>{{"Ctrl+O", 1105},
                                    {"Ctrl+E", 1120},
                                    {"Ctrl+Z", 1130},
                                    {"Ctrl+Y", 1140},
                                    {"Delete", 1155},
                                    {"Ctrl+A", 1165},
                                    {"Ctrl+Insert", 1175},
                                    {"F1", 1290}}));
  // The other direction: starting from the menu texts, each key named after a tab must exist as an
  // accelerator.
  for (const CommandRow& row : CommandTable()) {
    for (UiLanguage lang : {UiLanguage::kEnglish, UiLanguage::kJapanese}) {
      // A command without a menu text yields an empty string, which has no tab and is skipped.
      const std::string text = row.menu ? row.menu.In(lang) : "";
      const size_t tab = text.find('\t');
      if (tab == std::string::npos) continue;
      SCOPED_TRACE(text);
      bool found = false;
      for (const Accelerator& key : Accelerators()) {
        const CommandRow* runs = FindCommand(key.command);
        // For "&Open\tCtrl+O" the part compared is "Ctrl+O". The key names are the same in both
        // languages.
        if (KeyName(key) == text.substr(tab + 1)) {
          found = true;
          // Handlers are compared rather than ids, since a key may have a command id of its own.
          EXPECT_EQ(runs->handler, row.handler);
        }
      }
      // Without this, a text naming a key that no accelerator has would pass unnoticed, as the
      // loop would simply find no match.
      EXPECT_TRUE(found);
    }
  }
}

}  // namespace
}  // namespace tavrix::test
