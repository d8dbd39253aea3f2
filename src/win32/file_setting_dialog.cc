// File Setting: the display settings of new files and the outline options,
// with the colour swatch of the file-name items painted left of the Color
// button.
#include "app/command_ids.h"
#include "app/messages.h"
#include "win32/dialogs.h"
#include "win32/unicode.h"

namespace tavrix::win32 {
namespace {

struct DropDown {
  int id;
  FileSettingList list;
  int FileSettingDialog::*position;
};

constexpr DropDown kDropDowns[] = {
    {TX_CTL_SCALE, FileSettingList::kScale, &FileSettingDialog::scale},
    {TX_CTL_LAYOUT, FileSettingList::kLayout, &FileSettingDialog::layout},
    {TX_CTL_DIRECTION, FileSettingList::kDirection, &FileSettingDialog::direction},
    {TX_CTL_OUTLINES_EXTRACT, FileSettingList::kOutline, &FileSettingDialog::outline_extract},
    {TX_CTL_PANE_EXTRACT, FileSettingList::kPane, &FileSettingDialog::pane_extract},
    {TX_CTL_OUTLINES_MERGE, FileSettingList::kOutline, &FileSettingDialog::outline_merge},
    {TX_CTL_PANE_MERGE, FileSettingList::kPane, &FileSettingDialog::pane_merge},
    {TX_CTL_OUTLINES_SPLIT, FileSettingList::kOutline, &FileSettingDialog::outline_split},
    {TX_CTL_PANE_SPLIT, FileSettingList::kPane, &FileSettingDialog::pane_split},
};

struct CheckBox {
  int id;
  bool FileSettingDialog::*field;
};

constexpr CheckBox kCheckBoxes[] = {
    {TX_CTL_AREA_AUTO_FIT, &FileSettingDialog::area_auto_fit},
    {TX_CTL_OUTLINE_BOLD, &FileSettingDialog::bold},
    {TX_CTL_OUTLINE_ITALIC, &FileSettingDialog::italic},
    {TX_CTL_LOWER_OUTLINES, &FileSettingDialog::lower},
    {TX_CTL_CLOSE_OUTLINES, &FileSettingDialog::closed},
    {TX_CTL_KEEP_ANNOTS_EXTRACT, &FileSettingDialog::keep_annots_extract},
    {TX_CTL_KEEP_ANNOTS_MERGE, &FileSettingDialog::keep_annots_merge},
    {TX_CTL_STORE_ONCE_MERGE, &FileSettingDialog::store_once_merge},
};

// The zoom field takes this many digits.
constexpr size_t kZoomLimit = 8;

// A colour value of the settings (0x00BBGGRR) as GDI takes it.
COLORREF Colour(int value) {
  return static_cast<COLORREF>(value) & 0x00FFFFFF;
}

class FileSettingWindow : public ModalDialog {
 public:
  FileSettingWindow(const DialogContext& context, FileSettingDialog& dialog)
      : ModalDialog(context, L"FSETDLG"), dialog_(dialog) {}

