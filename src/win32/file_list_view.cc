#include "win32/file_list_view.h"

#include <algorithm>
#include <string>

#include "app/messages.h"
#include "win32/unicode.h"

namespace tavrix::win32 {
namespace {

// "IPDF", "INON", "IBAD", "IENC": image indices 0 to 3, in the order of
// ListIcon.
constexpr const wchar_t* kIcons[] = {L"IPDF", L"INON", L"IBAD", L"IENC"};
constexpr Msg kColumns[] = {Msg::kColumnName, Msg::kColumnPath, Msg::kColumnDate, Msg::kColumnPage};
constexpr UINT kStates = LVIS_SELECTED | LVIS_FOCUSED;

std::string_view ColumnText(const FileEntry& row, int column) {
  switch (column) {
    case 0:
      return row.name();
    case 1:
      return row.path;
    case 2:
      return row.date;
    default:
      return row.page;
  }
}

// The list's own messages: a new size or a column's new width (its
// header's notice) makes the last column fill the rest again.
LRESULT CALLBACK ListProcedure(HWND list, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                               DWORD_PTR view) {
  const LRESULT result = DefSubclassProc(list, message, wparam, lparam);
  bool refill = message == WM_SIZE;
  if (message == WM_NOTIFY) {
    const auto* notice = reinterpret_cast<const NMHDR*>(lparam);
    refill = notice->code == HDN_ITEMCHANGEDW || notice->code == HDN_ITEMCHANGEDA ||
             notice->code == HDN_ENDTRACKW || notice->code == HDN_ENDTRACKA;
  }
  if (refill) reinterpret_cast<FileListView*>(view)->FillLastColumn();
  return result;
}

void SetState(HWND list, WPARAM row, UINT state) {
  LVITEMW item{};
  item.stateMask = kStates;
  item.state = state;
  SendMessageW(list, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&item));
}

}  // namespace

void FileListView::Create(HWND parent, int id, HINSTANCE instance, UiLanguage language,
                          const std::array<int, 4>& widths) {
  // Its window text, never shown, is its name for screen readers.
  list_ = CreateWindowExW(
      WS_EX_CLIENTEDGE, WC_LISTVIEWW, Widen(Text(Msg::kListName, language)).c_str(),
      WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_SHAREIMAGELISTS |
          LVS_OWNERDATA,
      0, 0, 0, 0, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
  SetWindowSubclass(list_, &ListProcedure, 1, reinterpret_cast<DWORD_PTR>(this));
  constexpr DWORD kStyles = LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP;
  SendMessageW(list_, LVM_SETEXTENDEDLISTVIEWSTYLE, kStyles, kStyles);
  instance_ = instance;
  ApplyDpi(GetDpiForWindow(parent));
  for (int i = 0; i < 4; ++i) {
    std::wstring title = Widen(Text(kColumns[i], language));
    LVCOLUMNW column{};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    column.fmt = LVCFMT_LEFT;
    column.cx = widths[static_cast<size_t>(i)];
    column.pszText = title.data();
    column.iSubItem = i;
    SendMessageW(list_, LVM_INSERTCOLUMNW, static_cast<WPARAM>(i),
                 reinterpret_cast<LPARAM>(&column));
  }
}

void FileListView::ApplyDpi(UINT dpi) {
  const int size = MulDiv(16, static_cast<int>(dpi == 0 ? 96 : dpi), 96);
  HIMAGELIST icons = ImageList_Create(size, size, ILC_COLOR32 | ILC_MASK, 4, 0);
  for (const wchar_t* name : kIcons) {
    auto icon = static_cast<HICON>(LoadImageW(instance_, name, IMAGE_ICON, size, size, 0));
    ImageList_AddIcon(icons, icon);
    DestroyIcon(icon);
  }
  SendMessageW(list_, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(icons));
  if (icons_ != nullptr) ImageList_Destroy(icons_);
  icons_ = icons;
}

void FileListView::Destroy() {
  if (list_ != nullptr) RemoveWindowSubclass(list_, &ListProcedure, 1);
  if (icons_ != nullptr) ImageList_Destroy(icons_);
  icons_ = nullptr;
}

void FileListView::Show(const FileList& rows) {
  showing_ = true;
  SendMessageW(list_, LVM_SETITEMCOUNT, rows.size(), LVSICF_NOSCROLL);
  SetState(list_, static_cast<WPARAM>(-1), 0);
  for (size_t i = 0; i < rows.size(); ++i) {
    const FileEntry& row = rows[i];
    if (!row.selected && !row.focused) continue;
    SetState(list_, i, (row.selected ? LVIS_SELECTED : 0) | (row.focused ? LVIS_FOCUSED : 0));
    // Shift and a click extend the selection from the focused row.
    if (row.focused) SendMessageW(list_, LVM_SETSELECTIONMARK, 0, static_cast<LPARAM>(i));
  }
  InvalidateRect(list_, nullptr, FALSE);
  showing_ = false;
  // A scroll bar that came or went changed the width to fill.
  FillLastColumn();
}

void FileListView::Describe(NMLVDISPINFOW& request, const FileList& rows) const {
  LVITEMW& item = request.item;
  if (item.iItem < 0 || static_cast<size_t>(item.iItem) >= rows.size()) return;
  const FileEntry& row = rows[static_cast<size_t>(item.iItem)];
  if ((item.mask & LVIF_IMAGE) != 0) item.iImage = static_cast<int>(row.icon);
  if ((item.mask & LVIF_TEXT) != 0 && item.pszText != nullptr && item.cchTextMax > 0) {
    const std::wstring text = Widen(ColumnText(row, item.iSubItem));
    const size_t n = std::min(text.size(), static_cast<size_t>(item.cchTextMax) - 1);
    std::copy_n(text.begin(), n, item.pszText);
    item.pszText[n] = L'\0';
  }
}

void FileListView::ReadStates(
    const FileList& rows, size_t first, size_t last,
    const std::function<void(size_t row, bool selected, bool focused)>& changed) const {
  if (showing_ || rows.empty()) return;
  last = std::min(last, rows.size() - 1);
  for (size_t i = first; i <= last; ++i) {
    const auto state = static_cast<UINT>(SendMessageW(list_, LVM_GETITEMSTATE, i, kStates));
    const bool selected = (state & LVIS_SELECTED) != 0;
    const bool focused = (state & LVIS_FOCUSED) != 0;
    if (selected != rows[i].selected || focused != rows[i].focused) changed(i, selected, focused);
  }
}

ListViewport FileListView::Viewport() const {
  return {static_cast<int>(SendMessageW(list_, LVM_GETTOPINDEX, 0, 0)),
          static_cast<int>(SendMessageW(list_, LVM_GETCOUNTPERPAGE, 0, 0))};
}

void FileListView::ScrollRows(int rows) {
  // In report view the list scrolls by pixels, rounded to whole rows.
  const int height = RowHeight();
  if (rows != 0 && height > 0) SendMessageW(list_, LVM_SCROLL, 0, rows * height);
}

int FileListView::RowHeight() const {
  RECT row{};
  row.left = LVIR_BOUNDS;
  if (!SendMessageW(list_, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row))) return 0;
  return row.bottom - row.top;
}

