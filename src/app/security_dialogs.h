// The two dialogs of the security operations as data: the Security Setting
// dialog (passwords, permissions, where the copies go) and the texts of the
// password dialog's two forms. The Windows layer draws them from here and
// forwards what the user does; the tests drive them directly.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "app/paths.h"
#include "app/platform.h"
#include "app/settings.h"
#include "app/ui_language.h"
#include "security/password_prompt.h"

namespace tavrix {

// Field limits, in characters.
inline constexpr size_t kPasswordFieldLimit = 31;
// The passwords of AES-256 (counted in characters here; the handler takes
// the first 127 bytes of their UTF-8).
inline constexpr size_t kAesPasswordFieldLimit = 127;
inline constexpr size_t kFolderFieldLimit = kLongestPath;

// Security Setting ("IDD_SETSEC" / "IDD_SETSECE"). The constructor fills the
// controls as the dialog opens: the passwords given, the four permission
// boxes from bPrint, bModify, bCopy and bAdAnnot, the folder choice from
// bSecFolder and the folder field from OutputFolder.
//
// The Windows layer shows the fields, writes what the user types or clicks
// back into them, calls Browse for "Ref" (3000) and Ok for "Ok" (1); Cancel
// (2) only closes the dialog, so nothing is stored.
class SecuritySettingDialog {
 public:
  SecuritySettingDialog(Settings& settings, Platform& platform, UiLanguage lang,
                        std::string user_password, std::string owner_password);

  std::string user_password;   // 8000
  std::string owner_password;  // 8010
  bool print = false;          // 8020
  bool modify = false;         // 8040
  bool copy = false;           // 8030
  bool annotate = false;       // 8050
  bool choose_folder = false;  // 8070 checked; 8060 otherwise
  std::string folder;          // 8080
  bool aes = false;            // 8095 checked (CipherAes); 8090 otherwise

  // How many characters each password field takes for the chosen cipher.
  size_t password_limit() const { return aes ? kAesPasswordFieldLimit : kPasswordFieldLimit; }

  // The folder field and "Ref" are enabled only while 8070 is checked.
  bool folder_enabled() const { return choose_folder; }

  // "Ref": the folder chooser, starting at the folder in the field; a chosen
  // folder is stored into OutputFolder at once and shown in the field.
  void Browse();

  // "Ok": the passwords (31 characters each, 127 for AES), the four
  // permissions, the cipher, the folder choice and the folder (never cut)
  // are stored; the dialog ends with 1. The caller then takes the two
  // passwords from the fields.
  void Ok();

 private:
  Settings& settings_;
  Platform& platform_;
  UiLanguage lang_;
};

// The texts of the password dialog ("PASSDLG" / "PASSDLGE") in one form:
// title, prompt (8100) and the two note lines (8120, 8130).
struct PasswordDialogTexts {
  std::string title;
  std::string prompt;
  std::string note1;
  std::string note2;
};

PasswordDialogTexts PasswordDialogFor(PasswordForm form, UiLanguage lang);

// The file name the password dialog shows: the output path's part after its
// last separator (UTF-8); in the Remove Security form its last six
// characters, the "-r.pdf" ending, become ".pdf", so that the source's name
// shows.
std::string PasswordFileNameLine(const std::filesystem::path& output_path, PasswordForm form);

}  // namespace tavrix
