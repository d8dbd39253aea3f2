// Security Setting: the two passwords (masked), the four permissions and
// where the protected copies go.
#include "app/command_ids.h"
#include "win32/dialogs.h"

namespace tavrix::win32 {
namespace {

class SecuritySettingWindow : public ModalDialog {
 public:
  SecuritySettingWindow(const DialogContext& context, SecuritySettingDialog& dialog)
      : ModalDialog(context, L"IDD_SETSEC"), dialog_(dialog) {}

 private:
  void OnInit() override {
    LimitPasswords();
    LimitText(TX_CTL_SAVE_FOLDER, kFolderFieldLimit);
    SetItemText(TX_CTL_USER_PASSWORD, dialog_.user_password);
    SetItemText(TX_CTL_OWNER_PASSWORD, dialog_.owner_password);
    SetChecked(TX_CTL_ALLOW_PRINT, dialog_.print);
    SetChecked(TX_CTL_ALLOW_MODIFY, dialog_.modify);
    SetChecked(TX_CTL_ALLOW_COPY, dialog_.copy);
    SetChecked(TX_CTL_ALLOW_ANNOTATE, dialog_.annotate);
    SetItemText(TX_CTL_SAVE_FOLDER, dialog_.folder);
    SetChecked(TX_CTL_SAVE_IN_FOLDER, dialog_.choose_folder);
    SetChecked(TX_CTL_SAVE_BESIDE, !dialog_.choose_folder);
    SetChecked(TX_CTL_CIPHER_AES, dialog_.aes);
    SetChecked(TX_CTL_CIPHER_RC4, !dialog_.aes);
    ShowFolderChoice();
  }

  // AES-256 takes longer passwords than RC4.
  void LimitPasswords() {
    LimitText(TX_CTL_USER_PASSWORD, dialog_.password_limit());
    LimitText(TX_CTL_OWNER_PASSWORD, dialog_.password_limit());
  }

  bool OnCommand(int id, int, LPARAM) override {
    switch (id) {
      case TX_CTL_SAVE_BESIDE:
      case TX_CTL_SAVE_IN_FOLDER:
        dialog_.choose_folder = Checked(TX_CTL_SAVE_IN_FOLDER);
        ShowFolderChoice();
        return true;
      case TX_CTL_CIPHER_RC4:
      case TX_CTL_CIPHER_AES:
        dialog_.aes = Checked(TX_CTL_CIPHER_AES);
        LimitPasswords();
        return true;
      case TX_CTL_BROWSE:
        dialog_.folder = ItemText(TX_CTL_SAVE_FOLDER);
        dialog_.Browse();
        SetItemText(TX_CTL_SAVE_FOLDER, dialog_.folder);
        return true;
      case IDOK:
        Store();
        End(IDOK);
        return true;
      default:
        return false;
    }
  }

  // The folder and "Ref" are enabled only while "Choose a Folder" is chosen.
  void ShowFolderChoice() {
    Enable(TX_CTL_SAVE_FOLDER, dialog_.folder_enabled());
    Enable(TX_CTL_BROWSE, dialog_.folder_enabled());
  }

  void Store() {
    dialog_.user_password = ItemText(TX_CTL_USER_PASSWORD);
    dialog_.owner_password = ItemText(TX_CTL_OWNER_PASSWORD);
    dialog_.print = Checked(TX_CTL_ALLOW_PRINT);
    dialog_.modify = Checked(TX_CTL_ALLOW_MODIFY);
    dialog_.copy = Checked(TX_CTL_ALLOW_COPY);
    dialog_.annotate = Checked(TX_CTL_ALLOW_ANNOTATE);
    dialog_.choose_folder = Checked(TX_CTL_SAVE_IN_FOLDER);
    dialog_.folder = ItemText(TX_CTL_SAVE_FOLDER);
    dialog_.aes = Checked(TX_CTL_CIPHER_AES);
    dialog_.Ok();
  }

  SecuritySettingDialog& dialog_;
};

}  // namespace

bool ShowSecuritySetting(const DialogContext& context, SecuritySettingDialog& dialog) {
  SecuritySettingWindow window(context, dialog);
  return window.Run() == IDOK;
}

}  // namespace tavrix::win32
