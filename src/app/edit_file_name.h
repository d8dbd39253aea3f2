// The Edit File Name dialog: one edit holding a path, and a "Ref." button
// that picks a PDF file starting in the folder of the path being edited.
// The Windows layer draws it from these values and forwards the edit's text
// and the button to it.
#pragma once

#include <string>

#include "app/messages.h"
#include "app/paths.h"
#include "app/platform.h"
#include "app/settings.h"
#include "app/ui_language.h"

namespace tavrix {

class EditFileNameDialog {
 public:
  // The edit keeps at most this many characters.
  static constexpr size_t kMaxText = kLongestPath;

  EditFileNameDialog(Platform& platform, Settings& settings, UiLanguage lang, std::string preset);

  // The texts the dialog shows: title, prompt, label and the three buttons.
  const char* TextOf(Msg msg) const { return Text(msg, lang_); }

  // The edit's text; on OK it is the result.
  const std::string& text() const { return text_; }
  void set_text(const std::string& text);

  // "Ref.": the open-file dialog starts in `InputFolder`, then in the folder
  // of the edit's text when it has one. A chosen file becomes the text and
  // its folder the new `InputFolder`; `InputFolder` is the current directory
  // afterwards either way.
  void Browse();

 private:
  Platform& platform_;
  Settings& settings_;
  UiLanguage lang_;
  std::string text_;
};

}  // namespace tavrix
