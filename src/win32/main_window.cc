#include "win32/main_window.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "app/command_ids.h"
#include "app/commands.h"
#include "app/menus.h"
#include "win32/inspection.h"
#include "win32/unicode.h"

namespace tavrix::win32 {
namespace {

constexpr wchar_t kClassName[] = L"Tavrix";

// Appends `entries` to `menu`: commands with their texts from the command
// table, separators and pop-ups.
void AppendEntries(HMENU menu, std::span<const MenuEntry> entries, UiLanguage language,
                   bool with_shortcuts) {
  for (const MenuEntry& entry : entries) {
    if (entry.separator()) {
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    } else if (entry.popup()) {
      HMENU popup = CreatePopupMenu();
      AppendEntries(popup, entry.items, language, with_shortcuts);
      AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(popup),
                  Widen(entry.title.In(language)).c_str());
    } else {
      AppendMenuW(menu, MF_STRING, static_cast<UINT_PTR>(entry.id),
                  Widen(ItemText(entry.id, language, with_shortcuts)).c_str());
    }
  }
}

// Replaces every item of `menu` by the commands `ids` (0: a separator).
void FillMenu(HMENU menu, const std::vector<int>& ids, UiLanguage language) {
  while (GetMenuItemCount(menu) > 0) DeleteMenu(menu, 0, MF_BYPOSITION);
  std::vector<MenuEntry> entries;
  for (int id : ids) entries.push_back(MenuEntry{id, {}, {}});
  AppendEntries(menu, entries, language, true);
}

HACCEL CreateAccelerators() {
  std::vector<ACCEL> keys;
  for (const Accelerator& key : Accelerators()) {
    const BYTE flags = static_cast<BYTE>(FVIRTKEY | (key.control ? FCONTROL : 0));
    keys.push_back(ACCEL{flags, key.key, static_cast<WORD>(key.command)});
  }
  return CreateAcceleratorTableW(keys.data(), static_cast<int>(keys.size()));
}

// Asks for each length first, as paths have no fixed limit here. The length leaves out the
// terminator, which the call writes too: a path of 8 characters needs a buffer of 9 and is then
// cut back to 8.
std::vector<std::string> DroppedFiles(HDROP drop) {
  std::vector<std::string> files;
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    const UINT length = DragQueryFileW(drop, i, nullptr, 0);
    std::wstring name(length + 1, L'\0');
    DragQueryFileW(drop, i, name.data(), length + 1);
    name.resize(length);
    files.push_back(Narrow(name));
  }
  return files;
}

// A stored place no monitor shows (a monitor since unplugged, the
// -32000 of a minimised window) moves onto the nearest monitor's work
// area, and a size is kept within that area.
RECT OnAMonitor(RECT r) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!GetMonitorInfoW(MonitorFromRect(&r, MONITOR_DEFAULTTONEAREST), &info)) return r;
  const RECT& area = info.rcWork;
  const LONG width = std::min(r.right - r.left, area.right - area.left);
  const LONG height = std::min(r.bottom - r.top, area.bottom - area.top);
  if (MonitorFromRect(&r, MONITOR_DEFAULTTONULL) == nullptr) {
    r.left = area.left + (area.right - area.left - width) / 2;
    r.top = area.top + (area.bottom - area.top - height) / 2;
  }
  r.right = r.left + width;
  r.bottom = r.top + height;
  return r;
}

// The toolbar's strip of 16 x 15 images at `width` x `height` each, by
// whole pixels so that the pure green of the transparent part stays pure;
// null at 96 DPI or when it cannot be made.
HBITMAP ScaledStrip(HBITMAP strip, int width, int height) {
  BITMAP source{};
  if (strip == nullptr || GetObjectW(strip, sizeof source, &source) == 0) return nullptr;
  if (width == 16 && height == 15) return nullptr;
  const int images = source.bmWidth / 16;
  HDC screen = GetDC(nullptr);
  HDC from = CreateCompatibleDC(screen);
  HDC to = CreateCompatibleDC(screen);
  HBITMAP scaled = CreateCompatibleBitmap(screen, images * width, height);
  if (scaled != nullptr) {
    HGDIOBJ old_from = SelectObject(from, strip);
    HGDIOBJ old_to = SelectObject(to, scaled);
    SetStretchBltMode(to, COLORONCOLOR);
    StretchBlt(to, 0, 0, images * width, height, from, 0, 0, images * 16, 15, SRCCOPY);
    SelectObject(from, old_from);
    SelectObject(to, old_to);
  }
  DeleteDC(from);
  DeleteDC(to);
  ReleaseDC(nullptr, screen);
  return scaled;
}

}  // namespace

