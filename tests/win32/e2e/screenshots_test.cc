// Pictures of the program's windows as it shows them, for people to look
// at: scripts/screenshots saves them under TAVRIX_SCREENSHOTS as
// "<window>-en.png" and "<window>-ja.png"; the test runs also make them (in
// a temporary folder) and check that each is the window's own size.
//
// Each picture is a row of kPictures: the steps that bring its window up
// from the populated main window, and those that take it down again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <tuple>

#include "app/command_ids.h"
#include "app/security_dialogs.h"
#include "e2e/scenario.h"
#include "support/pdf_builder.h"

namespace tavrix::e2e {
namespace {

namespace fs = std::filesystem;

// The running program with a list that shows every row status.
struct Scene {
  UiLanguage lang;
  fs::path dir;
  App& app;
  fs::path big;  // a source a merge takes a while over
};

struct Picture {
  const char* name;
  std::function<HWND(Scene&)> show;
  std::function<void(Scene&, HWND)> close;
};

// Selects row `row` of the rows named `name`.
void SelectNamed(Scene& s, const std::string& name) {
  const std::vector<std::string> names = Names(s.app);
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) {
      ASSERT_TRUE(s.app.SelectRows({static_cast<int>(i)}));
      return;
    }
  }
  ADD_FAILURE() << "no row " << name;
}

void Cancel(Scene& s, HWND dialog) {
  App::Click(dialog, IDCANCEL);
  EXPECT_TRUE(s.app.WaitUntilGone(dialog));
}

