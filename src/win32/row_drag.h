// Dragging selected rows inside the list: from the list's begin-drag the
// mouse is captured by the main window and watched by a mouse hook of the
// user interface thread, which sets the cursor, scrolls the list by the
// shell's rule and, at the release of the button, names the target row.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>

#include "app/drag_order.h"
#include "win32/file_list_view.h"

namespace tavrix::win32 {

class RowDrag {
 public:
  // Called at the release of the left button with the target row (nullopt
  // outside the main window); the drag has ended by then.
  using Release = std::function<void(std::optional<size_t> target)>;

  // Starts watching the mouse for `main`, whose list is `list`; the list
  // begins `list_top` client pixels below the main window's top.
  void Begin(HWND main, FileListView& list, int list_top, HCURSOR drag_cursor, Release release);
  // Ends the drag without a target: arrow cursor, capture released, hook
  // removed. Nothing when no drag is running.
  void Stop();
  bool active() const { return hook_ != nullptr; }

 private:
  static LRESULT CALLBACK Watch(int code, WPARAM wparam, LPARAM lparam);
  void Moved(POINT pointer);
  void Released(POINT pointer);
  DragGeometry Measure(HWND main, int list_top) const;

  HHOOK hook_ = nullptr;
  HWND main_ = nullptr;
  FileListView* list_ = nullptr;
  HCURSOR drag_cursor_ = nullptr;
  Release release_;
  DragGeometry geometry_;
};

}  // namespace tavrix::win32