// One row of the message table; the handler's result becomes the result of the window procedure.
struct MainWindow::Handler {
  UINT message;
  LRESULT (MainWindow::*handle)(WPARAM, LPARAM);
};

// Procedure takes the first row that matches and doesn't call DefWindowProcW after it, so a
// handler that wants the default treatment must call it itself. A message without a row gets the
// default.
const MainWindow::Handler MainWindow::kMessageMap[] = {
    {WM_CREATE, &MainWindow::OnCreate},
    {WM_SIZE, &MainWindow::OnSize},
    {WM_ACTIVATE, &MainWindow::OnActivate},
    {WM_DPICHANGED, &MainWindow::OnDpiChanged},
    {WM_COMMAND, &MainWindow::OnCommand},
    {WM_NOTIFY, &MainWindow::OnNotify},
    {WM_INITMENUPOPUP, &MainWindow::OnInitMenuPopup},
    {WM_MENUSELECT, &MainWindow::OnMenuSelect},
    {WM_CONTEXTMENU, &MainWindow::OnContextMenu},
    {WM_DROPFILES, &MainWindow::OnDropFiles},
    {WM_CAPTURECHANGED, &MainWindow::OnCaptureChanged},
    {WM_COPYDATA, &MainWindow::OnCopyData},
    {WM_CLOSE, &MainWindow::OnClose},
    {WM_DESTROY, &MainWindow::OnDestroy},
    {WM_NCDESTROY, &MainWindow::OnNcDestroy},
};

MainWindow* MainWindow::Create(HINSTANCE instance, LanguageChoice language) {
  WNDCLASSEXW type{};
  type.cbSize = sizeof type;
  type.style = CS_HREDRAW | CS_VREDRAW;
  type.lpfnWndProc = &MainWindow::Procedure;
  type.hInstance = instance;
  type.hIcon = LoadIconW(instance, L"TAVRIXICON");
  type.hIconSm = static_cast<HICON>(LoadImageW(instance, L"TAVRIXICON", IMAGE_ICON,
                                               GetSystemMetrics(SM_CXSMICON),
                                               GetSystemMetrics(SM_CYSMICON), 0));
  type.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  type.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  type.lpszClassName = kClassName;
  if (RegisterClassExW(&type) == 0) return nullptr;
  auto* window = new MainWindow(instance, language);
  // The menu bar is there when the window is created: the companion's items
  // go into it then.
  HMENU bar = CreateMenu();
  AppendEntries(bar, MenuBar(), language.language, true);
  // The window takes ownership in WM_CREATE and deletes itself when it goes.
  HWND hwnd =
      CreateWindowExW(0, kClassName, L"Tavrix", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                      CW_USEDEFAULT, CW_USEDEFAULT, nullptr, bar, instance, window);
  if (hwnd == nullptr) {
    DestroyMenu(bar);
    return nullptr;
  }
  window->accelerators_ = CreateAccelerators();
  return window;
}

