// The file list on the screen: a report list view that holds no rows of its
// own (owner data). Its texts and icons come from the shell's FileList when
// it draws them; the selection and focus are copied both ways, the model's
// after every change, the user's as the list reports it.
#pragma once

#include <windows.h>
// The other system headers need windows.h first.
#include <commctrl.h>

#include <array>
#include <functional>
#include <optional>

#include "app/file_list.h"
#include "app/platform.h"
#include "app/ui_language.h"

namespace tavrix::win32 {

class FileListView {
 public:
  // The list view (child `id` of `parent`) with its four icons and the four
  // columns in `language`, `widths` wide.
  void Create(HWND parent, int id, HINSTANCE instance, UiLanguage language,
              const std::array<int, 4>& widths);
  // The icons at `dpi` (16 pixels at 96), in place of those the list had.
  void ApplyDpi(UINT dpi);
  // Frees the image list; the window goes with its parent.
  void Destroy();
  HWND hwnd() const { return list_; }

  // Shows the rows of `rows`: their count, selection and focus.
  void Show(const FileList& rows);
  // Answers the list's question for a row's text or icon.
  void Describe(NMLVDISPINFOW& request, const FileList& rows) const;
  // Tells `changed` each row from `first` to `last` whose selection or focus
  // the user changed (their states now differ from the model's). Nothing
  // while Show is at work: those changes are the model's own.
  void ReadStates(
      const FileList& rows, size_t first, size_t last,
      const std::function<void(size_t row, bool selected, bool focused)>& changed) const;

  ListViewport Viewport() const;
  void ScrollRows(int rows);
  // The height of row 0 (0 without rows).
  int RowHeight() const;
  // The top edge of the top visible row (or of the rows' area when there
  // are none), in the list's client coordinates.
  int FirstRowTop() const;

  // The widths the user gave (or SetColumnWidths did): the last column's
  // as it is without the filling.
  std::array<int, 4> ColumnWidths() const;
  void SetColumnWidths(const std::array<int, 4>& widths);
  // The last column fills what the others leave of the list's width, never
  // narrower than its own width; after a resize or a column drag.
  void FillLastColumn();

  // The sort arrow on `column` (up for ascending), or on none.
  void ShowSortMark(std::optional<int> column, bool ascending);
  // The tooltip of a row: its texts that do not fit their columns, one a
  // line (nothing when all fit).
  void DescribeTip(NMLVGETINFOTIPW& request, const FileList& rows) const;

 private:
  int ColumnWidth(int column) const;

  HWND list_ = nullptr;
  HIMAGELIST icons_ = nullptr;
  HINSTANCE instance_ = nullptr;
  bool showing_ = false;
  int last_width_ = 0;  // the last column's own width
  int filled_ = -1;     // the width the filling gave it
};

}  // namespace tavrix::win32
