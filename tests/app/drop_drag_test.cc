#include <gtest/gtest.h>

#include "app/command_ids.h"
#include "app/drag_order.h"
#include "shell_fixture.h"

namespace tavrix::test {
namespace {

using Strings = std::vector<std::string>;
using Rows = std::vector<size_t>;

TEST(DropIndex, AboveTheListTheTopElseTheRowUnderThePointElseTheEnd) {
  // Rows are 20 pixels high from 50 on; ten fit the page.
  DropGeometry top0{28, 50, 20, {0, 10}};
  DropGeometry top5{28, 50, 20, {5, 10}};
  const struct {
    int y;
    const DropGeometry& geometry;
    size_t rows;
    size_t index;
  } cases[] = {
      {27, top0, 30, 0},  // over the toolbar
      {28, top0, 30, 0},  // over the column headers: the first row's bottom is below
      {69, top0, 30, 0},   {70, top0, 30, 1}, {95, top0, 30, 2},
      {255, top0, 30, 10},                     // the partly visible row after the page
      {275, top0, 30, 30},                     // below that one
      {95, top0, 3, 2},    {115, top0, 3, 3},  // below the last row: the end
      {95, top5, 30, 7},   {10, top5, 30, 0}, {95, top0, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DropIndex(c.y, c.geometry, c.rows), c.index) << c.y << " of " << c.rows;
  }
}

// A window from (100, 100) to (500, 400); the client area below the toolbar
// starts at 150; the headers end and the rows start at 170; the list ends at
// 380; rows are 20 high.
const DragGeometry kDrag{{100, 100, 500, 400}, {104, 150, 496, 396}, {104, 170, 496, 380}, 20};

TEST(DragMouseMove, CursorAndAutomaticScrolling) {
  const struct {
    Point pointer;
    DragCursor cursor;
    int scroll;
  } cases[] = {
      {{300, 250}, DragCursor::kDrag, 0},      {{300, 385}, DragCursor::kDrag, 1},
      {{300, 420}, DragCursor::kForbidden, 2}, {{300, 160}, DragCursor::kDrag, -1},
      {{300, 120}, DragCursor::kDrag, -2},     {{300, 50}, DragCursor::kForbidden, -2},
      {{600, 420}, DragCursor::kForbidden, 0},  // beside the window: no scrolling
      {{300, 170}, DragCursor::kDrag, 0},
  };
  for (const auto& c : cases) {
    const DragFeedback feedback = DragMouseMove(c.pointer, kDrag);
    EXPECT_EQ(feedback.cursor, c.cursor) << c.pointer.x << "," << c.pointer.y;
    EXPECT_EQ(feedback.scroll_rows, c.scroll) << c.pointer.x << "," << c.pointer.y;
  }
}

TEST(DragTarget, RowUnderThePointerTopRowAboveAndEndBelow) {
  const struct {
    Point pointer;
    size_t top_row;
    size_t rows;
    std::optional<size_t> target;
  } cases[] = {
      {{300, 175}, 0, 6, 0},           {{300, 215}, 0, 6, 2},
      {{300, 210}, 0, 6, 1},            // bottom edges count
      {{300, 160}, 3, 6, 3},            // over the headers: the top visible row
      {{300, 300}, 0, 6, 6},            // below the last row: the end
      {{300, 215}, 4, 30, 6},           // scrolled by four rows
      {{300, 390}, 0, 30, 10},          // the row cut by the list's bottom
      {{300, 395}, 0, 30, 30},          // below it no row qualifies
      {{50, 215}, 0, 6, std::nullopt},  // outside the window
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DragTarget(c.pointer, kDrag, c.top_row, c.rows), c.target) << c.pointer.y;
  }
}

class DragTest : public ShellTest {
 protected:
  void SetUp() override {
    StartShell(UiLanguage::kEnglish);
    for (const char* name : {"0.pdf", "1.pdf", "2.pdf", "3.pdf", "4.pdf", "5.pdf"}) {
      Append(MakePdf(name));
    }
  }
  void DragTo(const std::vector<size_t>& rows, std::optional<size_t> target) {
    Select(rows);
    shell->BeginRowDrag();
    shell->EndRowDrag(target);
  }
};

TEST_F(DragTest, ABlockDraggedDownLandsAfterTheTargetAndUpBeforeIt) {
  DragTo({0, 1}, 4);
  EXPECT_EQ(Names(), (Strings{"2.pdf", "3.pdf", "4.pdf", "0.pdf", "1.pdf", "5.pdf"}));
  EXPECT_EQ(Selected(), (Rows{3, 4}));
  EXPECT_EQ(platform.tooltips[TX_CMD_UNDO], "Undo-Drag");
  shell->Command(TX_CMD_UNDO);
  EXPECT_EQ(Names(), (Strings{"0.pdf", "1.pdf", "2.pdf", "3.pdf", "4.pdf", "5.pdf"}));

  DragTo({4, 5}, 1);
  EXPECT_EQ(Names(), (Strings{"0.pdf", "4.pdf", "5.pdf", "1.pdf", "2.pdf", "3.pdf"}));
  DragTo({0}, 6);  // the end
  EXPECT_EQ(Names(), (Strings{"4.pdf", "5.pdf", "1.pdf", "2.pdf", "3.pdf", "0.pdf"}));
}

TEST_F(DragTest, NoMoveOntoTheOwnPlaceOutsideTheWindowOrWhenACommandComesFirst) {
  const int steps = shell->history().undo_count();
  DragTo({2, 3}, 2);
  DragTo({2, 3}, 3);
  DragTo({2, 3}, std::nullopt);
  Select({0});
  shell->BeginRowDrag();
  shell->Command(TX_CMD_SELECT_ALL);  // ends the drag without moving
  EXPECT_FALSE(shell->row_dragging());
  shell->EndRowDrag(5);
  EXPECT_EQ(Names(), (Strings{"0.pdf", "1.pdf", "2.pdf", "3.pdf", "4.pdf", "5.pdf"}));
  EXPECT_EQ(shell->history().undo_count(), steps);
}

class DropTest : public ShellTest {
 protected:
  void SetUp() override {
    StartShell(UiLanguage::kEnglish);
    for (const char* name : {"a.pdf", "b.pdf", "c.pdf", "d.pdf"}) Append(MakePdf(name));
  }
};

TEST_F(DropTest, ThreePdfsDroppedOnRowTwoGoThereInNameOrderAsOneStep) {
  const int steps = shell->history().undo_count();
  // Row 2 spans 90 to 110.
  Drop({MakePdf("z.pdf"), MakePdf("x.pdf"), MakePdf("y.pdf")}, 95);
  EXPECT_EQ(Names(), (Strings{"a.pdf", "b.pdf", "x.pdf", "y.pdf", "z.pdf", "c.pdf", "d.pdf"}));
  EXPECT_EQ(Selected(), (Rows{2, 3, 4}));
  EXPECT_EQ(shell->history().undo_count(), steps + 1);
  EXPECT_EQ(platform.tooltips[TX_CMD_UNDO], "Undo-Drop");

  shell->Command(TX_CMD_UNDO);
  EXPECT_EQ(Names(), (Strings{"a.pdf", "b.pdf", "c.pdf", "d.pdf"}));
}

TEST_F(DropTest, OneFileOnTheToolbarGoesToTheTop) {
  Drop({MakePdf("new.pdf")}, 10);
  EXPECT_EQ(Names(), (Strings{"new.pdf", "a.pdf", "b.pdf", "c.pdf", "d.pdf"}));
  EXPECT_EQ(Selected(), Rows{0});
}

TEST_F(DropTest, ANonPdfAsksOnceAndCancelKeepsOnlyTheFilesBeforeIt) {
  const std::string notes = MakeFile("notes.txt", "x");
  const std::string y = MakePdf("y.pdf");
  const std::string x = MakePdf("x.pdf");
  platform.ExpectMessage("Not PDF File!\n\n " + notes, MessageIcon::kInformation,
                         MessageAnswer::kOk);
  Drop({y, notes, x}, 1000);
  EXPECT_EQ(platform.messages.back().request.buttons, MessageButtons::kOkCancel);
  EXPECT_EQ(Names(), (Strings{"a.pdf", "b.pdf", "c.pdf", "d.pdf", "x.pdf", "y.pdf"}));

  platform.ExpectMessage("Not PDF File!\n\n " + notes, MessageIcon::kInformation,
                         MessageAnswer::kCancel);
  Drop({y, notes, x}, 10);
  EXPECT_EQ(Names(), (Strings{"y.pdf", "a.pdf", "b.pdf", "c.pdf", "d.pdf", "x.pdf", "y.pdf"}));
  EXPECT_EQ(Selected(), Rows{0});

  // Nothing added: nothing recorded.
  const int steps = shell->history().undo_count();
  platform.ExpectMessage("Not PDF File!\n\n " + notes, MessageIcon::kInformation,
                         MessageAnswer::kCancel);
  Drop({notes, x}, 10);
  EXPECT_EQ(shell->list().size(), 7u);
  EXPECT_EQ(shell->history().undo_count(), steps);
}

TEST_F(DropTest, TheFirstNewRowIsScrolledIntoView) {
  platform.viewport = {2, 1};
  Drop({MakePdf("top.pdf")}, 10);  // index 0, above the top row
  EXPECT_EQ(platform.scrolls, std::vector<int>{-2});
  platform.viewport = {0, 2};
  Drop({MakePdf("end.pdf")}, 1000);  // the end, index 5, beyond the page
  EXPECT_EQ(platform.scrolls, (std::vector<int>{-2, 3}));
}

}  // namespace
}  // namespace tavrix::test