// The object travels in the creation parameter and is stored at WM_NCCREATE. Messages sent before
// that find null user data and get the default treatment, as do those that arrive between
// WM_NCCREATE and the creation of the Shell, apart from WM_CREATE and WM_NCDESTROY.
LRESULT CALLBACK MainWindow::Procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    auto* window = static_cast<MainWindow*>(create->lpCreateParams);
    window->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
  }
  auto* window = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // Until the shell is there only its creation is handled.
  const bool ready = window != nullptr &&
                     (window->shell_ != nullptr || message == WM_CREATE || message == WM_NCDESTROY);
  if (ready) {
    for (const Handler& handler : kMessageMap) {
      if (handler.message == message) return (window->*handler.handle)(wparam, lparam);
    }
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// --- Creation, layout and destruction -----------------------------------------

LRESULT MainWindow::OnCreate(WPARAM, LPARAM) {
  dpi_ = GetDpiForWindow(hwnd_);
  const UiLanguage language = language_.language;
  // The context menu shows its items without their shortcut keys.
  context_menu_ = CreateMenu();
  AppendEntries(context_menu_, std::span<const MenuEntry>(&ContextMenu(), 1), language, false);
  drag_cursor_ = LoadCursorW(instance_, L"A_ACUR");
  CreateToolbar();
  CreateStatusBar();
  list_.Create(hwnd_, TX_WND_LIST, instance_, language, {});
  platform_ = std::make_unique<WindowsPlatform>(instance_, language, *this);
  shell_ = std::make_unique<Shell>(*platform_, language_, platform_->CurrentDirectory());
  ApplyLayout(shell_->Start());
  DragAcceptFiles(hwnd_, TRUE);
  return 0;
}

void MainWindow::ApplyLayout(const Shell::WindowLayout& layout) {
  std::array<int, 4> widths = layout.columns;
  // Saved widths are the pixels the user left; the defaults are for 96 DPI.
  if (!layout.columns_saved) {
    for (int& width : widths) width = Scaled(width);
  }
  list_.SetColumnWidths(widths);
  if (layout.position) {
    const std::array<int, 4>& p = *layout.position;
    const RECT r = OnAMonitor({p[0], p[1], p[0] + p[2], p[1] + p[3]});
    MoveWindow(hwnd_, r.left, r.top, r.right - r.left, r.bottom - r.top, FALSE);
  }
}

void MainWindow::LoadToolbarImages() {
  // The images are 16 x 15 pixels at 96 DPI, scaled to the screen's DPI.
  const int width = Scaled(16);
  const int height = Scaled(15);
  HIMAGELIST images = ImageList_Create(width, height, ILC_COLOR24 | ILC_MASK, 10, 0);
  auto strip = static_cast<HBITMAP>(
      LoadImageW(instance_, MAKEINTRESOURCEW(TX_BMP_TOOLBAR), IMAGE_BITMAP, 0, 0, 0));
  HBITMAP scaled = ScaledStrip(strip, width, height);
  // Pure green is the transparent part: the button face shows through.
  ImageList_AddMasked(images, scaled != nullptr ? scaled : strip, RGB(0, 255, 0));
  if (scaled != nullptr) DeleteObject(scaled);
  DeleteObject(strip);
  SendMessageW(toolbar_, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(images));
  if (toolbar_images_ != nullptr) ImageList_Destroy(toolbar_images_);
  toolbar_images_ = images;
}

void MainWindow::CreateToolbar() {
  toolbar_ =
      CreateWindowExW(0, TOOLBARCLASSNAMEW, nullptr, WS_CHILD | WS_VISIBLE | TBSTYLE_FLAT, 0, 0, 0,
                      0, hwnd_, reinterpret_cast<HMENU>(TX_WND_TOOLBAR), instance_, nullptr);
  SendMessageW(toolbar_, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
  LoadToolbarImages();

  std::vector<TBBUTTON> buttons;
  int image = 0;
  for (int id : ToolbarLayout()) {
    TBBUTTON button{};
    if (id == 0) {
      button.fsStyle = BTNS_SEP;
    } else {
      button.iBitmap = image++;
      button.idCommand = id;
      button.fsStyle = BTNS_BUTTON;
      // The companion's buttons stay hidden until it is found usable.
      button.fsState =
          static_cast<BYTE>(TBSTATE_ENABLED | (CompanionButton(id) ? TBSTATE_HIDDEN : 0));
    }
    buttons.push_back(button);
  }
  SendMessageW(toolbar_, TB_ADDBUTTONSW, buttons.size(), reinterpret_cast<LPARAM>(buttons.data()));
  SendMessageW(toolbar_, TB_AUTOSIZE, 0, 0);

  tooltips_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd_,
                              nullptr, instance_, nullptr);
  for (int id : ToolbarLayout()) {
    if (id == 0) continue;
    // Undo and Redo get theirs from the history when the shell starts.
    std::wstring text = Widen(ToolTipText(id, language_.language));
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_SUBCLASS;
    tool.hwnd = toolbar_;
    tool.uId = static_cast<UINT_PTR>(id);
    tool.lpszText = text.data();
    SendMessageW(tooltips_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  }
  PlaceToolTips();
  SendMessageW(toolbar_, TB_SETTOOLTIPS, reinterpret_cast<WPARAM>(tooltips_), 0);
}

// Each tool covers its button; hiding or showing the companion's buttons
// moves them.
void MainWindow::PlaceToolTips() {
  for (int id : ToolbarLayout()) {
    if (id == 0) continue;
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = toolbar_;
    tool.uId = static_cast<UINT_PTR>(id);
    const auto index =
        static_cast<WPARAM>(SendMessageW(toolbar_, TB_COMMANDTOINDEX, static_cast<WPARAM>(id), 0));
    SendMessageW(toolbar_, TB_GETITEMRECT, index, reinterpret_cast<LPARAM>(&tool.rect));
    SendMessageW(tooltips_, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&tool));
  }
}

void MainWindow::CreateStatusBar() {
  status_ =
      CreateWindowExW(0, STATUSCLASSNAMEW, nullptr, WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP, 0, 0, 0,
                      0, hwnd_, reinterpret_cast<HMENU>(TX_WND_STATUS_BAR), instance_, nullptr);
  // Simple mode shows a single text instead of parts; SetStatusText writes to that text through
  // SB_SIMPLEID.
  SendMessageW(status_, SB_SIMPLE, TRUE, 0);
}

// Gives the list the space between the toolbar and the status bar. With a client height of 600, a
// top of 28 and a status bar of 22 the list gets 550; when the window is too low for the bars it
// gets 0 rather than a negative height.
void MainWindow::Layout() {
  RECT client{};
  GetClientRect(hwnd_, &client);
  RECT status{};
  GetWindowRect(status_, &status);
  const int top = ListTop();
  const int height = std::max(
      0, static_cast<int>(client.bottom) - top - static_cast<int>(status.bottom - status.top));
  MoveWindow(list_.hwnd(), 0, top, client.right, height, TRUE);
}

LRESULT MainWindow::OnSize(WPARAM wparam, LPARAM lparam) {
  // The bars place themselves on the same message.
  SendMessageW(status_, WM_SIZE, wparam, lparam);
  SendMessageW(toolbar_, WM_SIZE, wparam, lparam);
  // Has to follow the bars' own resizing, because it measures the status bar.
  Layout();
  return 0;
}

// Keeps the keyboard on the list whenever the window becomes active.
LRESULT MainWindow::OnActivate(WPARAM wparam, LPARAM) {
  if (LOWORD(wparam) != WA_INACTIVE) SetFocus(list_.hwnd());
  return 0;
}

LRESULT MainWindow::OnDpiChanged(WPARAM wparam, LPARAM lparam) {
  const UINT old_dpi = dpi_;
  dpi_ = HIWORD(wparam);
  // Images, icons and column widths follow the new DPI.
  LoadToolbarImages();
  SendMessageW(toolbar_, TB_AUTOSIZE, 0, 0);
  list_.ApplyDpi(dpi_);
  std::array<int, 4> widths = list_.ColumnWidths();
  for (int& width : widths)
    width = MulDiv(width, static_cast<int>(dpi_), static_cast<int>(old_dpi));
  list_.SetColumnWidths(widths);
  const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
  SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
               suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
  Layout();
  PlaceToolTips();
  return 0;
}

LRESULT MainWindow::OnClose(WPARAM, LPARAM) {
  // While a modal dialog is open (a job among them) the window stays.
  if (!IsWindowEnabled(hwnd_)) return 0;
  // WM_DESTROY and WM_NCDESTROY are handled inside this call, so the object is deleted when it
  // returns and no member may be used afterwards.
  DestroyWindow(hwnd_);
  return 0;
}

LRESULT MainWindow::OnDestroy(WPARAM, LPARAM) {
  // The drag ends while the list and the Shell can still take part.
  EndRowDrag();
  DragAcceptFiles(hwnd_, FALSE);
  std::optional<std::array<int, 4>> position;
  RECT r{};
  // A minimized or maximized window has no normal rectangle to save, so the position stays empty.
  // Otherwise corners (100, 50) and (900, 650) are saved as 100, 50, 800, 600.
  if (!IsIconic(hwnd_) && !IsZoomed(hwnd_) && GetWindowRect(hwnd_, &r)) {
    position = std::array<int, 4>{r.left, r.top, r.right - r.left, r.bottom - r.top};
  }
  // The column widths are read from the live control, so this must come before the list is
  // destroyed.
  shell_->Stop(position, list_.ColumnWidths());
  list_.Destroy();
  if (toolbar_images_ != nullptr) ImageList_Destroy(toolbar_images_);
  // The context menu isn't attached to the window, so Windows doesn't free it along with the menu
  // bar.
  if (context_menu_ != nullptr) DestroyMenu(context_menu_);
  toolbar_images_ = nullptr;
  context_menu_ = nullptr;
  PostQuitMessage(0);
  return 0;
}

LRESULT MainWindow::OnNcDestroy(WPARAM wparam, LPARAM lparam) {
  // Cleared first, so that a message sent during or after the default handling cannot reach the
  // object. The result is kept in a local because nothing of the object may be read after the
  // delete.
  SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
  LRESULT result = DefWindowProcW(hwnd_, WM_NCDESTROY, wparam, lparam);
  delete this;
  return result;
}

// --- What the platform draws ------------------------------------------------------

void MainWindow::ShowRows() {
  list_.Show(shell_->list());
  const std::optional<Shell::SortMark> mark = shell_->sort_mark();
  list_.ShowSortMark(mark ? std::optional<int>(mark->column) : std::nullopt,
                     mark && mark->ascending);
}

void MainWindow::SetStatusText(const std::string& text) {
  // The temporary wide string lives until SendMessageW returns.
  SendMessageW(status_, SB_SETTEXTW, SB_SIMPLEID, reinterpret_cast<LPARAM>(Widen(text).c_str()));
}

// Changes the text of the tool that CreateToolbar registered for this command; its rectangle is
// not touched.
void MainWindow::SetToolTip(int command, const std::string& text) {
  std::wstring wide = Widen(text);
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.hwnd = toolbar_;
  tool.uId = static_cast<UINT_PTR>(command);
  tool.lpszText = wide.data();
  SendMessageW(tooltips_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
}

void MainWindow::ApplyCompanionMenus(const CompanionMenus& menus) {
  HMENU bar = GetMenu(hwnd_);
  FillMenu(GetSubMenu(bar, kOperationMenuPosition), menus.operation_menu, language_.language);
  FillMenu(GetSubMenu(bar, kSettingMenuPosition), menus.setting_menu, language_.language);
  const BOOL hidden = menus.split_buttons_shown ? FALSE : TRUE;
  SendMessageW(toolbar_, TB_HIDEBUTTON, TX_CMD_SPLIT_ALL_PAGES, hidden);
  SendMessageW(toolbar_, TB_HIDEBUTTON, TX_CMD_SPLIT_PAGE_INPUT, hidden);
  PlaceToolTips();
  DrawMenuBar(hwnd_);
}

// --- Commands and menus -------------------------------------------------------------

LRESULT MainWindow::OnCommand(WPARAM wparam, LPARAM lparam) {
  EndRowDrag();
  // The companion's report carries its result in lParam: a 32-bit number,
  // which a 32-bit companion's message may bring without its sign (-2, a
  // cancel, as 4294967294).
  const int id = LOWORD(wparam);
  // Other commands pass lParam on at its full width.
  shell_->Command(id, id == TX_CMD_COMPANION_REPORT ? static_cast<int32_t>(lparam)
                                                    : static_cast<int64_t>(lparam));
  return 0;
}

// Greys items by the Shell's present state. Pop-ups themselves are never greyed; with `deep` their
// items are handled too, otherwise they are skipped.
void MainWindow::EnableItems(HMENU menu, bool deep) const {
  const CommandState state = shell_->MenuState();
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    if (HMENU sub = GetSubMenu(menu, i)) {
      if (deep) EnableItems(sub, true);
      continue;
    }
    const UINT id = GetMenuItemID(menu, i);
    // Windows gives 0 for a separator and -1 for an item without a command ID.
    if (id == 0 || id == static_cast<UINT>(-1)) continue;
    EnableMenuItem(
        menu, static_cast<UINT>(i),
        MF_BYPOSITION | (CommandEnabled(static_cast<int>(id), state) ? MF_ENABLED : MF_GRAYED));
  }
}

LRESULT MainWindow::OnInitMenuPopup(WPARAM wparam, LPARAM lparam) {
  // A nonzero high word means the window's own system menu, which is left to Windows. For other
  // menus one level is enough, as each submenu sends this message when it opens.
  if (HIWORD(lparam) != 0) return DefWindowProcW(hwnd_, WM_INITMENUPOPUP, wparam, lparam);
  EnableItems(reinterpret_cast<HMENU>(wparam), false);
  return 0;
}

LRESULT MainWindow::OnMenuSelect(WPARAM wparam, LPARAM lparam) {
  EndRowDrag();
  const UINT flags = HIWORD(wparam);
  // These two values together are how Windows reports that the menu has closed.
  if (flags == 0xFFFF && lparam == 0) {
    shell_->MenuClosed();
  } else if ((flags & (MF_POPUP | MF_SEPARATOR | MF_SYSMENU)) != 0) {
    shell_->MenuSelected(std::nullopt);
  } else {
    // For a pop-up the low word would be a position; only here is it a command ID.
    shell_->MenuSelected(LOWORD(wparam));
  }
  return 0;
}

void MainWindow::ShowContextMenu(POINT screen) {
  if (shell_->batch_running()) return;
  // The loaded resource is a menu bar, and its first pop-up is the part that can be shown at a
  // point. The user's choice arrives later as WM_COMMAND.
  HMENU popup = GetSubMenu(context_menu_, 0);
  EnableItems(popup, true);
  TrackPopupMenu(popup, TPM_LEFTALIGN | TPM_LEFTBUTTON, screen.x, screen.y, 0, hwnd_, nullptr);
}

// The keyboard's menu key and Shift+F10 open the context menu at the focused
// row (a right click opens it from the list's notification).
LRESULT MainWindow::OnContextMenu(WPARAM wparam, LPARAM lparam) {
  // A position of -1 means the keyboard asked for the menu.
  if (reinterpret_cast<HWND>(wparam) != list_.hwnd() || lparam != -1) {
    return DefWindowProcW(hwnd_, WM_CONTEXTMENU, wparam, lparam);
  }
  POINT at{0, list_.FirstRowTop()};
  const auto focused = static_cast<int>(
      SendMessageW(list_.hwnd(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
  RECT row{};
  // The message reads the wanted part of the row from `left` before it overwrites the rectangle.
  // With no focused row the menu opens at the top of the first row.
  row.left = LVIR_LABEL;
  if (focused >= 0 && SendMessageW(list_.hwnd(), LVM_GETITEMRECT, static_cast<WPARAM>(focused),
                                   reinterpret_cast<LPARAM>(&row))) {
    at = {row.left, row.bottom};
  }
  ClientToScreen(list_.hwnd(), &at);
  ShowContextMenu(at);
  return 0;
}

// --- The list ---------------------------------------------------------------------

LRESULT MainWindow::OnNotify(WPARAM wparam, LPARAM lparam) {
  auto* notice = reinterpret_cast<NMHDR*>(lparam);
  if (notice->hwndFrom == list_.hwnd()) return ListNotification(*notice);
  return DefWindowProcW(hwnd_, WM_NOTIFY, wparam, lparam);
}

LRESULT MainWindow::ListNotification(NMHDR& notice) {
  const auto& item = reinterpret_cast<const NMLISTVIEW&>(notice);
  switch (notice.code) {
    case LVN_GETDISPINFOW:
      list_.Describe(reinterpret_cast<NMLVDISPINFOW&>(notice), shell_->list());
      return 0;
    case LVN_GETINFOTIPW:
      list_.DescribeTip(reinterpret_cast<NMLVGETINFOTIPW&>(notice), shell_->list());
      return 0;
    case LVN_BEGINDRAG:
      BeginRowDrag();
      return 0;
    case LVN_COLUMNCLICK:
      EndRowDrag();
      shell_->HeaderClicked(item.iSubItem, GetKeyState(VK_SHIFT) < 0);
      return 0;
    case LVN_ITEMCHANGED:
      if ((item.uChanged & LVIF_STATE) == 0) return 0;
      EndRowDrag();
      if (item.iItem < 0) {
        ReadRowStates(0, shell_->list().size());
      } else {
        ReadRowStates(static_cast<size_t>(item.iItem), static_cast<size_t>(item.iItem));
      }
      return 0;
    case LVN_ODSTATECHANGED: {
      const auto& range = reinterpret_cast<const NMLVODSTATECHANGE&>(notice);
      EndRowDrag();
      ReadRowStates(static_cast<size_t>(std::max(0, range.iFrom)),
                    static_cast<size_t>(std::max(0, range.iTo)));
      return 0;
    }
    case NM_RCLICK: {
      EndRowDrag();
      POINT at{};
      GetCursorPos(&at);
      ShowContextMenu(at);
      // Handled: the list sends no WM_CONTEXTMENU after it.
      return TRUE;
    }
    case NM_DBLCLK:
    case NM_RETURN:
      EndRowDrag();
      shell_->Activate();
      return 0;
    default:
      return 0;
  }
}

// Copies the selection and focus from the control into the Shell, row by row, so that commands
// work on what the user sees selected.
void MainWindow::ReadRowStates(size_t first, size_t last) {
  list_.ReadStates(shell_->list(), first, last, [this](size_t row, bool selected, bool focused) {
    shell_->SetRowState(row, selected, focused);
  });
}

// --- Dragging and dropping -----------------------------------------------------------

void MainWindow::BeginRowDrag() {
  EndRowDrag();
  shell_->BeginRowDrag();
  // The Shell decides whether a drag may start; if it declines, no mouse tracking begins.
  if (!shell_->row_dragging()) return;
  drag_.Begin(hwnd_, list_, ListTop(), drag_cursor_,
              [this](std::optional<size_t> target) { shell_->EndRowDrag(target); });
  // Without its hook the drag cannot see the release: it does not start.
  if (!drag_.active()) shell_->EndRowDrag(std::nullopt);
}

// Cancels a drag without moving rows: the tracking stops first, then the Shell is told that there
// is no target. A completed drag reports its target through the callback given in BeginRowDrag
// instead.
void MainWindow::EndRowDrag() {
  drag_.Stop();
  if (shell_ != nullptr) shell_->EndRowDrag(std::nullopt);
}

// lParam is the window gaining the capture. Null differs from this window too, so it also ends the
// drag.
LRESULT MainWindow::OnCaptureChanged(WPARAM, LPARAM lparam) {
  // Another window took the mouse: the drag cannot end where the user sees it.
  if (drag_.active() && reinterpret_cast<HWND>(lparam) != hwnd_) EndRowDrag();
  return 0;
}

// The first row's top is converted from the list's client coordinates to the main window's, the
// system in which OnDropFiles gets the drop point; without that the two could not be compared.
DropGeometry MainWindow::MeasureDrop() const {
  DropGeometry geometry;
  geometry.list_top = ListTop();
  POINT first{0, list_.FirstRowTop()};
  MapWindowPoints(list_.hwnd(), hwnd_, &first, 1);
  geometry.first_row_top = first.y;
  geometry.row_height = list_.RowHeight();
  geometry.viewport = list_.Viewport();
  return geometry;
}

LRESULT MainWindow::OnDropFiles(WPARAM wparam, LPARAM) {
  EndRowDrag();
  auto drop = reinterpret_cast<HDROP>(wparam);
  POINT at{};
  DragQueryPoint(drop, &at);
  // The names are copied out before DragFinish frees the block that holds them.
  const std::vector<std::string> files = DroppedFiles(drop);
  DragFinish(drop);
  shell_->DropFiles(files, at.y, MeasureDrop());
  return 0;
}

LRESULT MainWindow::OnCopyData(WPARAM wparam, LPARAM lparam) {
  const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
  InspectedWindow inspected;
  inspected.window = hwnd_;
  inspected.main_menu = GetMenu(hwnd_);
  inspected.context_menu = GetSubMenu(context_menu_, 0);
  // The menus as they would open now.
  inspected.refresh_menus = [this, &inspected] {
    EnableItems(inspected.main_menu, true);
    EnableItems(inspected.context_menu, true);
  };
  // The callback refers to the local `inspected`, which is alive throughout this call. FALSE tells
  // the sender that the message was not accepted.
  return AnswerInspection(reinterpret_cast<HWND>(wparam), *data, inspected) ? TRUE : FALSE;
}

}  // namespace tavrix::win32
