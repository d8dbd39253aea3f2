// Start-up, exit, the status bar and the Help, About and Exit commands.
#include <gtest/gtest.h>

#include "app/command_ids.h"
#include "app/shell.h"
#include "pdfread/image.h"
#include "shell_fixture.h"

namespace tavrix::test {
namespace {

constexpr UiLanguage kEn = UiLanguage::kEnglish;
constexpr UiLanguage kJa = UiLanguage::kJapanese;

TEST(ChooseLanguage, UserLanguageAndTheSwitchOfTheCommandLine) {
  const struct {
    int user_language;
    const char* command_line;
    UiLanguage language;
    bool forced;
  } cases[] = {
      {1041, "", kJa, false},     {1033, "", kEn, false},
      {1041, "/US", kEn, true},   {1041, "/us file.pdf", kEn, true},
      {1033, "/Jp", kJa, true},   {1033, "/jp", kJa, true},
      {1041, "/u", kJa, false},  // two characters are not enough
      {1041, "-us", kJa, false},  {1033, "/de", kEn, false},
      {1033, " /jp", kEn, false},
  };
  for (const auto& c : cases) {
    const LanguageChoice choice = ChooseLanguage(c.user_language, c.command_line);
    EXPECT_EQ(choice.language, c.language) << c.command_line;
    EXPECT_EQ(choice.forced, c.forced) << c.command_line;
  }
}

class StartTest : public ShellTest {};

TEST_F(StartTest, ColumnsAndPositionComeFromTheSettingsWithTheirFallbacks) {
  const struct {
    UiLanguage lang;
    const char* columns;
    const char* position;
    std::array<int, 4> widths;
    std::optional<std::array<int, 4>> rectangle;
  } cases[] = {
      {kJa, "", "", {110, 200, 105, 60}, std::nullopt},
      {kEn, "", "", {110, 200, 105, 100}, std::nullopt},
      {kEn, "90 180 100 70", "10 20 640 480", {90, 180, 100, 70}, {{10, 20, 640, 480}}},
      // A zero width brings all four defaults back; so does a missing number.
      {kEn, "90 0 100 70", "10 20 0 480", {110, 200, 105, 100}, std::nullopt},
      {kEn, "90 180 100", "10 20 640", {110, 200, 105, 100}, std::nullopt},
      {kEn, "90,180,100,70", "-5 -5 800 600", {110, 200, 105, 100}, {{-5, -5, 800, 600}}},
  };
  for (const auto& c : cases) {
    TempDir start;
    start.Write("Tavrix.ini",
                std::string("Columns=") + c.columns + "\r\nPosition=" + c.position + "\r\n");
    FakePlatform fake;
    Shell run(fake, LanguageChoice{c.lang, false}, PathToUtf8(start.path()));
    const Shell::WindowLayout layout = run.Start();
    EXPECT_EQ(layout.columns, c.widths) << c.columns;
    // The window scales only the defaults with the screen's DPI.
    EXPECT_EQ(layout.columns_saved, std::string(c.columns) == "90 180 100 70") << c.columns;
    EXPECT_EQ(layout.position, c.rectangle) << c.position;
  }
}

TEST_F(StartTest, StopStoresThePositionOnlyForANormalWindowAndTheColumnsAlways) {
  StartShell(kEn, "[General]\r\nPosition=1 2 300 400\r\n");
  shell->Stop(std::nullopt, {50, 60, 70, 80});  // maximised: the old rectangle stays
  std::string file = ReadFile(temp.path() / "Tavrix.ini");
  EXPECT_NE(file.find("\r\nPosition=1 2 300 400\r\n"), std::string::npos) << file;
  EXPECT_NE(file.find("\r\nColumns=50 60 70 80\r\n"), std::string::npos) << file;

  shell->Stop(std::array<int, 4>{5, 6, 700, 500}, {50, 60, 70, 80});
  file = ReadFile(temp.path() / "Tavrix.ini");
  EXPECT_NE(file.find("\r\nPosition=5 6 700 500\r\n"), std::string::npos) << file;
}

TEST_F(StartTest, SettingsOfAnOlderProgramAreReadInTheSystemCodePageAndWrittenInUtf8) {
  // "café" in the fake's code page (Latin-1), then as UTF-8.
  StartShell(kEn, "InputFolder=C:\\caf\xE9\r\nOutputFolder=C:\\out\r\n");
  EXPECT_EQ(shell->settings().input_folder, "C:\\caf\xC3\xA9");
  EXPECT_EQ(shell->settings().output_folder, "C:\\out");
  shell->Stop(std::nullopt, {1, 2, 3, 4});
  const std::string file = ReadFile(temp.path() / "Tavrix.ini");
  EXPECT_NE(file.find("\r\nInputFolder=C:\\caf\xC3\xA9\r\n"), std::string::npos);

  FakePlatform again_platform;
  Shell again(again_platform, LanguageChoice{kEn, false}, dir());
  again.Start();
  EXPECT_EQ(again.settings().input_folder, "C:\\caf\xC3\xA9");
}

TEST_F(StartTest, StartShowsTheEmptyTipsAndTheNormalStatusText) {
  StartShell(kJa);
  EXPECT_EQ(platform.tooltips[TX_CMD_UNDO], "元に戻す-×");
  EXPECT_EQ(platform.tooltips[TX_CMD_REDO], "やり直し-×");
  EXPECT_EQ(platform.status_text,
            "ウィンドウへのＰＤＦファイルドラッグ／ウィンドウ内でのドラッグ可能");
  // A first run writes the default file and starts in the start directory.
  EXPECT_EQ(shell->settings().input_folder, dir());
  EXPECT_TRUE(shell->settings().org_file_delete);
}

TEST_F(StartTest, StatusTextCountsRowsAndSelectionAndMenuItemsShowTheirHelp) {
  const struct {
    UiLanguage lang;
    const char* all;
    const char* selected;
    const char* help;
  } cases[] = {
      {kEn, "You can drag PDF files into this window / in this window    all 3",
       "You can drag PDF files into this window / in this window    2 / all 3",
       "Array - Selected Files - File Time Stamp"},
      {kJa, "ウィンドウへのＰＤＦファイルドラッグ／ウィンドウ内でのドラッグ可能    全 3",
       "ウィンドウへのＰＤＦファイルドラッグ／ウィンドウ内でのドラッグ可能    選 2 / 全 3",
       "選択ファイルを日付名順に並べ替えます"},
  };
  for (const auto& c : cases) {
    TempDir start;
    FakePlatform fake;
    Shell run(fake, LanguageChoice{c.lang, false}, PathToUtf8(start.path()));
    run.Start();
    DropGeometry end;
    for (const char* name : {"a.pdf", "b.pdf", "c.pdf"}) {
      run.DropFiles({PathToUtf8(start.Write(name, SimpleDocument(1)))}, 1000, end);
    }
    for (size_t i = 0; i < 3; ++i) run.SetRowState(i, false, false);
    EXPECT_EQ(fake.status_text, c.all);
    run.SetRowState(0, true, false);
    run.SetRowState(2, true, true);
    EXPECT_EQ(fake.status_text, c.selected);

    run.MenuSelected(TX_CMD_SORT_DATE_SELECTED);
    EXPECT_EQ(fake.status_text, c.help);
    run.MenuSelected(std::nullopt);  // a submenu title or a separator
    EXPECT_EQ(fake.status_text, "");
    run.MenuSelected(TX_CMD_OPEN_KEY);  // not a menu item
    EXPECT_EQ(fake.status_text, "");
    run.MenuClosed();
    EXPECT_EQ(fake.status_text, c.selected);
  }
}

TEST_F(StartTest, HelpOpensTheFileOfTheLanguageAndSaysWhenThereIsNone) {
  const struct {
    UiLanguage lang;
    bool english_file;
    bool japanese_file;
    const char* opened;
  } cases[] = {
      {kEn, true, true, "HelpE.htm"}, {kEn, false, true, "Help.htm"}, {kJa, true, true, "Help.htm"},
      {kJa, true, false, nullptr},    {kEn, false, false, nullptr},
  };
  for (const auto& c : cases) {
    TempDir start;
    if (c.english_file) start.Write("HelpE.htm", "<html></html>");
    if (c.japanese_file) start.Write("Help.htm", "<html></html>");
    FakePlatform fake;
    Shell run(fake, LanguageChoice{c.lang, false}, PathToUtf8(start.path()));
    run.Start();
    if (!c.opened) {
      fake.ExpectMessage(
          c.lang == kJa ? "ヘルプファイルの起動に失敗しました" : "Help File Not Found",
          MessageIcon::kError);
    }
    run.Command(TX_CMD_HELP);
    if (c.opened) {
      EXPECT_EQ(fake.opened, std::vector<std::string>{PathToUtf8(start.path() / c.opened)});
    } else {
      EXPECT_TRUE(fake.opened.empty());
    }
  }
}

TEST_F(StartTest, AboutAndExit) {
  StartShell(kJa);
  shell->Command(TX_CMD_ABOUT);
  EXPECT_EQ(platform.about_texts, std::vector<std::string>{"Tavrix Ver 1.071"});
  EXPECT_FALSE(platform.closed);
  shell->Command(TX_CMD_EXIT);
  EXPECT_TRUE(platform.closed);
}

}  // namespace
}  // namespace tavrix::test
