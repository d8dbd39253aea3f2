// The main window: toolbar, file list and status bar, with the menus and
// accelerators of the command table (app/menus.h) in the chosen language. It draws what the
// shell holds and forwards what the user does to it; each message it
// handles goes to one member function (the message map in main_window.cc).
#pragma once

#include <windows.h>
// The other system headers need windows.h first.
#include <commctrl.h>
#include <shellapi.h>

#include <memory>
#include <string>

#include "app/shell.h"
#include "win32/file_list_view.h"
#include "win32/row_drag.h"
#include "win32/windows_platform.h"

namespace tavrix::win32 {

class MainWindow {
 public:
  // Registers the window class "Tavrix" and creates the window; null when
  // that fails.
  static MainWindow* Create(HINSTANCE instance, LanguageChoice language);
  HWND hwnd() const { return hwnd_; }
  HACCEL accelerators() const { return accelerators_; }

  // --- What the platform draws ---------------------------------------------
  FileListView& list() { return list_; }
  // The shell's rows changed: the list shows them again.
  void ShowRows();
  void SetStatusText(const std::string& text);
  void SetToolTip(int command, const std::string& text);
  void ApplyCompanionMenus(const CompanionMenus& menus);

 private:
  struct Handler;
  static const Handler kMessageMap[];

  MainWindow(HINSTANCE instance, LanguageChoice language)
      : instance_(instance), language_(language) {}
  static LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

  LRESULT OnCreate(WPARAM, LPARAM);
  LRESULT OnSize(WPARAM, LPARAM);
  LRESULT OnActivate(WPARAM, LPARAM);
  LRESULT OnDpiChanged(WPARAM, LPARAM);
  LRESULT OnCommand(WPARAM, LPARAM);
  LRESULT OnNotify(WPARAM, LPARAM);
  LRESULT OnInitMenuPopup(WPARAM, LPARAM);
  LRESULT OnMenuSelect(WPARAM, LPARAM);
  LRESULT OnContextMenu(WPARAM, LPARAM);
  LRESULT OnDropFiles(WPARAM, LPARAM);
  LRESULT OnCaptureChanged(WPARAM, LPARAM);
  LRESULT OnCopyData(WPARAM, LPARAM);
  LRESULT OnClose(WPARAM, LPARAM);
  LRESULT OnDestroy(WPARAM, LPARAM);
  LRESULT OnNcDestroy(WPARAM, LPARAM);

  void CreateToolbar();
  void CreateStatusBar();
  void PlaceToolTips();
  void Layout();
  void ApplyLayout(const Shell::WindowLayout& layout);

  // The list's notifications.
  LRESULT ListNotification(NMHDR& notice);
  void ReadRowStates(size_t first, size_t last);
  void BeginRowDrag();
  void ShowContextMenu(POINT screen);
  // Greys the items of `menu` (and of its submenus when `deep`) as the
  // shell says.
  void EnableItems(HMENU menu, bool deep) const;
  // A row drag ends when anything else comes first.
  void EndRowDrag();
  DropGeometry MeasureDrop() const;
  int ListTop() const { return Scaled(kToolbarHeight); }
  int Scaled(int pixels) const { return MulDiv(pixels, static_cast<int>(dpi_), 96); }
  // The toolbar's images at the window's DPI, in place of those it had.
  void LoadToolbarImages();

  // The list starts this far below the top of the client area (at 96 DPI).
  static constexpr int kToolbarHeight = 28;

  HINSTANCE instance_;
  LanguageChoice language_;
  HWND hwnd_ = nullptr;
  HWND toolbar_ = nullptr;
  HWND tooltips_ = nullptr;
  HWND status_ = nullptr;
  FileListView list_;
  HIMAGELIST toolbar_images_ = nullptr;
  HMENU context_menu_ = nullptr;
  HACCEL accelerators_ = nullptr;
  HCURSOR drag_cursor_ = nullptr;
  UINT dpi_ = 96;
  std::unique_ptr<WindowsPlatform> platform_;
  std::unique_ptr<Shell> shell_;
  RowDrag drag_;
};

}  // namespace tavrix::win32
