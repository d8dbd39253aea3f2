#include "app/edit_file_name.h"

#include "app/paths.h"
#include "app/utf8.h"

namespace tavrix {

EditFileNameDialog::EditFileNameDialog(Platform& platform, Settings& settings, UiLanguage lang,
                                       std::string preset)
    : platform_(platform), settings_(settings), lang_(lang) {
  set_text(preset);
}

void EditFileNameDialog::set_text(const std::string& text) {
  text_ = FirstCharacters(text, kMaxText);
}

void EditFileNameDialog::Browse() {
  // The dialog opens in the current directory: the folder last used, or
  // better the folder of the path being edited.
  platform_.SetCurrentDirectory(settings_.input_folder);
  const std::string folder = FolderPart(text_);
  if (!folder.empty()) platform_.SetCurrentDirectory(folder);

  FileDialogRequest request;
  request.title = Text(Msg::kEditNameBrowseTitle, lang_);
  request.filter_name = "pdf(*.pdf)";
  request.pattern = "*.pdf";
  request.default_extension = "pdf";
  request.initial = text_;
  request.must_exist = true;
  request.hide_read_only = true;
  if (std::optional<std::string> chosen = platform_.ChooseOpenFile(request)) {
    set_text(*chosen);
    settings_.input_folder = FolderPart(*chosen);
  }
  platform_.SetCurrentDirectory(settings_.input_folder);
}

}  // namespace tavrix
