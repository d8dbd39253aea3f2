// The program in each language: started with "/us", "/jp" (in any case) or
// without a switch, it shows the menus, context menu, columns, status text
// and tooltips of that language, as the command table's layouts and the
// catalogue give them (tests/app/menus_test.cc holds the layouts).
#include <gtest/gtest.h>

#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "app/command_ids.h"
#include "app/commands.h"
#include "app/menus.h"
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

// The menu as the window should show it: the layout of the command table,
// depth first, as the inspection lists it.
void Flatten(std::span<const MenuEntry> entries, int depth, UiLanguage language, bool shortcuts,
             std::vector<MenuItem>& out) {
  for (const MenuEntry& e : entries) {
    MenuItem item;
    item.depth = depth;
    if (e.separator()) {
      item.flags = "s";
    } else if (e.popup()) {
      item.flags = "p";
      item.text = e.title.In(language);
    } else {
      item.id = e.id;
      item.text = ItemText(e.id, language, shortcuts);
    }
    out.push_back(item);
    if (e.popup()) Flatten(e.items, depth + 1, language, shortcuts, out);
  }
}

void ExpectMenu(const std::vector<MenuItem>& shown, std::span<const MenuEntry> layout,
                UiLanguage language, bool shortcuts, const char* which) {
  std::vector<MenuItem> expected;
  Flatten(layout, 0, language, shortcuts, expected);
  ASSERT_EQ(shown.size(), expected.size()) << which;
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(std::string(which) + " item " + std::to_string(i));
    EXPECT_EQ(shown[i].depth, expected[i].depth);
    EXPECT_EQ(shown[i].separator(), expected[i].separator());
    EXPECT_EQ(shown[i].popup(), expected[i].popup());
    EXPECT_EQ(shown[i].id, expected[i].id);
    EXPECT_EQ(shown[i].text, expected[i].text);
  }
}

void ExpectMainWindow(App& app, UiLanguage language) {
  EXPECT_EQ(app.Title(), "Tavrix");
  Menus menus = app.ReadMenus();
  ExpectMenu(menus.main, MenuBar(), language, true, "menu bar");
  ExpectMenu(menus.context, ContextMenu().items, language, false, "context menu");

  EXPECT_EQ(app.ColumnTitles(),
            (std::vector<std::string>{
                Text(Msg::kColumnName, language), Text(Msg::kColumnPath, language),
                Text(Msg::kColumnDate, language), Text(Msg::kColumnPage, language)}));
  EXPECT_EQ(app.RowCount(), 0);
  std::string hint = Text(Msg::kStatusDragHint, language);
  EXPECT_EQ(app.StatusText(), hint.replace(hint.find("%s"), 2, ""));

  // The companion's two buttons are hidden while it is not there.
  const std::vector<int> order(ToolbarLayout().begin(), ToolbarLayout().end());
  std::vector<App::ToolbarButton> buttons = app.ToolbarButtons();
  ASSERT_EQ(buttons.size(), order.size());
  for (size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(buttons[i].command, order[i]) << "toolbar position " << i;
    EXPECT_EQ(buttons[i].hidden, CompanionButton(order[i])) << "toolbar position " << i;
  }
  const std::string no_step = Text(Msg::kNoStep, language);
  EXPECT_EQ(app.ToolTip(TX_CMD_UNDO), Text(Msg::kUndoTipPrefix, language) + no_step);
  EXPECT_EQ(app.ToolTip(TX_CMD_REDO), Text(Msg::kRedoTipPrefix, language) + no_step);
  for (int command : order) {
    if (command == 0 || command == TX_CMD_UNDO || command == TX_CMD_REDO) continue;
    EXPECT_EQ(app.ToolTip(command), ToolTipText(command, language)) << "tooltip of " << command;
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
