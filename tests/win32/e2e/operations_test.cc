// The five operations of the real program, each started from its menu
// command with its inputs typed into the real dialogs, and every file it
// writes judged by qpdf on the host; a merge is the same bytes the native
// tavrix writes; a cancelled job leaves no file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "app/command_ids.h"
#include "app/security_dialogs.h"
#include "e2e/scenario.h"
#include "support/pdf_builder.h"

namespace tavrix::e2e {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// Chooses the output in the save dialog and waits for the job's message.
void SaveAs(App& app, const fs::path& output, Msg done, UiLanguage lang) {
  HWND save = app.WaitForFileDialog();
  ASSERT_NE(save, nullptr) << "no save dialog";
  App::ChooseFile(save, output);
  ExpectMessage(app, done, lang);
  EXPECT_TRUE(fs::exists(output)) << Utf8(output.native());
}

// The merge the native tavrix writes of the same inputs, with the settings
// file of `dir`, when the build names it (scripts/test does).
void ExpectSameAsNativeMerge(const fs::path& dir, const std::vector<fs::path>& inputs,
                             const fs::path& written) {
  const char* native = std::getenv("TAVRIX_NATIVE_CLI");
  if (native == nullptr || *native == '\0') {
    // scripts/test gives the native tavrix and requires every judge: the
    // comparison must not be left out silently there.
    const char* required = std::getenv("TAVRIX_REQUIRE_JUDGES");
    if (required != nullptr && std::string_view(required) == "1") {
      ADD_FAILURE() << "no native tavrix given (TAVRIX_NATIVE_CLI): the merge is not compared";
    } else {
      GTEST_SKIP() << "no native tavrix given (TAVRIX_NATIVE_CLI): the merge is not compared";
    }
    return;
  }
  std::string command =
      "cd " + ShellQuoted(UnixPath(dir)) + " && " + ShellQuoted(native) + " --lang us merge";
  for (const fs::path& input : inputs) command += " " + ShellQuoted(UnixPath(input));
  command += " -o native-merge.pdf";
  std::optional<HostResult> result = RunOnHost(command);
  ASSERT_TRUE(result.has_value());
  ASSERT_EQ(result->status, 0) << result->output;
  EXPECT_TRUE(Undated(dir / "native-merge.pdf") == Undated(written))
      << "Tavrix.exe wrote other bytes than the native tavrix";
}

// With the settings a new settings file holds, each new file takes the
// place of its sources in the list.
TEST(OperationsTest, ExtractMergeAndSecurityWriteWhatQpdfReads) {
  const UiLanguage lang = LocaleLanguage();
  test::TempDir dir;
  const fs::path a = WritePdf(dir.path() / "a.pdf", 3);
  const fs::path b = WritePdf(dir.path() / "b.pdf", 2);
  const fs::path c = WritePdf(dir.path() / "c.pdf", 4);
  std::unique_ptr<App> app = App::Start("", dir.path());
  ASSERT_NE(app, nullptr);
  app->DropFiles({10, 10}, {a, b, c});
  ASSERT_TRUE(WaitFor([&] { return app->RowCount() == 3; }));
  auto page_count = [&](int count, bool encrypted) {
    return PageCountText(count, encrypted, lang);
  };

  // Extract: the range typed into the page-range dialog, in that order.
  ASSERT_TRUE(app->SelectRows({0}));
  app->PostCommand(TX_CMD_EXTRACT);
  HWND range = app->WaitForDialog("Tavrix");
  ASSERT_NE(range, nullptr);
  App::Type(range, TX_CTL_TEXT, "3,1-2");
  App::Click(range, IDOK);
  const fs::path extracted = dir.path() / "extract.pdf";
  SaveAs(*app, extracted, Msg::kExtractDone, lang);
  EXPECT_EQ(QpdfPages(extracted), 3);
  EXPECT_EQ(Qpdf("--check", extracted).status, 0);
  ASSERT_TRUE(WaitFor([&] { return Names(*app) == Strings{"b.pdf", "c.pdf", "extract.pdf"}; }));
  EXPECT_EQ(app->Rows()[2][3], page_count(3, false));

  // Merge Selected, then Merge All.
  ASSERT_TRUE(app->SelectRows({0, 1}));
  app->PostCommand(TX_CMD_MERGE_SELECTED);
  const fs::path selected = dir.path() / "selected.pdf";
  SaveAs(*app, selected, Msg::kMergeDone, lang);
  EXPECT_EQ(QpdfPages(selected), 6);
  ASSERT_TRUE(WaitFor([&] { return Names(*app) == Strings{"extract.pdf", "selected.pdf"}; }));
  app->PostCommand(TX_CMD_MERGE_ALL);
  const fs::path all = dir.path() / "all.pdf";
  SaveAs(*app, all, Msg::kMergeDone, lang);
  EXPECT_EQ(QpdfPages(all), 9);
  EXPECT_EQ(Qpdf("--check", all).status, 0);
  ExpectSameAsNativeMerge(dir.path(), {extracted, selected}, all);
  ASSERT_TRUE(WaitFor([&] { return Names(*app) == Strings{"all.pdf"}; }));

  // Set Security with the passwords typed into masked fields; the copy
  // takes the row's place.
  ASSERT_TRUE(app->SelectRows({0}));
  app->PostCommand(TX_CMD_SET_SECURITY);
  HWND security =
      app->WaitForDialog(lang == UiLanguage::kJapanese ? "セキュリティ設定" : "Security Setting");
  ASSERT_NE(security, nullptr);
  for (int field : {TX_CTL_USER_PASSWORD, TX_CTL_OWNER_PASSWORD}) {
    EXPECT_NE(GetWindowLongW(GetDlgItem(security, field), GWL_STYLE) & ES_PASSWORD, 0) << field;
  }
  App::Type(security, TX_CTL_USER_PASSWORD, "user");
  App::Type(security, TX_CTL_OWNER_PASSWORD, "owner");
  App::Click(security, TX_CTL_ALLOW_PRINT);
  App::Click(security, IDOK);
  ExpectMessage(*app, Msg::kSetSecurityDone, lang);
  const fs::path secured = dir.path() / "all-s.pdf";
  const HostResult shown = Qpdf("--show-encryption --password=owner", secured);
  EXPECT_NE(shown.output.find("R = 3"), std::string::npos) << shown.output;
  EXPECT_NE(shown.output.find("print low resolution: allowed"), std::string::npos);
  EXPECT_NE(shown.output.find("extract for any purpose: not allowed"), std::string::npos);
  EXPECT_EQ(Qpdf("--requires-password", secured).status, 0) << "no password needed";
  EXPECT_EQ(QpdfPages(secured, "user"), 9);
  ASSERT_TRUE(WaitFor([&] { return Names(*app) == Strings{"all-s.pdf"}; }));
  EXPECT_EQ(app->Rows()[0][3], page_count(9, true));
  EXPECT_EQ(app->RowIcon(0), 3);

  // A new run holds no password: Remove Security asks for the owner's,
  // naming the source.
  app.reset();
  app = App::Start("", dir.path());
  ASSERT_NE(app, nullptr);
  app->DropFiles({10, 10}, {secured});
  ASSERT_TRUE(WaitFor([&] { return app->RowCount() == 1 && app->RowSelected(0); }));
  app->PostCommand(TX_CMD_REMOVE_SECURITY);
  const PasswordDialogTexts texts = PasswordDialogFor(PasswordForm::kRemoveSecurity, lang);
  HWND password = app->WaitForDialog(texts.title);
  ASSERT_NE(password, nullptr);
  EXPECT_EQ(App::ControlText(password, TX_CTL_PASSWORD_PROMPT), texts.prompt);
  EXPECT_EQ(App::ControlText(password, TX_CTL_PASSWORD_FILE), "all-s.pdf");
  EXPECT_EQ(App::ControlText(password, TX_CTL_PASSWORD_NOTE_1), texts.note1);
  EXPECT_EQ(App::ControlText(password, TX_CTL_PASSWORD_NOTE_2), texts.note2);
  EXPECT_NE(GetWindowLongW(GetDlgItem(password, TX_CTL_PASSWORD), GWL_STYLE) & ES_PASSWORD, 0);
  App::Type(password, TX_CTL_PASSWORD, "owner");
  App::Click(password, IDOK);
  ExpectMessage(*app, Msg::kRemoveSecurityDone, lang);
  const fs::path opened = dir.path() / "all-s-r.pdf";
  EXPECT_EQ(Qpdf("--is-encrypted", opened).status, 2) << "still encrypted";
  EXPECT_EQ(QpdfPages(opened), 9);
  ASSERT_TRUE(WaitFor([&] { return Names(*app) == Strings{"all-s-r.pdf"}; }));
  EXPECT_EQ(app->Rows()[0][3], page_count(9, false));
  EXPECT_EQ(app->RowIcon(0), 0);
}

// AES 256-bit chosen in Security Setting: the copy is revision 6 with the
// permissions in /Perms, the choice is kept in Tavrix.ini, and Remove
// Security takes it off again with the owner password typed.
TEST(OperationsTest, AesSetSecurityAndRemoveSecurity) {
  const UiLanguage lang = LocaleLanguage();
  test::TempDir dir;
  const fs::path a = WritePdf(dir.path() / "a.pdf", 3);
  std::unique_ptr<App> app = App::Start("", dir.path());
  ASSERT_NE(app, nullptr);
  app->DropFiles({10, 10}, {a});
  ASSERT_TRUE(WaitFor([&] { return app->RowCount() == 1 && app->RowSelected(0); }));
  app->PostCommand(TX_CMD_SET_SECURITY);
  HWND security =
      app->WaitForDialog(lang == UiLanguage::kJapanese ? "セキュリティ設定" : "Security Setting");
  ASSERT_NE(security, nullptr);
  App::Click(security, TX_CTL_CIPHER_AES);
  // Longer than RC4's 31 characters: AES takes it whole.
  const std::string owner = "the owner's passphrase of forty characters";
  App::Type(security, TX_CTL_USER_PASSWORD, "user");
  App::Type(security, TX_CTL_OWNER_PASSWORD, owner);
  App::Click(security, TX_CTL_ALLOW_COPY);
  App::Click(security, IDOK);
  ExpectMessage(*app, Msg::kSetSecurityDone, lang);
  const fs::path secured = dir.path() / "a-s.pdf";
  const HostResult shown = Qpdf("--show-encryption --password=" + ShellQuoted(owner), secured);
  EXPECT_NE(shown.output.find("R = 6"), std::string::npos) << shown.output;
  EXPECT_NE(shown.output.find("Supplied password is owner password"), std::string::npos);
  EXPECT_NE(shown.output.find("extract for any purpose: allowed"), std::string::npos);
  EXPECT_NE(shown.output.find("print low resolution: not allowed"), std::string::npos);
  EXPECT_EQ(QpdfPages(secured, "user"), 3);
  ASSERT_TRUE(WaitFor([&] { return Names(*app) == Strings{"a-s.pdf"}; }));
  app.reset();
  const std::string ini = test::ReadFile(dir.path() / "Tavrix.ini");
  EXPECT_NE(ini.find("CipherAes=On"), std::string::npos) << ini;

  // A new run holds no password: the owner's is typed.
  app = App::Start("", dir.path());
  ASSERT_NE(app, nullptr);
  app->DropFiles({10, 10}, {secured});
  ASSERT_TRUE(WaitFor([&] { return app->RowCount() == 1 && app->RowSelected(0); }));
  app->PostCommand(TX_CMD_REMOVE_SECURITY);
  HWND password = app->WaitForDialog(PasswordDialogFor(PasswordForm::kRemoveSecurity, lang).title);
  ASSERT_NE(password, nullptr);
  App::Type(password, TX_CTL_PASSWORD, owner);
  App::Click(password, IDOK);
  ExpectMessage(*app, Msg::kRemoveSecurityDone, lang);
  const fs::path opened = dir.path() / "a-s-r.pdf";
  EXPECT_EQ(Qpdf("--is-encrypted", opened).status, 2) << "still encrypted";
  EXPECT_EQ(QpdfPages(opened), 3);
}

TEST(OperationsTest, CancelInTheProgressDialogStopsTheJobAndLeavesNoFile) {
  const UiLanguage lang = LocaleLanguage();
  test::TempDir dir;
  const fs::path big = WriteLargePdf(dir.path() / "big.pdf", 20000, 2000);
  std::unique_ptr<App> app = App::Start("", dir.path());
  ASSERT_NE(app, nullptr);
  app->DropFiles({10, 10}, {big, big, big, big, big, big});
  ASSERT_TRUE(WaitFor([&] { return app->RowCount() == 6; }));
  app->PostCommand(TX_CMD_MERGE_ALL);
  HWND save = app->WaitForFileDialog();
  ASSERT_NE(save, nullptr);
  App::ChooseFile(save, dir.path() / "merged.pdf");
  HWND progress = app->WaitForDialog(Text(Msg::kTitleMergeAll, lang));
  ASSERT_NE(progress, nullptr);
  // Cancel again and again: the dialog stays until the job has stopped.
  App::Click(progress, IDCANCEL);
  App::Click(progress, IDCANCEL);
  EXPECT_TRUE(WaitFor([&] { return !IsWindow(progress); }, std::chrono::minutes(2)));
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    left.push_back(Utf8(entry.path().filename().native()));
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"Tavrix.ini", "big.pdf"}));
  EXPECT_EQ(app->RowCount(), 6);
}

