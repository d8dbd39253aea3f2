#include "win32/dialog.h"

// clang-format off
#include <initguid.h>
#include <oleacc.h>
// clang-format on

#include <vector>

#include "win32/unicode.h"

namespace tavrix::win32 {
namespace {

// The dialogs each thread has open, innermost last. A job's password
// dialog runs on the worker thread and must not become the owner of what
// the user interface thread shows, hence one list per thread.
thread_local std::vector<HWND> open_dialogs;

// Takes the dialog off the list when Run returns, however it ends.
class OpenDialogEntry {
 public:
  OpenDialogEntry() : depth_(open_dialogs.size()) {}
  ~OpenDialogEntry() { open_dialogs.resize(depth_); }
  OpenDialogEntry(const OpenDialogEntry&) = delete;
  OpenDialogEntry& operator=(const OpenDialogEntry&) = delete;

 private:
  size_t depth_;
};

}  // namespace

HWND DialogOwner(HWND fallback) {
  for (auto it = open_dialogs.rbegin(); it != open_dialogs.rend(); ++it) {
    if (IsWindow(*it)) return *it;
  }
  return fallback;
}

namespace {

// The accessibility annotations of the system; null where there are none.
IAccPropServices* AccessibilityProperties() {
  IAccPropServices* services = nullptr;
  if (FAILED(CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IAccPropServices, reinterpret_cast<void**>(&services)))) {
    return nullptr;
  }
  return services;
}

}  // namespace

void CentreOnDesktop(HWND window) {
  RECT desktop{};
  GetWindowRect(GetDesktopWindow(), &desktop);
  RECT own{};
  GetWindowRect(window, &own);
  const int width = own.right - own.left;
  const int height = own.bottom - own.top;
  SetWindowPos(window, nullptr, (desktop.right - desktop.left - width) / 2,
               (desktop.bottom - desktop.top - height) / 2, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

ModalDialog::ModalDialog(const DialogContext& context, std::wstring_view name)
    : context_(context), name_(name) {
  if (context.language == UiLanguage::kEnglish) name_ += L'E';
}

INT_PTR ModalDialog::Run() {
  OpenDialogEntry entry;
  return DialogBoxParamW(context_.instance, name_.c_str(), context_.owner, &ModalDialog::Procedure,
                         reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK ModalDialog::Procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    auto* dialog = reinterpret_cast<ModalDialog*>(lparam);
    SetWindowLongPtrW(hwnd, DWLP_USER, lparam);
    dialog->hwnd_ = hwnd;
    open_dialogs.push_back(hwnd);
    dialog->OnInit();
    CentreOnDesktop(hwnd);
    return TRUE;
  }
  auto* dialog = reinterpret_cast<ModalDialog*>(GetWindowLongPtrW(hwnd, DWLP_USER));
  if (dialog == nullptr) return FALSE;
  if (message == WM_DESTROY && !dialog->named_.empty()) {
    // The names outlive their windows unless cleared.
    if (IAccPropServices* services = AccessibilityProperties()) {
      MSAAPROPID name = PROPID_ACC_NAME;
      for (int id : dialog->named_) {
        services->ClearHwndProps(dialog->Item(id), OBJID_CLIENT, CHILDID_SELF, &name, 1);
      }
      services->Release();
    }
    dialog->named_.clear();
  }
  if (message == WM_COMMAND) {
    const int id = LOWORD(wparam);
    if (dialog->OnCommand(id, HIWORD(wparam), lparam)) return TRUE;
    if (id == IDCANCEL) {
      dialog->End(IDCANCEL);
      return TRUE;
    }
    return FALSE;
  }
  INT_PTR result = 0;
  if (dialog->OnMessage(message, wparam, lparam, result)) {
    SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, result);
    return TRUE;
  }
  return FALSE;
}

bool ModalDialog::OnCommand(int, int, LPARAM) {
  return false;
}

bool ModalDialog::OnMessage(UINT, WPARAM, LPARAM, INT_PTR&) {
  return false;
}

std::string ModalDialog::ItemText(int id) const {
  HWND item = Item(id);
  const int length = GetWindowTextLengthW(item);
  if (length <= 0) return {};
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  const int got = GetWindowTextW(item, text.data(), length + 1);
  text.resize(static_cast<size_t>(got > 0 ? got : 0));
  return Narrow(text);
}

void ModalDialog::SetItemText(int id, std::string_view text) {
  SetDlgItemTextW(hwnd_, id, Widen(text).c_str());
}

void ModalDialog::SetTitle(std::string_view text) {
  SetWindowTextW(hwnd_, Widen(text).c_str());
}

bool ModalDialog::Checked(int id) const {
  return IsDlgButtonChecked(hwnd_, id) == BST_CHECKED;
}

void ModalDialog::SetChecked(int id, bool checked) {
  CheckDlgButton(hwnd_, id, checked ? BST_CHECKED : BST_UNCHECKED);
}

void ModalDialog::Enable(int id, bool enabled) {
  EnableWindow(Item(id), enabled ? TRUE : FALSE);
}

void ModalDialog::LimitText(int id, size_t characters) {
  SendDlgItemMessageW(hwnd_, id, EM_LIMITTEXT, characters, 0);
}

void ModalDialog::NameItem(int id, std::string_view name) {
  IAccPropServices* services = AccessibilityProperties();
  if (services == nullptr) return;
  const std::wstring wide = Widen(name);
  if (SUCCEEDED(services->SetHwndPropStr(Item(id), OBJID_CLIENT, CHILDID_SELF, PROPID_ACC_NAME,
                                         wide.c_str()))) {
    named_.push_back(id);
  }
  services->Release();
}

int ModalDialog::Scaled(int pixels) const {
  const UINT dpi = GetDpiForWindow(hwnd_);
  return MulDiv(pixels, static_cast<int>(dpi == 0 ? 96 : dpi), 96);
}

}  // namespace tavrix::win32
