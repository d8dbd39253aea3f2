// The companion splitter as the real Tavrix.exe finds, offers and starts it.
// The stand-in of companion/fake_kelmor.cc is copied in as Kelmor.exe with
// the version each case needs; it records every start's parameters and the
// list file it was given, and reports back to the main window with the
// results a case chooses.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/command_ids.h"
#include "app/commands.h"
#include "app/messages.h"
#include "e2e/driver.h"
#include "e2e/scenario.h"
#include "support/pdf_builder.h"

namespace tavrix::e2e {
namespace {

// Kelmor.exe in `folder`: the stand-in with file version major.minor.
std::filesystem::path InstallCompanion(const std::filesystem::path& folder, int major, int minor) {
  std::filesystem::create_directories(folder);
  std::string bytes = test::ReadFile(TestProgramFolder() / "fake_kelmor.exe");
  // VS_FIXEDFILEINFO: the signature, the structure's version, then the file
  // version's high and low double words.
  const std::string signature("\xBD\x04\xEF\xFE", 4);
  const size_t at = bytes.find(signature);
  EXPECT_NE(at, std::string::npos) << "the stand-in has no version resource";
  if (at != std::string::npos) {
    const uint32_t high = static_cast<uint32_t>(major) << 16 | static_cast<uint32_t>(minor);
    for (int i = 0; i < 4; ++i) bytes[at + 8 + i] = static_cast<char>(high >> (8 * i));
  }
  const std::filesystem::path exe = folder / "Kelmor.exe";
  std::ofstream(exe, std::ios::binary) << bytes;
  return exe;
}

// The results the stand-in reports, one per batch start in turn.
void ChooseResults(const std::filesystem::path& exe, const std::vector<int>& results) {
  std::ofstream out(exe.parent_path() / "Kelmor.results");
  for (int r : results) out << r << "\n";
}

// The stand-in logs the list file's bytes in hex.
std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

struct Start {
  std::string args;
  std::string list;  // the list file's bytes; empty when none was named
  std::string report;
};

std::vector<Start> Starts(const std::filesystem::path& exe) {
  std::vector<Start> starts;
  std::ifstream in(exe.parent_path() / "Kelmor.log", std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("args ", 0) == 0) starts.push_back({line.substr(5), "", ""});
    if (starts.empty()) continue;
    if (line.rfind("list ", 0) == 0) starts.back().list = FromHex(line.substr(5));
    if (line.rfind("report ", 0) == 0) starts.back().report = line.substr(7);
  }
  return starts;
}

bool StartsReach(const std::filesystem::path& exe, size_t count) {
  return WaitFor([&] { return Starts(exe).size() >= count; });
}

// A path as the companion gets it: in the system code page, or its short
// form when the code page cannot hold it.
std::string SystemBytes(const std::filesystem::path& path) {
  std::wstring text = path.native();
  BOOL lost = FALSE;
  auto convert = [&](const std::wstring& wide) {
    const int n = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()),
                                      nullptr, 0, nullptr, &lost);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                        nullptr, &lost);
    return out;
  };
  std::string bytes = convert(text);
  if (lost) {
    wchar_t short_path[MAX_PATH * 4];
    const DWORD n = GetShortPathNameW(text.c_str(), short_path, MAX_PATH * 4);
    bytes = convert(std::wstring(short_path, n));
  }
  return bytes;
}

// The list file the companion is given for `path` with the splitter's
// settings of WriteSplitterSettings.
std::string ListFile(const std::filesystem::path& path) {
  return "/d150f /p2l /ir /ok /non \r\n" + SystemBytes(path) + "\r\n";
}

// Tavrix.ini naming the companion, with the splitter's settings of the
// list-file case "/d150f /p2l /ir /ok /non ".
void WriteSettings(const std::filesystem::path& folder, const std::filesystem::path& companion) {
  std::ofstream(folder / "Tavrix.ini", std::ios::binary)
      << "[File Setting]\r\nDispScale=150F\r\nPageLayout=2\r\nDirection=1\r\nOutlineKeepS=1\r\n"
         "PageModeS=6\r\n[Kelmor]\r\nKelmor="
      << Utf8(companion.native()) << "\r\n";
}

