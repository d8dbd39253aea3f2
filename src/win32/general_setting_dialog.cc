// General Setting: the five check boxes and the companion's path.
#include "app/command_ids.h"
#include "win32/dialogs.h"

namespace tavrix::win32 {
namespace {

struct CheckBox {
  int id;
  bool GeneralSettingDialog::*field;
};

constexpr CheckBox kCheckBoxes[] = {
    {TX_CTL_DELETE_ORIGINALS, &GeneralSettingDialog::org_file_delete},
    {TX_CTL_LIST_NEW_FILE, &GeneralSettingDialog::new_file_record},
    {TX_CTL_OPEN_NEW_FILE, &GeneralSettingDialog::new_file_open},
    {TX_CTL_MAKE_BACKUP, &GeneralSettingDialog::file_back_up},
    {TX_CTL_SHOW_PAGES, &GeneralSettingDialog::page_disp},
};

class GeneralSettingWindow : public ModalDialog {
 public:
  GeneralSettingWindow(const DialogContext& context, GeneralSettingDialog& dialog)
      : ModalDialog(context, L"SETDLG"), dialog_(dialog) {}

 private:
  void OnInit() override {
    for (const CheckBox& box : kCheckBoxes) SetChecked(box.id, dialog_.*box.field);
    LimitText(TX_CTL_TEXT, kLongestPath);
    SetItemText(TX_CTL_TEXT, dialog_.companion_path);
  }

  bool OnCommand(int id, int code, LPARAM lparam) override {
    switch (id) {
      case TX_CTL_BROWSE:
        dialog_.companion_path = ItemText(TX_CTL_TEXT);
        dialog_.Browse();
        SetItemText(TX_CTL_TEXT, dialog_.companion_path);
        return true;
      case IDOK:
        for (const CheckBox& box : kCheckBoxes) dialog_.*box.field = Checked(box.id);
        dialog_.companion_path = ItemText(TX_CTL_TEXT);
        // A path the companion cannot be found or used at keeps the dialog
        // open; the message has said why.
        if (dialog_.Ok()) End(IDOK);
        return true;
      case IDCANCEL:
        dialog_.Cancel();
        End(IDCANCEL);
        return true;
      default:
        return ModalDialog::OnCommand(id, code, lparam);
    }
  }

  GeneralSettingDialog& dialog_;
};

}  // namespace

void ShowGeneralSetting(const DialogContext& context, GeneralSettingDialog& dialog) {
  GeneralSettingWindow window(context, dialog);
  if (window.Run() < 0) dialog.Cancel();
}

}  // namespace tavrix::win32
