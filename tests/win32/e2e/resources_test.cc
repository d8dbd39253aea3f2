// The dialogs of Tavrix.exe as Windows builds them from its resources, at
// the DPI of the run (the harness runs these tests at 96 and at 144 DPI):
// every control with its id and text in both languages, every text fitting
// its control, no control outside the dialog or on top of another, and the
// painted parts (progress bar, About icon) clear of the controls, and each
// field labelled for screen readers.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <string>
#include <vector>

#include "app/command_ids.h"
#include "e2e/driver.h"

namespace tavrix::e2e {
namespace {

// Labels share this id, so an id can't tell them apart and CheckDialog has to match controls by
// their position.
constexpr int kStatic = -1;

// One control in template order: its id, its text in English and in
// Japanese, and for controls the program fills when the dialog opens, the
// longest text they show (checked for fit, not for presence).
struct Control {
  int id;
  const char* english;
  const char* japanese;
  bool filled_later = false;
  // A field with no label of its own (a column's second list, the zoom
  // beside the scale): the dialog names it for screen readers when it opens.
  bool named = false;
};

// One entry covers two dialog resources, Japanese and English, which must hold the same ids in the
// same order. An entry that leaves out the last members gets an empty painted rectangle and no
// swatch.
struct Dialog {
  const char* name;  // the Japanese resource; the English one adds "E"
  const char* english_title;
  const char* japanese_title;
  // The order matters: entry i is compared with the dialog's i-th child window, so a control added
  // to the template needs its entry at the same place here.
  std::vector<Control> controls;
  // Client pixels the dialog paints itself, at 96 DPI: the painting scales
  // with the DPI as the dialog units do.
  RECT painted{};
  // A control the dialog paints a colour swatch beside: 18 x 18 pixels
  // (at 96 DPI) from 23 pixels left of its left edge and 9 above its
  // middle.
  int swatch_beside = 0;
};

// Sets the flag that the braces in the table leave false. The texts should be the longest the
// control can show, since their fit is what gets checked.
Control Later(int id, const char* english, const char* japanese) {
  return {id, english, japanese, true};
}

Control Named(int id) {
  return {id, "", "", false, true};
}
Control NamedLater(int id, const char* english, const char* japanese) {
  return {id, english, japanese, true, true};
}

const std::vector<Dialog>& Dialogs() {
  static const std::vector<Dialog> dialogs = {
      {"THDDLG",
       "Tavrix",
       "Tavrix",
       {Later(TX_CTL_PROGRESS_TEXT, "Writing the new file", "新しいファイルを作成中"),
        {IDCANCEL, "&Cancel", "キャンセル(&C)"}},
       {20, 50, 321, 80}},
      {"EXTDLG",
       "Tavrix",
       "Tavrix",
       {{kStatic, "(Example   1,3-5,12-9,20-  )", "(入力例   1,3-5,12-9,20-  )"},
        {kStatic, "Please Input &Page Number (Range)",
         "抽出したいページ（範囲）を入力してください(&P)"},
        {TX_CTL_TEXT, "", ""},
        {IDOK, "&Ok", "&Ok"},
        {IDCANCEL, "&Cancel", "キャンセル(&C)"}}},
      {"EDITDLG",
       "Tavrix",
       "Tavrix",
       {{kStatic, "Input PDF File Name", "ファイル名を入力してください"},
        {kStatic, "&File Name:", "ファイル名(&F):"},
        {TX_CTL_TEXT, "", ""},
        {TX_CTL_BROWSE, "&Ref.", "参照(&R)"},
        {IDOK, "&Ok", "&Ok"},
        {IDCANCEL, "&Cancel", "キャンセル(&C)"}}},
      {"ABOUTDLG",
       "Tavrix",
       "Tavrix",
       {Later(TX_CTL_ABOUT_TEXT, "Tavrix Ver 1.071", "Tavrix Ver 1.071"),
        {IDOK, "&Close", "閉じる(&C)"}},
       {220, 5, 268, 53}},
      {"SETDLG",
       "General Setting",
       "一般設定",
       {{TX_CTL_DELETE_ORIGINALS,
         "&Delete Original Files From List After Extract/Merge/SetSecurity/RemoveSecurity",
         "抽出/結合/セキュリティ設定/解除操作後、元のファイルをリストから削除(&D)"},
        {TX_CTL_LIST_NEW_FILE, "&List New File After Extract/Merge/SetSecurity/RemoveSecurity",
         "抽出/結合/セキュリティ設定/解除操作後、新しいファイルをリストに登録(&L)"},
        {TX_CTL_OPEN_NEW_FILE, "Open &New File After Extract/Merge",
         "抽出／結合操作後、新しいファイルを開く(&N)"},
        {TX_CTL_MAKE_BACKUP, "Make &Backup File At Overwriting",
         "上書き保存時、バックアップファイルを作成(&B)"},
        {TX_CTL_SHOW_PAGES, "Display &Page Whenever Files are Listed",
         "ファイル登録時、ページ数も同時に表示(&P)"},
        {kStatic, "&Kelmor:", "Kelmorの場所(&K):"},
        {TX_CTL_TEXT, "", ""},
        {TX_CTL_BROWSE, "&Ref", "参照(&R)"},
        {IDOK, "&Ok", "&Ok"},
        {IDCANCEL, "&Cancel", "キャンセル(&C)"}}},
      {"FSETDLG",
       "File Setting",
       "ファイル設定",
       {{kStatic, "[Extract/Merge/Split(Use Kelmor)  Common Setting]",
         "[ページ抽出/ファイル結合/ページ分解(Kelmor使用時)　共通設定]"},
        {kStatic, "&Scale at Openning File:", "作成ファイルを開いたときの表示倍率(&S)："},
        Later(TX_CTL_SCALE, "Adjust to Width and Hight", "全体が収まるように表示"),
        Named(TX_CTL_ZOOM),
        {kStatic, "%", "%"},
        {TX_CTL_AREA_AUTO_FIT, "Area &AutoFit", "ウィンドウ領域を自動調整(&A)"},
        {kStatic, "&How to Display Pages:", "複数ページの表示方法(&H)："},
        Later(TX_CTL_LAYOUT, "Oddnumbered Pages Right", "見開き奇数ページから"),
        {kStatic, "Predominant &Reading Order:", "見開き表示時の綴じ方(&R)："},
        Later(TX_CTL_DIRECTION, "Inherit Original File's", "元のファイル属性を継承"),
        {kStatic, "[Individual Setting]", "[個別設定]"},
        {kStatic, "About Keeping Outline:", "しおりの保持："},
        {kStatic, "&Extract Pages", "ページ抽出時(&E)"},
        Later(TX_CTL_OUTLINES_EXTRACT, "Keep & All Outline to Top Level",
              "保持し、全しおりを最上位レベルに"),
        {kStatic, "&Display Outline/Thumbnail:", "しおり/サムネイル表示(&D)："},
        Later(TX_CTL_PANE_EXTRACT, "If Exist,Display Outline, else Thumbnail",
              "しおりがあれば表示 なければサムネイル表示"),
        {TX_CTL_KEEP_ANNOTS_EXTRACT, "&Keep links and annotations", "リンクと注釈を保持する(&K)"},
        {kStatic, "&Merge Files", "ファイル結合時(&M)"},
        Later(TX_CTL_OUTLINES_MERGE, "Keep & All Outline to Top Level",
              "保持し、全しおりを最上位レベルに"),
        NamedLater(TX_CTL_PANE_MERGE, "If Exist,Display Outline, else Thumbnail",
                   "しおりがあれば表示 なければサムネイル表示"),
        {TX_CTL_KEEP_ANNOTS_MERGE, "Keep links and anno&tations", "リンクと注釈を保持する(&T)"},
        {TX_CTL_FILE_TO_OUTLINE, "&FileName to Outline", "ファイル名をしおりに(&F)"},
        {TX_CTL_OUTLINE_BOLD, "&Bold", "太字(&B)"},
        {TX_CTL_OUTLINE_ITALIC, "&Italic", "イタリック(&I)"},
        {TX_CTL_OUTLINE_COLOR, "Co&lor", "色変更(&L)"},
        {TX_CTL_LOWER_OUTLINES, "Lo&wer Original Outline Levels",
         "元ファイルのしおりレベルを下げる(&W)"},
        {TX_CTL_CLOSE_OUTLINES, "O&utline is Closed", "下げたしおりを閉じる(&U)"},
        {TX_CTL_STORE_ONCE_MERGE, "Store ide&ntical resources once",
         "同一のリソースは一度だけ保存する(&N)"},
        {kStatic, "(Use Kelmor)", "(Kelmor使用時)"},
        {kStatic, "S&plit File", "ページ分解時(&P)"},
        Later(TX_CTL_OUTLINES_SPLIT, "Keep & All Outline to Top Level",
              "保持し、全しおりを最上位レベルに"),
        NamedLater(TX_CTL_PANE_SPLIT, "If Exist,Display Outline, else Thumbnail",
                   "しおりがあれば表示 なければサムネイル表示"),
        {IDOK, "&OK", "&OK"},
        {IDCANCEL, "&Cancel", "キャンセル(&C)"}},
       {},
       TX_CTL_OUTLINE_COLOR},
      {"IDD_SETSEC",
       "Security Setting",
       "セキュリティ設定",
       {{kStatic, "Password Setting:", "パスワード設定："},
        {kStatic, "&User Password", "ユーザーパスワード(&U)"},
        {TX_CTL_USER_PASSWORD, "", ""},
        {kStatic, "(Password to open a file; Follow a Security Permission)",
         "（ファイルを開く時のパスワード；　セキュリティ許可項目に従う）"},
        {kStatic, "O&wner Password", "オーナーパスワード(&W)"},
        {TX_CTL_OWNER_PASSWORD, "", ""},
        {kStatic, "(Password to remove security; Open without any restriction)",
         "（セキュリティ解除パスワード；　無制限でファイルを開くことも可）"},
        {kStatic, "* If you don't input Owner Password, you can't remove security",
         "※オーナーパスワードを設定しないとセキュリティ解除できなくなります"},
        {kStatic, "Security Permission:", "セキュリティ許可項目："},
        {TX_CTL_ALLOW_PRINT, "&Print", "印刷(&P)"},
        {TX_CTL_ALLOW_MODIFY, "&Modify(Extract Pages etc)", "修正（ページ抽出等含む）(&M)"},
        {TX_CTL_ALLOW_COPY, "Cop&y", "コピー(&Y)"},
        {TX_CTL_ALLOW_ANNOTATE, "&Add Annotations etc", "注釈等付加(&A)"},
        {kStatic, "Save Folder Setting:", "保存先設定："},
        {TX_CTL_SAVE_BESIDE, "Save in a Folder the &Same as an Original File",
         "元のファイルと同じフォルダに保存(&S)"},
        {TX_CTL_SAVE_IN_FOLDER, "C&hoose a Folder to Save", "保存先フォルダを指定(&H)"},
        {kStatic, "&Folder:", "保存先(&F):"},
        {TX_CTL_SAVE_FOLDER, "", ""},
        {TX_CTL_BROWSE, "&Ref", "参照(&R)"},
        {kStatic, "* For the save file name, '-s' is added to the end",
         "※保存ファイル名は元のファイル名末尾に -s が付加されます"},
        {kStatic, "E&ncryption:", "暗号化方式(&N)："},
        {TX_CTL_CIPHER_RC4, "RC4 128-&bit", "RC4 128ビット(&B)"},
        {TX_CTL_CIPHER_AES, "AES 256-b&it", "AES 256ビット(&I)"},
        {IDOK, "&Ok", "&Ok"},
        {IDCANCEL, "&Cancel", "キャンセル(&C)"}}},
      {"PASSDLG",
       "Tavrix",
       "Tavrix",
       {Later(TX_CTL_PASSWORD_FILE, "report.pdf (wrong password)",
              "報告書.pdf（パスワードが違います）"),
        Later(TX_CTL_PASSWORD_PROMPT, "Input Owner Password",
              "オーナーパスワードを入力してください"),
        {TX_CTL_PASSWORD, "", ""},
        Later(TX_CTL_PASSWORD_NOTE_1, "* -r is added to the file name end,",
              "※保存ファイル名は元のファイル名末尾に"),
        Later(TX_CTL_PASSWORD_NOTE_2, "  and it is saved.", "　-r が付加されます"),
        {IDOK, "&Ok", "Ｏｋ(&O)"},
        {IDCANCEL, "&Cancel", "キャンセル(&C)"}}},
      {"REPLDLG",
       "Tavrix",
       "Tavrix",
       {{TX_CTL_QUESTION_ICON, "", ""},
        Later(kStatic, "The File already Exists. Replace it?",
              "同じ名前のファイルがあります。置き換えますか？"),
        {IDYES, "&Yes", "はい(&Y)"},
        {TX_CTL_YES_TO_ALL, "Yes to &All", "すべて置き換える(&A)"},
        {IDNO, "&No", "いいえ(&N)"},
        {IDCANCEL, "&Cancel", "キャンセル(&C)"}}},
  };
  return dialogs;
}

// Stands in for the program's own dialog procedures, so nothing fills or changes the controls and
// the test sees the bare template. TRUE for WM_INITDIALOG lets Windows set the default focus;
// FALSE for the rest leaves them to the default handling.
INT_PTR CALLBACK Quiet(HWND, UINT message, WPARAM, LPARAM) {
  return message == WM_INITDIALOG;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

RECT ClientRectIn(HWND child, HWND dialog) {
  RECT r{};
  GetWindowRect(child, &r);
  // A null source window means screen coordinates. The RECT is passed as two points, its top left
  // and bottom right corners, hence the count of 2.
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// The room a control leaves for its text, and whether it wraps lines.
int TextRoom(HWND control, int width, bool& wraps) {
  const LONG style = GetWindowLongW(control, GWL_STYLE);
  const std::wstring type = ClassOf(control);
  wraps = false;
  if (type == L"Button") {
    // The button kind is a number in the low bits of the style, not a set of flags, so it has to
    // be masked out and compared as a whole.
    const LONG kind = style & BS_TYPEMASK;
    if (kind == BS_AUTOCHECKBOX || kind == BS_CHECKBOX || kind == BS_AUTORADIOBUTTON ||
        kind == BS_RADIOBUTTON) {
      // The mark and a gap of 4 pixels come off the width: with a mark of 15 pixels, a control 200
      // wide leaves 181 for the text.
      return width - GetSystemMetrics(SM_CXMENUCHECK) - 4;
    }
    return width - 8;
  }
  if (type == L"Static") {
    // SS_LEFT is zero, so testing for it as a flag would not work; the type bits must equal it.
    // The other static styles are held to a single line.
    wraps = (style & SS_TYPEMASK) == SS_LEFT;
    return width;
  }
  // A drop-down list leaves room for its arrow.
  return width - GetSystemMetrics(SM_CXVSCROLL) - 6;
}

// Whether `text` fits `control` in the control's own font.
void ExpectFits(HWND control, const std::wstring& text, const std::string& where) {
  HDC dc = GetDC(control);
  // A fresh device context holds the system font. Without this selection the text would be
  // measured in a font the control does not use.
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
  RECT box{};
  GetClientRect(control, &box);
  bool wraps = false;
  const int room = TextRoom(control, box.right, wraps);
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  // Only a wrapping label whose text is wider than one line is judged by height. A short text in
  // such a label takes the other branch, which checks both width and height.
  if (wraps && size.cx > room) {
    // Lines break at spaces or, in Japanese, between any two characters.
    RECT need{0, 0, room, 0};
    // DT_CALCRECT draws nothing and sets need.bottom to the height of the broken text. Two lines
    // of 12 pixels give 24, which fails in a box 20 high.
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &need,
              DT_CALCRECT | DT_WORDBREAK | DT_EDITCONTROL);
    EXPECT_LE(need.bottom, box.bottom)
        << where << " needs " << need.bottom << " of " << box.bottom << " pixels of height";
  } else {
    EXPECT_LE(size.cx, room) << where << " needs " << size.cx << " of " << room << " pixels";
    // Line height counts the space above and below the letters, so 2 pixels of excess are let
    // through: a 15-pixel line passes in a box of 13.
    EXPECT_LE(metrics.tmHeight, box.bottom + 2) << where << " is taller than its control";
  }
  // The earlier font goes back in before the context is released. The control's font is merely
  // borrowed and must not be deleted here.
  SelectObject(dc, old);
  ReleaseDC(control, dc);
}

// The text as a control draws it: "&" marks the next character (the
// mnemonic), "&&" stands for "&".
std::wstring Drawn(const std::wstring& text) {
  std::wstring out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'&' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

// The mnemonic of a text, upper-cased; 0 when it has none.
wchar_t Mnemonic(const std::string& text) {
  const std::wstring wide = Wide(text);
  for (size_t i = 0; i + 1 < wide.size(); ++i) {
    if (wide[i] != L'&') continue;
    if (wide[i + 1] != L'&') return static_cast<wchar_t>(towupper(wide[i + 1]));
    ++i;
  }
  return 0;
}

bool IsButton(HWND control) {
  return ClassOf(control) == L"Button";
}
bool TakesText(HWND control) {
  const std::wstring type = ClassOf(control);
  return type == L"Edit" || type == L"ComboBox" || type == L"ListBox" || type == L"SysListView32";
}

// A screen reader names a field by the static just before it in the
// dialog's order, so each edit and list has its label there (one with a
// mnemonic, or one the program fills, not a note or a unit), or a name the
// dialog gives it; and only fields with no label take that name.
void ExpectLabels(const Dialog& d, const std::vector<HWND>& children, bool japanese,
                  const std::string& name) {
  for (size_t i = 0; i < children.size(); ++i) {
    if (!TakesText(children[i])) continue;
    bool labelled = false;
    if (i > 0 && ClassOf(children[i - 1]) == L"Static") {
      const Control& label = d.controls[i - 1];
      labelled = label.filled_later || Mnemonic(japanese ? label.japanese : label.english) != 0;
    }
    EXPECT_NE(labelled, d.controls[i].named)
        << name << " control " << i << " (" << d.controls[i].id << ")"
        << (labelled ? " has a label and a name" : " has neither a label before it nor a name");
  }
}

// Alt and a letter reach every control: each button, check box and radio
// button has a mnemonic of its own, and so has a label before an edit or a
// list (some static between it and the previous control that takes the
// focus); no two share one.
void ExpectMnemonics(const Dialog& d, const std::vector<HWND>& children, bool japanese,
                     const std::string& name) {
  std::vector<wchar_t> seen;
  for (size_t i = 0; i < children.size(); ++i) {
    const Control& want = d.controls[i];
    // What the program puts in (a list's entries, a prompt) is no label.
    if (want.filled_later) continue;
    const std::string text = japanese ? want.japanese : want.english;
    const std::string where = name + " control " + std::to_string(i) + " \"" + text + "\"";
    const wchar_t key = Mnemonic(text);
    if (key != 0) {
      EXPECT_EQ(std::count(seen.begin(), seen.end(), key), 0) << where << " repeats its key";
      seen.push_back(key);
    }
    if (IsButton(children[i])) {
      EXPECT_NE(key, 0) << where << " has no mnemonic";
    } else if (TakesText(children[i]) && i > 0 && ClassOf(children[i - 1]) == L"Static") {
      bool labelled = false;
      bool runtime = true;
      for (size_t j = i; j-- > 0 && ClassOf(children[j]) == L"Static";) {
        const Control& label = d.controls[j];
        labelled = labelled || Mnemonic(japanese ? label.japanese : label.english) != 0;
        runtime = runtime && label.filled_later;
      }
      EXPECT_TRUE(labelled || runtime) << where << " has no label with a mnemonic";
    }
  }
}

void CheckDialog(HMODULE program, const Dialog& d, bool japanese) {
  const std::string name = std::string(d.name) + (japanese ? "" : "E");
  SCOPED_TRACE(name);
  HWND dialog = CreateDialogParamW(program, Wide(name).c_str(), nullptr, Quiet, 0);
  ASSERT_NE(dialog, nullptr) << "no dialog resource " << name;
  EXPECT_EQ(App::TextOf(dialog), japanese ? d.japanese_title : d.english_title);
  RECT client{};
  GetClientRect(dialog, &client);
  const int dpi = static_cast<int>(GetDpiForWindow(dialog));
  auto scaled = [dpi](int pixels) { return MulDiv(pixels, dpi, 96); };
  RECT painted{scaled(d.painted.left), scaled(d.painted.top), scaled(d.painted.right),
               scaled(d.painted.bottom)};
  if (d.swatch_beside != 0) {
    const RECT beside = ClientRectIn(GetDlgItem(dialog, d.swatch_beside), dialog);
    const int x = beside.left - scaled(22);
    const int y = (beside.top + beside.bottom) / 2 - scaled(8);
    painted = {x - scaled(1), y - scaled(1), x + scaled(17), y + scaled(17)};
  }
  std::vector<HWND> children;
  for (HWND c = GetWindow(dialog, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
    children.push_back(c);
  }
  ASSERT_EQ(children.size(), d.controls.size());
  for (size_t i = 0; i < children.size(); ++i) {
    const Control& want = d.controls[i];
    HWND child = children[i];
    const std::string where =
        name + " control " + std::to_string(i) + " (" + std::to_string(want.id) + ")";
    EXPECT_EQ(static_cast<int>(static_cast<short>(GetDlgCtrlID(child))), want.id) << where;
    const std::string text = japanese ? want.japanese : want.english;
    if (want.filled_later) {
      if (ClassOf(child) != L"ComboBox") SetWindowTextW(child, Wide(text).c_str());
    } else {
      EXPECT_EQ(App::TextOf(child), text) << where;
    }
    if (!text.empty()) ExpectFits(child, Drawn(Wide(text)), where);
    const RECT r = ClientRectIn(child, dialog);
    EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= client.right && r.bottom <= client.bottom)
        << where << " lies outside the dialog";
    RECT overlap{};
    EXPECT_FALSE(IntersectRect(&overlap, &r, &painted)) << where << " covers the painted part";
    for (size_t j = 0; j < i; ++j) {
      const RECT other = ClientRectIn(children[j], dialog);
      EXPECT_FALSE(IntersectRect(&overlap, &r, &other))
          << where << " lies on control " << j << " (" << GetDlgCtrlID(children[j]) << ")";
    }
  }
  EXPECT_TRUE(painted.right <= client.right && painted.bottom <= client.bottom)
      << name << ": no room for the painted part";
  ExpectMnemonics(d, children, japanese, name);
  ExpectLabels(d, children, japanese, name);
  DestroyWindow(dialog);
}

TEST(ResourcesTest, DialogsHoldEveryControlAndTheirTextsFit) {
  wchar_t self[MAX_PATH * 4];
  GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
  // The program is found relative to the test executable, not to the working directory.
  // lexically_normal folds any ".." in the joined path by its text alone.
  const std::filesystem::path exe =
      (std::filesystem::path(self).parent_path() / TAVRIX_GUI_FROM_TESTS).lexically_normal();
  // Loaded as data, the program's resources can be read while none of its code runs.
  HMODULE program = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(program, nullptr);
  std::printf("dialogs at %u DPI\n", GetDpiForSystem());
  for (const Dialog& d : Dialogs()) {
    // Both languages are checked in each run, whatever the locale, since the resource is chosen by
    // name.
    CheckDialog(program, d, true);
    CheckDialog(program, d, false);
  }
  // The templates come from this module, so it is released after the last dialog has been checked.
  FreeLibrary(program);
}

}  // namespace
}  // namespace tavrix::e2e
