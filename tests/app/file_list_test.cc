/*
 * Drives the file list through shell commands and checks what the user would see: row order, date
 * and page texts, icons, selection and undo steps. Apart from the date format case, each case
 * starts a shell, puts files from a temporary directory into the list, runs a command and compares
 * the rows. The Undo tooltip and the undo count together tell whether a command recorded a step
 * and under which name. Dialog answers are queued on the scripted platform before the command that
 * asks for them, and what the platform was asked to do is read back afterwards.
 */
#include "app/file_list.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/command_ids.h"
#include "pdfread/image.h"
#include "security/security_fixtures.h"
#include "shell_fixture.h"

namespace tavrix::test {
namespace {

using Strings = std::vector<std::string>;
using Rows = std::vector<size_t>;
constexpr UiLanguage kEn = UiLanguage::kEnglish;
constexpr UiLanguage kJa = UiLanguage::kJapanese;

// A packed time holds seconds in steps of two, so 37 reads back as 36 and 59 as 58. Its years run
// from 1980 to 2107, which is why 2108 comes out as the last packed moment of 2107, shown as year
// 07. Japanese puts the year first, English the month.
TEST(DateText, PacksEvenSecondsAndOrdersFieldsByLanguage) {
  struct Case {
    LocalTime time;
    const char* japanese;
    const char* english;
  };
  const Case cases[] = {
      {{2024, 3, 9, 10, 15, 37}, "24/03/09 10:15:36", "03/09/24 10:15:36"},
      {{1999, 12, 31, 23, 59, 59}, "99/12/31 23:59:58", "12/31/99 23:59:58"},
      {{2000, 1, 1, 0, 0, 1}, "00/01/01 00:00:00", "01/01/00 00:00:00"},
      {{1980, 1, 1, 0, 0, 0}, "80/01/01 00:00:00", "01/01/80 00:00:00"},
      // Outside the packed years the nearest packed time stands.
      {{1979, 12, 31, 23, 59, 59}, "80/01/01 00:00:00", "01/01/80 00:00:00"},
      {{2108, 1, 1, 0, 0, 0}, "07/12/31 23:59:58", "12/31/07 23:59:58"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DateText(c.time, kJa), c.japanese);
    EXPECT_EQ(DateText(c.time, kEn), c.english);
  }
}

// Runs each TEST_P body once per interface language. WithParamInterface is added beside ShellTest,
// since the fixture already brings the testing::Test base that TestWithParam would bring a second
// time.
class ListCommandTest : public ShellTest, public ::testing::WithParamInterface<UiLanguage> {
 protected:
  // The shell is running before a body begins, so bodies change options such as page_disp on the
  // live settings.
  void SetUp() override { StartShell(GetParam()); }
  bool ja() const { return GetParam() == kJa; }
  // The tooltip names the step that Undo would take back, so it shows which command recorded last.
  std::string UndoTip() { return platform.tooltips[TX_CMD_UNDO]; }
};

// The lambda gives the cases the suffixes en and ja in place of the index; gtest needs these names
// to be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(BothLanguages, ListCommandTest, ::testing::Values(kEn, kJa),
                         [](const auto& info) { return info.param == kJa ? "ja" : "en"; });

// The years show as 00, 79, 99 and 80, so sorting the texts would put 2000 ahead of 1980 in
// Japanese. The expected order 1980, 1999, 2000, 2079 holds only when the full year is compared.
TEST_P(ListCommandTest, DatesSortAcross1999And2000AndToggle) {
  const struct {
    const char* name;
    LocalTime time;
  } files[] = {
      {"c.pdf", {2000, 1, 1, 0, 0, 0}},
      {"a.pdf", {2079, 6, 1, 12, 0, 0}},
      {"d.pdf", {1999, 12, 31, 23, 59, 58}},
      {"b.pdf", {1980, 5, 6, 10, 0, 0}},
  };
  for (const auto& file : files) {
    const std::string path = MakePdf(file.name);
    // The write time has to be on the file before Append, because the date text is checked with no
    // Update in between.
    SetLocalWriteTime(path, file.time);
    Append(path);
  }
  EXPECT_EQ(shell->list()[2].date, ja() ? "99/12/31 23:59:58" : "12/31/99 23:59:58");

  shell->Command(TX_CMD_SORT_DATE_ALL);
  EXPECT_EQ(Names(), (Strings{"b.pdf", "d.pdf", "c.pdf", "a.pdf"}));
  // d.pdf moved from row 2 to row 1 and its date text went with it.
  EXPECT_EQ(shell->list()[1].date, ja() ? "99/12/31 23:59:58" : "12/31/99 23:59:58");
  EXPECT_EQ(UndoTip(), ja() ? "元に戻す-日付順（全）" : "Undo-Array Date(All)");
  // The same sort given twice in a row turns the direction round.
  shell->Command(TX_CMD_SORT_DATE_ALL);
  EXPECT_EQ(Names(), (Strings{"a.pdf", "c.pdf", "d.pdf", "b.pdf"}));
  // Another sort starts ascending again, and so does the first one after it.
  shell->Command(TX_CMD_SORT_NAME_ALL);
  EXPECT_EQ(Names(), (Strings{"a.pdf", "b.pdf", "c.pdf", "d.pdf"}));
  shell->Command(TX_CMD_SORT_DATE_ALL);
  EXPECT_EQ(Names(), (Strings{"b.pdf", "d.pdf", "c.pdf", "a.pdf"}));
}

TEST_P(ListCommandTest, PagesSortByStatusThenCountWithTheirTextsAndIcons) {
  // With page_disp on, a row gets its count or failure status as it is added. new.pdf is added
  // after the option goes off and so keeps the "?" of an uncounted row.
  shell->settings().page_disp = true;
  Append(MakePdf("ten.pdf", 10));
  // An empty user password lets the pages be counted, which gives "3 Encrypted". locked.pdf below
  // needs a password, so its row can say no more than "Encrypted".
  Append(MakeFile("crypt.pdf", EncryptedClassicDocument({.user = "", .owner = "o"}, 3)));
  Append(PathToUtf8(temp.path() / "gone.pdf"));
  Append(MakeFile("locked.pdf", EncryptedXrefStreamDocument({.user = "u", .owner = "o"})));
  Append(MakePdf("two.pdf", 2));
  Append(MakePdf("bad.pdf", 0));
  shell->settings().page_disp = false;
  Append(MakePdf("new.pdf", 4));

  shell->Command(TX_CMD_SORT_PAGE_ALL);
  // Rows without a count come first, ordered by status: not a PDF, encrypted, not found,
  // uncounted. Counted rows follow by number, so 10 comes after 3, where a text comparison would
  // put it before 2. crypt.pdf has a count and sorts among these despite its encryption.
  EXPECT_EQ(Names(), (Strings{"bad.pdf", "locked.pdf", "gone.pdf", "new.pdf", "two.pdf",
                              "crypt.pdf", "ten.pdf"}));
  const Strings japanese = {"X 未対応", "暗号化", "X 不明", "?", "2", "3 暗号化", "10"};
  const Strings english = {"X Not PDF?", "Encrypted", "X Not Found", "?", "2", "3 Encrypted", "10"};
  EXPECT_EQ(Pages(), ja() ? japanese : english);
  EXPECT_EQ(Icons(), (std::vector<ListIcon>{ListIcon::kBad, ListIcon::kEncrypted,
                                            ListIcon::kNotFound, ListIcon::kPdf, ListIcon::kPdf,
                                            ListIcon::kEncrypted, ListIcon::kPdf}));
  shell->Command(TX_CMD_SORT_PAGE_ALL);
  EXPECT_EQ(Names(), (Strings{"ten.pdf", "crypt.pdf", "two.pdf", "new.pdf", "gone.pdf",
                              "locked.pdf", "bad.pdf"}));
}

TEST_P(ListCommandTest, SelectedRowsSortInTheirOwnPlacesAndSortedRowsRecordNothing) {
  for (const char* name : {"e.pdf", "d.pdf", "c.pdf", "b.pdf", "a.pdf"}) Append(MakePdf(name));
  // Rows 0, 2 and 4 hold e, c and a. Sorting them gives a, c, e in those same three places, while
  // d and b stay in rows 1 and 3.
  Select({0, 2, 4});
  shell->SetRowState(0, true, true);
  shell->Command(TX_CMD_SORT_PATH_SELECTED);
  EXPECT_EQ(Names(), (Strings{"a.pdf", "d.pdf", "c.pdf", "b.pdf", "e.pdf"}));
  // The indexes look unchanged, but the selection belongs to the files: a, c and e are still the
  // selected ones.
  EXPECT_EQ(Selected(), (Rows{0, 2, 4}));
  EXPECT_TRUE(shell->list()[4].focused);  // the focus went with e.pdf
  EXPECT_EQ(UndoTip(), ja() ? "元に戻す-パス名順（選択）" : "Undo-Array Path(Select)");

  const int steps = shell->history().undo_count();
  shell->Command(TX_CMD_SORT_NAME_ALL);
  shell->Command(TX_CMD_SORT_NAME_SELECTED);  // a, c, e are in order already
  EXPECT_EQ(Names(), (Strings{"a.pdf", "b.pdf", "c.pdf", "d.pdf", "e.pdf"}));
  // Two sorts ran and one step was added. The second found its rows in order, so the tooltip still
  // names the first.
  EXPECT_EQ(shell->history().undo_count(), steps + 1);
  EXPECT_EQ(UndoTip(), ja() ? "元に戻す-ファイル名順（全）" : "Undo-Array File(All)");
}

TEST_P(ListCommandTest, HeaderClicksSortAllRowsOrWithShiftTheSelectedOnes) {
  const struct {
    int column;
    bool shift;
    const char* english;
    const char* japanese;
  } clicks[] = {
      {0, false, "Undo-Array File(All)", "元に戻す-ファイル名順（全）"},
      {1, false, "Undo-Array Path(All)", "元に戻す-パス名順（全）"},
      {2, false, "Undo-Array Date(All)", "元に戻す-日付順（全）"},
      {3, false, "Undo-Array Page(All)", "元に戻す-ページ数順（全）"},
      {0, true, "Undo-Array File(Select)", "元に戻す-ファイル名順（選択）"},
      {1, true, "Undo-Array Path(Select)", "元に戻す-パス名順（選択）"},
      {2, true, "Undo-Array Date(Select)", "元に戻す-日付順（選択）"},
      {3, true, "Undo-Array Page(Select)", "元に戻す-ページ数順（選択）"},
  };
  shell->settings().page_disp = true;
  // Every key puts a.pdf first, and the list starts the other way round, so
  // each click reorders the two rows.
  const std::string b = MakePdf("b.pdf", 2);
  const std::string a = MakePdf("a.pdf", 1);
  SetLocalWriteTime(b, {2002, 1, 1, 0, 0, 0});
  SetLocalWriteTime(a, {2001, 1, 1, 0, 0, 0});
  Append(b);
  Append(a);
  // Both rows must be selected, or the clicks with shift would have nothing to reorder.
  Select({0, 1});
  for (const auto& click : clicks) {
    shell->HeaderClicked(click.column, click.shift);
    EXPECT_EQ(Names(), (Strings{"a.pdf", "b.pdf"}));
    EXPECT_EQ(UndoTip(), ja() ? click.japanese : click.english);
    shell->HeaderClicked(click.column, click.shift);
    // The descending order is also the starting order, so the next entry again begins with b.pdf
    // first and its ascending click has rows to move.
    EXPECT_EQ(Names(), (Strings{"b.pdf", "a.pdf"}));
    // The header shows the column and direction of the last sort.
    EXPECT_EQ(shell->sort_mark(), (Shell::SortMark{click.column, false}));
  }
  shell->HeaderClicked(1, false);
  EXPECT_EQ(shell->sort_mark(), (Shell::SortMark{1, true}));
  // A sort that moves no row shows its arrow too.
  shell->Command(TX_CMD_SORT_DATE_ALL);
  // The dates are 2001 for a.pdf and 2002 for b.pdf, already ascending after the path sort.
  EXPECT_EQ(shell->sort_mark(), (Shell::SortMark{2, true}));
  // Any other change ends it: an undo, or a new step.
  shell->Command(TX_CMD_UNDO);
  EXPECT_EQ(shell->sort_mark(), std::nullopt);
  // Sets a mark again, so that Delete has one to clear.
  shell->HeaderClicked(0, false);
  shell->Command(TX_CMD_DELETE);
  EXPECT_EQ(shell->sort_mark(), std::nullopt);
}

TEST_P(ListCommandTest, UpdateMarksAMissingFileOnceAndTakesNewDates) {
  const std::string kept = MakePdf("kept.pdf");
  const std::string gone = MakePdf("gone.pdf");
  SetLocalWriteTime(kept, {2010, 1, 1, 8, 0, 0});
  Append(kept);
  Append(gone);
  std::filesystem::remove(gone);
  // Both files change after they were listed, so the rows hold old data until Update runs.
  SetLocalWriteTime(kept, {2011, 2, 3, 4, 5, 6});

  shell->Command(TX_CMD_UPDATE);
  EXPECT_EQ(shell->list()[0].date, ja() ? "11/02/03 04:05:06" : "02/03/11 04:05:06");
  // Update does not count pages: kept.pdf stays at "?" although its date is new.
  EXPECT_EQ(Pages(), (Strings{"?", ja() ? "X 不明" : "X Not Found"}));
  EXPECT_EQ(shell->list()[1].icon, ListIcon::kNotFound);
  EXPECT_EQ(UndoTip(), ja() ? "元に戻す-日付更新" : "Undo-Update");

  // Nothing changed since: no step. A file that came back stays marked.
  const int steps = shell->history().undo_count();
  MakePdf("gone.pdf");
  shell->Command(TX_CMD_UPDATE);
  EXPECT_EQ(shell->history().undo_count(), steps);
  EXPECT_EQ(shell->list()[1].status(), FileStatus::NotFound);
}

TEST_P(ListCommandTest, ViewPageCountsOnlyUncountedRowsUnderTheWaitCursor) {
  Append(MakePdf("a.pdf", 3));
  Append(MakePdf("b.pdf", 5));
  Append(MakePdf("c.pdf", 7));
  Select({1});
  shell->Command(TX_CMD_VIEW_PAGE_SELECTED);
  EXPECT_EQ(Pages(), (Strings{"?", "5", "?"}));
  EXPECT_EQ(UndoTip(), ja() ? "元に戻す-ページ数表示（選択）" : "Undo-View Page(Select)");
  EXPECT_EQ(platform.wait_cursor_shown, 1);

  shell->Command(TX_CMD_VIEW_PAGE_ALL);
  EXPECT_EQ(Pages(), (Strings{"3", "5", "7"}));
  // The wait cursor is shown once for each row counted. b.pdf already has its count, so a.pdf and
  // c.pdf add two to the earlier one. A depth of 0 means that each showing was ended again.
  EXPECT_EQ(platform.wait_cursor_shown, 3);
  EXPECT_EQ(platform.wait_cursor_depth, 0);

  // Nothing left to count: no step.
  const int steps = shell->history().undo_count();
  shell->Command(TX_CMD_VIEW_PAGE_ALL);
  EXPECT_EQ(shell->history().undo_count(), steps);

  // While an Extract is prepared the count goes under its snapshot and name.
  Append(MakePdf("d.pdf", 2));
  shell->Command(TX_CMD_VIEW_PAGE_FOR_EXTRACT);
  EXPECT_EQ(Pages().back(), "2");
  EXPECT_EQ(UndoTip(), ja() ? "元に戻す-(抽出)" : "Undo-(Extract)");
}

TEST_F(ShellTest, DeleteSelectsTheRowThatTookThePlaceOfTheLastDeleted) {
  StartShell(kEn);
  for (const char* name : {"a.pdf", "b.pdf", "c.pdf", "d.pdf", "e.pdf"}) Append(MakePdf(name));
  Select({1, 3});
  shell->Command(TX_CMD_DELETE_KEY);
  EXPECT_EQ(Names(), (Strings{"a.pdf", "c.pdf", "e.pdf"}));
  // d.pdf in row 3 was the last one deleted and e.pdf followed it. With b.pdf gone as well, e.pdf
  // now stands in row 2.
  EXPECT_EQ(Selected(), (Rows{2}));
  EXPECT_EQ(platform.tooltips[TX_CMD_UNDO], "Undo-Delete");

  // With the last row deleted nothing is selected.
  shell->Command(TX_CMD_DELETE);
  EXPECT_EQ(Names(), (Strings{"a.pdf", "c.pdf"}));
  EXPECT_EQ(Selected(), Rows{});
  const int steps = shell->history().undo_count();
  shell->Command(TX_CMD_DELETE);  // nothing selected: no step
  EXPECT_EQ(shell->history().undo_count(), steps);
}

TEST_F(ShellTest, OpenSelectAllAndActivate) {
  StartShell(kEn);
  const std::string a = MakePdf("a.pdf");
  const std::string b = MakePdf("b.pdf");
  Append(a);
  Append(b);
  shell->Activate();  // dropped rows are selected: b.pdf is
  EXPECT_EQ(platform.opened, Strings{b});
  Select({});
  shell->Activate();
  // With nothing selected, Activate opens nothing and the count stays at 1.
  EXPECT_EQ(platform.opened.size(), 1u);

  const int steps = shell->history().undo_count();
  shell->Command(TX_CMD_SELECT_ALL_KEY);
  EXPECT_EQ(Selected(), (Rows{0, 1}));
  // Changing the selection is not an undo step.
  EXPECT_EQ(shell->history().undo_count(), steps);
  shell->Command(TX_CMD_OPEN_KEY);
  // The list of opened files adds up over the test: b from Activate, then a and b in list order
  // from the command.
  EXPECT_EQ(platform.opened, (Strings{b, a, b}));
  EXPECT_EQ(platform.status_text,
            "You can drag PDF files into this window / in this window    2 / all 2");
}

TEST_P(ListCommandTest, ListFromFolderAddsItsPdfsInNameOrderEveryTime) {
  Append(MakePdf("first.pdf"));
  const std::filesystem::path folder = temp.path() / "in";
  std::filesystem::create_directory(folder);
  // The contents are one letter, so it is the extension that gets a file listed, in either case of
  // letters. notes.txt is left out.
  for (const char* name : {"b.pdf", "C.PDF", "a.pdf"}) temp.Write("in/" + std::string(name), "x");
  temp.Write("in/notes.txt", "x");

  platform.AnswerFolder(PathToUtf8(folder));
  shell->Command(TX_CMD_LIST_FROM_FOLDER);
  EXPECT_EQ(platform.folder_requests.back().title,
            ja() ? "PDFファイルのあるフォルダを選択してください" : "Select Folder");
  EXPECT_TRUE(platform.folder_requests.back().no_network_below_domain);
  // The new rows are sorted among themselves and placed after first.pdf. C.PDF comes last because
  // case is ignored; by character code it would come before a.pdf.
  EXPECT_EQ(Names(), (Strings{"first.pdf", "a.pdf", "b.pdf", "C.PDF"}));
  EXPECT_EQ(Selected(), (Rows{1, 2, 3}));
  EXPECT_EQ(UndoTip(), ja() ? "元に戻す-フォルダ指定登録" : "Undo-Record from Folder");

  // The quiet name sort left the toggles cleared, then set its own: a
  // second listing is sorted ascending again. The browser opens at the
  // folder last listed, which Edit File Name's Ref also starts from.
  platform.AnswerFolder(PathToUtf8(folder) + "/");
  shell->Command(TX_CMD_LIST_FROM_FOLDER);
  EXPECT_EQ(platform.folder_requests.back().initial, PathToUtf8(folder));
  EXPECT_EQ(shell->settings().input_folder, PathToUtf8(folder) + "/");
  // Files that are already listed are added again as further rows.
  EXPECT_EQ(Names(), (Strings{"first.pdf", "a.pdf", "b.pdf", "C.PDF", "a.pdf", "b.pdf", "C.PDF"}));
  // The answer ended in a slash, yet the row's path has a single separator.
  EXPECT_EQ(shell->list()[4].path, PathToUtf8(folder / "a.pdf"));

  const int steps = shell->history().undo_count();
  // No answer stands for Cancel: rows, selection and history stay as the second listing left them.
  platform.AnswerFolder(std::nullopt);
  shell->Command(TX_CMD_LIST_FROM_FOLDER);
  EXPECT_EQ(shell->list().size(), 7u);
  EXPECT_EQ(Selected(), (Rows{4, 5, 6}));
  EXPECT_EQ(shell->history().undo_count(), steps);
}

}  // namespace
}  // namespace tavrix::test