// The items of top-level menu `index` of the menu bar: their ids in order
// (0 for separators).
std::vector<int> MenuIds(const Menus& menus, int index) {
  std::vector<int> ids;
  int top = -1;
  for (const MenuItem& item : menus.main) {
    if (item.depth == 0) ++top;
    if (top == index && item.depth == 1) ids.push_back(item.id);
  }
  return ids;
}

constexpr int kOperationMenu = 3;
constexpr int kSettingMenu = 4;

const std::vector<int> kOperations = {TX_CMD_EXTRACT,        0, TX_CMD_MERGE_ALL,
                                      TX_CMD_MERGE_SELECTED, 0, TX_CMD_SET_SECURITY,
                                      TX_CMD_REMOVE_SECURITY};
const std::vector<int> kSettings = {TX_CMD_GENERAL_SETTING, TX_CMD_FILE_SETTING};

std::vector<int> With(std::vector<int> ids, std::vector<int> more) {
  ids.insert(ids.end(), more.begin(), more.end());
  return ids;
}

// What the menus, the toolbar and the menu texts show of a companion.
void ExpectCompanionShown(App& app, bool split, bool setting) {
  const UiLanguage lang = LocaleLanguage();
  const Menus menus = app.ReadMenus();
  EXPECT_EQ(MenuIds(menus, kOperationMenu),
            split ? With(kOperations, {0, TX_CMD_SPLIT_ALL_PAGES, TX_CMD_SPLIT_PAGE_INPUT})
                  : kOperations);
  EXPECT_EQ(MenuIds(menus, kSettingMenu),
            setting ? With(kSettings, {0, TX_CMD_COMPANION_SETTING}) : kSettings);
  for (const MenuItem& item : menus.main) {
    if (item.id == TX_CMD_SPLIT_ALL_PAGES || item.id == TX_CMD_SPLIT_PAGE_INPUT ||
        item.id == TX_CMD_COMPANION_SETTING) {
      EXPECT_EQ(item.text, FindCommand(item.id)->menu.In(lang));
    }
  }
  for (const App::ToolbarButton& button : app.ToolbarButtons()) {
    if (button.command == TX_CMD_SPLIT_ALL_PAGES || button.command == TX_CMD_SPLIT_PAGE_INPUT) {
      EXPECT_EQ(button.hidden, !split) << button.command;
    }
  }
}

