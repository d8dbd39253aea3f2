// The folder browsers open where the user was: List from Folder at the
// folder files were last listed from, Security Setting's Ref at the folder
// its field names, chosen in the tree (and so expanded and visible).
#include <gtest/gtest.h>

#include "app/command_ids.h"
#include "e2e/scenario.h"
#include "support/pdf_builder.h"

namespace tavrix::e2e {
namespace {

namespace fs = std::filesystem;

// Whether the browser comes to show `name` chosen by itself.
bool OpensAt(App& app, HWND browser, const std::string& name) {
  return WaitFor([&] { return app.SelectedFolderName(browser) == name; }, std::chrono::seconds(10));
}

TEST(PlacesTest, FolderBrowsersOpenWhereTheUserWas) {
  const UiLanguage lang = LocaleLanguage();
  test::TempDir dir;
  const fs::path in = dir.path() / "in";
  const fs::path deep = dir.path() / "out" / "deep";
  fs::create_directories(in);
  fs::create_directories(deep);
  WritePdf(in / "a.pdf", 2);
  std::unique_ptr<App> app = App::Start("", dir.path());
  ASSERT_NE(app, nullptr);

  app->PostCommand(TX_CMD_LIST_FROM_FOLDER);
  HWND browser = app->WaitForFolderBrowser();
  ASSERT_NE(browser, nullptr);
  app->ChooseFolder(browser, in);
  ASSERT_TRUE(WaitFor([&] { return app->RowCount() == 1; }));
  app->PostCommand(TX_CMD_LIST_FROM_FOLDER);
  browser = app->WaitForFolderBrowser();
  ASSERT_NE(browser, nullptr);
  EXPECT_TRUE(OpensAt(*app, browser, "in")) << app->SelectedFolderName(browser);
  App::Click(browser, IDCANCEL);
  ASSERT_TRUE(app->WaitUntilGone(browser));

  ASSERT_TRUE(app->SelectRows({0}));
  app->PostCommand(TX_CMD_SET_SECURITY);
  HWND security =
      app->WaitForDialog(lang == UiLanguage::kJapanese ? "セキュリティ設定" : "Security Setting");
  ASSERT_NE(security, nullptr);
  App::Click(security, TX_CTL_SAVE_IN_FOLDER);
  App::SetControlText(security, TX_CTL_SAVE_FOLDER, Utf8(deep.native()) + "\\");
  App::Click(security, TX_CTL_BROWSE);
  browser = app->WaitForFolderBrowser();
  ASSERT_NE(browser, nullptr);
  EXPECT_TRUE(OpensAt(*app, browser, "deep")) << app->SelectedFolderName(browser);
  App::Click(browser, IDCANCEL);
  ASSERT_TRUE(app->WaitUntilGone(browser));
  App::Click(security, IDCANCEL);
}

}  // namespace
}  // namespace tavrix::e2e