const std::vector<Picture>& Pictures() {
  static const std::vector<Picture> pictures = {
      {"main",
       [](Scene& s) {
         // Sorted by name: the header shows its arrow.
         s.app.ClickHeader(0, false, [&] { return s.app.SortArrow(0) == 1; });
         return s.app.main();
       },
       [](Scene&, HWND) {}},
      {"replace-question",
       [](Scene& s) -> HWND {
         WritePdf(s.dir / Wide("報告書-s.pdf"), 1);
         SelectNamed(s, "報告書.pdf");
         s.app.PostCommand(TX_CMD_SET_SECURITY);
         HWND dialog = s.app.WaitForDialog(s.lang == UiLanguage::kJapanese ? "セキュリティ設定"
                                                                           : "Security Setting");
         if (dialog == nullptr) return nullptr;
         App::Click(dialog, IDOK);
         std::optional<MessageBoxContent> question = s.app.WaitForMessageBox();
         return question ? question->window : nullptr;
       },
       Cancel},
      // The open dialog of Add Files, with several names chosen.
      {"add-files",
       [](Scene& s) {
         s.app.PostCommand(TX_CMD_ADD_FILES);
         HWND dialog = s.app.WaitForFileDialog();
         if (dialog != nullptr) {
           App::SetControlText(dialog, 0x47C, "\"plain.pdf\" \"unknown.pdf\" \"large.pdf\"");
         }
         return dialog;
       },
       Cancel},
      {"page-range",
       [](Scene& s) {
         SelectNamed(s, "報告書.pdf");
         s.app.PostCommand(TX_CMD_EXTRACT);
         HWND dialog = s.app.WaitForDialog("Tavrix");
         if (dialog != nullptr) App::Type(dialog, TX_CTL_TEXT, "1,3-2");
         return dialog;
       },
       Cancel},
      {"security-setting",
       [](Scene& s) {
         SelectNamed(s, "報告書.pdf");
         s.app.PostCommand(TX_CMD_SET_SECURITY);
         HWND dialog = s.app.WaitForDialog(s.lang == UiLanguage::kJapanese ? "セキュリティ設定"
                                                                           : "Security Setting");
         if (dialog != nullptr) {
           App::Type(dialog, TX_CTL_USER_PASSWORD, "reader");
           App::Type(dialog, TX_CTL_OWNER_PASSWORD, "keeper");
           App::Click(dialog, TX_CTL_ALLOW_PRINT);
         }
         return dialog;
       },
       Cancel},
      {"security-setting-aes",
       [](Scene& s) {
         SelectNamed(s, "報告書.pdf");
         s.app.PostCommand(TX_CMD_SET_SECURITY);
         HWND dialog = s.app.WaitForDialog(s.lang == UiLanguage::kJapanese ? "セキュリティ設定"
                                                                           : "Security Setting");
         if (dialog != nullptr) {
           App::Click(dialog, TX_CTL_CIPHER_AES);
           App::Type(dialog, TX_CTL_USER_PASSWORD, "a reader's longer passphrase");
           App::Type(dialog, TX_CTL_OWNER_PASSWORD, "keeper");
         }
         return dialog;
       },
       Cancel},
      {"password",
       [](Scene& s) {
         SelectNamed(s, "locked.pdf");
         s.app.PostCommand(TX_CMD_REMOVE_SECURITY);
         HWND dialog =
             s.app.WaitForDialog(PasswordDialogFor(PasswordForm::kRemoveSecurity, s.lang).title);
         if (dialog != nullptr) App::Type(dialog, TX_CTL_PASSWORD, "secret");
         return dialog;
       },
       [](Scene& s, HWND dialog) {
         Cancel(s, dialog);
         ExpectMessage(s.app, Msg::kRemoveSecurityFailureOne, s.lang);
       }},
      {"general",
       [](Scene& s) {
         s.app.PostCommand(TX_CMD_GENERAL_SETTING);
         return s.app.WaitForDialog(s.lang == UiLanguage::kJapanese ? "一般設定"
                                                                    : "General Setting");
       },
       Cancel},
      {"file-setting",
       [](Scene& s) {
         s.app.PostCommand(TX_CMD_FILE_SETTING);
         HWND dialog =
             s.app.WaitForDialog(s.lang == UiLanguage::kJapanese ? "ファイル設定" : "File Setting");
         if (dialog != nullptr) {
           // A zoom and the file-name items, so that the swatch shows.
           HWND scale = GetDlgItem(dialog, TX_CTL_SCALE);
           SendMessageW(scale, CB_SHOWDROPDOWN, TRUE, 0);
           SendMessageW(scale, CB_SETCURSEL, 1, 0);
           SendMessageW(scale, CB_SHOWDROPDOWN, FALSE, 0);
           App::Click(dialog, TX_CTL_FILE_TO_OUTLINE);
           WaitFor([&] { return IsWindowEnabled(GetDlgItem(dialog, TX_CTL_OUTLINE_BOLD)); });
         }
         return dialog;
       },
       Cancel},
      {"edit-file-name",
       [](Scene& s) {
         SelectNamed(s, "unknown.pdf");
         s.app.PostCommand(TX_CMD_EDIT_FILE_NAME);
         return s.app.WaitForDialog("Tavrix");
       },
       Cancel},
      {"about",
       [](Scene& s) {
         s.app.PostCommand(TX_CMD_ABOUT);
         return s.app.WaitForDialog("Tavrix");
       },
       [](Scene& s, HWND dialog) {
         App::Click(dialog, IDOK);
         EXPECT_TRUE(s.app.WaitUntilGone(dialog));
       }},
      {"progress",
       [](Scene& s) {
         // A merge of large files, long enough to be seen.
         s.app.DropFiles({10, 10}, std::vector<fs::path>(8, s.big));
         WaitFor([&] { return s.app.RowCount() >= 14; });
         s.app.PostCommand(TX_CMD_MERGE_SELECTED);
         HWND save = s.app.WaitForFileDialog();
         if (save == nullptr) return save;
         App::ChooseFile(save, s.dir / "merged.pdf");
         HWND progress = s.app.WaitForDialog(Text(Msg::kTitleMergeSelected, s.lang));
         HWND step = GetDlgItem(progress, TX_CTL_PROGRESS_TEXT);
         WaitFor([&] { return !App::TextOf(step).empty(); });
         return progress;
       },
       [](Scene&, HWND dialog) {
         App::Click(dialog, IDCANCEL);
         EXPECT_TRUE(WaitFor([&] { return !IsWindow(dialog); }, std::chrono::minutes(2)));
       }},
  };
  return pictures;
}