TEST(CompanionTest, MenusAndButtonsFollowTheVersionFoundAtStart) {
  struct Case {
    const char* label;
    int major, minor;  // negative: no companion set
    bool split, setting;
  };
  const Case cases[] = {
      {"none set", -1, 0, false, false},
      {"0.85, too old", 0, 85, false, false},
      {"1.20, between the thresholds", 1, 20, true, false},
      {"1.80, above 1.70", 1, 80, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    test::TempDir dir;
    const std::filesystem::path exe = c.major < 0
                                          ? std::filesystem::path()
                                          : InstallCompanion(dir.path() / "k", c.major, c.minor);
    WriteSettings(dir.path(), exe);
    std::unique_ptr<App> app = App::Start("", dir.path());
    ASSERT_NE(app, nullptr);
    ExpectCompanionShown(*app, c.split, c.setting);
  }
}

// Types a path into General Setting and presses Ok.
HWND ConfirmCompanion(App& app, const std::filesystem::path& path) {
  const UiLanguage lang = LocaleLanguage();
  app.PostCommand(TX_CMD_GENERAL_SETTING);
  HWND dialog = app.WaitForDialog(lang == UiLanguage::kJapanese ? "一般設定" : "General Setting");
  EXPECT_NE(dialog, nullptr) << "no General Setting";
  if (dialog == nullptr) return nullptr;
  App::SetControlText(dialog, TX_CTL_TEXT, Utf8(path.native()));
  App::Click(dialog, IDOK);
  return dialog;
}

TEST(CompanionTest, GeneralSettingChecksThePathAndChangesTheMenus) {
  const UiLanguage lang = LocaleLanguage();
  test::TempDir dir;
  const auto old_one = InstallCompanion(dir.path() / "old", 0, 85);
  const auto middle = InstallCompanion(dir.path() / "middle", 1, 20);
  const auto recent = InstallCompanion(dir.path() / "recent", 1, 80);
  std::unique_ptr<App> app = App::Start("", dir.path());
  ASSERT_NE(app, nullptr);

  // A wrong path keeps the dialog open with the message that says why.
  struct Refused {
    std::filesystem::path path;
    Msg msg;
  };
  const Refused refused[] = {{dir.path() / "old" / "Other.exe", Msg::kKelmorWrongName},
                             {dir.path() / "gone" / "Kelmor.exe", Msg::kKelmorNotFound},
                             {old_one, Msg::kKelmorVersionTooLow}};
  for (const Refused& r : refused) {
    SCOPED_TRACE(Utf8(r.path.native()));
    HWND dialog = ConfirmCompanion(*app, r.path);
    ASSERT_NE(dialog, nullptr);
    ExpectMessage(*app, r.msg, lang);
    EXPECT_TRUE(IsWindow(dialog)) << "the dialog closed";
    App::Click(dialog, IDCANCEL);
    ASSERT_TRUE(app->WaitUntilGone(dialog));
    ExpectCompanionShown(*app, false, false);
  }

  // Below 1.70 it is taken with a hint; from then on with its settings.
  HWND dialog = ConfirmCompanion(*app, middle);
  ASSERT_NE(dialog, nullptr);
  ExpectMessage(*app, Msg::kKelmorVersionBelow1700, lang);
  ASSERT_TRUE(app->WaitUntilGone(dialog));
  ExpectCompanionShown(*app, true, false);
  dialog = ConfirmCompanion(*app, recent);
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(app->WaitUntilGone(dialog));
  ExpectCompanionShown(*app, true, true);

  // An empty path drops it again.
  dialog = ConfirmCompanion(*app, "");
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(app->WaitUntilGone(dialog));
  ExpectCompanionShown(*app, false, false);
  // "Ref" picks it in the open dialog.
  app->PostCommand(TX_CMD_GENERAL_SETTING);
  dialog = app->WaitForDialog(lang == UiLanguage::kJapanese ? "一般設定" : "General Setting");
  ASSERT_NE(dialog, nullptr);
  App::Click(dialog, TX_CTL_BROWSE);
  HWND open = app->WaitForFileDialog();
  ASSERT_NE(open, nullptr);
  App::ChooseFile(open, recent);
  ASSERT_TRUE(app->WaitUntilGone(open));
  EXPECT_EQ(App::ControlText(dialog, TX_CTL_TEXT), Utf8(recent.native()));
  App::Click(dialog, IDOK);
  ASSERT_TRUE(app->WaitUntilGone(dialog));
  ExpectCompanionShown(*app, true, true);
  app.reset();
  EXPECT_NE(
      test::ReadFile(dir.path() / "Tavrix.ini").find("Kelmor=" + Utf8(recent.native()) + "\r\n"),
      std::string::npos);
}

// A companion deeper than 259 characters is taken whole and kept so.
TEST(CompanionTest, ALongPathIsTakenWhole) {
  test::TempDir dir;
  const std::filesystem::path folder =
      dir.path() / std::wstring(100, L'k') / std::wstring(100, L'l') / std::wstring(100, L'm');
  const std::wstring whole = L"\\\\?\\" + folder.native();
  InstallCompanion(std::filesystem::path(whole), 1, 80);
  const std::filesystem::path path = folder / "Kelmor.exe";
  ASSERT_GT(path.native().size(), 300u);
  std::unique_ptr<App> app = App::Start("", dir.path());
  ASSERT_NE(app, nullptr);
  HWND dialog = ConfirmCompanion(*app, path);
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(app->WaitUntilGone(dialog));
  ExpectCompanionShown(*app, true, true);
  app.reset();
  EXPECT_NE(
      test::ReadFile(dir.path() / "Tavrix.ini").find("Kelmor=" + Utf8(path.native()) + "\r\n"),
      std::string::npos);
  DeleteFileW((whole + L"\\Kelmor.exe").c_str());
  for (std::filesystem::path f = folder; f != dir.path(); f = f.parent_path()) {
    RemoveDirectoryW((L"\\\\?\\" + f.native()).c_str());
  }
}

// Three files in the list, dropped from Explorer (so all three selected),
// one with a name the English code page cannot hold.
std::vector<std::filesystem::path> ThreeFiles(App& app, const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  for (const char* name : {"a.pdf", "b報告書.pdf", "c.pdf"}) {
    files.push_back(WritePdf(folder / std::filesystem::path(Wide(name)), 3));
  }
  app.DropFiles({100, 100}, files);
  EXPECT_TRUE(WaitFor([&] { return app.RowCount() == 3; }));
  return files;
}

TEST(CompanionTest, SplitsOneFileAndABatchWithItsListFiles) {
  const UiLanguage lang = LocaleLanguage();
  test::TempDir dir;
  const auto exe = InstallCompanion(dir.path() / "k", 1, 80);
  ChooseResults(exe, {0, 4, 0});
  WriteSettings(dir.path(), exe);
  std::unique_ptr<App> app = App::Start("", dir.path());
  ASSERT_NE(app, nullptr);
  const auto files = ThreeFiles(*app, dir.path());
  const std::string window = std::to_string(reinterpret_cast<intptr_t>(app->main()));

  // One file: its list file, no report.
  ASSERT_TRUE(app->SelectRows({1}));
  app->PostCommand(TX_CMD_SPLIT_ALL_PAGES);
  ASSERT_TRUE(StartsReach(exe, 1));
  app->PostCommand(TX_CMD_SPLIT_PAGE_INPUT);
  ASSERT_TRUE(StartsReach(exe, 2));
  std::vector<Start> starts = Starts(exe);
  EXPECT_EQ(starts[0].args.substr(0, 4), "-Bu ");
  EXPECT_EQ(starts[0].list, ListFile(files[1]));
  EXPECT_EQ(starts[1].args.substr(0, 4), "-Bp ");
  EXPECT_EQ(starts[1].list, ListFile(files[1]));
  EXPECT_EQ(starts[0].report + starts[1].report, "");

  // Three files, the second failing: one start after each report, in list
  // order, and the final message says some failed.
  app->PostCommand(TX_CMD_SELECT_ALL);
  ASSERT_TRUE(WaitFor([&] { return app->RowSelected(0) && app->RowSelected(2); }));
  app->PostCommand(TX_CMD_SPLIT_ALL_PAGES);
  ExpectMessage(*app, Msg::kKelmorBatchQuestion, lang, "", IDYES);
  ExpectMessage(*app, Msg::kKelmorSomeFailed, lang);
  starts = Starts(exe);
  ASSERT_EQ(starts.size(), 5u);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const Start& s = starts[2 + i];
    EXPECT_EQ(s.args.substr(0, s.args.find(' ')), "-Bc" + window);
    EXPECT_EQ(s.list, ListFile(files[i]));
    EXPECT_EQ(s.report, i == 1 ? "4" : "0");
  }

  // Its own settings, always with the language.
  app->PostCommand(TX_CMD_COMPANION_SETTING);
  ASSERT_TRUE(StartsReach(exe, 6));
  EXPECT_EQ(Starts(exe)[5].args, lang == UiLanguage::kJapanese ? "/jp-Bs" : "/us-Bs");

  // Gone: the split commands say so and leave the menus. (The stand-in
  // may still be ending.)
  ASSERT_TRUE(WaitFor([&] {
    std::error_code ec;
    return std::filesystem::remove(exe, ec);
  }));
  ASSERT_TRUE(app->SelectRows({0}));
  app->PostCommand(TX_CMD_SPLIT_ALL_PAGES);
  ExpectMessage(*app, Msg::kKelmorNotFoundOneFile, lang);
  ExpectCompanionShown(*app, false, false);
  app.reset();
  EXPECT_NE(test::ReadFile(dir.path() / "Tavrix.ini").find("Kelmor=\r\n"), std::string::npos);
}

