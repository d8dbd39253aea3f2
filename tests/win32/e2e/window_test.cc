// The main window's place and its columns' widths outlive the run in
// Tavrix.ini: written at exit while the window is in its normal state,
// applied at the next start.
#include <windows.h>
// The other system headers need windows.h first.
#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "app/command_ids.h"
#include "e2e/scenario.h"
#include "support/pdf_builder.h"

namespace tavrix::e2e {
namespace {

namespace fs = std::filesystem;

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
  // Named for screen readers.
  EXPECT_EQ(App::TextOf(list), Text(Msg::kListName, LocaleLanguage()));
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

// A stored place that no monitor shows comes back onto the nearest one, and
// a size is kept within its work area.
TEST(WindowTest, AStoredPlaceNoMonitorShowsComesOnScreen) {
  const struct {
    const char* position;
    bool keeps_size;
  } cases[] = {
      {"-32000 -32000 700 500", true}, {"5000 4000 640 480", true}, {"0 0 9000 9000", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.position);
    test::TempDir dir;
    std::ofstream(dir.path() / "Tavrix.ini", std::ios::binary)
        << "[General]\r\nPosition=" << c.position << "\r\n";
    std::unique_ptr<App> app = App::Start("", dir.path());
    ASSERT_NE(app, nullptr);
    RECT placed{};
    GetWindowRect(app->main(), &placed);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    GetMonitorInfoW(MonitorFromWindow(app->main(), MONITOR_DEFAULTTONEAREST), &info);
    RECT inside{};
    EXPECT_TRUE(IntersectRect(&inside, &placed, &info.rcWork));
    EXPECT_EQ(EqualRect(&inside, &placed), TRUE) << "partly off the work area";
    if (c.keeps_size) {
      int numbers[4] = {};
      std::sscanf(c.position, "%d %d %d %d", &numbers[0], &numbers[1], &numbers[2], &numbers[3]);
      EXPECT_EQ(placed.right - placed.left, numbers[2]);
      EXPECT_EQ(placed.bottom - placed.top, numbers[3]);
    }
  }
}

// The toolbar's images and the list's icons follow the screen's DPI (the
// harness runs this at 96 and at 144).
TEST(DpiPaintingTest, ToolbarImagesAndListIconsAreScaled) {
  test::TempDir dir;
  const fs::path a = WritePdf(dir.path() / "a.pdf", 1);
  const fs::path b = WritePdf(dir.path() / "b.pdf", 1);
  std::unique_ptr<App> app = App::Start("", dir.path());
  ASSERT_NE(app, nullptr);
  const int dpi = static_cast<int>(GetDpiForWindow(app->main()));
  const auto size =
      static_cast<DWORD>(SendMessageW(app->ChildOf(TX_WND_TOOLBAR), TB_GETBUTTONSIZE, 0, 0));
  // A button is its image and a margin of 7 pixels across, 6 down.
  EXPECT_GE(LOWORD(size), MulDiv(16, dpi, 96) + 7) << dpi << " DPI";
  EXPECT_GE(HIWORD(size), MulDiv(15, dpi, 96) + 6) << dpi << " DPI";
  app->DropFiles({10, 10}, {a, b});
  ASSERT_TRUE(WaitFor([&] { return app->RowCount() == 2; }));
  EXPECT_GE(app->RowCentre(1).y - app->RowCentre(0).y, MulDiv(16, dpi, 96)) << dpi << " DPI";
}

}  // namespace
}  // namespace tavrix::e2e
