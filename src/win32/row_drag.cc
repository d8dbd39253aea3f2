#include "win32/row_drag.h"

namespace tavrix::win32 {
namespace {

// The drag the hook serves: one at a time, on the user interface thread.
thread_local RowDrag* running = nullptr;

Rect ToRect(const RECT& r) {
  return {r.left, r.top, r.right, r.bottom};
}

}  // namespace

void RowDrag::Begin(HWND main, FileListView& list, int list_top, HCURSOR drag_cursor,
                    Release release) {
  Stop();
  main_ = main;
  list_ = &list;
  drag_cursor_ = drag_cursor;
  release_ = std::move(release);
  hook_ = SetWindowsHookExW(WH_MOUSE, &RowDrag::Watch, nullptr, GetCurrentThreadId());
  if (hook_ == nullptr) return;
  running = this;
  SetCapture(main);
  SetCursor(drag_cursor);
  geometry_ = Measure(main, list_top);
}

DragGeometry RowDrag::Measure(HWND main, int list_top) const {
  DragGeometry g;
  RECT r{};
  GetWindowRect(main, &r);
  g.window = ToRect(r);
  GetClientRect(main, &r);
  MapWindowPoints(main, nullptr, reinterpret_cast<POINT*>(&r), 2);
  r.top += list_top;
  g.list_area = ToRect(r);
  GetWindowRect(list_->hwnd(), &r);
  POINT first{0, list_->FirstRowTop()};
  ClientToScreen(list_->hwnd(), &first);
  r.top = first.y;
  g.list = ToRect(r);
  g.row_height = list_->RowHeight();
  return g;
}

void RowDrag::Stop() {
  if (hook_ == nullptr) return;
  // Cleared first: releasing the capture reports back to the main window.
  HHOOK hook = hook_;
  hook_ = nullptr;
  running = nullptr;
  SetCursor(LoadCursorW(nullptr, IDC_ARROW));
  ReleaseCapture();
  UnhookWindowsHookEx(hook);
}

void RowDrag::Moved(POINT pointer) {
  const DragFeedback feedback = DragMouseMove({pointer.x, pointer.y}, geometry_);
  SetCursor(feedback.cursor == DragCursor::kDrag ? drag_cursor_ : LoadCursorW(nullptr, IDC_NO));
  if (feedback.scroll_rows != 0) list_->ScrollRows(feedback.scroll_rows);
}

void RowDrag::Released(POINT pointer) {
  const ListViewport viewport = list_->Viewport();
  const auto rows = static_cast<size_t>(SendMessageW(list_->hwnd(), LVM_GETITEMCOUNT, 0, 0));
  const std::optional<size_t> target =
      DragTarget({pointer.x, pointer.y}, geometry_, static_cast<size_t>(viewport.top), rows);
  Release release = std::move(release_);
  Stop();
  release(target);
}

LRESULT CALLBACK RowDrag::Watch(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HC_ACTION && running != nullptr) {
    const auto* mouse = reinterpret_cast<const MOUSEHOOKSTRUCT*>(lparam);
    if (wparam == WM_MOUSEMOVE) running->Moved(mouse->pt);
    if (wparam == WM_LBUTTONUP) running->Released(mouse->pt);
  }
  // The messages always go on: the hook only watches.
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

}  // namespace tavrix::win32
