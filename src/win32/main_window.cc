#include "win32/main_window.h"

#include <commctrl.h>

#include <algorithm>
#include <array>
#include <string>

#include "app/command_ids.h"
#include "app/messages.h"
#include "win32/inspection.h"
#include "win32/unicode.h"

namespace tavrix::win32 {
namespace {

constexpr wchar_t kClassName[] = L"Tavrix";
// The list starts this far below the top of the client area (at 96 DPI).
constexpr int kToolbarHeight = 28;

struct ToolbarButton {
  int command;
  // The tooltip: a string of the string table, or a text of its own.
  UINT english_string;
  UINT japanese_string;
  const wchar_t* english_text;
  const wchar_t* japanese_text;
};

// In the order of the bitmap's images.
constexpr ToolbarButton kButtons[] = {
    {TX_CMD_UNDO, 0, 0, L"Undo-X", L"元に戻す-×"},
    {TX_CMD_REDO, 0, 0, L"Redo-X", L"やり直し-×"},
    {TX_CMD_EXTRACT, TX_STR_TIP_EXTRACT, TX_STR_TIP_EXTRACT_JA, nullptr, nullptr},
    {TX_CMD_MERGE_ALL, TX_STR_TIP_MERGE_ALL, TX_STR_TIP_MERGE_ALL_JA, nullptr, nullptr},
    {TX_CMD_MERGE_SELECTED, TX_STR_TIP_MERGE_SELECTED, TX_STR_TIP_MERGE_SELECTED_JA, nullptr,
     nullptr},
    {TX_CMD_SET_SECURITY, TX_STR_TIP_SET_SECURITY, TX_STR_TIP_SET_SECURITY_JA, nullptr, nullptr},
    {TX_CMD_REMOVE_SECURITY, TX_STR_TIP_REMOVE_SECURITY, TX_STR_TIP_REMOVE_SECURITY_JA, nullptr,
     nullptr},
    {TX_CMD_SPLIT_ALL_PAGES, 0, 0, L"Split(Kelmor)-All Pages", L"Kelmorで全ページ分解"},
    {TX_CMD_SPLIT_PAGE_INPUT, 0, 0, L"Split(Kelmor)-Page Input", L"Kelmorでページ指定分解"},
};
// Separators go in at these positions, one after the other.
constexpr int kSeparatorPositions[] = {0, 3, 5, 8, 11};

// "IPDF", "INON", "IBAD", "IENC": image indices 0 to 3 of the list.
constexpr const wchar_t* kListIcons[] = {L"IPDF", L"INON", L"IBAD", L"IENC"};
constexpr Msg kColumns[] = {Msg::kColumnName, Msg::kColumnPath, Msg::kColumnDate, Msg::kColumnPage};

std::array<int, 4> DefaultColumnWidths(UiLanguage language) {
  return {110, 200, 105, language == UiLanguage::kJapanese ? 60 : 80};
}

std::wstring LoadText(HINSTANCE instance, UINT id) {
  const wchar_t* text = nullptr;
  // With a zero length LoadString hands out the resource's own text.
  int length = LoadStringW(instance, id, reinterpret_cast<wchar_t*>(&text), 0);
  return length > 0 ? std::wstring(text, static_cast<size_t>(length)) : std::wstring();
}

// The status text with no rows: the hint without counts.
std::wstring EmptyListStatus(UiLanguage language) {
  std::string text = Text(Msg::kStatusDragHint, language);
  if (size_t at = text.find("%s"); at != std::string::npos) text.erase(at, 2);
  return Widen(text);
}

}  // namespace

struct MainWindow::Handler {
  UINT message;
  LRESULT (MainWindow::*handle)(WPARAM, LPARAM);
};

const MainWindow::Handler MainWindow::kMessageMap[] = {
    {WM_CREATE, &MainWindow::OnCreate},       {WM_SIZE, &MainWindow::OnSize},
    {WM_ACTIVATE, &MainWindow::OnActivate},   {WM_DPICHANGED, &MainWindow::OnDpiChanged},
    {WM_COPYDATA, &MainWindow::OnCopyData},   {WM_DESTROY, &MainWindow::OnDestroy},
    {WM_NCDESTROY, &MainWindow::OnNcDestroy},
};

MainWindow* MainWindow::Create(HINSTANCE instance, UiLanguage language) {
  const bool japanese = language == UiLanguage::kJapanese;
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
  type.lpszMenuName = japanese ? L"Tavrix" : L"TavrixE";
  type.lpszClassName = kClassName;
  if (RegisterClassExW(&type) == 0) return nullptr;
  auto* window = new MainWindow(instance, language);
  // The window takes ownership in WM_CREATE and deletes itself when it goes.
  HWND hwnd =
      CreateWindowExW(0, kClassName, L"Tavrix", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                      CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, window);
  if (hwnd == nullptr) return nullptr;
  window->accelerators_ = LoadAcceleratorsW(instance, L"TXACCEL");
  return window;
}

LRESULT CALLBACK MainWindow::Procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    auto* window = static_cast<MainWindow*>(create->lpCreateParams);
    window->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
  }
  auto* window = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (window != nullptr) {
    for (const Handler& handler : kMessageMap) {
      if (handler.message == message) return (window->*handler.handle)(wparam, lparam);
    }
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

LRESULT MainWindow::OnCreate(WPARAM, LPARAM) {
  dpi_ = GetDpiForWindow(hwnd_);
  context_menu_ =
      LoadMenuW(instance_, language_ == UiLanguage::kJapanese ? L"TXPOPUP" : L"TXPOPUPE");
  CreateToolbar();
  CreateStatusBar();
  CreateList();
  SendMessageW(status_, SB_SETTEXTW, SB_SIMPLEID,
               reinterpret_cast<LPARAM>(EmptyListStatus(language_).c_str()));
  return 0;
}

void MainWindow::CreateToolbar() {
  toolbar_ =
      CreateWindowExW(0, TOOLBARCLASSNAMEW, nullptr, WS_CHILD | WS_VISIBLE | TBSTYLE_FLAT, 0, 0, 0,
                      0, hwnd_, reinterpret_cast<HMENU>(TX_WND_TOOLBAR), instance_, nullptr);
  SendMessageW(toolbar_, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
  toolbar_images_ = ImageList_Create(16, 15, ILC_COLOR24 | ILC_MASK, 9, 0);
  auto bitmap = static_cast<HBITMAP>(
      LoadImageW(instance_, MAKEINTRESOURCEW(TX_BMP_TOOLBAR), IMAGE_BITMAP, 0, 0, 0));
  // Pure green is the transparent part: the button face shows through.
  ImageList_AddMasked(toolbar_images_, bitmap, RGB(0, 255, 0));
  DeleteObject(bitmap);
  SendMessageW(toolbar_, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(toolbar_images_));

  TBBUTTON buttons[std::size(kButtons)] = {};
  for (size_t i = 0; i < std::size(kButtons); ++i) {
    buttons[i].iBitmap = static_cast<int>(i);
    buttons[i].idCommand = kButtons[i].command;
    buttons[i].fsState = TBSTATE_ENABLED;
    buttons[i].fsStyle = BTNS_BUTTON;
  }
  SendMessageW(toolbar_, TB_ADDBUTTONSW, std::size(buttons), reinterpret_cast<LPARAM>(buttons));
  for (int position : kSeparatorPositions) {
    TBBUTTON separator{};
    separator.fsStyle = BTNS_SEP;
    SendMessageW(toolbar_, TB_INSERTBUTTONW, position, reinterpret_cast<LPARAM>(&separator));
  }
  // The companion's buttons stay hidden until it is found usable.
  SendMessageW(toolbar_, TB_HIDEBUTTON, TX_CMD_SPLIT_ALL_PAGES, TRUE);
  SendMessageW(toolbar_, TB_HIDEBUTTON, TX_CMD_SPLIT_PAGE_INPUT, TRUE);
  SendMessageW(toolbar_, TB_AUTOSIZE, 0, 0);

  tooltips_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd_,
                              nullptr, instance_, nullptr);
  const bool japanese = language_ == UiLanguage::kJapanese;
  for (const ToolbarButton& button : kButtons) {
    std::wstring text = japanese ? (button.japanese_text ? button.japanese_text : L"")
                                 : (button.english_text ? button.english_text : L"");
    if (text.empty()) {
      text = LoadText(instance_, japanese ? button.japanese_string : button.english_string);
    }
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_SUBCLASS;
    tool.hwnd = toolbar_;
    tool.uId = static_cast<UINT_PTR>(button.command);
    const int index = static_cast<int>(
        SendMessageW(toolbar_, TB_COMMANDTOINDEX, static_cast<WPARAM>(button.command), 0));
    SendMessageW(toolbar_, TB_GETITEMRECT, static_cast<WPARAM>(index),
                 reinterpret_cast<LPARAM>(&tool.rect));
    tool.lpszText = text.data();
    SendMessageW(tooltips_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  }
  SendMessageW(toolbar_, TB_SETTOOLTIPS, reinterpret_cast<WPARAM>(tooltips_), 0);
}

void MainWindow::CreateStatusBar() {
  status_ =
      CreateWindowExW(0, STATUSCLASSNAMEW, nullptr, WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP, 0, 0, 0,
                      0, hwnd_, reinterpret_cast<HMENU>(TX_WND_STATUS_BAR), instance_, nullptr);
  SendMessageW(status_, SB_SIMPLE, TRUE, 0);
}

void MainWindow::CreateList() {
  list_ =
      CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, nullptr,
                      WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_SHAREIMAGELISTS,
                      0, 0, 0, 0, hwnd_, reinterpret_cast<HMENU>(TX_WND_LIST), instance_, nullptr);
  SendMessageW(list_, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
  list_images_ = ImageList_Create(16, 16, ILC_COLOR4 | ILC_MASK, 4, 0);
  for (const wchar_t* name : kListIcons) {
    auto icon = static_cast<HICON>(LoadImageW(instance_, name, IMAGE_ICON, 16, 16, 0));
    ImageList_AddIcon(list_images_, icon);
    DestroyIcon(icon);
  }
  SendMessageW(list_, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(list_images_));
  const std::array<int, 4> widths = DefaultColumnWidths(language_);
  for (int i = 0; i < 4; ++i) {
    std::wstring title = Widen(Text(kColumns[i], language_));
    LVCOLUMNW column{};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    column.fmt = LVCFMT_LEFT;
    // The widths are pixels at 96 DPI.
    column.cx = Scaled(widths[i]);
    column.pszText = title.data();
    column.iSubItem = i;
    SendMessageW(list_, LVM_INSERTCOLUMNW, static_cast<WPARAM>(i),
                 reinterpret_cast<LPARAM>(&column));
  }
}

void MainWindow::Layout() {
  RECT client{};
  GetClientRect(hwnd_, &client);
  RECT status{};
  GetWindowRect(status_, &status);
  const int top = Scaled(kToolbarHeight);
  const int height = std::max(
      0, static_cast<int>(client.bottom) - top - static_cast<int>(status.bottom - status.top));
  MoveWindow(list_, 0, top, client.right, height, TRUE);
}

LRESULT MainWindow::OnSize(WPARAM wparam, LPARAM lparam) {
  // The bars place themselves on the same message.
  SendMessageW(status_, WM_SIZE, wparam, lparam);
  SendMessageW(toolbar_, WM_SIZE, wparam, lparam);
  Layout();
  return 0;
}

LRESULT MainWindow::OnActivate(WPARAM wparam, LPARAM) {
  if (LOWORD(wparam) != WA_INACTIVE) SetFocus(list_);
  return 0;
}

LRESULT MainWindow::OnDpiChanged(WPARAM wparam, LPARAM lparam) {
  dpi_ = HIWORD(wparam);
  const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
  SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
               suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
  Layout();
  return 0;
}

LRESULT MainWindow::OnCopyData(WPARAM wparam, LPARAM lparam) {
  const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
  return AnswerInspection(reinterpret_cast<HWND>(wparam), *data, GetMenu(hwnd_),
                          GetSubMenu(context_menu_, 0))
             ? TRUE
             : FALSE;
}

LRESULT MainWindow::OnDestroy(WPARAM, LPARAM) {
  if (list_images_ != nullptr) ImageList_Destroy(list_images_);
  if (toolbar_images_ != nullptr) ImageList_Destroy(toolbar_images_);
  if (context_menu_ != nullptr) DestroyMenu(context_menu_);
  list_images_ = toolbar_images_ = nullptr;
  context_menu_ = nullptr;
  PostQuitMessage(0);
  return 0;
}

LRESULT MainWindow::OnNcDestroy(WPARAM wparam, LPARAM lparam) {
  SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
  LRESULT result = DefWindowProcW(hwnd_, WM_NCDESTROY, wparam, lparam);
  delete this;
  return result;
}

}  // namespace tavrix::win32
