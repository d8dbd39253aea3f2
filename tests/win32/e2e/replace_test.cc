// Outputs that would replace a file, through the real program: Merge-All
// asks before it replaces a file and before it replaces one of its own
// inputs, and Set Security asks before a copy replaces an older one (Yes,
// Yes to all, No, Cancel). Every answer but yes leaves the file as it was.
#include <gtest/gtest.h>

#include "app/command_ids.h"
#include "e2e/scenario.h"
#include "support/pdf_builder.h"

namespace tavrix::e2e {
namespace {

namespace fs = std::filesystem;

std::string Native(const fs::path& path) {
  return Utf8(path.native());
}

TEST(ReplaceTest, MergeAllAsksBeforeReplacingAFileOrItsOwnInput) {
  const UiLanguage lang = LocaleLanguage();
  test::TempDir dir;
  const fs::path a = WritePdf(dir.path() / "a.pdf", 9);
  const fs::path b = WritePdf(dir.path() / "b.pdf", 5);
  const fs::path other = WritePdf(dir.path() / "other.pdf", 45);
  std::unique_ptr<App> app = App::Start("", dir.path());
  ASSERT_NE(app, nullptr);
  app->DropFiles({10, 10}, {a, b});
  ASSERT_TRUE(WaitFor([&] { return app->RowCount() == 2; }));

  // Over an unrelated file: the save dialog asks, and No keeps it.
  app->PostCommand(TX_CMD_MERGE_ALL);
  HWND save = app->WaitForFileDialog();
  ASSERT_NE(save, nullptr);
  App::ChooseFile(save, other);
  // The system's own question, in its own words.
  std::optional<MessageBoxContent> asked = app->WaitForMessageBox();
  ASSERT_TRUE(asked.has_value()) << "no question before replacing other.pdf";
  App::Click(asked->window, IDNO);
  ASSERT_TRUE(app->WaitUntilGone(asked->window));
  App::Click(save, IDCANCEL);
  ASSERT_TRUE(app->WaitUntilGone(save));
  EXPECT_EQ(QpdfPages(other), 45);

  // Over its own first input: after the save dialog's question, the
  // program names the input; No keeps it and runs nothing.
  for (int answer : {IDNO, IDYES}) {
    app->PostCommand(TX_CMD_MERGE_ALL);
    save = app->WaitForFileDialog();
    ASSERT_NE(save, nullptr);
    App::ChooseFile(save, a);
    asked = app->WaitForMessageBox();
    ASSERT_TRUE(asked.has_value());
    App::Click(asked->window, IDYES);
    ASSERT_TRUE(app->WaitUntilGone(asked->window));
    ExpectMessage(*app, Msg::kReplaceInputQuestion, lang, Native(a), answer);
    if (answer == IDYES) ExpectMessage(*app, Msg::kMergeDone, lang);
    EXPECT_EQ(QpdfPages(a), answer == IDYES ? 14 : 9);
  }
  EXPECT_EQ(QpdfPages(b), 5);
}

TEST(ReplaceTest, SetSecurityAsksBeforeACopyReplacesAnOlderOne) {
  const UiLanguage lang = LocaleLanguage();
  test::TempDir dir;
  const fs::path a = WritePdf(dir.path() / "a.pdf", 2);
  const fs::path b = WritePdf(dir.path() / "b.pdf", 3);
  const fs::path a_copy = WritePdf(dir.path() / "a-s.pdf", 7);
  const fs::path b_copy = WritePdf(dir.path() / "b-s.pdf", 7);
  std::unique_ptr<App> app = App::Start("", dir.path());
  ASSERT_NE(app, nullptr);
  app->DropFiles({10, 10}, {a, b});
  ASSERT_TRUE(WaitFor([&] { return app->RowCount() == 2; }));
  const std::string title = lang == UiLanguage::kJapanese ? "セキュリティ設定" : "Security Setting";
  auto set_security = [&] {
    ASSERT_TRUE(app->SelectRows({0, 1}));
    app->PostCommand(TX_CMD_SET_SECURITY);
    HWND security = app->WaitForDialog(title);
    ASSERT_NE(security, nullptr);
    App::SetControlText(security, TX_CTL_OWNER_PASSWORD, "owner");
    App::Click(security, IDOK);
  };

  // No for the first, Cancel for the second: nothing is written.
  set_security();
  std::optional<MessageBoxContent> asked = app->WaitForMessageBox();
  ASSERT_TRUE(asked.has_value());
  EXPECT_EQ(asked->caption, "Tavrix");
  EXPECT_EQ(asked->text, Text(Msg::kReplaceCopyQuestion, lang) + Native(a_copy));
  EXPECT_EQ(App::ControlText(asked->window, TX_CTL_YES_TO_ALL),
            lang == UiLanguage::kJapanese ? "すべて置き換える(&A)" : "Yes to &All");
  EXPECT_EQ(GetWindowLongW(GetDlgItem(asked->window, IDNO), GWL_STYLE) & BS_DEFPUSHBUTTON,
            BS_DEFPUSHBUTTON);
  App::Click(asked->window, IDNO);
  ASSERT_TRUE(app->WaitUntilGone(asked->window));
  ExpectMessage(*app, Msg::kReplaceCopyQuestion, lang, Native(b_copy), IDCANCEL);
  EXPECT_EQ(QpdfPages(a_copy), 7);
  EXPECT_EQ(QpdfPages(b_copy), 7);

  // Yes to all: asked once, both copies replaced.
  set_security();
  ExpectMessage(*app, Msg::kReplaceCopyQuestion, lang, Native(a_copy), TX_CTL_YES_TO_ALL);
  ExpectMessage(*app, Msg::kSetSecurityDone, lang);
  EXPECT_EQ(QpdfPages(a_copy, "owner"), 2);
  EXPECT_EQ(QpdfPages(b_copy, "owner"), 3);
}

// The save dialog opens with a proposed name: the source's with the pages
// for Extract, the first input's for a merge.
TEST(ReplaceTest, SaveDialogProposesAName) {
  const UiLanguage lang = LocaleLanguage();
  test::TempDir dir;
  const fs::path a = WritePdf(dir.path() / "a.pdf", 5);
  const fs::path b = WritePdf(dir.path() / "b.pdf", 2);
  std::unique_ptr<App> app = App::Start("", dir.path());
  ASSERT_NE(app, nullptr);
  app->DropFiles({10, 10}, {a, b});
  ASSERT_TRUE(WaitFor([&] { return app->RowCount() == 2; }));
  auto proposed = [&]() -> std::string {
    HWND save = app->WaitForFileDialog();
    if (save == nullptr) return "no save dialog";
    std::string name;
    WaitFor([&] { return !(name = App::ControlText(save, 0x47C)).empty(); });
    App::Click(save, IDCANCEL);
    app->WaitUntilGone(save);
    return name;
  };
  ASSERT_TRUE(app->SelectRows({0}));
  app->PostCommand(TX_CMD_EXTRACT);
  HWND range = app->WaitForDialog("Tavrix");
  ASSERT_NE(range, nullptr);
  App::Type(range, TX_CTL_TEXT, "2-4");
  App::Click(range, IDOK);
  EXPECT_EQ(proposed(), "a-p2-4.pdf");
  app->PostCommand(TX_CMD_MERGE_ALL);
  EXPECT_EQ(proposed(), lang == UiLanguage::kJapanese ? "a-結合.pdf" : "a-merged.pdf");
}

}  // namespace
}  // namespace tavrix::e2e
