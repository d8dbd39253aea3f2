// The small input dialogs of the operations and the list: the page-range
// prompt, the password dialog and Edit File Name.
#include "app/command_ids.h"
#include "app/utf8.h"
#include "win32/dialogs.h"

namespace tavrix::win32 {
namespace {

// The longest page range and path the edits take, in characters.
constexpr size_t kTextLimit = 259;

// Run shows the template and returns when the dialog ends. The text is copied out on IDOK, so it
// stays readable once the window is gone and is empty until then.
class PageRangeDialog : public ModalDialog {
 public:
  explicit PageRangeDialog(const DialogContext& context) : ModalDialog(context, L"EXTDLG") {}
  const std::string& text() const { return text_; }

 private:
  void OnInit() override { LimitText(TX_CTL_TEXT, kTextLimit); }
  bool OnCommand(int id, int, LPARAM) override {
    // Other commands are reported as unhandled, without a call to the base class.
    if (id != IDOK) return false;
    // The field's limit is applied again to the text read back, so text_ doesn't rest on the
    // control alone.
    text_ = FirstCharacters(ItemText(TX_CTL_TEXT), kTextLimit);
    End(IDOK);
    return true;
  }

  std::string text_;
};

class PasswordDialog : public ModalDialog {
 public:
  PasswordDialog(const DialogContext& context, PasswordForm form, const std::string& file_line)
      : ModalDialog(context, L"PASSDLG"), form_(form), file_line_(file_line) {}
  const std::string& password() const { return password_; }

 private:
  void OnInit() override {
    const PasswordDialogTexts texts = PasswordDialogFor(form_, language());
    SetTitle(texts.title);
    SetItemText(TX_CTL_PASSWORD_PROMPT, texts.prompt);
    SetItemText(TX_CTL_PASSWORD_FILE, file_line_);
    SetItemText(TX_CTL_PASSWORD_NOTE_1, texts.note1);
    SetItemText(TX_CTL_PASSWORD_NOTE_2, texts.note2);
    LimitText(TX_CTL_PASSWORD, kAesPasswordFieldLimit);
    // Asked from a job's worker thread, it is not made active by itself:
    // it comes to the front with the keyboard, as the main thread's do.
    SetForegroundWindow(hwnd());
  }
  bool OnCommand(int id, int, LPARAM) override {
    if (id != IDOK) return false;
    password_ = FirstCharacters(ItemText(TX_CTL_PASSWORD), kAesPasswordFieldLimit);
    End(IDOK);
    return true;
  }

  PasswordForm form_;
  std::string file_line_;
  std::string password_;
};

class ReplaceQuestion : public ModalDialog {
 public:
  ReplaceQuestion(const DialogContext& context, const std::string& text)
      : ModalDialog(context, L"REPLDLG"), text_(text) {}

 private:
  void OnInit() override {
    SendMessageW(Item(TX_CTL_QUESTION_ICON), STM_SETICON,
                 reinterpret_cast<WPARAM>(LoadIconW(nullptr, IDI_QUESTION)), 0);
    SetItemText(TX_CTL_QUESTION_TEXT, text_);
    // No has the keyboard, as in the system's own question before a file is replaced.
    PostMessageW(hwnd(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(IDNO)), TRUE);
  }
  bool OnCommand(int id, int, LPARAM) override {
    if (id != IDYES && id != IDNO && id != TX_CTL_YES_TO_ALL) return false;
    End(id);
    return true;
  }

  std::string text_;
};

// Works directly on the caller's object, which must outlive the window.
class EditFileNameWindow : public ModalDialog {
 public:
  EditFileNameWindow(const DialogContext& context, EditFileNameDialog& dialog)
      : ModalDialog(context, L"EDITDLG"), dialog_(dialog) {}

 private:
  void OnInit() override {
    LimitText(TX_CTL_TEXT, EditFileNameDialog::kMaxText);
    SetItemText(TX_CTL_TEXT, dialog_.text());
  }
  bool OnCommand(int id, int, LPARAM) override {
    switch (id) {
      case TX_CTL_BROWSE:
        // What was typed goes into the object before Browse and comes back afterwards; without the
        // first step the typed text would be lost.
        dialog_.set_text(ItemText(TX_CTL_TEXT));
        dialog_.Browse();
        SetItemText(TX_CTL_TEXT, dialog_.text());
        return true;
      case IDOK:
        dialog_.set_text(ItemText(TX_CTL_TEXT));
        End(IDOK);
        return true;
      default:
        return false;
    }
  }

  EditFileNameDialog& dialog_;
};

}  // namespace

// An empty field confirmed with OK gives an empty string; nullopt means the dialog ended otherwise
// or failed to open.
std::optional<std::string> AskPageRange(const DialogContext& context) {
  PageRangeDialog dialog(context);
  if (dialog.Run() != IDOK) return std::nullopt;
  return dialog.text();
}

std::optional<std::string> AskPassword(const DialogContext& context, PasswordForm form,
                                       const std::string& file_name_line) {
  PasswordDialog dialog(context, form, file_name_line);
  if (dialog.Run() != IDOK) return std::nullopt;
  return dialog.password();
}

MessageAnswer AskReplace(const DialogContext& context, const std::string& text) {
  ReplaceQuestion question(context, text);
  switch (question.Run()) {
    case IDYES:
      return MessageAnswer::kYes;
    case TX_CTL_YES_TO_ALL:
      return MessageAnswer::kYesToAll;
    case IDNO:
      return MessageAnswer::kNo;
    default:
      return MessageAnswer::kCancel;
  }
}

// Browse may have changed the object's text even when this returns false, so the result tells
// whether the user confirmed.
bool ShowEditFileName(const DialogContext& context, EditFileNameDialog& dialog) {
  EditFileNameWindow window(context, dialog);
  return window.Run() == IDOK;
}

}  // namespace tavrix::win32
