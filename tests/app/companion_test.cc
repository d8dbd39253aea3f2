// The companion splitter: its version and menus, the command lines and list
// file it is started with, and the batch it runs file by file.
#include "app/companion.h"

#include <gtest/gtest.h>

#include "app/command_ids.h"
#include "shell_fixture.h"

namespace tavrix {
namespace {

using test::ShellTest;

constexpr UiLanguage kEn = UiLanguage::kEnglish;
constexpr UiLanguage kJa = UiLanguage::kJapanese;

TEST(CompanionOptions, EachSettingAddsItsOption) {
  Settings s;
  s.disp_scale = "150f";
  s.area_auto_fit = true;
  s.page_layout = 2;
  s.direction = 1;
  s.outline_keep_s = 1;
  s.page_mode_s = 6;
  EXPECT_EQ(CompanionOptions(s), "/d150f /p2l /ir /ok /non ");

  struct Case {
    const char* scale;
    bool autofit;
    int layout, direction, outline, mode;
    const char* options;
  } cases[] = {
      {"N", false, 0, 0, 0, 0, ""},
      {"", false, 1, 2, 2, 1, "/p1 /io /okt /no "},
      {"A", false, 3, 0, 0, 2, "/da /p2r /not "},
      {"W", false, 4, 0, 0, 3, "/dw /po /nt "},
      {"H", false, 5, 0, 0, 5, "/dh /ps /norg "},
      {"O", false, 0, 0, 0, 0, "/do "},
      {"75", false, 0, 0, 0, 0, "/d75 "},
      // Values no dialog produces add nothing; -1 is an outline list left
      // without a selection.
      {"Q", false, 6, 3, -1, 4, ""},
  };
  for (const Case& c : cases) {
    s.disp_scale = c.scale;
    s.area_auto_fit = c.autofit;
    s.page_layout = c.layout;
    s.direction = c.direction;
    s.outline_keep_s = c.outline;
    s.page_mode_s = c.mode;
    EXPECT_EQ(CompanionOptions(s), c.options) << c.scale << " " << c.layout;
  }
}

class CompanionTest : public ShellTest {
 protected:
  // Starts the shell with a companion of `version` (nullopt: no version
  // resource) set in the settings.
  void StartWith(std::optional<ProgramVersion> version, UiLanguage lang = kEn, bool forced = false,
                 std::string extra = "") {
    kelmor = MakePdf("Kelmor.exe", 1);
    if (version) platform.program_versions[kelmor] = *version;
    temp.Write("Tavrix.ini", "[Kelmor]\r\nKelmor=" + kelmor + "\r\n" + extra);
    platform.temp_folder = dir();
    shell = std::make_unique<Shell>(platform, LanguageChoice{lang, forced}, dir());
    shell->Start();
  }
  // Puts files into the list, all selected.
  void List(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) Append(path);
    std::vector<size_t> all;
    for (size_t i = 0; i < paths.size(); ++i) all.push_back(i);
    Select(all);
  }
  const CompanionMenus& menus() const { return platform.menus_applied.back(); }

