// The messages of the real program say which file and why: the catalogue's
// text first, the reason after it, the file on a line of its own.
#include <gtest/gtest.h>

#include <fstream>

#include "app/command_ids.h"
#include "app/security_dialogs.h"
#include "e2e/scenario.h"
#include "security/security_fixtures.h"
#include "support/pdf_builder.h"

namespace tavrix::e2e {
namespace {

namespace fs = std::filesystem;

// Waits for the next message box and checks that it starts with `msg`'s
// text, gives a reason and ends in the file; presses OK.
void ExpectDetail(App& app, Msg msg, UiLanguage lang, const fs::path& file) {
  std::optional<MessageBoxContent> box = app.WaitForMessageBox();
  ASSERT_TRUE(box.has_value()) << Text(msg, lang);
  const std::string text = Text(msg, lang);
  const std::string tail = "\n  " + Utf8(file.native());
  EXPECT_EQ(box->text.compare(0, text.size(), text), 0) << box->text;
  EXPECT_TRUE(box->text.ends_with(tail)) << box->text;
  const std::string open = lang == UiLanguage::kJapanese ? "（" : " (";
  EXPECT_NE(box->text.find(open), std::string::npos) << "no reason: " << box->text;
  App::Click(box->window, IDOK);
  EXPECT_TRUE(app.WaitUntilGone(box->window));
}

TEST(DetailTest, MissingFilesAreNamedWithTheReasonBeforeAnyQuestion) {
  const UiLanguage lang = LocaleLanguage();
  test::TempDir dir;
  const fs::path gone = WritePdf(dir.path() / "gone.pdf", 3);
  std::unique_ptr<App> app = App::Start("", dir.path());
  ASSERT_NE(app, nullptr);
  app->DropFiles({10, 10}, {gone});
  ASSERT_TRUE(WaitFor([&] { return app->RowCount() == 1; }));
  fs::remove(gone);

  // Extract says so before asking for a range.
  ASSERT_TRUE(app->SelectRows({0}));
  app->PostCommand(TX_CMD_EXTRACT);
  ExpectDetail(*app, Msg::kExtractFileNotFound, lang, gone);
  ASSERT_TRUE(WaitFor([&] { return app->Rows()[0][3] == Text(Msg::kPageNotFound, lang); }));

  // Edit File Name names the path typed.
  app->PostCommand(TX_CMD_EDIT_FILE_NAME);
  HWND edit = app->WaitForDialog("Tavrix");
  ASSERT_NE(edit, nullptr);
  App::SetControlText(edit, TX_CTL_TEXT, Utf8(gone.native()));
  App::Click(edit, IDOK);
  std::optional<MessageBoxContent> box = app->WaitForMessageBox();
  ASSERT_TRUE(box.has_value());
  EXPECT_EQ(box->text.rfind(
                std::string(Text(Msg::kEditNameNoFile, lang)) + "  " + Utf8(gone.native()), 0),
            0u)
      << box->text;
  App::Click(box->window, IDOK);
}

// Whether the icon a message box shows is the information icon (blue)
// rather than the error icon (red), by its pixels on the screen.
bool ShowsInformationIcon(HWND box) {
  HWND icon = nullptr;
  for (HWND child = GetWindow(box, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) icon = child;
  }
  if (icon == nullptr) return false;
  RECT r{};
  GetWindowRect(icon, &r);
  int blue = 0, red = 0;
  for (int y = r.top; y < r.bottom; y += 2) {
    for (int x = r.left; x < r.right; x += 2) {
      const COLORREF c = ScreenPixel(x, y);
      const int cr = GetRValue(c), cb = GetBValue(c);
      if (cb > cr + 80) ++blue;
      if (cr > cb + 80) ++red;
    }
  }
  return blue > 0 && red == 0;
}

TEST(DetailTest, RemoveSecurityPromptCancelledShowsTheInformationIcon) {
  const UiLanguage lang = LocaleLanguage();
  test::TempDir dir;
  const fs::path locked = dir.path() / "locked.pdf";
  {
    std::ofstream out(locked, std::ios::binary);
    out << test::EncryptedClassicDocument(test::Protection{"u", "o"}, 2);
  }
  std::unique_ptr<App> app = App::Start("", dir.path());
  ASSERT_NE(app, nullptr);
  app->DropFiles({10, 10}, {locked});
  ASSERT_TRUE(WaitFor([&] { return app->RowCount() == 1 && app->RowSelected(0); }));
  app->PostCommand(TX_CMD_REMOVE_SECURITY);
  HWND password = app->WaitForDialog(PasswordDialogFor(PasswordForm::kRemoveSecurity, lang).title);
  ASSERT_NE(password, nullptr);
  App::Click(password, IDCANCEL);
  std::optional<MessageBoxContent> box = app->WaitForMessageBox();
  ASSERT_TRUE(box.has_value());
  EXPECT_EQ(box->text, Text(Msg::kRemoveSecurityFailureOne, lang));
  EXPECT_TRUE(WaitFor([&] { return ShowsInformationIcon(box->window); }));
  App::Click(box->window, IDOK);
}

// A path longer than 259 characters typed in Edit File Name is taken whole.
TEST(DetailTest, EditFileNameTakesALongPath) {
  test::TempDir dir;
  const fs::path folder =
      dir.path() / std::wstring(100, L'f') / std::wstring(100, L'g') / std::wstring(100, L'h');
  const std::wstring whole = L"\\\\?\\" + folder.native();
  fs::create_directories(fs::path(whole));
  {
    std::ofstream out(fs::path(whole + L"\\long.pdf"), std::ios::binary);
    out << test::SimpleDocument(2);
  }
  const std::string path = Utf8((folder / "long.pdf").native());
  ASSERT_GT(path.size(), 300u);
  std::unique_ptr<App> app = App::Start("", dir.path());
  ASSERT_NE(app, nullptr);
  app->PostCommand(TX_CMD_EDIT_FILE_NAME);
  HWND edit = app->WaitForDialog("Tavrix");
  ASSERT_NE(edit, nullptr);
  App::SetControlText(edit, TX_CTL_TEXT, path);
  App::Click(edit, IDOK);
  ASSERT_TRUE(WaitFor([&] { return app->RowCount() == 1; }));
  EXPECT_EQ(app->Rows()[0][0], "long.pdf");
  EXPECT_EQ(app->Rows()[0][1], path);
  app.reset();
  // Removed by their long forms, from the inside out: past 259 characters
  // the temporary folder's own removal cannot reach them.
  DeleteFileW((whole + L"\\long.pdf").c_str());
  for (fs::path f = folder; f != dir.path(); f = f.parent_path()) {
    RemoveDirectoryW((L"\\\\?\\" + f.native()).c_str());
  }
}

// A folder of Tavrix.ini deeper than 259 characters is read whole, and
// Set Security writes its copy there.
TEST(DetailTest, SecuritySettingKeepsALongStoredFolderWhole) {
  const UiLanguage lang = LocaleLanguage();
  test::TempDir dir;
  const fs::path folder =
      dir.path() / std::wstring(100, L'f') / std::wstring(100, L'g') / std::wstring(100, L'h');
  const std::wstring whole = L"\\\\?\\" + folder.native();
  fs::create_directories(fs::path(whole));
  ASSERT_GT(folder.native().size(), 300u);
  {
    std::ofstream ini(dir.path() / "Tavrix.ini", std::ios::binary);
    ini << "[General]\r\nOutputFolder=" << Utf8(folder.native())
        << "\r\n[Security Setting]\r\nbSecFolder=1\r\n";
  }
  const fs::path a = WritePdf(dir.path() / "a.pdf", 2);
  std::unique_ptr<App> app = App::Start("", dir.path());
  ASSERT_NE(app, nullptr);
  app->DropFiles({10, 10}, {a});
  ASSERT_TRUE(WaitFor([&] { return app->RowCount() == 1 && app->RowSelected(0); }));
  app->PostCommand(TX_CMD_SET_SECURITY);
  HWND security =
      app->WaitForDialog(lang == UiLanguage::kJapanese ? "セキュリティ設定" : "Security Setting");
  ASSERT_NE(security, nullptr);
  EXPECT_EQ(App::ControlText(security, TX_CTL_SAVE_FOLDER), Utf8(folder.native()));
  App::Type(security, TX_CTL_USER_PASSWORD, "user");
  App::Type(security, TX_CTL_OWNER_PASSWORD, "owner");
  App::Click(security, IDOK);
  ExpectMessage(*app, Msg::kSetSecurityDone, lang);
  EXPECT_TRUE(fs::exists(fs::path(whole + L"\\a-s.pdf")));
  const std::string copy = Utf8((folder / "a-s.pdf").native());
  EXPECT_TRUE(WaitFor([&] {
    const auto rows = app->Rows();
    return rows.size() == 1 && rows[0][1] == copy;
  }));
  app.reset();
  DeleteFileW((whole + L"\\a-s.pdf").c_str());
  for (fs::path f = folder; f != dir.path(); f = f.parent_path()) {
    RemoveDirectoryW((L"\\\\?\\" + f.native()).c_str());
  }
}

}  // namespace
}  // namespace tavrix::e2e
