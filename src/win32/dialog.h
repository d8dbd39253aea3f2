// The modal dialogs of the resources: each is a small class over
// ModalDialog, which picks the resource of the user's language, centres the
// dialog on the desktop and sends its messages to member functions.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "app/ui_language.h"
#include "base/job_common.h"

namespace tavrix::win32 {

// What every dialog needs: the resources, the language and its owner.
struct DialogContext {
  HINSTANCE instance = nullptr;
  UiLanguage language = UiLanguage::kEnglish;
  HWND owner = nullptr;
};

// The window a new dialog, message box or common dialog of this thread
// belongs to: the innermost dialog this thread has open, or `fallback`.
HWND DialogOwner(HWND fallback);

// Moves a window to the middle of the desktop, keeping its size: its left
// edge at (desktop width - width) / 2 and its top at (desktop height -
// height) / 2.
void CentreOnDesktop(HWND window);

class ModalDialog {
 public:
  // `name` is the Japanese resource; the English one has an "E" added.
  ModalDialog(const DialogContext& context, std::wstring_view name);
  virtual ~ModalDialog() = default;
  ModalDialog(const ModalDialog&) = delete;
  ModalDialog& operator=(const ModalDialog&) = delete;

  // Shows the dialog and returns the value it ended with; -1 when it could
  // not be shown.
  INT_PTR Run();

 protected:
  // WM_INITDIALOG, before the dialog is centred and shown.
  virtual void OnInit() {}
  // A WM_COMMAND from control `id`; false leaves it to the default, which
  // ends the dialog with IDCANCEL for Cancel and Esc.
  virtual bool OnCommand(int id, int code, LPARAM lparam);
  // Any other message; true when it was handled, with `result` for the
  // dialog procedure.
  virtual bool OnMessage(UINT message, WPARAM wparam, LPARAM lparam, INT_PTR& result);

  HWND hwnd() const { return hwnd_; }
  const DialogContext& context() const { return context_; }
  UiLanguage language() const { return context_.language; }
  void End(INT_PTR result) { EndDialog(hwnd_, result); }

  HWND Item(int id) const { return GetDlgItem(hwnd_, id); }
  std::string ItemText(int id) const;
  void SetItemText(int id, std::string_view text);
  void SetTitle(std::string_view text);
  bool Checked(int id) const;
  void SetChecked(int id, bool checked);
  void Enable(int id, bool enabled);
  // Lets the user type at most `characters` into an edit.
  void LimitText(int id, size_t characters);
  // Pixels at 96 DPI on the dialog's screen.
  int Scaled(int pixels) const;
  // Names a field that has no label before it for screen readers.
  void NameItem(int id, std::string_view name);

 private:
  static INT_PTR CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

  DialogContext context_;
  std::wstring name_;
  HWND hwnd_ = nullptr;
  std::vector<int> named_;
};

}  // namespace tavrix::win32
