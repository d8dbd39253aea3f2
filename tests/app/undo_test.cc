#include "app/undo.h"

#include <gtest/gtest.h>

#include "app/command_ids.h"
#include "pdfread/image.h"
#include "security/security_fixtures.h"
#include "shell_fixture.h"

namespace tavrix::test {
namespace {

using Strings = std::vector<std::string>;

class UndoTest : public ShellTest {
 protected:
  std::string UndoTip() { return platform.tooltips[TX_CMD_UNDO]; }
  std::string RedoTip() { return platform.tooltips[TX_CMD_REDO]; }
  int Steps() const { return shell->history().undo_count(); }
};

TEST_F(UndoTest, TwentyOneStepsKeepTwentyAndTheTipsNameThem) {
  StartShell(UiLanguage::kEnglish);
  EXPECT_EQ(UndoTip(), "Undo-X");
  EXPECT_EQ(RedoTip(), "Redo-X");
  for (int i = 0; i < 21; ++i) Append(MakePdf("f" + std::to_string(100 + i) + ".pdf"));
  EXPECT_EQ(Steps(), 20);
  EXPECT_EQ(UndoTip(), "Undo-Drop");

  for (int i = 0; i < 20; ++i) shell->Command(TX_CMD_UNDO);
  EXPECT_EQ(Names(), Strings{"f100.pdf"});
  EXPECT_EQ(UndoTip(), "Undo-X");
  EXPECT_EQ(RedoTip(), "Redo-Drop");
  EXPECT_FALSE(shell->Enabled(TX_CMD_UNDO));
  shell->Command(TX_CMD_UNDO);  // the 21st undo does nothing
  EXPECT_EQ(Names(), Strings{"f100.pdf"});

  for (int i = 0; i < 20; ++i) shell->Command(TX_CMD_REDO);
  EXPECT_EQ(shell->list().size(), 21u);
  EXPECT_EQ(Names().back(), "f120.pdf");
  EXPECT_EQ(UndoTip(), "Undo-Drop");
  EXPECT_EQ(RedoTip(), "Redo-X");
}

TEST_F(UndoTest, UndoUndoRedoRedoRestoresRowsSelectionAndFocus) {
  StartShell(UiLanguage::kJapanese);
  for (const char* name : {"a.pdf", "b.pdf", "c.pdf", "d.pdf"}) Append(MakePdf(name));
  Select({0, 2});
  shell->SetRowState(2, true, true);
  shell->Command(TX_CMD_DELETE);  // b, d with d selected
  shell->SetRowState(0, true, true);
  shell->Command(TX_CMD_SORT_NAME_ALL);  // already ascending: nothing
  shell->Command(TX_CMD_SORT_NAME_ALL);  // d, b
  const std::vector<FileEntry> sorted = shell->list().rows();
  ASSERT_EQ(Names(), (Strings{"d.pdf", "b.pdf"}));
  EXPECT_EQ(UndoTip(), "元に戻す-ファイル名順（全）");

  shell->Command(TX_CMD_UNDO);
  EXPECT_EQ(Names(), (Strings{"b.pdf", "d.pdf"}));
  EXPECT_EQ(UndoTip(), "元に戻す-削除");
  EXPECT_EQ(RedoTip(), "やり直し-ファイル名順（全）");
  shell->Command(TX_CMD_UNDO);
  EXPECT_EQ(Names(), (Strings{"a.pdf", "b.pdf", "c.pdf", "d.pdf"}));
  EXPECT_EQ(Selected(), (std::vector<size_t>{0, 2}));
  EXPECT_TRUE(shell->list()[2].focused);
  EXPECT_EQ(UndoTip(), "元に戻す-ドロップ");
  EXPECT_EQ(RedoTip(), "やり直し-削除");

  shell->Command(TX_CMD_REDO);
  EXPECT_EQ(UndoTip(), "元に戻す-削除");
  EXPECT_EQ(RedoTip(), "やり直し-ファイル名順（全）");
  shell->Command(TX_CMD_REDO);
  EXPECT_EQ(shell->list().rows(), sorted);
  EXPECT_EQ(UndoTip(), "元に戻す-ファイル名順（全）");
  EXPECT_EQ(RedoTip(), "やり直し-×");

  // A new step after an undo drops the steps to redo.
  shell->Command(TX_CMD_UNDO);
  shell->Command(TX_CMD_SELECT_ALL);
  shell->Command(TX_CMD_DELETE);
  EXPECT_EQ(shell->history().redo_count(), 0);
  EXPECT_EQ(RedoTip(), "やり直し-×");
  EXPECT_FALSE(shell->Enabled(TX_CMD_REDO));
}

TEST_F(UndoTest, DeletedLastRowsComeBackAtTheEndWithTheirTextsAndIcons) {
  StartShell(UiLanguage::kEnglish);
  shell->settings().page_disp = true;
  Append(MakePdf("plain.pdf", 3));
  Append(MakeFile("crypt.pdf", EncryptedClassicDocument({.user = "", .owner = "o"}, 2)));
  Append(MakeFile("locked.pdf", EncryptedXrefStreamDocument({.user = "u", .owner = "o"})));
  Append(MakePdf("bad.pdf", 0));
  const std::vector<FileEntry> before = shell->list().rows();
  EXPECT_EQ(Pages(), (Strings{"3", "2 Encrypted", "Encrypted", "X Not PDF?"}));

  Select({2, 3});
  shell->Command(TX_CMD_DELETE);
  Select({1});
  shell->Command(TX_CMD_DELETE);
  EXPECT_EQ(Names(), Strings{"plain.pdf"});
  shell->Command(TX_CMD_UNDO);
  shell->Command(TX_CMD_UNDO);
  EXPECT_EQ(Names(), (Strings{"plain.pdf", "crypt.pdf", "locked.pdf", "bad.pdf"}));
  EXPECT_EQ(Pages(), (Strings{"3", "2 Encrypted", "Encrypted", "X Not PDF?"}));
  EXPECT_EQ(Icons(), (std::vector<ListIcon>{ListIcon::kPdf, ListIcon::kEncrypted,
                                            ListIcon::kEncrypted, ListIcon::kBad}));
  shell->Command(TX_CMD_REDO);
  shell->Command(TX_CMD_UNDO);
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(shell->list()[i].page, before[i].page);
    EXPECT_EQ(shell->list()[i].icon, before[i].icon);
    EXPECT_EQ(shell->list()[i].date, before[i].date);
  }
}

TEST_F(UndoTest, ASnapshotOf250RowsGrowsItsSlotTo400) {
  StartShell(UiLanguage::kEnglish);
  const std::filesystem::path folder = temp.path() / "many";
  std::filesystem::create_directory(folder);
  for (int i = 0; i < 250; ++i) temp.Write("many/" + std::to_string(1000 + i) + ".pdf", "x");
  platform.AnswerFolder(PathToUtf8(folder));
  shell->Command(TX_CMD_LIST_FROM_FOLDER);
  ASSERT_EQ(shell->list().size(), 250u);
  EXPECT_EQ(shell->history().slot(0).capacity, 200u);

  shell->Command(TX_CMD_DELETE);  // the snapshot of the 250 rows goes to slot 1
  EXPECT_EQ(shell->history().slot(1).capacity, 400u);
  EXPECT_TRUE(shell->list().empty());
  shell->Command(TX_CMD_UNDO);
  EXPECT_EQ(shell->list().size(), 250u);
}

TEST(ScrollForFocus, BringsTheRowToTheTopOrTheLastRowIntoView) {
  const struct {
    int64_t row;
    int top;
    size_t count;
    int scroll;
  } cases[] = {
      {5, 0, 30, 0},                      // visible
      {-1, 10, 30, 0},                    // no focus row
      {12, 0, 30, 12},                    // below: it becomes the top row
      {25, 0, 30, 20},                    // below: until the last row is fully visible
      {29, 5, 30, 15}, {2, 20, 30, -18},  // above: it becomes the top row
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ScrollForFocus(c.row, ListViewport{c.top, 10}, c.count), c.scroll) << c.row;
  }
}

TEST_F(UndoTest, UndoScrollsTheRestoredFocusRowIntoView) {
  StartShell(UiLanguage::kEnglish);
  const std::filesystem::path folder = temp.path() / "rows";
  std::filesystem::create_directory(folder);
  for (int i = 0; i < 30; ++i) temp.Write("rows/" + std::to_string(10 + i) + ".pdf", "x");
  platform.AnswerFolder(PathToUtf8(folder));
  shell->Command(TX_CMD_LIST_FROM_FOLDER);
  Select({25});
  shell->SetRowState(25, true, true);
  shell->Command(TX_CMD_DELETE);
  platform.viewport = {0, 10};
  platform.scroll_rows_limit = 30;
  shell->Command(TX_CMD_UNDO);
  EXPECT_EQ(platform.scrolls, std::vector<int>{20});
}

}  // namespace
}  // namespace tavrix::test
