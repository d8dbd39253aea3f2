#include "app/commands.h"

#include <gtest/gtest.h>

#include "app/command_ids.h"
#include "shell_fixture.h"

namespace tavrix::test {
namespace {

// What else enabling looks at besides the list.
struct Run {
  int undo = 0;
  int redo = 0;
  bool batch = false;
  int companion = -1;  // the companion's version; -1: none
};

struct EnablingCase {
  const char* what;
  // The rows' Page texts; a leading "*" selects the row.
  std::vector<std::string> rows;
  int id;
  bool enabled;
  Run run = {};
};

FileList ListOf(const std::vector<std::string>& pages) {
  FileList list;
  for (const std::string& page : pages) {
    FileEntry row;
    row.selected = page.starts_with('*');
    row.path = "C:\\a.pdf";
    row.page = row.selected ? page.substr(1) : page;
    list.Insert(list.size(), std::move(row));
  }
  return list;
}

bool EnabledIn(const EnablingCase& c) {
  const FileList list = ListOf(c.rows);
  CommandState state;
  SurveyList(list, state);
  state.undo_count = c.run.undo;
  state.redo_count = c.run.redo;
  state.batch_running = c.run.batch;
  state.companion_available = c.run.companion >= 860;
  state.companion_version = c.run.companion;
  return CommandEnabled(c.id, state);
}

TEST(Enabling, FollowsTheListCountsSelectionHistoryAndCompanion) {
  using Rows = std::vector<std::string>;
  const Rows empty;
  const Rows one_counted = {"*1"};
  const Rows two_pages = {"*2"};
  const Rows one_unknown = {"*?"};
  const Rows locked = {"*Encrypted"};  // no count: only a password opens it
  const Rows counted_encrypted = {"*5 Encrypted"};
  const Rows missing_selected = {"*X Not Found", "3"};
  const Rows not_pdf_selected = {"*X 未対応", "?"};
  const Rows two_selected = {"*?", "*3", "4"};
  const Rows unselected = {"?", "2"};

  const EnablingCase cases[] = {
      {"empty list: edit file name", empty, TX_CMD_EDIT_FILE_NAME, true},
      {"empty list: open", empty, TX_CMD_OPEN, false},
      {"empty list: select all", empty, TX_CMD_SELECT_ALL, false},
      {"empty list: update", empty, TX_CMD_UPDATE, false},
      {"empty list: list from folder", empty, TX_CMD_LIST_FROM_FOLDER, true},
      {"empty list: file setting", empty, TX_CMD_FILE_SETTING, true},
      {"empty list: companion setting", empty, TX_CMD_COMPANION_SETTING, true},
      {"empty list: merge all", empty, TX_CMD_MERGE_ALL, false},
      {"no undo step", empty, TX_CMD_UNDO, false},
      {"an undo step", empty, TX_CMD_UNDO, true, {.undo = 1}},
      {"a redo step", empty, TX_CMD_REDO, true, {.redo = 1}},
      {"batch: undo", two_selected, TX_CMD_UNDO, false, {.undo = 3, .batch = true}},
      {"batch: exit", two_selected, TX_CMD_EXIT, true, {.batch = true}},
      {"batch: help", two_selected, TX_CMD_HELP, true, {.batch = true}},
      {"batch: companion setting", two_selected, TX_CMD_COMPANION_SETTING, true, {.batch = true}},
      {"batch: list from folder", two_selected, TX_CMD_LIST_FROM_FOLDER, false, {.batch = true}},
      {"batch: about", two_selected, TX_CMD_ABOUT, false, {.batch = true}},
      {"batch: merge all", two_selected, TX_CMD_MERGE_ALL, false, {.batch = true}},
      {"extract: one page", one_counted, TX_CMD_EXTRACT, false},
      {"extract: two pages", two_pages, TX_CMD_EXTRACT, true},
      {"extract: not counted", one_unknown, TX_CMD_EXTRACT, true},
      {"extract: encrypted without count", locked, TX_CMD_EXTRACT, false},
      {"extract: counted encrypted", counted_encrypted, TX_CMD_EXTRACT, true},
      {"extract: two selected", two_selected, TX_CMD_EXTRACT, false},
      {"extract: nothing selected", unselected, TX_CMD_EXTRACT, false},
      {"merge all: two usable rows", unselected, TX_CMD_MERGE_ALL, true},
      {"merge all: one usable row", missing_selected, TX_CMD_MERGE_ALL, false},
      {"merge selected: two usable", two_selected, TX_CMD_MERGE_SELECTED, true},
      {"merge selected: one usable", two_pages, TX_CMD_MERGE_SELECTED, false},
      {"merge selected: one usable of two selected",
       {"*X Not PDF?", "*3"},
       TX_CMD_MERGE_SELECTED,
       false},
      {"set security: counted", two_pages, TX_CMD_SET_SECURITY, true},
      {"remove security: counted", two_pages, TX_CMD_REMOVE_SECURITY, false},
      {"set security: counted encrypted", counted_encrypted, TX_CMD_SET_SECURITY, false},
      {"remove security: counted encrypted", counted_encrypted, TX_CMD_REMOVE_SECURITY, true},
      {"remove security: counted encrypted in Japanese",
       {"*5 暗号化"},
       TX_CMD_REMOVE_SECURITY,
       true},
      {"set security: encrypted without count", locked, TX_CMD_SET_SECURITY, true},
      {"remove security: encrypted without count", locked, TX_CMD_REMOVE_SECURITY, true},
      {"set security: not counted", one_unknown, TX_CMD_SET_SECURITY, true},
      {"remove security: not counted", one_unknown, TX_CMD_REMOVE_SECURITY, true},
      {"set security: missing file", missing_selected, TX_CMD_SET_SECURITY, false},
      {"remove security: missing file", missing_selected, TX_CMD_REMOVE_SECURITY, false},
      {"set security: no PDF", not_pdf_selected, TX_CMD_SET_SECURITY, false},
      {"set security: nothing selected", unselected, TX_CMD_SET_SECURITY, false},
      {"open: a selected row", missing_selected, TX_CMD_OPEN, true},
      {"delete key: nothing selected", unselected, TX_CMD_DELETE_KEY, false},
      {"edit file name: two selected", two_selected, TX_CMD_EDIT_FILE_NAME, false},
      {"sort all: one row", two_pages, TX_CMD_SORT_NAME_ALL, false},
      {"sort all: two rows", unselected, TX_CMD_SORT_PAGE_ALL, true},
      {"sort selected: one selected", missing_selected, TX_CMD_SORT_DATE_SELECTED, false},
      {"sort selected: two selected", two_selected, TX_CMD_SORT_PATH_SELECTED, true},
      {"view page all: an uncounted row", unselected, TX_CMD_VIEW_PAGE_ALL, true},
      {"view page all: all counted", two_pages, TX_CMD_VIEW_PAGE_ALL, false},
      {"view page selected: uncounted only unselected", unselected, TX_CMD_VIEW_PAGE_SELECTED,
       false},
      {"view page selected: an uncounted selected", two_selected, TX_CMD_VIEW_PAGE_SELECTED, true},
      {"split: no companion", two_pages, TX_CMD_SPLIT_ALL_PAGES, false},
      {"split: one file", two_pages, TX_CMD_SPLIT_ALL_PAGES, true, {.companion = 860}},
      {"split page input: one file", two_pages, TX_CMD_SPLIT_PAGE_INPUT, true, {.companion = 860}},
      {"split page input: two files",
       two_selected,
       TX_CMD_SPLIT_PAGE_INPUT,
       false,
       {.companion = 1000}},
      {"split: a batch before 910",
       two_selected,
       TX_CMD_SPLIT_ALL_PAGES,
       false,
       {.companion = 909}},
      {"split: a batch from 910", two_selected, TX_CMD_SPLIT_ALL_PAGES, true, {.companion = 910}},
  };
  for (const EnablingCase& c : cases) {
    EXPECT_EQ(EnabledIn(c), c.enabled) << c.what;
  }
}

// The rows each operation takes are the rows its enabling counted.
TEST(RowRules, TheOperationsTakeTheRowsTheirEnablingCounts) {
  const FileList list =
      ListOf({"*?", "*X Not Found", "*3", "*1", "2", "*4 Encrypted", "*Encrypted", "*X Not PDF?"});
  EXPECT_EQ(RowsTakingPart(TX_CMD_MERGE_ALL, list), (std::vector<size_t>{0, 2, 3, 4, 5, 6}));
  EXPECT_EQ(RowsTakingPart(TX_CMD_MERGE_SELECTED, list), (std::vector<size_t>{0, 2, 3, 5, 6}));
  EXPECT_EQ(RowsTakingPart(TX_CMD_SET_SECURITY, list), (std::vector<size_t>{0, 2, 3, 6}));
  EXPECT_EQ(RowsTakingPart(TX_CMD_REMOVE_SECURITY, list), (std::vector<size_t>{0, 5, 6}));
  // Several selected rows: no Extract, whatever they are.
  EXPECT_TRUE(RowsTakingPart(TX_CMD_EXTRACT, list).empty());
  EXPECT_EQ(RowsTakingPart(TX_CMD_EXTRACT, ListOf({"1", "*?"})), (std::vector<size_t>{1}));
  EXPECT_TRUE(RowsTakingPart(TX_CMD_OPEN, list).empty());
}

TEST(CommandTable, EveryIdIsDispatchedOnceAndUnknownIdsNameNoStep) {
  for (const CommandRow& row : CommandTable()) {
    EXPECT_EQ(FindCommand(row.id), &row) << row.id;
  }
  EXPECT_EQ(FindCommand(1420), nullptr);
  EXPECT_EQ(StepName(1420, UiLanguage::kEnglish), "X");
  EXPECT_EQ(StepName(1420, UiLanguage::kJapanese), "×");
  EXPECT_EQ(StepName(TX_CMD_DRAG, UiLanguage::kJapanese), "ドラッグ");
  EXPECT_FALSE(CommandEnabled(TX_CMD_DROP, CommandState{}));
}

class ShellCommandTest : public ShellTest {};

TEST_F(ShellCommandTest, ThreeRowsOneSelectedAndUncounted) {
  StartShell(UiLanguage::kEnglish);
  for (const char* name : {"a.pdf", "b.pdf", "c.pdf"}) Append(MakePdf(name, 3));
  Select({1});
  EXPECT_EQ(shell->list()[1].page, "?");
  EXPECT_TRUE(shell->Enabled(TX_CMD_EXTRACT));
  EXPECT_FALSE(shell->Enabled(TX_CMD_MERGE_SELECTED));
  EXPECT_TRUE(shell->Enabled(TX_CMD_MERGE_ALL));
}

// The toolbar is never greyed: a click on a gated command whose menu item is
// greyed does nothing (an unscripted dialog would fail the test).
TEST_F(ShellCommandTest, AGreyedOperationFromTheToolbarDoesNothing) {
  StartShell(UiLanguage::kEnglish);
  Append(MakePdf("broken.pdf", 0));
  Append(MakePdf("one.pdf", 1));
  shell->Command(TX_CMD_VIEW_PAGE_ALL);
  ASSERT_EQ(Pages(), (std::vector<std::string>{"X Not PDF?", "1"}));
  const struct {
    std::vector<size_t> selected;
    int id;
  } cases[] = {
      {{0}, TX_CMD_SET_SECURITY}, {{0}, TX_CMD_REMOVE_SECURITY},   {{1}, TX_CMD_REMOVE_SECURITY},
      {{1}, TX_CMD_EXTRACT},      {{0, 1}, TX_CMD_MERGE_SELECTED}, {{0}, TX_CMD_EXTRACT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    Select(c.selected);
    const std::vector<FileEntry> before = shell->list().rows();
    EXPECT_FALSE(shell->Enabled(c.id));
    shell->Command(c.id);
    EXPECT_EQ(shell->list().rows(), before);
    EXPECT_TRUE(platform.jobs.empty());
    EXPECT_TRUE(platform.password_requests.empty());
    EXPECT_TRUE(platform.save_requests.empty());
  }
  EXPECT_EQ(platform.tooltips[TX_CMD_UNDO], "Undo-View Page(All)");
}

}  // namespace
}  // namespace tavrix::test
