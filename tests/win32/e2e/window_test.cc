// The main window's place and its columns' widths outlive the run in
// Tavrix.ini: written at exit while the window is in its normal state,
// applied at the next start.
#include <windows.h>
// The other system headers need windows.h first.
#include <commctrl.h>
#include <gtest/gtest.h>

#include "app/command_ids.h"
#include "e2e/scenario.h"
#include "support/pdf_builder.h"

namespace tavrix::e2e {
namespace {

bool Placed(HWND window, const RECT& wanted) {
  RECT r{};
  GetWindowRect(window, &r);
  return EqualRect(&r, &wanted) != 0;
}

int ColumnWidth(App& app, int column) {
  return static_cast<int>(
      SendMessageW(app.ChildOf(TX_WND_LIST), LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column), 0));
}

TEST(WindowTest, PositionAndColumnWidthsAreKeptInTheSettingsFile) {
  const UiLanguage lang = LocaleLanguage();
  test::TempDir dir;
  const RECT placed{40, 30, 740, 530};
  {
    std::unique_ptr<App> app = App::Start("", dir.path());
    ASSERT_NE(app, nullptr);
    // As the user leaves it: moved and sized, the Path column widened.
    SetWindowPos(app->main(), nullptr, placed.left, placed.top, placed.right - placed.left,
                 placed.bottom - placed.top, SWP_NOZORDER | SWP_NOACTIVATE);
    ASSERT_TRUE(WaitFor([&] { return Placed(app->main(), placed); }));
    SendMessageW(app->ChildOf(TX_WND_LIST), LVM_SETCOLUMNWIDTH, 1, MAKELPARAM(250, 0));
    app->PostCommand(TX_CMD_EXIT);
    EXPECT_EQ(app->WaitForExit(), std::optional<DWORD>(0));
  }
  const std::string page_width = lang == UiLanguage::kJapanese ? "60" : "100";
  std::string ini = test::ReadFile(dir.path() / "Tavrix.ini");
  EXPECT_NE(ini.find("\r\nPosition=40 30 700 500\r\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("\r\nColumns=110 250 105 " + page_width + "\r\n"), std::string::npos) << ini;

  std::unique_ptr<App> app = App::Start("", dir.path());
  ASSERT_NE(app, nullptr);
  EXPECT_TRUE(WaitFor([&] { return Placed(app->main(), placed); }));
  EXPECT_EQ(ColumnWidth(*app, 1), 250);
  // A maximised window keeps the place it had before.
  ShowWindowAsync(app->main(), SW_MAXIMIZE);
  ASSERT_TRUE(WaitFor([&] { return IsZoomed(app->main()) != 0; }));
  app->Close();
  EXPECT_EQ(app->WaitForExit(), std::optional<DWORD>(0));
  ini = test::ReadFile(dir.path() / "Tavrix.ini");
  EXPECT_NE(ini.find("\r\nPosition=40 30 700 500\r\n"), std::string::npos) << ini;
}

// The last column fills what the others leave of the list's width; the
// stored width is what Tavrix.ini keeps.
TEST(WindowTest, TheLastColumnFillsTheWidth) {
  test::TempDir dir;
  std::unique_ptr<App> app = App::Start("", dir.path());
  ASSERT_NE(app, nullptr);
  HWND list = app->ChildOf(TX_WND_LIST);
  auto fills = [&] {
    RECT client{};
    GetClientRect(list, &client);
    int sum = 0;
    for (int i = 0; i < 4; ++i) sum += ColumnWidth(*app, i);
    return sum == client.right;
  };
  EXPECT_TRUE(WaitFor(fills));
  SetWindowPos(app->main(), nullptr, 0, 0, 900, 500, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_TRUE(WaitFor(fills));
  SendMessageW(list, LVM_SETCOLUMNWIDTH, 0, MAKELPARAM(300, 0));
  EXPECT_TRUE(WaitFor(fills));
}

}  // namespace
}  // namespace tavrix::e2e
