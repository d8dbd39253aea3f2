// The file list of the real program: rows added through Edit File Name and
// its open dialog, List from Folder and files dropped from Explorer, read
// back as the list shows them; sorting by the headers, dragging rows, undo
// and redo.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "app/command_ids.h"
#include "app/commands.h"
#include "e2e/scenario.h"
#include "support/pdf_builder.h"

namespace tavrix::e2e {
namespace {

using Strings = std::vector<std::string>;

TEST(ListTest, EditFileNameAddsTheFileChosenInItsOpenDialog) {
  const UiLanguage lang = LocaleLanguage();
  test::TempDir dir;
  const auto file = WritePdf(dir.path() / "first.pdf", 2);
  std::unique_ptr<App> app = App::Start("", dir.path());
  ASSERT_NE(app, nullptr);
  AddThroughEditFileName(*app, file);
  const auto rows = app->Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (Strings{"first.pdf", Utf8(file.native()), DateOf(file, lang),
                              Text(Msg::kPageUnknown, lang)}));
  EXPECT_EQ(app->RowIcon(0), 0);
  // The new row is selected: Edit File Name now edits it, and a name that
  // is no PDF's is refused with the catalogue's message.
  app->PostCommand(TX_CMD_EDIT_FILE_NAME);
  HWND dialog = app->WaitForDialog("Tavrix");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(App::ControlText(dialog, TX_CTL_TEXT), Utf8(file.native()));
  App::SetControlText(dialog, TX_CTL_TEXT, Utf8((dir.path() / "notes.txt").native()));
  App::Click(dialog, IDOK);
  ExpectMessage(*app, Msg::kEditNameNotPdf, lang);
  EXPECT_EQ(app->Rows()[0][0], "first.pdf");
}

// One run of the program through the list's commands, each checked as the
// screen shows it.
TEST(ListTest, FolderDropSortDragUndoAndRedo) {
  const UiLanguage lang = LocaleLanguage();
  test::TempDir dir;
  const auto folder = dir.path() / "folder";
  std::filesystem::create_directory(folder);
  for (const char* name : {"c.pdf", "a.pdf", "b.pdf"}) WritePdf(folder / name, 1);
  std::ofstream(folder / "readme.txt") << "not listed";
  const auto d = WritePdf(dir.path() / "d.pdf", 1);
  const auto e = WritePdf(dir.path() / "e.pdf", 1);
  const auto notes = dir.path() / "notes.txt";
  std::ofstream(notes) << "not a PDF";

  std::unique_ptr<App> app = App::Start("", dir.path());
  ASSERT_NE(app, nullptr);

  // List from Folder: every PDF of the folder, in name order, selected.
  app->PostCommand(TX_CMD_LIST_FROM_FOLDER);
  HWND browser = app->WaitForFolderBrowser();
  ASSERT_NE(browser, nullptr);
  const Strings texts = App::ChildTexts(browser);
  EXPECT_NE(std::find(texts.begin(), texts.end(), Text(Msg::kListFromFolderTitle, lang)),
            texts.end());
  app->ChooseFolder(browser, folder);
  ASSERT_TRUE(WaitFor([&] { return app->RowCount() == 3; }));
  EXPECT_EQ(Names(*app), (Strings{"a.pdf", "b.pdf", "c.pdf"}));
  const auto rows = app->Rows();
  EXPECT_EQ(rows[1], (Strings{"b.pdf", Utf8((folder / "b.pdf").native()),
                              DateOf(folder / "b.pdf", lang), Text(Msg::kPageUnknown, lang)}));
  std::string status = Text(Msg::kStatusDragHint, lang);
  std::string counts = Text(Msg::kStatusSelected, lang);
  counts.replace(counts.find("%d"), 2, "3").replace(counts.find("%d"), 2, "3");
  status.replace(status.find("%s"), 2, counts);
  EXPECT_TRUE(WaitFor([&] { return app->StatusText() == status; })) << app->StatusText();

  // A drop above the list goes to the top; the file that is no PDF is asked
  // about and skipped, the two PDFs come in name order.
  app->DropFiles({10, 10}, {e, notes, d});
  ExpectMessage(*app, Msg::kDropNotPdf, lang, Utf8(notes.native()));
  ASSERT_TRUE(WaitFor([&] { return app->RowCount() == 5; }));
  EXPECT_EQ(Names(*app), (Strings{"d.pdf", "e.pdf", "a.pdf", "b.pdf", "c.pdf"}));
  EXPECT_TRUE(app->RowSelected(0) && app->RowSelected(1) && !app->RowSelected(2));
  EXPECT_EQ(app->ToolTip(TX_CMD_UNDO),
            Text(Msg::kUndoTipPrefix, lang) + StepName(TX_CMD_DROP, lang));

  // The Name header sorts all rows by file name, again the other way round.
  const Strings ascending = {"a.pdf", "b.pdf", "c.pdf", "d.pdf", "e.pdf"};
  // Its header shows the arrow of the direction, no other one does.
  EXPECT_EQ(app->SortArrow(0), 0);
  ASSERT_TRUE(app->ClickHeader(0, false, [&] {
    return Names(*app) == ascending && app->SortArrow(0) == 1;
  })) << Names(*app)[0];
  const Strings descending = {"e.pdf", "d.pdf", "c.pdf", "b.pdf", "a.pdf"};
  ASSERT_TRUE(app->ClickHeader(0, false, [&] {
    return Names(*app) == descending && app->SortArrow(0) == -1;
  })) << Names(*app)[0];
  EXPECT_EQ(app->SortArrow(1) | app->SortArrow(2) | app->SortArrow(3), 0);

  // With Shift the Path header sorts only the selected rows, in their
  // places: the folder's file comes after the two beside it.
  ASSERT_TRUE(app->SelectRows({0, 1, 4}));
  const Strings paths = {"d.pdf", "e.pdf", "c.pdf", "b.pdf", "a.pdf"};
  ASSERT_TRUE(app->ClickHeader(1, true, [&] { return Names(*app) == paths; })) << Names(*app)[0];

  // Rows 0 and 1 dragged onto row 3 land after it.
  ASSERT_TRUE(app->SelectRows({0, 1}));
  ASSERT_TRUE(app->DragRows(0, app->RowCentre(3)));
  const Strings dragged = {"c.pdf", "b.pdf", "d.pdf", "e.pdf", "a.pdf"};
  ASSERT_TRUE(WaitFor([&] { return Names(*app) == dragged; })) << Names(*app)[0];
  // The drag ended the sorted order, and its arrow.
  EXPECT_EQ(app->SortArrow(1), 0);
  EXPECT_TRUE(app->RowSelected(2) && app->RowSelected(3) && !app->RowSelected(0));
  EXPECT_EQ(app->ToolTip(TX_CMD_UNDO),
            Text(Msg::kUndoTipPrefix, lang) + StepName(TX_CMD_DRAG, lang));

  // Released outside the window, a drag moves nothing.
  ASSERT_TRUE(app->DragRows(2, app->OutsideWindow()));
  EXPECT_EQ(Names(*app), dragged);

  app->PostCommand(TX_CMD_UNDO);
  ASSERT_TRUE(WaitFor([&] { return Names(*app) == paths; })) << Names(*app)[0];
  EXPECT_EQ(app->ToolTip(TX_CMD_REDO),
            Text(Msg::kRedoTipPrefix, lang) + StepName(TX_CMD_DRAG, lang));
  app->PostCommand(TX_CMD_REDO);
  ASSERT_TRUE(WaitFor([&] { return Names(*app) == dragged; })) << Names(*app)[0];
  for (int row = 0; row < 5; ++row) EXPECT_EQ(app->RowIcon(row), 0) << row;
}

}  // namespace
}  // namespace tavrix::e2e
