#include "app/security_dialogs.h"

#include "app/messages.h"
#include "app/utf8.h"

namespace tavrix {

SecuritySettingDialog::SecuritySettingDialog(Settings& settings, Platform& platform,
                                             UiLanguage lang, std::string user, std::string owner)
    : user_password(std::move(user)),
      owner_password(std::move(owner)),
      print(settings.b_print == 1),
      modify(settings.b_modify == 1),
      copy(settings.b_copy == 1),
      annotate(settings.b_ad_annot == 1),
      choose_folder(settings.b_sec_folder == 1),
      folder(settings.output_folder),
      aes(settings.cipher_aes),
      settings_(settings),
      platform_(platform),
      lang_(lang) {}

void SecuritySettingDialog::Browse() {
  FolderDialogRequest request;
  request.title = Text(Msg::kOutputFolderTitle, lang_);
  request.initial = folder;
  std::optional<std::string> chosen = platform_.ChooseFolder(request);
  if (!chosen) return;
  folder = *chosen;
  settings_.output_folder = folder;
}

void SecuritySettingDialog::Ok() {
  user_password = FirstCharacters(user_password, password_limit());
  owner_password = FirstCharacters(owner_password, password_limit());
  settings_.cipher_aes = aes;
  settings_.b_print = print ? 1 : 0;
  settings_.b_modify = modify ? 1 : 0;
  settings_.b_copy = copy ? 1 : 0;
  settings_.b_ad_annot = annotate ? 1 : 0;
  settings_.b_sec_folder = choose_folder ? 1 : 0;
  settings_.output_folder = folder;
}

PasswordDialogTexts PasswordDialogFor(PasswordForm form, UiLanguage lang) {
  if (form == PasswordForm::kRemoveSecurity) {
    return {
        Pick(lang, "Remove Security", "セキュリティ解除"),
        Pick(lang, "Input Owner Password", "オーナーパスワードを入力してください"),
        Pick(lang, "* -r is added to the file name end,", "※保存ファイル名は元のファイル名末尾に"),
        Pick(lang, "  and it is saved.", "　-r が付加されます")};
  }
  return {Pick(lang, "Extract/Merge  Remove Security", "抽出/結合 セキュリティ解除"),
          Pick(lang, "Input Password", "パスワードを入力してください"), "", ""};
}

std::string PasswordFileNameLine(const std::filesystem::path& output_path, PasswordForm form) {
  std::string text = PathToUtf8(output_path);
#ifdef _WIN32
  size_t slash = text.find_last_of("\\/");
#else
  size_t slash = text.find_last_of('/');
#endif
  // In UTF-8 no byte of a multi-byte character equals a separator, so the
  // plain search is safe.
  std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
  // The last characters, those of the "-r.pdf" ending, become ".pdf".
  constexpr std::string_view kRemovedEnding = "-r.pdf";
  if (form == PasswordForm::kRemoveSecurity && name.size() >= kRemovedEnding.size()) {
    name.replace(name.size() - kRemovedEnding.size(), kRemovedEnding.size(), ".pdf");
  }
  return name;
}

}  // namespace tavrix
