// The messages of the real program say which file and why: the catalogue's
// text first, the reason after it, the file on a line of its own.
#include <gtest/gtest.h>

#include "app/command_ids.h"
#include "e2e/scenario.h"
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
  EXPECT_EQ(box->text.rfind(std::string(Text(Msg::kEditNameNoFile, lang)) + "  " + Utf8(gone.native()), 0), 0u)
      << box->text;
  App::Click(box->window, IDOK);
}

}  // namespace
}  // namespace tavrix::e2e