// The list with a row of every status: uncounted, counted, counted and
// encrypted, encrypted, missing and no PDF.
void Populate(Scene& s) {
  const fs::path report = WritePdf(s.dir / Wide("報告書.pdf"), 3);
  const fs::path plain = WritePdf(s.dir / "plain.pdf", 2);
  const fs::path unknown = WritePdf(s.dir / "unknown.pdf", 2);
  const fs::path missing = WritePdf(s.dir / "missing.pdf", 1);
  const fs::path broken = s.dir / "broken.pdf";
  std::ofstream(broken) << "This is not a PDF file.";
  const std::string from = ShellQuoted(UnixPath(plain));
  // The page tree of an encrypted file is readable unless it lies in an
  // object stream: then only a password opens it.
  for (const auto& [name, user, streams] :
       {std::tuple{"open-encrypted.pdf", "", "preserve"}, {"locked.pdf", "secret", "generate"}}) {
    const std::optional<HostResult> made =
        RunOnHost("qpdf --allow-weak-crypto --object-streams=" + std::string(streams) +
                  " --encrypt " + ShellQuoted(user) + " keeper 128 --use-aes=n -- " + from + " " +
                  ShellQuoted(UnixPath(s.dir / name)));
    ASSERT_TRUE(made.has_value() && made->status == 0) << (made ? made->output : "no qpdf");
  }
  s.app.DropFiles({10, 10},
                  {report, s.dir / "open-encrypted.pdf", s.dir / "locked.pdf", broken, missing});
  ASSERT_TRUE(WaitFor([&] { return s.app.RowCount() == 5; }));
  fs::remove(missing);
  s.app.PostCommand(TX_CMD_UPDATE);
  s.app.PostCommand(TX_CMD_VIEW_PAGE_ALL);
  ASSERT_TRUE(WaitFor([&] {
    for (const auto& row : s.app.Rows()) {
      if (row[3] == Text(Msg::kPageUnknown, s.lang)) return false;
    }
    return true;
  }));
  RECT client{};
  GetClientRect(s.app.main(), &client);
  s.app.DropFiles({10, client.bottom - 30}, {unknown});
  ASSERT_TRUE(WaitFor([&] { return s.app.RowCount() == 6; }));
  ASSERT_TRUE(s.app.SelectRows({4}));
}

TEST(ScreenshotsTest, EveryWindowAsTheProgramShowsIt) {
  const UiLanguage lang = LocaleLanguage();
  test::TempDir dir;
  const char* folder = std::getenv("TAVRIX_SCREENSHOTS");
  const fs::path into =
      folder != nullptr && *folder != '\0' ? fs::path(Wide(folder)) : dir.path() / "pictures";
  fs::create_directories(into);
  std::unique_ptr<App> app = App::Start("", dir.path());
  ASSERT_NE(app, nullptr);
  Scene scene{lang, dir.path(), *app, WriteLargePdf(dir.path() / "large.pdf", 20000, 2000)};
  Populate(scene);
  // Above 96 DPI (scripts/screenshots runs it at 144 too) the main window
  // and the progress dialog only, named with their DPI.
  const UINT dpi = GetDpiForWindow(app->main());
  const std::string suffix = std::string(lang == UiLanguage::kJapanese ? "-ja" : "-en") +
                             (dpi == 96 ? "" : "-" + std::to_string(dpi) + "dpi");
  for (const Picture& picture : Pictures()) {
    const std::string name = picture.name;
    if (dpi != 96 && name != "main" && name != "progress") continue;
    SCOPED_TRACE(picture.name);
    HWND window = picture.show(scene);
    ASSERT_NE(window, nullptr);
    const fs::path png = into / (name + suffix + ".png");
    ASSERT_TRUE(SaveScreenshot(window, png));
    EXPECT_TRUE(IsWindowVisible(window)) << "the window went before its picture was taken";
    RECT r{};
    GetWindowRect(window, &r);
    const std::optional<SIZE> size = PngSize(png);
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(size->cx, r.right - r.left);
    EXPECT_EQ(size->cy, r.bottom - r.top);
    picture.close(scene, window);
  }
}

}  // namespace
}  // namespace tavrix::e2e