// The bar at the DPI of the run (the harness runs this at 96 and at 144
// DPI): a grey frame, white inside, filled from the left in green steps.
TEST(ProgressPaintingTest, TheBarIsFramedAndFillsStepByStep) {
  const UiLanguage lang = LocaleLanguage();
  test::TempDir dir;
  const fs::path big = WriteLargePdf(dir.path() / "big.pdf", 20000, 2000);
  std::unique_ptr<App> app = App::Start("", dir.path());
  ASSERT_NE(app, nullptr);
  app->DropFiles({10, 10}, std::vector<fs::path>(8, big));
  ASSERT_TRUE(WaitFor([&] { return app->RowCount() == 8; }));
  app->PostCommand(TX_CMD_MERGE_ALL);
  HWND save = app->WaitForFileDialog();
  ASSERT_NE(save, nullptr);
  App::ChooseFile(save, dir.path() / "merged.pdf");
  HWND progress = app->WaitForDialog(Text(Msg::kTitleMergeAll, lang));
  ASSERT_NE(progress, nullptr);
  const int dpi = static_cast<int>(GetDpiForWindow(progress));
  POINT origin{0, 0};
  ClientToScreen(progress, &origin);
  // The bar, 301 pixels wide at 96 DPI, stands in the middle of the width.
  RECT client{};
  GetClientRect(progress, &client);
  const int shift =
      (static_cast<int>(client.right) - MulDiv(301, dpi, 96)) / 2 - MulDiv(20, dpi, 96);
  auto at = [&](int x, int y) {
    return ScreenPixel(origin.x + shift + MulDiv(x, dpi, 96), origin.y + MulDiv(y, dpi, 96));
  };
  const COLORREF green = RGB(100, 200, 100);
  EXPECT_TRUE(WaitFor([&] { return at(22, 65) == green; })) << "no first step at " << dpi << " DPI";
  EXPECT_EQ(at(20, 65), RGB(150, 150, 150));
  EXPECT_EQ(at(170, 50), RGB(150, 150, 150));
  EXPECT_EQ(at(22, 51), RGB(255, 255, 255));  // between the frame and the steps
  EXPECT_EQ(at(319, 65), RGB(255, 255, 255)) << "the bar is full before the job ended";
  App::Click(progress, IDCANCEL);
  EXPECT_TRUE(WaitFor([&] { return !IsWindow(progress); }, std::chrono::minutes(2)));
}

