#include "app/drag_order.h"

#include <algorithm>
#include <cstdint>

namespace tavrix {

size_t DropIndex(int y, const DropGeometry& geometry, size_t row_count) {
  if (y < geometry.list_top) return 0;
  if (row_count == 0 || geometry.row_height <= 0) return row_count;
  const auto top = static_cast<size_t>(std::max(0, geometry.viewport.top));
  const size_t page = static_cast<size_t>(std::max(0, geometry.viewport.per_page));
  // The rows of the page and the partly visible one after it.
  const size_t last = std::min(top + page, row_count - 1);
  for (size_t i = top; i <= last; ++i) {
    const int64_t bottom =
        geometry.first_row_top + static_cast<int64_t>(i - top + 1) * geometry.row_height;
    if (bottom > y) return i;
  }
  return row_count;
}

DragFeedback DragMouseMove(Point pointer, const DragGeometry& geometry) {
  DragFeedback feedback;
  feedback.cursor = geometry.window.Contains(pointer) ? DragCursor::kDrag : DragCursor::kForbidden;
  if (pointer.x < geometry.window.left || pointer.x >= geometry.window.right) return feedback;
  if (pointer.y >= geometry.window.bottom) {
    feedback.scroll_rows = 2;
  } else if (pointer.y >= geometry.list.bottom) {
    feedback.scroll_rows = 1;
  } else if (pointer.y >= geometry.list.top) {
    feedback.scroll_rows = 0;
  } else if (pointer.y < geometry.list_area.top) {
    feedback.scroll_rows = -2;
  } else {
    feedback.scroll_rows = -1;  // over the column headers
  }
  return feedback;
}

std::optional<size_t> DragTarget(Point pointer, const DragGeometry& geometry, size_t top_row,
                                 size_t row_count) {
  if (!geometry.window.Contains(pointer)) return std::nullopt;
  if (pointer.y < geometry.list.top) return std::min(top_row, row_count);
  const int64_t height = geometry.row_height;
  if (height <= 0) return row_count;
  for (size_t i = 0; i < row_count; ++i) {
    const int64_t row_top =
        geometry.list.top + (static_cast<int64_t>(i) - static_cast<int64_t>(top_row)) * height;
    if (row_top > geometry.list.bottom) break;  // this row and all after it are below the list
    if (row_top + height >= pointer.y) return i;
  }
  return row_count;
}

std::vector<size_t> DragOrder(const FileList& list, size_t target) {
  const size_t count = list.size();
  target = std::min(target, count);
  std::vector<size_t> order;
  order.reserve(count);
  bool selected_before = false;
  for (size_t i = 0; i < target; ++i) {
    if (list[i].selected) {
      selected_before = true;
    } else {
      order.push_back(i);
    }
  }
  const bool target_first = target < count && !list[target].selected && selected_before;
  if (target_first) order.push_back(target);
  for (size_t i = 0; i < count; ++i) {
    if (list[i].selected) order.push_back(i);
  }
  for (size_t i = target + (target_first ? 1 : 0); i < count; ++i) {
    if (!list[i].selected) order.push_back(i);
  }
  return order;
}

}  // namespace tavrix