TEST(CompanionTest, ACancelInTheCompanionEndsTheBatch) {
  const UiLanguage lang = LocaleLanguage();
  test::TempDir dir;
  const auto exe = InstallCompanion(dir.path() / "k", 1, 80);
  ChooseResults(exe, {0, -2, 0});
  WriteSettings(dir.path(), exe);
  std::unique_ptr<App> app = App::Start("", dir.path());
  ASSERT_NE(app, nullptr);
  ThreeFiles(*app, dir.path());
  app->PostCommand(TX_CMD_SPLIT_ALL_PAGES);
  ExpectMessage(*app, Msg::kKelmorBatchQuestion, lang, "", IDYES);
  ExpectMessage(*app, Msg::kKelmorBatchCancelled, lang);
  EXPECT_EQ(Starts(exe).size(), 2u) << "a start after the cancel";
  // The batch is over: the list commands work again.
  app->PostCommand(TX_CMD_DELETE);
  EXPECT_TRUE(WaitFor([&] { return app->RowCount() == 0; }));
}

// Without TMP the list file is "~tpfd" in the current directory, which the
// companion inherits.
TEST(CompanionTest, WithoutTmpTheListFileIsInTheCurrentDirectory) {
  test::TempDir dir;
  const auto exe = InstallCompanion(dir.path() / "k", 1, 80);
  WriteSettings(dir.path(), exe);
  wchar_t tmp[MAX_PATH * 4];
  const DWORD length = GetEnvironmentVariableW(L"TMP", tmp, MAX_PATH * 4);
  SetEnvironmentVariableW(L"TMP", nullptr);
  std::unique_ptr<App> app = App::Start("", dir.path());
  if (length > 0) SetEnvironmentVariableW(L"TMP", std::wstring(tmp, length).c_str());
  ASSERT_NE(app, nullptr);
  const auto file = WritePdf(dir.path() / "one.pdf", 3);
  AddThroughEditFileName(*app, file);
  app->PostCommand(TX_CMD_SPLIT_ALL_PAGES);
  ASSERT_TRUE(StartsReach(exe, 1));
  EXPECT_EQ(Starts(exe)[0].args, "-Bu ~tpfd");
  EXPECT_EQ(Starts(exe)[0].list, ListFile(file));
}