int FileListView::FirstRowTop() const {
  RECT row{};
  row.left = LVIR_BOUNDS;
  const WPARAM top = static_cast<WPARAM>(SendMessageW(list_, LVM_GETTOPINDEX, 0, 0));
  if (SendMessageW(list_, LVM_GETITEMRECT, top, reinterpret_cast<LPARAM>(&row))) return row.top;
  // Without rows, the rows' area starts below the column headers.
  HWND header = reinterpret_cast<HWND>(SendMessageW(list_, LVM_GETHEADER, 0, 0));
  RECT bar{};
  if (header == nullptr || !GetWindowRect(header, &bar)) return 0;
  MapWindowPoints(nullptr, list_, reinterpret_cast<POINT*>(&bar), 2);
  return bar.bottom;
}

int FileListView::ColumnWidth(int column) const {
  return static_cast<int>(SendMessageW(list_, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column), 0));
}

std::array<int, 4> FileListView::ColumnWidths() const {
  std::array<int, 4> widths{};
  for (int i = 0; i < 4; ++i) widths[static_cast<size_t>(i)] = ColumnWidth(i);
  // A width the user dragged stands; one the filling gave does not.
  if (widths[3] == filled_) widths[3] = last_width_;
  return widths;
}

void FileListView::SetColumnWidths(const std::array<int, 4>& widths) {
  for (size_t i = 0; i < 4; ++i) {
    SendMessageW(list_, LVM_SETCOLUMNWIDTH, i, MAKELPARAM(widths[i], 0));
  }
  last_width_ = widths[3];
  filled_ = -1;
  FillLastColumn();
}

void FileListView::FillLastColumn() {
  const int current = ColumnWidth(3);
  if (current != filled_) last_width_ = current;
  RECT client{};
  GetClientRect(list_, &client);
  const int rest =
      static_cast<int>(client.right) - ColumnWidth(0) - ColumnWidth(1) - ColumnWidth(2);
  const int width = std::max(last_width_, rest);
  filled_ = width;
  if (width != current) SendMessageW(list_, LVM_SETCOLUMNWIDTH, 3, MAKELPARAM(width, 0));
}

void FileListView::ShowSortMark(std::optional<int> column, bool ascending) {
  HWND header = reinterpret_cast<HWND>(SendMessageW(list_, LVM_GETHEADER, 0, 0));
  if (header == nullptr) return;
  for (int i = 0; i < 4; ++i) {
    HDITEMW item{};
    item.mask = HDI_FORMAT;
    if (!SendMessageW(header, HDM_GETITEMW, static_cast<WPARAM>(i),
                      reinterpret_cast<LPARAM>(&item))) {
      continue;
    }
    int format = item.fmt & ~(HDF_SORTUP | HDF_SORTDOWN);
    if (column == i) format |= ascending ? HDF_SORTUP : HDF_SORTDOWN;
    if (format == item.fmt) continue;
    item.fmt = format;
    SendMessageW(header, HDM_SETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
  }
}

void FileListView::DescribeTip(NMLVGETINFOTIPW& request, const FileList& rows) const {
  if (request.iItem < 0 || static_cast<size_t>(request.iItem) >= rows.size()) return;
  if (request.pszText == nullptr || request.cchTextMax <= 0) return;
  const FileEntry& row = rows[static_cast<size_t>(request.iItem)];
  // The list leaves a margin of about 6 pixels on either side of a text,
  // and the first column holds the icon too.
  const int margin = GetSystemMetrics(SM_CXSMICON) + 12;
  std::wstring tip;
  for (int column = 0; column < 4; ++column) {
    const std::wstring text = Widen(ColumnText(row, column));
    const int needed = static_cast<int>(
        SendMessageW(list_, LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(text.c_str())));
    const int room = ColumnWidth(column) - (column == 0 ? margin : 12);
    if (text.empty() || needed <= room) continue;
    if (!tip.empty()) tip += L"\r\n";
    tip += text;
  }
  const size_t n = std::min(tip.size(), static_cast<size_t>(request.cchTextMax) - 1);
  std::copy_n(tip.begin(), n, request.pszText);
  request.pszText[n] = L'\0';
}

}  // namespace tavrix::win32
