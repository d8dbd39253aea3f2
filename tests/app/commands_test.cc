#include "app/commands.h"

#include <gtest/gtest.h>

#include "app/command_ids.h"
#include "shell_fixture.h"

namespace tavrix::test {
namespace {

// A list of n rows with s selected ones, of the statuses given.
struct Counts {
  int64_t n = 0, u = 0, c = 0, s = 0, us = 0, cs = 0, es = 0, k = 0;
};

CommandState StateOf(const Counts& counts) {
  CommandState state;
  state.rows = counts.n;
  state.unknown = counts.u;
  state.usable = counts.c;
  state.selected = counts.s;
  state.selected_unknown = counts.us;
  state.selected_usable = counts.cs;
  state.selected_encrypted = counts.es;
  state.last_usable_count = counts.k;
  return state;
}

struct EnablingCase {
  const char* what;
  CommandState state;
  int id;
  bool enabled;
};

CommandState WithUndo(CommandState state, int undo, int redo) {
  state.undo_count = undo;
  state.redo_count = redo;
  return state;
}
CommandState InBatch(CommandState state) {
  state.batch_running = true;
  return state;
}
CommandState WithCompanion(CommandState state, int version) {
  state.companion_available = true;
  state.companion_version = version;
  return state;
}

TEST(Enabling, FollowsTheListCountsSelectionHistoryAndCompanion) {
  const CommandState empty = StateOf({});
  const CommandState one_counted = StateOf({.n = 1, .c = 1, .s = 1, .cs = 1, .k = 1});
  const CommandState two_pages = StateOf({.n = 1, .c = 1, .s = 1, .cs = 1, .k = 2});
  const CommandState one_unknown = StateOf({.n = 1, .u = 1, .s = 1, .us = 1});
  // Page text "Encrypted": usable, but its count is 0.
  const CommandState locked = StateOf({.n = 1, .c = 1, .s = 1, .cs = 1, .k = 0});
  const CommandState counted_encrypted =
      StateOf({.n = 1, .c = 1, .s = 1, .cs = 1, .es = 1, .k = 5});
  const CommandState missing_selected = StateOf({.n = 2, .c = 1, .s = 1});
  const CommandState two_selected = StateOf({.n = 3, .u = 1, .c = 2, .s = 2, .us = 1, .cs = 1});
  const CommandState unselected = StateOf({.n = 2, .u = 1, .c = 1});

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
      {"an undo step", WithUndo(empty, 1, 0), TX_CMD_UNDO, true},
      {"a redo step", WithUndo(empty, 0, 1), TX_CMD_REDO, true},
      {"batch: undo", InBatch(WithUndo(two_selected, 3, 0)), TX_CMD_UNDO, false},
      {"batch: exit", InBatch(two_selected), TX_CMD_EXIT, true},
      {"batch: help", InBatch(two_selected), TX_CMD_HELP, true},
      {"batch: companion setting", InBatch(two_selected), TX_CMD_COMPANION_SETTING, true},
      {"batch: list from folder", InBatch(two_selected), TX_CMD_LIST_FROM_FOLDER, false},
      {"batch: about", InBatch(two_selected), TX_CMD_ABOUT, false},
      {"extract: one page", one_counted, TX_CMD_EXTRACT, false},
      {"extract: two pages", two_pages, TX_CMD_EXTRACT, true},
      {"extract: not counted", one_unknown, TX_CMD_EXTRACT, true},
      {"extract: encrypted without count", locked, TX_CMD_EXTRACT, false},
      {"extract: two selected", two_selected, TX_CMD_EXTRACT, false},
      {"extract: nothing selected", unselected, TX_CMD_EXTRACT, false},
      {"merge all: two usable rows", unselected, TX_CMD_MERGE_ALL, true},
      {"merge all: one usable row", missing_selected, TX_CMD_MERGE_ALL, false},
      {"merge selected: two usable", two_selected, TX_CMD_MERGE_SELECTED, true},
      {"merge selected: one usable", two_pages, TX_CMD_MERGE_SELECTED, false},
      {"set security: counted", two_pages, TX_CMD_SET_SECURITY, true},
      {"remove security: counted", two_pages, TX_CMD_REMOVE_SECURITY, false},
      {"set security: counted encrypted", counted_encrypted, TX_CMD_SET_SECURITY, false},
      {"remove security: counted encrypted", counted_encrypted, TX_CMD_REMOVE_SECURITY, true},
      {"set security: not counted", one_unknown, TX_CMD_SET_SECURITY, true},
      {"remove security: not counted", one_unknown, TX_CMD_REMOVE_SECURITY, true},
      {"set security: missing file", missing_selected, TX_CMD_SET_SECURITY, false},
      {"remove security: missing file", missing_selected, TX_CMD_REMOVE_SECURITY, false},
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
      {"view page selected: an uncounted selected", two_selected, TX_CMD_VIEW_PAGE_SELECTED,
       true},
      {"split: no companion", two_pages, TX_CMD_SPLIT_ALL_PAGES, false},
      {"split: one file", WithCompanion(two_pages, 860), TX_CMD_SPLIT_ALL_PAGES, true},
      {"split page input: one file", WithCompanion(two_pages, 860), TX_CMD_SPLIT_PAGE_INPUT,
       true},
      {"split page input: two files", WithCompanion(two_selected, 1000), TX_CMD_SPLIT_PAGE_INPUT,
       false},
      {"split: a batch before 910", WithCompanion(two_selected, 909), TX_CMD_SPLIT_ALL_PAGES,
       false},
      {"split: a batch from 910", WithCompanion(two_selected, 910), TX_CMD_SPLIT_ALL_PAGES, true},
  };
  for (const EnablingCase& c : cases) {
    EXPECT_EQ(CommandEnabled(c.id, c.state), c.enabled) << c.what;
  }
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

}  // namespace
}  // namespace tavrix::test