  std::string kelmor;
};

const std::vector<int> kBaseOperation = {1250, 0, 1260, 1270, 0, 1450, 1460};
const std::vector<int> kSplitOperation = {1250, 0, 1260, 1270, 0, 1450, 1460, 0, 1350, 1360};

TEST_F(CompanionTest, VersionDecidesTheMenus) {
  struct Case {
    std::optional<ProgramVersion> version;
    int expected;
    bool available;
    std::vector<int> setting;
  } cases[] = {
      {ProgramVersion{0, 85}, 850, false, {1280, 1370}},
      {std::nullopt, 990, true, {1280, 1370}},
      {ProgramVersion{1, 69}, 1690, true, {1280, 1370}},
      {ProgramVersion{1, 70}, 1700, true, {1280, 1370, 0, 1470}},
      {ProgramVersion{2, 5}, 2050, true, {1280, 1370, 0, 1470}},
  };
  for (const Case& c : cases) {
    platform.program_versions.clear();
    StartWith(c.version);
    EXPECT_EQ(CompanionVersion(platform, kelmor), c.expected);
    EXPECT_EQ(menus().operation_menu, c.available ? kSplitOperation : kBaseOperation);
    EXPECT_EQ(menus().setting_menu, c.setting);
    EXPECT_EQ(menus().split_buttons_shown, c.available);
  }
  EXPECT_EQ(CompanionVersion(platform, dir() + "/gone/Kelmor.exe"), -1);
}

TEST_F(CompanionTest, ConfirmingAPathInGeneralSetting) {
  StartWith(ProgramVersion{1, 70});
  const std::string old_path = kelmor;
  std::filesystem::create_directories(temp.path() / "old");
  std::filesystem::create_directories(temp.path() / "mid");
  const std::string low = MakePdf("old/Kelmor.exe", 1);
  platform.program_versions[low] = ProgramVersion{0, 84};
  const std::string mid = MakePdf("mid/KELMOR.EXE", 1);  // the name's case does not matter

  // Each refused path keeps the dialog open; the check boxes are stored.
  int closes = 0;
  auto confirm = [&](const std::string& path, const std::string& message = "",
                     MessageIcon icon = MessageIcon::kError) {
    platform.AnswerGeneralSetting([&, path](GeneralSettingDialog& dialog) {
      dialog.page_disp = true;
      dialog.companion_path = path;
      if (dialog.Ok()) ++closes;
    });
    if (!message.empty()) platform.ExpectMessage(message, icon);
    shell->Command(TX_CMD_GENERAL_SETTING);
  };
  confirm(dir() + "/Splitter.exe", "Not Kelmor.exe");
  confirm(dir() + "/none/Kelmor.exe", "Kelmor.exe Not Found");
  confirm(low, "Version is Too Low\nUse more than Ver1.00(Kelmor)", MessageIcon::kInformation);
  EXPECT_EQ(closes, 0);
  EXPECT_TRUE(shell->settings().page_disp);
  EXPECT_EQ(menus().setting_menu, (std::vector<int>{1280, 1370, 0, 1470}));

  // Between the thresholds: a hint, the split items stay, 1470 goes.
  confirm(mid, "Use more than Ver1.70(Kelmor),\nSo All Function will be Available",
          MessageIcon::kInformation);
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(menus().operation_menu, kSplitOperation);
  EXPECT_EQ(menus().setting_menu, (std::vector<int>{1280, 1370}));

  // A newer one brings 1470 back, once.
  confirm(old_path);
  confirm(old_path);
  EXPECT_EQ(menus().setting_menu, (std::vector<int>{1280, 1370, 0, 1470}));
  EXPECT_EQ(menus().operation_menu, kSplitOperation);

  // An empty path drops the companion.
  confirm("");
  EXPECT_EQ(closes, 4);
  EXPECT_EQ(menus().operation_menu, kBaseOperation);
  EXPECT_EQ(menus().setting_menu, (std::vector<int>{1280, 1370}));
  EXPECT_FALSE(menus().split_buttons_shown);

  // Cancel puts back the path the dialog opened with.
  platform.AnswerGeneralSetting([&](GeneralSettingDialog& dialog) {
    dialog.companion_path = old_path;
    dialog.Cancel();
  });
  shell->Command(TX_CMD_GENERAL_SETTING);
  EXPECT_EQ(shell->settings().kelmor, "");
}

// A companion deeper than 259 characters is taken whole, and is read back
// whole at the next start.
TEST_F(CompanionTest, ALongPathIsTakenWhole) {
  StartWith(ProgramVersion{1, 70});
  const std::string folder = std::string(150, 'k') + "/" + std::string(150, 'l');
  std::filesystem::create_directories(temp.path() / folder);
  const std::string path = MakePdf(folder + "/Kelmor.exe", 1);
  ASSERT_GT(path.size(), 300u);
  platform.program_versions[path] = ProgramVersion{1, 70};
  platform.AnswerGeneralSetting([&](GeneralSettingDialog& dialog) {
    dialog.companion_path = path;
    EXPECT_TRUE(dialog.Ok());
  });
  shell->Command(TX_CMD_GENERAL_SETTING);
  EXPECT_EQ(shell->settings().kelmor, path);
  EXPECT_EQ(menus().operation_menu, kSplitOperation);

  shell->Stop(std::nullopt, {1, 2, 3, 4});
  shell = std::make_unique<Shell>(platform, LanguageChoice{kEn, false}, dir());
  shell->Start();
  EXPECT_EQ(shell->settings().kelmor, path);
  EXPECT_EQ(menus().operation_menu, kSplitOperation);
}

TEST_F(CompanionTest, RefOpensInTheProgramFolderWhenTheFieldNamesNoFolder) {
  StartWith(ProgramVersion{1, 70});
  const struct {
    std::string field;
    std::string folder;
  } cases[] = {
      {"", platform.program_folder}, {"Kelmor.exe", platform.program_folder}, {kelmor, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    platform.open_requests.clear();
    platform.AnswerGeneralSetting([&](GeneralSettingDialog& dialog) {
      dialog.companion_path = c.field;
      platform.AnswerOpenFile(kelmor);
      dialog.Browse();
      EXPECT_EQ(dialog.companion_path, kelmor);
      dialog.Cancel();
    });
    shell->Command(TX_CMD_GENERAL_SETTING);
    ASSERT_EQ(platform.open_requests.size(), 1u);
    EXPECT_EQ(platform.open_requests[0].initial, c.field);
    EXPECT_EQ(platform.open_requests[0].folder, c.folder);
    EXPECT_EQ(platform.open_requests[0].pattern, "Kelmor.exe");
  }
}

TEST_F(CompanionTest, OldCompanionsTakeThePathOnTheCommandLine) {
  StartWith(std::nullopt);  // 990
  const std::string one = MakePdf("one.pdf", 3);
  List({one});
  shell->Command(TX_CMD_SPLIT_ALL_PAGES);
  shell->Command(TX_CMD_SPLIT_PAGE_INPUT);
  ASSERT_EQ(platform.started.size(), 2u);
  EXPECT_EQ(platform.started[0], std::make_pair(kelmor, "-Auto " + one));
  EXPECT_EQ(platform.started[1], std::make_pair(kelmor, "-Autop " + one));
}

TEST_F(CompanionTest, NewCompanionsGetAListFile) {
  StartWith(ProgramVersion{1, 70}, kEn, false,
            "[File Setting]\r\nDispScale=150f\r\nPageLayout=2\r\nDirection=1\r\n"
            "OutlineKeepS=1\r\nPageModeS=6\r\n");
  const std::string one = MakePdf("one.pdf", 3);
  List({one});
  shell->Command(TX_CMD_SPLIT_ALL_PAGES);
  ASSERT_EQ(platform.started.size(), 1u);
  const std::string& parameters = platform.started[0].second;
  ASSERT_EQ(parameters.rfind("-Bu ~tpfd", 0), 0u) << parameters;
  const std::string list_file = dir() + "/" + parameters.substr(4);
  EXPECT_EQ(test::ReadFile(list_file), "/d150f /p2l /ir /ok /non \r\n" + one + "\r\n");

  // Without TMP the list file is "~tpfd" in the current directory; a path
  // the code page cannot hold goes by its short form.
  const std::string wide = MakePdf("分解.pdf", 2);
  platform.short_paths[wide] = dir() + "/SHORT~1.PDF";
  platform.temp_folder.reset();
  platform.current_directory = dir();
  Append(wide);
  Select({1});
  shell->Command(TX_CMD_SPLIT_PAGE_INPUT);
  ASSERT_EQ(platform.started.size(), 2u);
  EXPECT_EQ(platform.started[1].second, "-Bp ~tpfd");
  EXPECT_EQ(test::ReadFile(dir() + "/~tpfd"),
            "/d150f /p2l /ir /ok /non \r\n" + dir() + "/SHORT~1.PDF\r\n");

  // The settings command always names the language.
  shell->Command(TX_CMD_COMPANION_SETTING);
  EXPECT_EQ(platform.started.back().second, "/us-Bs");
}

TEST_F(CompanionTest, AForcedLanguageGoesBeforeEveryCommand) {
  StartWith(std::nullopt, kJa, true);
  const std::string one = MakePdf("one.pdf", 3);
  List({one});
  shell->Command(TX_CMD_SPLIT_ALL_PAGES);
  ASSERT_EQ(platform.started.size(), 1u);
  EXPECT_EQ(platform.started[0].second, "/jp-Auto " + one);
}

TEST_F(CompanionTest, ABatchGoesFileByFileAndSaysHowItEnded) {
  struct Case {
    std::vector<int64_t> results;  // the reports, in order
    std::string message;
    std::string caption;
    MessageIcon icon;
  } cases[] = {
      {{0, 1, 0}, "Done", "Kelmor", MessageIcon::kInformation},
      {{0, 5, 0}, "Failure(Some Files)", "Kelmor", MessageIcon::kError},
      {{0, -2}, "Canceled", "Kelmor", MessageIcon::kInformation},
  };
  for (const Case& c : cases) {
    platform.started.clear();
    StartWith(std::nullopt);
    platform.main_window_handle = 4242;
    const std::vector<std::string> files = {MakePdf("a.pdf", 2), MakePdf("b.pdf", 3),
                                            MakePdf("c.pdf", 4)};
    List(files);
    platform.ExpectMessage("Selected All Files are splited into Single Pages",
                           MessageIcon::kQuestion, MessageAnswer::kYes);
    shell->Command(TX_CMD_SPLIT_ALL_PAGES);
    EXPECT_TRUE(shell->batch_running());
    // The list is left alone while the batch runs.
    shell->Command(TX_CMD_DELETE);
    EXPECT_EQ(shell->list().size(), 3u);
    for (size_t i = 0; i < c.results.size(); ++i) {
      if (i + 1 == c.results.size())
        platform.ExpectMessage(c.message, c.icon, MessageAnswer::kOk, c.caption);
      shell->Command(TX_CMD_COMPANION_REPORT, c.results[i]);
    }
    EXPECT_FALSE(shell->batch_running());
    EXPECT_TRUE(platform.messages.back().request.topmost);
    ASSERT_EQ(platform.started.size(), c.results.size()) << c.message;
    for (size_t i = 0; i < platform.started.size(); ++i) {
      EXPECT_EQ(platform.started[i].second, "-Ac4242 " + files[i]);
    }
  }

  // A report when no batch runs changes nothing.
  shell->Command(TX_CMD_COMPANION_REPORT, 0);
  EXPECT_EQ(platform.started.size(), 2u);
}

TEST_F(CompanionTest, TheOneFileOfABatchTellsWhyItFailed) {
  struct Case {
    int64_t result;
    const char* message;
  } cases[] = {
      {2, "Can't Split\nThis PDF File is Encrypted"},
      {3, "Can't Split\nThis PDF File has Only One Page"},
      {4, "Can't Create New Files"},
      {-7, "Failed"},
  };
  for (const Case& c : cases) {
    StartWith(std::nullopt);
    // Two selected rows of which one can be split make a batch of one.
    List({MakePdf("a.pdf", 2), dir() + "/gone.pdf"});
    shell->Command(TX_CMD_VIEW_PAGE_SELECTED);
    platform.ExpectMessage("Selected All Files are splited into Single Pages",
                           MessageIcon::kQuestion, MessageAnswer::kYes);
    shell->Command(TX_CMD_SPLIT_ALL_PAGES);
    platform.ExpectMessage(c.message, MessageIcon::kError, MessageAnswer::kOk, "Kelmor");
    shell->Command(TX_CMD_COMPANION_REPORT, c.result);
  }
}

TEST_F(CompanionTest, AMissingOrFailingCompanion) {
  StartWith(ProgramVersion{1, 70});
  const std::string one = MakePdf("one.pdf", 3);
  List({one});
  // It cannot be started: the list file goes and the batch never begins.
  platform.program_start_fails = true;
  platform.ExpectMessage("Can't Find Kelmor", MessageIcon::kError);
  shell->Command(TX_CMD_SPLIT_ALL_PAGES);
  EXPECT_FALSE(shell->batch_running());
  for (const auto& entry : std::filesystem::directory_iterator(temp.path())) {
    EXPECT_EQ(PathToUtf8(entry.path().filename()).rfind("~tpfd", 0), std::string::npos);
  }

  // It went away: the companion is dropped from the menus and the settings.
  std::filesystem::remove(PathFromUtf8(kelmor));
  platform.ExpectMessage("Kelmor.exe Not Found", MessageIcon::kError);
  shell->Command(TX_CMD_SPLIT_ALL_PAGES);
  EXPECT_EQ(shell->settings().kelmor, "");
  EXPECT_EQ(menus().operation_menu, kBaseOperation);
  EXPECT_EQ(menus().setting_menu, (std::vector<int>{1280, 1370}));
  // The toolbar buttons are gone, so the commands do nothing now.
  shell->Command(TX_CMD_SPLIT_ALL_PAGES);
  EXPECT_EQ(platform.started.size(), 1u);
}

TEST_F(CompanionTest, JapaneseTextsOfTheOneFileCase) {
  StartWith(std::nullopt, kJa);
  List({MakePdf("one.pdf", 3)});
  std::filesystem::remove(PathFromUtf8(kelmor));
  platform.ExpectMessage("Kelmor.exeが見つかりません.", MessageIcon::kError);
  shell->Command(TX_CMD_SPLIT_ALL_PAGES);
}

}  // namespace
}  // namespace tavrix