TEST(CompanionTest, OlderCompanionsGetThePathsOnTheirCommandLines) {
  const UiLanguage lang = LocaleLanguage();
  test::TempDir dir;
  const auto exe = InstallCompanion(dir.path() / "k", 0, 95);
  ChooseResults(exe, {0, 1, 0});
  WriteSettings(dir.path(), exe);
  // Forced on the command line, the language goes before every command.
  const bool japanese = lang == UiLanguage::kJapanese;
  std::unique_ptr<App> app = App::Start(japanese ? "/JP" : "/US", dir.path());
  ASSERT_NE(app, nullptr);
  const auto files = ThreeFiles(*app, dir.path());
  const std::string prefix = japanese ? "/jp" : "/us";
  const std::string window = std::to_string(reinterpret_cast<intptr_t>(app->main()));
  auto path = [&](size_t i) {
    // As the log holds it: the code page's text read back as UTF-8.
    const std::string bytes = SystemBytes(files[i]);
    const int n =
        MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), n);
    return Utf8(wide);
  };

  ASSERT_TRUE(app->SelectRows({1}));
  app->PostCommand(TX_CMD_SPLIT_ALL_PAGES);
  ASSERT_TRUE(StartsReach(exe, 1));
  EXPECT_EQ(Starts(exe)[0].args, prefix + "-Auto " + path(1));
  EXPECT_EQ(Starts(exe)[0].list, "");

  app->PostCommand(TX_CMD_SELECT_ALL);
  ASSERT_TRUE(WaitFor([&] { return app->RowSelected(0) && app->RowSelected(2); }));
  app->PostCommand(TX_CMD_SPLIT_ALL_PAGES);
  ExpectMessage(*app, Msg::kKelmorBatchQuestion, lang, "", IDYES);
  ExpectMessage(*app, Msg::kKelmorBatchDone, lang);
  const std::vector<Start> starts = Starts(exe);
  ASSERT_EQ(starts.size(), 4u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(starts[1 + i].args, prefix + "-Ac" + window + " " + path(i));
  }
  // No settings command below 1.70.
  ExpectCompanionShown(*app, true, false);
}

}  // namespace
}  // namespace tavrix::e2e
