// The program in each language: started with "/us", "/jp" (in any case) or
// without a switch, it shows the menus, context menu, columns, status text
// and tooltips of that language, as the command table and the catalogue
// give them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/command_ids.h"
#include "app/commands.h"
#include "app/messages.h"
#include "e2e/driver.h"
#include "support/pdf_builder.h"

namespace tavrix::e2e {
namespace {

// The language of the user's Windows in this run: the harness starts the
// tests in an English and in a Japanese locale.
UiLanguage SystemLanguage() {
  // With the variable unset, or set to anything but exactly "ja", the run counts as English; the
  // null test must come first, as a std::string cannot be built from a null pointer.
  const char* locale = std::getenv("TAVRIX_E2E_LOCALE");
  return locale != nullptr && std::string(locale) == "ja" ? UiLanguage::kJapanese
                                                          : UiLanguage::kEnglish;
}

// One entry of a menu: a command (its text comes from the command table), a
// separator (0) or a pop-up (-1, with its own title).
struct Entry {
  // Nesting level in the flattened menu: the items of a pop-up follow it directly, one level
  // deeper. TX_CMD_SORT_PATH_ALL has 2, under "A&rray-All Files" at 1, under "&View" at 0.
  int depth;
  int id;
  // Set for pop-ups only, in both languages; commands and separators leave them null, and
  // ExpectMenu reads them only when the id is negative.
  const char* english = nullptr;
  const char* japanese = nullptr;
};

// The whole menu bar in the order shown, parents before their children. ExpectMenu compares by
// position, so an item added to the program's menu needs its entry at the same place here.
const std::vector<Entry>& MainMenu() {
  static const std::vector<Entry> menu = {
      {0, -1, "&File", "ファイル(&F)"},
      {1, TX_CMD_OPEN},
      {1, 0},
      {1, TX_CMD_LIST_FROM_FOLDER},
      {1, 0},
      {1, TX_CMD_EXIT},
      {0, -1, "&Edit", "編集(&E)"},
      {1, TX_CMD_UNDO},
      {1, TX_CMD_REDO},
      {1, 0},
      {1, TX_CMD_EDIT_FILE_NAME},
      {1, 0},
      {1, TX_CMD_DELETE},
      {1, 0},
      {1, TX_CMD_SELECT_ALL},
      {0, -1, "&View", "表示(&V)"},
      {1, -1, "A&rray-All Files", "整列－全ファイル(&R)"},
      {2, TX_CMD_SORT_PATH_ALL},
      {2, TX_CMD_SORT_NAME_ALL},
      {2, TX_CMD_SORT_DATE_ALL},
      {2, TX_CMD_SORT_PAGE_ALL},
      {1, -1, "Array-&Selected Files", "整列－選択ファイル(&S)"},
      {2, TX_CMD_SORT_PATH_SELECTED},
      {2, TX_CMD_SORT_NAME_SELECTED},
      {2, TX_CMD_SORT_DATE_SELECTED},
      {2, TX_CMD_SORT_PAGE_SELECTED},
      {1, 0},
      {1, -1, "&Page", "ページ数(&P)"},
      {2, TX_CMD_VIEW_PAGE_ALL},
      {2, TX_CMD_VIEW_PAGE_SELECTED},
      {1, 0},
      {1, TX_CMD_UPDATE},
      {0, -1, "&Operation", "操作(&O)"},
      {1, TX_CMD_EXTRACT},
      {1, 0},
      {1, TX_CMD_MERGE_ALL},
      {1, TX_CMD_MERGE_SELECTED},
      {1, 0},
      {1, TX_CMD_SET_SECURITY},
      {1, TX_CMD_REMOVE_SECURITY},
      {0, -1, "&Setting", "設定(&S)"},
      {1, TX_CMD_GENERAL_SETTING},
      {1, TX_CMD_FILE_SETTING},
      {0, -1, "&Help", "ヘルプ(&H)"},
      {1, TX_CMD_HELP},
      {1, 0},
      {1, TX_CMD_ABOUT},
  };
  return menu;
}

// Its page pop-up has a longer Japanese title than the one in the menu bar, so the two lists keep
// their own entries.
const std::vector<Entry>& ContextMenu() {
  static const std::vector<Entry> menu = {
      {0, TX_CMD_OPEN},
      {0, 0},
      {0, TX_CMD_EDIT_FILE_NAME},
      {0, 0},
      {0, TX_CMD_DELETE},
      {0, TX_CMD_SELECT_ALL},
      {0, 0},
      {0, -1, "&Page", "ページ数表示(&P)"},
      {1, TX_CMD_VIEW_PAGE_ALL},
      {1, TX_CMD_VIEW_PAGE_SELECTED},
      {0, 0},
      {0, TX_CMD_UPDATE},
  };
  return menu;
}

// The context menu shows the menu texts without their shortcut keys.
std::string WithoutShortcut(std::string text) {
  // Without a tab, find gives npos and substr returns the whole text, so commands that have no
  // shortcut pass through unchanged.
  return text.substr(0, text.find('\t'));
}

// `shortcuts` tells whether the texts are expected with the part after the tab; `which` names the
// menu in failure messages.
void ExpectMenu(const std::vector<MenuItem>& shown, const std::vector<Entry>& expected,
                UiLanguage language, bool shortcuts, const char* which) {
  // The loop indexes both lists with one counter, so a differing length has to stop here. The
  // assertion leaves only this function: the caller goes on with its next checks.
  ASSERT_EQ(shown.size(), expected.size()) << which;
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(std::string(which) + " item " + std::to_string(i));
    const Entry& e = expected[i];
    EXPECT_EQ(shown[i].depth, e.depth);
    if (e.id == 0) {
      EXPECT_TRUE(shown[i].separator());
    } else if (e.id < 0) {
      EXPECT_TRUE(shown[i].popup());
      EXPECT_EQ(shown[i].text, Pick(language, e.english, e.japanese));
    } else {
      EXPECT_EQ(shown[i].id, e.id);
      // The result is dereferenced directly, so each positive id in the two lists must be in the
      // command table.
      std::string text = FindCommand(e.id)->menu.In(language);
      EXPECT_EQ(shown[i].text, shortcuts ? text : WithoutShortcut(text));
    }
  }
}

// Expects a freshly started program: no rows, nothing to undo or redo, and no companion, which
// would change the hidden buttons.
void ExpectMainWindow(App& app, UiLanguage language) {
  EXPECT_EQ(app.Title(), "Tavrix");
  Menus menus = app.ReadMenus();
  ExpectMenu(menus.main, MainMenu(), language, true, "menu bar");
  ExpectMenu(menus.context, ContextMenu(), language, false, "context menu");

  EXPECT_EQ(app.ColumnTitles(),
            (std::vector<std::string>{
                Text(Msg::kColumnName, language), Text(Msg::kColumnPath, language),
                Text(Msg::kColumnDate, language), Text(Msg::kColumnPage, language)}));
  EXPECT_EQ(app.RowCount(), 0);
  std::string hint = Text(Msg::kStatusDragHint, language);
  // With no row selected, the place of "%s" in the hint stays empty; once rows are selected, the
  // selection counts stand there. The catalogue text must contain "%s" in both languages, since
  // replace throws when find returns npos.
  EXPECT_EQ(app.StatusText(), hint.replace(hint.find("%s"), 2, ""));

  // | Undo Redo | Extract | Merge-All Merge-Selected | Set Remove | Split Split,
  // the companion's two hidden while it is not there.
  const std::vector<int> order = {0,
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
                                  TX_CMD_SPLIT_PAGE_INPUT};
  std::vector<App::ToolbarButton> buttons = app.ToolbarButtons();
  ASSERT_EQ(buttons.size(), order.size());
  for (size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(buttons[i].command, order[i]) << "toolbar position " << i;
    // Only the last two of the 14 positions, 12 and 13, are expected hidden; the separator before
    // them at 11 stays visible.
    const bool companion =
        order[i] == TX_CMD_SPLIT_ALL_PAGES || order[i] == TX_CMD_SPLIT_PAGE_INPUT;
    EXPECT_EQ(buttons[i].hidden, companion) << "toolbar position " << i;
  }
  // The undo and redo tips are put together from a prefix and the name of the step, so they are
  // checked apart from the fixed tips in the command table.
  const std::string no_step = Text(Msg::kNoStep, language);
  EXPECT_EQ(app.ToolTip(TX_CMD_UNDO), Text(Msg::kUndoTipPrefix, language) + no_step);
  EXPECT_EQ(app.ToolTip(TX_CMD_REDO), Text(Msg::kRedoTipPrefix, language) + no_step);
  // The Split buttons are included: their tips must be right even while the buttons are hidden.
  for (int command : {TX_CMD_EXTRACT, TX_CMD_MERGE_ALL, TX_CMD_MERGE_SELECTED, TX_CMD_SET_SECURITY,
                      TX_CMD_REMOVE_SECURITY, TX_CMD_SPLIT_ALL_PAGES, TX_CMD_SPLIT_PAGE_INPUT}) {
    EXPECT_EQ(app.ToolTip(command), FindCommand(command)->tooltip.In(language))
        << "tooltip of " << command;
  }
}

// Both switches run in each locale, so one of them always asks for the language that is not the
// system's; the empty argument alone follows the locale.
TEST(LanguageTest, TheCommandLineOrTheUsersLanguageChoosesEveryText) {
  const UiLanguage system = SystemLanguage();
  struct Case {
    const char* arguments;
    UiLanguage language;
  } cases[] = {{"/us", UiLanguage::kEnglish},
               {"/jp", UiLanguage::kJapanese},
               {"/US", UiLanguage::kEnglish},
               {"/Jp", UiLanguage::kJapanese},
               {"", system}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("started with \"") + c.arguments + "\"");
    // A new folder for each start, so that a Tavrix.ini written by one case cannot affect the
    // next.
    test::TempDir dir;
    std::unique_ptr<App> app = App::Start(c.arguments, dir.path());
    ASSERT_NE(app, nullptr);
    ExpectMainWindow(*app, c.language);
    app->Close();
    // The comparison with a filled optional needs a real exit code of 0; an empty result fails it
    // too.
    EXPECT_EQ(app->WaitForExit(), std::optional<DWORD>(0));
  }
}

