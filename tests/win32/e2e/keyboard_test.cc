// Adding files and reaching commands and controls from the keyboard in the
// real program: Add Files with its accelerator and several files chosen in
// one open dialog, the operations of the context menu, and the mnemonics of
// the dialogs.
#include <gtest/gtest.h>

#include <cwctype>
#include <fstream>

#include "app/command_ids.h"
#include "app/commands.h"
#include "e2e/scenario.h"
#include "support/pdf_builder.h"

namespace tavrix::e2e {
namespace {

using Strings = std::vector<std::string>;

// Three files chosen together: one row each at the end, in name order,
// selected, and one undo step that takes all three away.
TEST(KeyboardTest, AddFilesTakesSeveralFilesAsOneStep) {
  const UiLanguage lang = LocaleLanguage();
  test::TempDir dir;
  const auto first = WritePdf(dir.path() / "first.pdf", 1);
  for (const char* name : {"c.pdf", "a.pdf", "b.pdf"}) WritePdf(dir.path() / name, 2);
  std::unique_ptr<App> app = App::Start("", dir.path());
  ASSERT_NE(app, nullptr);
  AddThroughEditFileName(*app, first);

  // Ctrl+Insert; the dialog opens in the folder used last (the start
  // directory, which InputFolder names at the first run).
  // The open dialog disables the main window. Pressed again, the keys only
  // copy in the dialog's name box.
  App::PressKeysUntil(app->main(), {VK_CONTROL, VK_INSERT},
                      [&] { return IsWindowEnabled(app->main()) == FALSE; });
  HWND dialog = app->WaitForFileDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(App::TextOf(dialog), Text(Msg::kAddFilesTitle, lang));
  App::SetControlText(dialog, 0x47C, "\"c.pdf\" \"a.pdf\" \"b.pdf\"");
  App::Click(dialog, IDOK);
  ASSERT_TRUE(WaitFor([&] { return app->RowCount() == 4; }));
  EXPECT_EQ(Names(*app), (Strings{"first.pdf", "a.pdf", "b.pdf", "c.pdf"}));
  EXPECT_EQ(app->Rows()[2][1], Utf8((dir.path() / "b.pdf").native()));
  EXPECT_TRUE(!app->RowSelected(0) && app->RowSelected(1) && app->RowSelected(2) &&
              app->RowSelected(3));
  EXPECT_EQ(app->ToolTip(TX_CMD_UNDO),
            Text(Msg::kUndoTipPrefix, lang) + StepName(TX_CMD_ADD_FILES, lang));

  app->PostCommand(TX_CMD_UNDO);
  ASSERT_TRUE(WaitFor([&] { return app->RowCount() == 1; }));
  EXPECT_EQ(app->ToolTip(TX_CMD_REDO),
            Text(Msg::kRedoTipPrefix, lang) + StepName(TX_CMD_ADD_FILES, lang));
  app->PostCommand(TX_CMD_REDO);
  ASSERT_TRUE(WaitFor([&] { return app->RowCount() == 4; }));

  // Cancel adds nothing and makes no step.
  app->PostCommand(TX_CMD_ADD_FILES);
  dialog = app->WaitForFileDialog();
  ASSERT_NE(dialog, nullptr);
  App::Click(dialog, IDCANCEL);
  ASSERT_TRUE(app->WaitUntilGone(dialog));
  EXPECT_EQ(app->RowCount(), 4);
  EXPECT_EQ(app->ToolTip(TX_CMD_UNDO),
            Text(Msg::kUndoTipPrefix, lang) + StepName(TX_CMD_ADD_FILES, lang));
}

bool Greyed(const std::vector<MenuItem>& menu, int id) {
  for (const MenuItem& item : menu) {
    if (item.id == id) return item.greyed();
  }
  ADD_FAILURE() << "no item " << id;
  return false;
}

// The operations in the context menu follow the menu bar's enabling, and a
// right click and a letter run them.
TEST(KeyboardTest, TheContextMenuRunsTheOperations) {
  test::TempDir dir;
  WritePdf(dir.path() / "three.pdf", 3);
  WritePdf(dir.path() / "one.pdf", 1);
  const auto bad = dir.path() / "bad.pdf";
  std::ofstream(bad) << "no PDF";
  std::unique_ptr<App> app = App::Start("", dir.path());
  ASSERT_NE(app, nullptr);
  app->PostCommand(TX_CMD_ADD_FILES);
  HWND dialog = app->WaitForFileDialog();
  ASSERT_NE(dialog, nullptr);
  App::SetControlText(dialog, 0x47C, "\"three.pdf\" \"one.pdf\"");
  App::Click(dialog, IDOK);
  ASSERT_TRUE(WaitFor([&] { return app->RowCount() == 2; }));
  app->DropFiles({10, 300}, {bad});
  ASSERT_TRUE(WaitFor([&] { return app->RowCount() == 3; }));
  EXPECT_EQ(Names(*app), (Strings{"one.pdf", "three.pdf", "bad.pdf"}));
  app->PostCommand(TX_CMD_VIEW_PAGE_ALL);
  ASSERT_TRUE(WaitFor([&] { return app->Rows()[2][3].starts_with("X"); }));

  // Greyed: Extract, Merge-Selected, Set Security, Remove Security.
  const struct {
    std::vector<int> selected;
    bool greyed[4];
  } cases[] = {
      {{1}, {false, true, false, true}},     // three pages
      {{0}, {true, true, false, true}},      // one page
      {{2}, {true, true, true, true}},       // no PDF
      {{0, 1}, {true, false, false, true}},  // two PDFs
  };
  const int ids[] = {TX_CMD_EXTRACT, TX_CMD_MERGE_SELECTED, TX_CMD_SET_SECURITY,
                     TX_CMD_REMOVE_SECURITY};
  for (const auto& c : cases) {
    ASSERT_TRUE(app->SelectRows(c.selected));
    const Menus menus = app->ReadMenus();
    for (size_t i = 0; i < 4; ++i) {
      SCOPED_TRACE("rows " + std::to_string(c.selected.front()) + "+, command " +
                   std::to_string(ids[i]));
      EXPECT_EQ(Greyed(menus.context, ids[i]), c.greyed[i]);
      EXPECT_EQ(Greyed(menus.main, ids[i]), c.greyed[i]);
    }
  }

  // A right click and "s": Merge-Selected asks for the output.
  HWND menu = app->OpenContextMenu(1);
  ASSERT_NE(menu, nullptr);
  ASSERT_TRUE(App::ChooseFromMenu(menu, 'S'));
  HWND save = app->WaitForFileDialog();
  ASSERT_NE(save, nullptr);
  App::Click(save, IDCANCEL);
  ASSERT_TRUE(app->WaitUntilGone(save));

  // "x" with the three pages alone: Extract Pages asks for the range.
  ASSERT_TRUE(app->SelectRows({1}));
  menu = app->OpenContextMenu(1);
  ASSERT_NE(menu, nullptr);
  ASSERT_TRUE(App::ChooseFromMenu(menu, 'X'));
  HWND range = app->WaitForDialog("Tavrix");
  ASSERT_NE(range, nullptr);
  EXPECT_NE(GetDlgItem(range, TX_CTL_TEXT), nullptr);
  App::Click(range, IDCANCEL);
  ASSERT_TRUE(app->WaitUntilGone(range));
}

// The mnemonic of a control's text, upper-cased; 0 when it has none.
wchar_t Mnemonic(const std::string& text) {
  const std::wstring wide = Wide(text);
  for (size_t i = 0; i + 1 < wide.size(); ++i) {
    if (wide[i] != L'&') continue;
    if (wide[i + 1] != L'&') return static_cast<wchar_t>(towupper(wide[i + 1]));
    ++i;
  }
  return 0;
}

std::wstring ClassName(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

// Waits until `dialog` has handled what came before (a click's handler runs
// to its end before a message sent now).
void Settle(HWND dialog) {
  DWORD_PTR ignored = 0;
  SendMessageTimeoutW(dialog, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &ignored);
}

bool Usable(HWND control) {
  return IsWindowEnabled(control) != FALSE && IsWindowVisible(control) != FALSE;
}

// Alt and the mnemonic of each label, check box and radio button of the
// open `dialog`: a label gives the focus to the control after it, a check
// box or radio button takes the focus and its click. (A push button's
// mnemonic presses it; the resources test holds that each has one.)
void ExpectMnemonicsReachTheirControls(HWND dialog) {
  std::vector<HWND> children;
  for (HWND c = GetWindow(dialog, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
    children.push_back(c);
  }
  int reached = 0;
  for (size_t i = 0; i < children.size(); ++i) {
    HWND control = children[i];
    const std::string text = App::TextOf(control);
    const wchar_t key = Mnemonic(text);
    if (key == 0 || !Usable(control)) continue;
    SCOPED_TRACE(text);
    const LONG style = GetWindowLongW(control, GWL_STYLE);
    const LONG kind = style & BS_TYPEMASK;
    if (ClassName(control) == L"Static") {
      HWND target = nullptr;
      for (size_t j = i + 1; j < children.size() && target == nullptr; ++j) {
        if ((GetWindowLongW(children[j], GWL_STYLE) & WS_TABSTOP) != 0) target = children[j];
      }
      if (target == nullptr || !Usable(target)) continue;
      // Moving the focus again is harmless.
      EXPECT_TRUE(App::PressKeysUntil(dialog, {VK_MENU, static_cast<WORD>(key)},
                                      [&] { return App::Focused(dialog) == target; }))
          << "the focus is on \"" << App::TextOf(App::Focused(dialog)) << "\"";
      Settle(dialog);
      ++reached;
    } else if (kind == BS_AUTOCHECKBOX || kind == BS_AUTORADIOBUTTON) {
      const LRESULT before = SendMessageW(control, BM_GETCHECK, 0, 0);
      const LRESULT after =
          kind == BS_AUTORADIOBUTTON ? BST_CHECKED : (before ? BST_UNCHECKED : BST_CHECKED);
      auto checked = [&] { return SendMessageW(control, BM_GETCHECK, 0, 0); };
      // A check box toggles: the keys are pressed again only while neither
      // the focus nor the check has moved.
      auto untouched = [&](LRESULT check) {
        return [&, check] { return App::Focused(dialog) != control && checked() == check; };
      };
      EXPECT_TRUE(App::PressKeysUntil(
          dialog, {VK_MENU, static_cast<WORD>(key)},
          [&] { return App::Focused(dialog) == control && checked() == after; }, untouched(before)))
          << "checked: " << checked();
      // A check box is pressed again, to leave the dialog as it was.
      if (kind == BS_AUTOCHECKBOX) {
        EXPECT_TRUE(App::PressKeysUntil(
            dialog, {VK_MENU, static_cast<WORD>(key)}, [&] { return checked() == before; },
            [&] { return checked() == after; }));
      }
      Settle(dialog);
      ++reached;
    }
  }
  EXPECT_GT(reached, 0);
}

TEST(KeyboardTest, MnemonicsReachTheControlsOfEveryDialog) {
  const bool japanese = LocaleLanguage() == UiLanguage::kJapanese;
  test::TempDir dir;
  const auto file = WritePdf(dir.path() / "file.pdf", 2);
  std::unique_ptr<App> app = App::Start("", dir.path());
  ASSERT_NE(app, nullptr);
  AddThroughEditFileName(*app, file);
  const struct {
    int command;
    const char* english;
    const char* japanese;
  } dialogs[] = {
      {TX_CMD_GENERAL_SETTING, "General Setting", "一般設定"},
      {TX_CMD_FILE_SETTING, "File Setting", "ファイル設定"},
      {TX_CMD_EDIT_FILE_NAME, "Tavrix", "Tavrix"},
      {TX_CMD_SET_SECURITY, "Security Setting", "セキュリティ設定"},
  };
  for (const auto& d : dialogs) {
    SCOPED_TRACE(d.english);
    app->PostCommand(d.command);
    HWND dialog = app->WaitForDialog(japanese ? d.japanese : d.english);
    ASSERT_NE(dialog, nullptr);
    ExpectMnemonicsReachTheirControls(dialog);
    App::Click(dialog, IDCANCEL);
    ASSERT_TRUE(app->WaitUntilGone(dialog));
  }
}

}  // namespace
}  // namespace tavrix::e2e
