// The dialogs' data: what File Setting and Security Setting show when they
// open, what their controls enable, and what OK and Cancel store.
#include <gtest/gtest.h>

#include "app/security_dialogs.h"
#include "app/settings_dialogs.h"
#include "fake_platform.h"

namespace tavrix {
namespace {

using test::FakePlatform;

constexpr UiLanguage kEn = UiLanguage::kEnglish;
constexpr UiLanguage kJa = UiLanguage::kJapanese;

// Opens File Setting on `settings`, lets `user` change it and presses OK.
void FileSettingOk(Settings& settings, FileSettingMemory& memory, int version,
                   const std::function<void(FileSettingDialog&)>& user = {}) {
  FakePlatform platform;
  FileSettingDialog dialog(settings, platform, memory, version);
  if (user) user(dialog);
  dialog.Ok();
}

TEST(FileSettingDialog, ScaleAndItsMemory) {
  Settings settings;
  settings.disp_scale = "150F";
  FileSettingMemory memory;
  FakePlatform platform;
  {
    FileSettingDialog dialog(settings, platform, memory, -1);
    EXPECT_EQ(dialog.scale, 1);
    EXPECT_EQ(dialog.zoom, "150");
    EXPECT_TRUE(dialog.area_auto_fit);
    EXPECT_TRUE(dialog.zoom_enabled());
    dialog.Ok();
  }
  EXPECT_EQ(settings.disp_scale, "150F");
  EXPECT_TRUE(settings.area_auto_fit);

  // Another kind shows the last zoom, disabled, and keeps it for next time.
  FileSettingOk(settings, memory, -1, [](FileSettingDialog& d) { d.scale = 3; });
  EXPECT_EQ(settings.disp_scale, "W");
  {
    FileSettingDialog dialog(settings, platform, memory, -1);
    EXPECT_EQ(dialog.scale, 3);
    EXPECT_FALSE(dialog.zoom_enabled());
    EXPECT_EQ(dialog.zoom, "150");
    EXPECT_TRUE(dialog.area_auto_fit);
    dialog.scale = 1;
    dialog.zoom = "80";
    dialog.area_auto_fit = false;
    dialog.Ok();
  }
  EXPECT_EQ(settings.disp_scale, "80");
  EXPECT_FALSE(settings.area_auto_fit);

  // An empty field or 0 means no setting; an unknown text opens as none.
  FileSettingOk(settings, memory, -1, [](FileSettingDialog& d) { d.zoom = "0"; });
  EXPECT_EQ(settings.disp_scale, "N");
  settings.disp_scale = "Zoom";
  FileSettingDialog odd(settings, platform, memory, -1);
  EXPECT_EQ(odd.scale, 0);
  EXPECT_EQ(settings.disp_scale, "N");
  EXPECT_EQ(odd.zoom, "80");
}

TEST(FileSettingDialog, ListPositionsStoreTheirValues) {
  // Layout and pane lists are not in value order.
  const int layouts[] = {0, 5, 1, 2, 3, 4};
  const int panes[] = {0, 1, 2, 6, 3, 5};
  FileSettingMemory memory;
  for (int position = 0; position < 6; ++position) {
    Settings settings;
    FileSettingOk(settings, memory, 1000, [&](FileSettingDialog& d) {
      d.layout = position;
      d.pane_extract = d.pane_merge = d.pane_split = position;
      d.direction = d.outline_extract = d.outline_merge = d.outline_split = position % 3;
    });
    EXPECT_EQ(settings.page_layout, layouts[position]);
    EXPECT_EQ(settings.page_mode_e, panes[position]);
    EXPECT_EQ(settings.page_mode_s, panes[position]);
    EXPECT_EQ(settings.direction, position % 3);
    EXPECT_EQ(settings.outline_keep_s, position % 3);
    FakePlatform platform;
    FileSettingDialog again(settings, platform, memory, 1000);
    EXPECT_EQ(again.layout, position);
    EXPECT_EQ(again.pane_merge, position);
    EXPECT_EQ(again.outline_split, position % 3);
  }
  // Values no list holds open at the first position.
  Settings odd;
  odd.page_layout = 9;
  odd.page_mode_m = 4;
  odd.outline_keep_e = -1;
  FakePlatform platform;
  FileSettingDialog dialog(odd, platform, memory, 1000);
  EXPECT_EQ(dialog.layout, 0);
  EXPECT_EQ(dialog.pane_merge, 0);
  EXPECT_EQ(dialog.outline_extract, 0);
}

TEST(FileSettingDialog, SplitterListsNeedVersion1000) {
  Settings settings;
  settings.outline_keep_s = 2;
  settings.page_mode_s = 3;
  FileSettingMemory memory;
  FakePlatform platform;
  FileSettingDialog old(settings, platform, memory, 990);
  EXPECT_FALSE(old.split_lists_enabled());
  EXPECT_EQ(old.outline_split, -1);
  old.Ok();
  // Without a selection the outline value becomes -1 and the pane stays.
  EXPECT_EQ(settings.outline_keep_s, -1);
  EXPECT_EQ(settings.page_mode_s, 3);
  FileSettingDialog current(settings, platform, memory, 1000);
  EXPECT_TRUE(current.split_lists_enabled());
  EXPECT_EQ(current.pane_split, 4);
}

TEST(FileSettingDialog, FileNameOutlinesEnableTheirOptions) {
  Settings settings;
  settings.outline_keep_m = 1;
  settings.o_down = true;
  settings.o_open = false;
  FileSettingMemory memory;
  FakePlatform platform;
  FileSettingDialog dialog(settings, platform, memory, -1);
  EXPECT_TRUE(dialog.closed);
  EXPECT_FALSE(dialog.style_enabled());
  EXPECT_FALSE(dialog.lower_enabled());
  EXPECT_FALSE(dialog.closed_enabled());

  dialog.FileToOutlineClicked(true);
  EXPECT_TRUE(settings.file_to_outline);  // at once
  EXPECT_TRUE(dialog.style_enabled());
  EXPECT_TRUE(dialog.lower_enabled());
  EXPECT_TRUE(dialog.closed_enabled());
  dialog.lower = false;
  EXPECT_FALSE(dialog.closed_enabled());
  dialog.lower = true;
  dialog.outline_merge = 2;  // keep with all items at the top: nothing to lower
  EXPECT_FALSE(dialog.lower_enabled());
  EXPECT_FALSE(dialog.closed_enabled());
  dialog.FileToOutlineClicked(false);
  EXPECT_FALSE(dialog.style_enabled());

  dialog.bold = dialog.italic = true;
  dialog.closed = false;
  dialog.Ok();
  EXPECT_TRUE(settings.o_bold);
  EXPECT_TRUE(settings.o_italic);
  EXPECT_TRUE(settings.o_open);
  EXPECT_EQ(settings.outline_keep_m, 2);
}

TEST(FileSettingDialog, CancelPutsBackTheColours) {
  Settings settings;
  settings.o_color = 255;
  FileSettingMemory memory;
  FakePlatform platform;
  FileSettingDialog dialog(settings, platform, memory, -1);
  dialog.FileToOutlineClicked(true);
  platform.AnswerColour(0x00FF00);
  platform.colour_chooser_customs = std::array<int, 16>{1, 2, 3};
  dialog.ChooseColour();
  EXPECT_EQ(dialog.colour(), 0x00FF00);
  EXPECT_EQ(settings.custom_colors[0], 1);
  platform.AnswerColour(std::nullopt);  // the chooser's Cancel keeps the colour
  dialog.ChooseColour();
  EXPECT_EQ(settings.o_color, 0x00FF00);
  dialog.Cancel();
  EXPECT_EQ(settings.o_color, 255);
  EXPECT_EQ(settings.custom_colors, WhiteCustomColors());
  EXPECT_FALSE(settings.file_to_outline);
}

TEST(FileSettingDialog, EntriesInBothLanguages) {
  EXPECT_EQ(FileSettingEntries(FileSettingList::kScale, kEn)[2], "Adjust to Width and Hight");
  EXPECT_EQ(FileSettingEntries(FileSettingList::kPane, kJa)[3],
            "しおりがあれば表示 なければ何も表示しない");
  for (auto list : {FileSettingList::kScale, FileSettingList::kLayout, FileSettingList::kDirection,
                    FileSettingList::kOutline, FileSettingList::kPane}) {
    EXPECT_EQ(FileSettingEntries(list, kEn).size(), FileSettingEntries(list, kJa).size());
  }
}

TEST(SecuritySettingDialog, OkStoresCancelKeeps) {
  Settings settings;
  settings.b_modify = 1;
  settings.output_folder = "/out";
  FakePlatform platform;
  SecuritySettingDialog dialog(settings, platform, kJa, "user", "owner");
  EXPECT_EQ(dialog.user_password, "user");
  EXPECT_TRUE(dialog.modify);
  EXPECT_FALSE(dialog.folder_enabled());
  EXPECT_EQ(dialog.folder, "/out");

  // Cancel after changing the boxes: nothing is stored.
  dialog.print = true;
  dialog.modify = false;
  EXPECT_EQ(settings.b_print, 0);
  EXPECT_EQ(settings.b_modify, 1);

  // "Ref" stores the folder at once.
  dialog.choose_folder = true;
  EXPECT_TRUE(dialog.folder_enabled());
  platform.AnswerFolder("/chosen");
  dialog.Browse();
  ASSERT_EQ(platform.folder_requests.size(), 1u);
  EXPECT_EQ(platform.folder_requests[0].title, "保存先フォルダの指定");
  EXPECT_EQ(platform.folder_requests[0].initial, "/out");
  EXPECT_EQ(settings.output_folder, "/chosen");

  dialog.user_password = std::string(40, 'u');
  dialog.owner_password =
      "所有者のパスワードは三十一文字までで、それより長い部分は切り捨てられます";
  dialog.Ok();
  EXPECT_EQ(dialog.user_password, std::string(31, 'u'));
  EXPECT_EQ(dialog.owner_password,
            "所有者のパスワードは三十一文字までで、それより長い部分は切り捨");
  EXPECT_EQ(settings.b_print, 1);
  EXPECT_EQ(settings.b_modify, 0);
  EXPECT_EQ(settings.b_sec_folder, 1);
}

// Folders deeper than 259 characters, chosen or typed, are kept whole: cut,
// they would name other folders.
TEST(SecuritySettingDialog, LongFoldersAreKeptWhole) {
  Settings settings;
  FakePlatform platform;
  SecuritySettingDialog dialog(settings, platform, kEn, "", "");
  const std::string chosen = "/" + std::string(200, 'c') + "/" + std::string(200, 'd');
  platform.AnswerFolder(chosen);
  dialog.Browse();
  EXPECT_EQ(dialog.folder, chosen);
  EXPECT_EQ(settings.output_folder, chosen);

  dialog.folder = chosen + "/" + std::string(200, 'e');
  dialog.Ok();
  EXPECT_EQ(settings.output_folder, chosen + "/" + std::string(200, 'e'));
}

TEST(PasswordDialog, TheTwoForms) {
  const PasswordDialogTexts remove = PasswordDialogFor(PasswordForm::kRemoveSecurity, kEn);
  EXPECT_EQ(remove.title, "Remove Security");
  EXPECT_EQ(remove.prompt, "Input Owner Password");
  EXPECT_EQ(remove.note1, "* -r is added to the file name end,");
  EXPECT_EQ(remove.note2, "  and it is saved.");
  const PasswordDialogTexts open = PasswordDialogFor(PasswordForm::kExtractMerge, kJa);
  EXPECT_EQ(open.title, "抽出/結合 セキュリティ解除");
  EXPECT_EQ(open.prompt, "パスワードを入力してください");
  EXPECT_EQ(open.note1, "");
}

TEST(PasswordFileNameLine, Forms) {
  EXPECT_EQ(PasswordFileNameLine("/data/in/report-r.pdf", PasswordForm::kRemoveSecurity),
            "report.pdf");
  EXPECT_EQ(PasswordFileNameLine("/data/in/report-r.pdf", PasswordForm::kExtractMerge),
            "report-r.pdf");
  EXPECT_EQ(PasswordFileNameLine(PathFromUtf8("会議-r.pdf"), PasswordForm::kRemoveSecurity),
            "会議.pdf");
  EXPECT_EQ(PasswordFileNameLine("a.pdf", PasswordForm::kRemoveSecurity), "a.pdf");
}

}  // namespace
}  // namespace tavrix
