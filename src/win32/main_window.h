// The main window: toolbar, file list and status bar, with the menus and
// accelerators of the resources in the chosen language. Each message it
// handles goes to one member function (the message map in main_window.cc).
#pragma once

#include <windows.h>
// The other system headers need windows.h first.
#include <commctrl.h>

#include "pdfread/job_common.h"

namespace tavrix::win32 {

class MainWindow {
 public:
  // Registers the window class "Tavrix" and creates the window; null when
  // that fails.
  static MainWindow* Create(HINSTANCE instance, UiLanguage language);
  HWND hwnd() const { return hwnd_; }
  HACCEL accelerators() const { return accelerators_; }

 private:
  struct Handler;
  static const Handler kMessageMap[];

  MainWindow(HINSTANCE instance, UiLanguage language) : instance_(instance), language_(language) {}
  static LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

  LRESULT OnCreate(WPARAM, LPARAM);
  LRESULT OnSize(WPARAM, LPARAM);
  LRESULT OnActivate(WPARAM, LPARAM);
  LRESULT OnDpiChanged(WPARAM, LPARAM);
  LRESULT OnCopyData(WPARAM, LPARAM);
  LRESULT OnDestroy(WPARAM, LPARAM);
  LRESULT OnNcDestroy(WPARAM, LPARAM);

  void CreateToolbar();
  void CreateStatusBar();
  void CreateList();
  void Layout();
  int Scaled(int pixels) const { return MulDiv(pixels, static_cast<int>(dpi_), 96); }

  HINSTANCE instance_;
  UiLanguage language_;
  HWND hwnd_ = nullptr;
  HWND toolbar_ = nullptr;
  HWND tooltips_ = nullptr;
  HWND status_ = nullptr;
  HWND list_ = nullptr;
  HIMAGELIST toolbar_images_ = nullptr;
  HIMAGELIST list_images_ = nullptr;
  HMENU context_menu_ = nullptr;
  HACCEL accelerators_ = nullptr;
  UINT dpi_ = 96;
};

}  // namespace tavrix::win32