// The screenshot helper saves the window as the screen shows it.
TEST(LanguageTest, ScreenshotOfTheMainWindow) {
  test::TempDir dir;
  std::unique_ptr<App> app = App::Start("", dir.path());
  ASSERT_NE(app, nullptr);
  const char* folder = std::getenv("TAVRIX_SCREENSHOTS");
  // An unset or empty variable puts the picture in the temporary folder. The name depends on the
  // locale, so the English and Japanese runs can share one folder without overwriting each other's
  // picture.
  const std::filesystem::path png =
      (folder != nullptr && *folder != '\0' ? std::filesystem::path(Wide(folder)) : dir.path()) /
      (SystemLanguage() == UiLanguage::kJapanese ? "main-ja.png" : "main-en.png");
  ASSERT_TRUE(SaveScreenshot(app->main(), png));
  RECT r{};
  GetWindowRect(app->main(), &r);
  std::optional<SIZE> size = PngSize(png);
  ASSERT_TRUE(size.has_value());
  // The window rectangle includes the title bar and borders, so a picture of the client area alone
  // would fail. Both sizes are in real pixels because main.cc makes the test program DPI aware.
  EXPECT_EQ(size->cx, r.right - r.left);
  EXPECT_EQ(size->cy, r.bottom - r.top);
}

}  // namespace
}  // namespace tavrix::e2e
