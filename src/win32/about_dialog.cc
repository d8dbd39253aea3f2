// About: the program's name and version beside its large icon.
#include "app/command_ids.h"
#include "win32/dialogs.h"

namespace tavrix::win32 {
namespace {

// The icon's place and size in client pixels at 96 DPI.
constexpr int kIconLeft = 220;
constexpr int kIconTop = 5;
constexpr int kIconSize = 48;

class AboutWindow : public ModalDialog {
 public:
  AboutWindow(const DialogContext& context, const std::string& text)
      : ModalDialog(context, L"ABOUTDLG"), text_(text) {}
  ~AboutWindow() override {
    if (icon_ != nullptr) DestroyIcon(icon_);
  }

 private:
  void OnInit() override {
    SetItemText(TX_CTL_ABOUT_TEXT, text_);
    // The icon file holds pictures for denser screens too.
    icon_ = static_cast<HICON>(LoadImageW(context().instance, L"TAVRIXLICON", IMAGE_ICON,
                                          Scaled(kIconSize), Scaled(kIconSize), 0));
  }

  bool OnCommand(int id, int code, LPARAM lparam) override {
    if (id == IDOK || id == IDCANCEL) {
      End(id);
      return true;
    }
    return ModalDialog::OnCommand(id, code, lparam);
  }

  bool OnMessage(UINT message, WPARAM wparam, LPARAM lparam, INT_PTR& result) override {
    if (message != WM_PAINT) return ModalDialog::OnMessage(message, wparam, lparam, result);
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(hwnd(), &paint);
    if (icon_ != nullptr) {
      DrawIconEx(dc, Scaled(kIconLeft), Scaled(kIconTop), icon_, Scaled(kIconSize),
                 Scaled(kIconSize), 0, nullptr, DI_NORMAL);
    }
    EndPaint(hwnd(), &paint);
    result = TRUE;
    return true;
  }

  std::string text_;
  HICON icon_ = nullptr;
};

}  // namespace

void ShowAbout(const DialogContext& context, const std::string& text) {
  AboutWindow window(context, text);
  window.Run();
}

}  // namespace tavrix::win32