// A password a running job asks for comes in a dialog owned by the progress
// dialog, in the form for Extract and Merge.
TEST(OperationsTest, APasswordAskedByAJobBelongsToTheProgressDialog) {
  const UiLanguage lang = LocaleLanguage();
  test::TempDir dir;
  const fs::path plain = WritePdf(dir.path() / "plain.pdf", 3);
  const fs::path locked = dir.path() / "locked.pdf";
  // In an object stream the page tree opens only with the password.
  const std::optional<HostResult> made = RunOnHost(
      "qpdf --allow-weak-crypto --object-streams=generate --encrypt secret keeper 128 "
      "--use-aes=n -- " +
      ShellQuoted(UnixPath(plain)) + " " + ShellQuoted(UnixPath(locked)));
  ASSERT_TRUE(made.has_value() && made->status == 0) << (made ? made->output : "no qpdf");
  std::unique_ptr<App> app = App::Start("", dir.path());
  ASSERT_NE(app, nullptr);
  app->DropFiles({10, 10}, {locked});
  ASSERT_TRUE(WaitFor([&] { return app->RowCount() == 1 && app->RowSelected(0); }));
  app->PostCommand(TX_CMD_EXTRACT);
  HWND range = app->WaitForDialog("Tavrix");
  ASSERT_NE(range, nullptr);
  App::Type(range, TX_CTL_TEXT, "2");
  App::Click(range, IDOK);
  HWND save = app->WaitForFileDialog();
  ASSERT_NE(save, nullptr);
  App::ChooseFile(save, dir.path() / "page2.pdf");
  const PasswordDialogTexts texts = PasswordDialogFor(PasswordForm::kExtractMerge, lang);
  HWND password = app->WaitForDialog(texts.title);
  ASSERT_NE(password, nullptr);
  HWND owner = GetWindow(password, GW_OWNER);
  EXPECT_EQ(App::TextOf(owner), Text(Msg::kTitleExtract, lang));
  // It comes to the foreground, as the main thread's dialogs do.
  EXPECT_TRUE(WaitFor([&] { return GetForegroundWindow() == password; }, std::chrono::seconds(5)));
  EXPECT_EQ(App::ControlText(password, TX_CTL_PASSWORD_PROMPT), texts.prompt);
  EXPECT_EQ(App::ControlText(password, TX_CTL_PASSWORD_FILE), "locked.pdf");
  App::Type(password, TX_CTL_PASSWORD, "secret");
  App::Click(password, IDOK);
  ExpectMessage(*app, Msg::kExtractDone, lang);
  // The page keeps its source's security.
  EXPECT_EQ(QpdfPages(dir.path() / "page2.pdf", "secret"), 1);

  // The password held from there does not open another file: its first
  // question says so.
  const fs::path other = dir.path() / "other.pdf";
  const std::optional<HostResult> again =
      RunOnHost("qpdf --allow-weak-crypto --encrypt other keeper 128 --use-aes=n -- " +
                ShellQuoted(UnixPath(plain)) + " " + ShellQuoted(UnixPath(other)));
  ASSERT_TRUE(again.has_value() && again->status == 0) << (again ? again->output : "no qpdf");
  app->DropFiles({10, 10}, {other});
  ASSERT_TRUE(WaitFor([&] {
    const auto names = Names(*app);
    return names.size() == 2 && names[0] == "other.pdf" && app->RowSelected(0) &&
           !app->RowSelected(1);
  }));
  app->PostCommand(TX_CMD_EXTRACT);
  range = app->WaitForDialog("Tavrix");
  ASSERT_NE(range, nullptr);
  App::Type(range, TX_CTL_TEXT, "1");
  App::Click(range, IDOK);
  save = app->WaitForFileDialog();
  ASSERT_NE(save, nullptr);
  App::ChooseFile(save, dir.path() / "other-1.pdf");
  password = app->WaitForDialog(texts.title);
  ASSERT_NE(password, nullptr);
  EXPECT_EQ(App::ControlText(password, TX_CTL_PASSWORD_FILE),
            WithReason("other.pdf", Text(Reason::kWrongPassword, lang), lang));
  App::Type(password, TX_CTL_PASSWORD, "other");
  App::Click(password, IDOK);
  ExpectMessage(*app, Msg::kExtractDone, lang);
}

}  // namespace
}  // namespace tavrix::e2e
