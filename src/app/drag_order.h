// Where dropped files go and how dragged rows move: pure functions of the
// list and of the geometry the window measures, so that the rules are the
// same wherever they run.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "app/file_list.h"
#include "app/platform.h"

namespace tavrix {

struct Point {
  int x = 0;
  int y = 0;
};

// A rectangle with exclusive right and bottom edges, as the system has them.
struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  bool Contains(Point p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
};

// The list as seen from a drop, in the main window's client coordinates.
struct DropGeometry {
  int list_top = 28;      // the toolbar's height: a drop above it goes to the top
  int first_row_top = 0;  // top edge of the top visible row
  int row_height = 0;     // height of row 0
  ListViewport viewport;
};

// The index dropped files are inserted at for a drop at height `y`: 0 above
// the list; else the first of the visible rows (and the one after the page,
// if it exists) whose bottom edge lies below the point; else the end.
size_t DropIndex(int y, const DropGeometry& geometry, size_t row_count);

// The list as seen from a row drag, in screen coordinates, measured when the
// drag begins.
struct DragGeometry {
  Rect window;     // the main window
  Rect list_area;  // the main window's client area below the toolbar
  Rect list;       // the list view, its top at the top edge of the first visible row
  int row_height = 0;
};

enum class DragCursor { kDrag, kForbidden };

struct DragFeedback {
  DragCursor cursor = DragCursor::kDrag;
  // Rows to scroll for this mouse message (negative: up); the window scrolls
  // by this many row heights.
  int scroll_rows = 0;
};

// The cursor and the automatic scrolling while rows are dragged.
DragFeedback DragMouseMove(Point pointer, const DragGeometry& geometry);

// The target row of a release at `pointer` while `top_row` is the top visible
// row: nullopt outside the main window (nothing moves); the top visible row
// above the first visible row; else the first row whose top edge is not
// below the list's bottom and whose bottom edge is at or below the pointer;
// else the row count (the end).
std::optional<size_t> DragTarget(Point pointer, const DragGeometry& geometry, size_t top_row,
                                 size_t row_count);

// The new order of the rows (old indices) when the selected rows are dropped
// on row `target`: the unselected rows before it, then the target itself
// when it is unselected and a selected row stands before it, then the
// selected rows, then the rest. A block dragged downwards lands after the
// target row, one dragged upwards before it.
std::vector<size_t> DragOrder(const FileList& list, size_t target);

}  // namespace tavrix