 private:
  void OnInit() override {
    for (const DropDown& drop : kDropDowns) {
      HWND list = Item(drop.id);
      for (const std::string& entry : FileSettingEntries(drop.list, language())) {
        SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Widen(entry).c_str()));
      }
      SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(dialog_.*drop.position), 0);
    }
    LimitText(TX_CTL_ZOOM, kZoomLimit);
    SetItemText(TX_CTL_ZOOM, dialog_.zoom);
    for (const CheckBox& box : kCheckBoxes) SetChecked(box.id, dialog_.*box.field);
    SetChecked(TX_CTL_FILE_TO_OUTLINE, dialog_.file_to_outline());
    // The zoom and the second lists of a row stand under another field's
    // label.
    NameItem(TX_CTL_ZOOM, Text(Msg::kZoomName, language()));
    NameItem(TX_CTL_PANE_MERGE, Text(Msg::kPaneMergeName, language()));
    NameItem(TX_CTL_PANE_SPLIT, Text(Msg::kPaneSplitName, language()));
    ShowEnabling();
  }

  // The lists and check boxes into the dialog object, which decides the
  // enabling from them.
  void Collect() {
    for (const DropDown& drop : kDropDowns) {
      dialog_.*drop.position = static_cast<int>(SendMessageW(Item(drop.id), CB_GETCURSEL, 0, 0));
    }
    for (const CheckBox& box : kCheckBoxes) dialog_.*box.field = Checked(box.id);
    dialog_.zoom = ItemText(TX_CTL_ZOOM);
  }

  void ShowEnabling() {
    Enable(TX_CTL_ZOOM, dialog_.zoom_enabled());
    Enable(TX_CTL_AREA_AUTO_FIT, dialog_.zoom_enabled());
    Enable(TX_CTL_OUTLINES_SPLIT, dialog_.split_lists_enabled());
    Enable(TX_CTL_PANE_SPLIT, dialog_.split_lists_enabled());
    for (int id : {TX_CTL_OUTLINE_BOLD, TX_CTL_OUTLINE_ITALIC, TX_CTL_OUTLINE_COLOR}) {
      Enable(id, dialog_.style_enabled());
    }
    Enable(TX_CTL_LOWER_OUTLINES, dialog_.lower_enabled());
    Enable(TX_CTL_CLOSE_OUTLINES, dialog_.closed_enabled());
  }

  // The swatch shows or goes, and shows the new colour.
  void Repaint() { InvalidateRect(hwnd(), nullptr, TRUE); }

  bool OnCommand(int id, int code, LPARAM lparam) override {
    switch (id) {
      case TX_CTL_SCALE:
      case TX_CTL_OUTLINES_MERGE:
        // The enabling follows the list when its drop-down closes, and when
        // the keyboard changes it without one.
        if (code == CBN_CLOSEUP || code == CBN_SELCHANGE) {
          Collect();
          ShowEnabling();
        }
        return true;
      case TX_CTL_FILE_TO_OUTLINE:
        Collect();
        dialog_.FileToOutlineClicked(Checked(TX_CTL_FILE_TO_OUTLINE));
        ShowEnabling();
        Repaint();
        return true;
      case TX_CTL_LOWER_OUTLINES:
        Collect();
        ShowEnabling();
        return true;
      case TX_CTL_OUTLINE_COLOR:
        dialog_.ChooseColour();
        Repaint();
        return true;
      case IDOK:
        Collect();
        dialog_.Ok();
        End(IDOK);
        return true;
      case IDCANCEL:
        dialog_.Cancel();
        End(IDCANCEL);
        return true;
      default:
        return ModalDialog::OnCommand(id, code, lparam);
    }
  }

  bool OnMessage(UINT message, WPARAM wparam, LPARAM lparam, INT_PTR& result) override {
    if (message != WM_PAINT) return ModalDialog::OnMessage(message, wparam, lparam, result);
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(hwnd(), &paint);
    if (dialog_.file_to_outline()) PaintSwatch(dc);
    EndPaint(hwnd(), &paint);
    result = TRUE;
    return true;
  }

  // A one-pixel frame (at 96 DPI) just inside `r`, as a rectangle drawn
  // with a pen of that colour.
  void Frame(HDC dc, RECT r, COLORREF colour) const {
    const int w = Scaled(1);
    HBRUSH brush = CreateSolidBrush(colour);
    const RECT edges[] = {{r.left, r.top, r.right, r.top + w},
                          {r.left, r.bottom - w, r.right, r.bottom},
                          {r.left, r.top, r.left + w, r.bottom},
                          {r.right - w, r.top, r.right, r.bottom}};
    for (const RECT& edge : edges) FillRect(dc, &edge, brush);
    DeleteObject(brush);
  }

  // 22 pixels left of the Color button, its top 8 pixels above the
  // button's middle: a white and grey sunken frame around the colour.
  void PaintSwatch(HDC dc) const {
    RECT button{};
    GetWindowRect(Item(TX_CTL_OUTLINE_COLOR), &button);
    MapWindowPoints(nullptr, hwnd(), reinterpret_cast<POINT*>(&button), 2);
    const int x = button.left - Scaled(22);
    const int y = (button.top + button.bottom) / 2 - Scaled(8);
    auto at = [&](int left, int top, int right, int bottom) {
      return RECT{x + Scaled(left), y + Scaled(top), x + Scaled(right), y + Scaled(bottom)};
    };
    // In a high-contrast theme the frame takes the theme's colours.
    HIGHCONTRASTW contrast{};
    contrast.cbSize = sizeof contrast;
    const bool high = SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0) &&
                      (contrast.dwFlags & HCF_HIGHCONTRASTON) != 0;
    Frame(dc, at(-1, -1, 17, 17), high ? GetSysColor(COLOR_WINDOW) : RGB(255, 255, 255));
    Frame(dc, at(0, 0, 17, 17), high ? GetSysColor(COLOR_WINDOWTEXT) : RGB(128, 128, 128));
    Frame(dc, at(0, 0, 16, 16), high ? GetSysColor(COLOR_WINDOWTEXT) : RGB(192, 192, 192));
    const RECT inside = at(1, 1, 15, 15);
    HBRUSH colour = CreateSolidBrush(Colour(dialog_.colour()));
    FillRect(dc, &inside, colour);
    DeleteObject(colour);
  }

  FileSettingDialog& dialog_;
};

}  // namespace

void ShowFileSetting(const DialogContext& context, FileSettingDialog& dialog) {
  FileSettingWindow window(context, dialog);
  if (window.Run() < 0) dialog.Cancel();
}

}  // namespace tavrix::win32
