// The dialogs of Tavrix.exe as Windows builds them from its resources, at
// the DPI of the run (the harness runs these tests at 96 and at 144 DPI):
// every control with its id and text in both languages, every text fitting
// its control, no control outside the dialog or on top of another, and the
// painted parts (progress bar, About icon) clear of the controls.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/command_ids.h"
#include "e2e/driver.h"

namespace tavrix::e2e {
namespace {

constexpr int kStatic = -1;

// One control in template order: its id, its text in English and in
// Japanese, and for controls the program fills when the dialog opens, the
// longest text they show (checked for fit, not for presence).
struct Control {
  int id;
  const char* english;
  const char* japanese;
  bool filled_later = false;
};

struct Dialog {
  const char* name;  // the Japanese resource; the English one adds "E"
  const char* english_title;
  const char* japanese_title;
  std::vector<Control> controls;
  // Client pixels the dialog paints itself, at 96 DPI: the painting scales
  // with the DPI as the dialog units do.
  RECT painted{};
  // A control the dialog paints a colour swatch beside: 18 x 18 pixels
  // (at 96 DPI) from 23 pixels left of its left edge and 9 above its
  // middle.
  int swatch_beside = 0;
};

Control Later(int id, const char* english, const char* japanese) {
  return {id, english, japanese, true};
}

const std::vector<Dialog>& Dialogs() {
  static const std::vector<Dialog> dialogs = {
      {"THDDLG",
       "Tavrix",
       "Tavrix",
       {Later(TX_CTL_PROGRESS_TEXT, "Writing the new file", "新しいファイルを作成中"),
        {IDCANCEL, "Cancel", "キャンセル"}},
       {20, 50, 321, 80}},
      {"EXTDLG",
       "Tavrix",
       "Tavrix",
       {{kStatic, "Please Input Page Number (Range)", "抽出したいページ（範囲）を入力してください"},
        {kStatic, "(Example   1,3-5,12-9,20-  )", "(入力例   1,3-5,12-9,20-  )"},
        {TX_CTL_TEXT, "", ""},
        {IDOK, "Ok", "Ok"},
        {IDCANCEL, "Cancel", "キャンセル"}}},
      {"EDITDLG",
       "Tavrix",
       "Tavrix",
       {{kStatic, "Input PDF File Name", "ファイル名を入力してください"},
        {kStatic, "File Name:", "ファイル名:"},
        {TX_CTL_TEXT, "", ""},
        {TX_CTL_BROWSE, "Ref.", "参照"},
        {IDOK, "Ok", "Ok"},
        {IDCANCEL, "Cancel", "キャンセル"}}},
      {"ABOUTDLG",
       "Tavrix",
       "Tavrix",
       {Later(TX_CTL_ABOUT_TEXT, "Tavrix Ver 1.071", "Tavrix Ver 1.071"),
        {IDOK, "Close", "閉じる"}},
       {220, 5, 268, 53}},
      {"SETDLG",
       "General Setting",
       "一般設定",
       {{TX_CTL_DELETE_ORIGINALS,
         "Delete Original Files From List After Extract/Merge/SetSecurity/RemoveSecurity",
         "抽出/結合/セキュリティ設定/解除操作後、元のファイルをリストから削除"},
        {TX_CTL_LIST_NEW_FILE, "List New File After Extract/Merge/SetSecurity/RemoveSecurity",
         "抽出/結合/セキュリティ設定/解除操作後、新しいファイルをリストに登録"},
        {TX_CTL_OPEN_NEW_FILE, "Open New File After Extract/Merge",
         "抽出／結合操作後、新しいファイルを開く"},
        {TX_CTL_MAKE_BACKUP, "Make Backup File At Overwriting",
         "上書き保存時、バックアップファイルを作成"},
        {TX_CTL_SHOW_PAGES, "Display Page Whenever Files are Listed",
         "ファイル登録時、ページ数も同時に表示"},
        {kStatic, "Kelmor:", "Kelmorの場所:"},
        {TX_CTL_TEXT, "", ""},
        {TX_CTL_BROWSE, "Ref", "参照"},
        {IDOK, "Ok", "Ok"},
        {IDCANCEL, "Cancel", "キャンセル"}}},
      {"FSETDLG",
       "File Setting",
       "ファイル設定",
       {{kStatic, "[Extract/Merge/Split(Use Kelmor)  Common Setting]",
         "[ページ抽出/ファイル結合/ページ分解(Kelmor使用時)　共通設定]"},
        {kStatic, "Scale at Openning File:", "作成ファイルを開いたときの表示倍率："},
        Later(TX_CTL_SCALE, "Adjust to Width and Hight", "全体が収まるように表示"),
        {TX_CTL_ZOOM, "", ""},
        {kStatic, "%", "%"},
        {TX_CTL_AREA_AUTO_FIT, "Area AutoFit", "ウィンドウ領域を自動調整"},
        {kStatic, "How to Display Pages:", "複数ページの表示方法："},
        Later(TX_CTL_LAYOUT, "Oddnumbered Pages Right", "見開き奇数ページから"),
        {kStatic, "Predominant Reading Order:", "見開き表示時の綴じ方："},
        Later(TX_CTL_DIRECTION, "Inherit Original File's", "元のファイル属性を継承"),
        {kStatic, "[Individual Setting]", "[個別設定]"},
        {kStatic, "About Keeping Outline:", "しおりの保持："},
        {kStatic, "Display Outline/Thumbnail:", "しおり/サムネイル表示："},
        {kStatic, "Extract Pages", "ページ抽出時"},
        Later(TX_CTL_OUTLINES_EXTRACT, "Keep & All Outline to Top Level",
              "保持し、全しおりを最上位レベルに"),
        Later(TX_CTL_PANE_EXTRACT, "If Exist,Display Outline, else Thumbnail",
              "しおりがあれば表示 なければサムネイル表示"),
        {TX_CTL_KEEP_ANNOTS_EXTRACT, "Keep links and annotations", "リンクと注釈を保持する"},
        {kStatic, "Merge Files", "ファイル結合時"},
        Later(TX_CTL_OUTLINES_MERGE, "Keep & All Outline to Top Level",
              "保持し、全しおりを最上位レベルに"),
        Later(TX_CTL_PANE_MERGE, "If Exist,Display Outline, else Thumbnail",
              "しおりがあれば表示 なければサムネイル表示"),
        {TX_CTL_KEEP_ANNOTS_MERGE, "Keep links and annotations", "リンクと注釈を保持する"},
        {TX_CTL_FILE_TO_OUTLINE, "FileName to Outline", "ファイル名をしおりに"},
        {TX_CTL_OUTLINE_BOLD, "Bold", "太字"},
        {TX_CTL_OUTLINE_ITALIC, "Italic", "イタリック"},
        {TX_CTL_OUTLINE_COLOR, "Color", "色変更"},
        {TX_CTL_LOWER_OUTLINES, "Lower Original Outline Levels",
         "元ファイルのしおりレベルを下げる"},
        {TX_CTL_CLOSE_OUTLINES, "Outline is Closed", "下げたしおりを閉じる"},
        {TX_CTL_STORE_ONCE_MERGE, "Store identical resources once",
         "同一のリソースは一度だけ保存する"},
        {kStatic, "Split File", "ページ分解時"},
        {kStatic, "(Use Kelmor)", "(Kelmor使用時)"},
        Later(TX_CTL_OUTLINES_SPLIT, "Keep & All Outline to Top Level",
              "保持し、全しおりを最上位レベルに"),
        Later(TX_CTL_PANE_SPLIT, "If Exist,Display Outline, else Thumbnail",
              "しおりがあれば表示 なければサムネイル表示"),
        {IDOK, "OK", "OK"},
        {IDCANCEL, "Cancel", "キャンセル"}},
       {},
       TX_CTL_OUTLINE_COLOR},
      {"IDD_SETSEC",
       "Security Setting",
       "セキュリティ設定",
       {{kStatic, "Password Setting:", "パスワード設定："},
        {kStatic, "User Password", "ユーザーパスワード"},
        {TX_CTL_USER_PASSWORD, "", ""},
        {kStatic, "(Password to open a file; Follow a Security Permission)",
         "（ファイルを開く時のパスワード；　セキュリティ許可項目に従う）"},
        {kStatic, "Owner Password", "オーナーパスワード"},
        {TX_CTL_OWNER_PASSWORD, "", ""},
        {kStatic, "(Password to remove security; Open without any restriction)",
         "（セキュリティ解除パスワード；　無制限でファイルを開くことも可）"},
        {kStatic, "* If you don't input Owner Password, you can't remove security",
         "※オーナーパスワードを設定しないとセキュリティ解除できなくなります"},
        {kStatic, "Security Permission:", "セキュリティ許可項目："},
        {TX_CTL_ALLOW_PRINT, "Print", "印刷"},
        {TX_CTL_ALLOW_MODIFY, "Modify(Extract Pages etc)", "修正（ページ抽出等含む）"},
        {TX_CTL_ALLOW_COPY, "Copy", "コピー"},
        {TX_CTL_ALLOW_ANNOTATE, "Add Annotations etc", "注釈等付加"},
        {kStatic, "Save Folder Setting:", "保存先設定："},
        {TX_CTL_SAVE_BESIDE, "Save in a Folder the Same as an Original File",
         "元のファイルと同じフォルダに保存"},
        {TX_CTL_SAVE_IN_FOLDER, "Choose a Folder to Save", "保存先フォルダを指定"},
        {kStatic, "Folder:", "保存先:"},
        {TX_CTL_SAVE_FOLDER, "", ""},
        {TX_CTL_BROWSE, "Ref", "参照"},
        {kStatic, "* For the save file name, '-s' is added to the end",
         "※保存ファイル名は元のファイル名末尾に -s が付加されます"},
        {kStatic, "Encryption:", "暗号化方式："},
        {TX_CTL_CIPHER_RC4, "RC4 128-bit", "RC4 128ビット"},
        {TX_CTL_CIPHER_AES, "AES 256-bit", "AES 256ビット"},
        {IDOK, "Ok", "Ok"},
        {IDCANCEL, "Cancel", "キャンセル"}}},
      {"PASSDLG",
       "Tavrix",
       "Tavrix",
       {Later(TX_CTL_PASSWORD_PROMPT, "Input Owner Password",
              "オーナーパスワードを入力してください"),
        Later(TX_CTL_PASSWORD_FILE, "report.pdf", "報告書.pdf"),
        {TX_CTL_PASSWORD, "", ""},
        Later(TX_CTL_PASSWORD_NOTE_1, "* -r is added to the file name end,",
              "※保存ファイル名は元のファイル名末尾に"),
        Later(TX_CTL_PASSWORD_NOTE_2, "  and it is saved.", "　-r が付加されます"),
        {IDOK, "Ok", "Ｏｋ"},
        {IDCANCEL, "Cancel", "キャンセル"}}},
      {"REPLDLG",
       "Tavrix",
       "Tavrix",
       {{TX_CTL_QUESTION_ICON, "", ""},
        Later(kStatic, "The File already Exists. Replace it?", "同じ名前のファイルがあります。置き換えますか？"),
        {IDYES, "&Yes", "はい(&Y)"},
        {TX_CTL_YES_TO_ALL, "Yes to &All", "すべて置き換える(&A)"},
        {IDNO, "&No", "いいえ(&N)"},
        {IDCANCEL, "Cancel", "キャンセル"}}},
  };
  return dialogs;
}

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
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// The room a control leaves for its text, and whether it wraps lines.
int TextRoom(HWND control, int width, bool& wraps) {
  const LONG style = GetWindowLongW(control, GWL_STYLE);
  const std::wstring type = ClassOf(control);
  wraps = false;
  if (type == L"Button") {
    const LONG kind = style & BS_TYPEMASK;
    if (kind == BS_AUTOCHECKBOX || kind == BS_CHECKBOX || kind == BS_AUTORADIOBUTTON ||
        kind == BS_RADIOBUTTON) {
      return width - GetSystemMetrics(SM_CXMENUCHECK) - 4;
    }
    return width - 8;
  }
  if (type == L"Static") {
    wraps = (style & SS_TYPEMASK) == SS_LEFT;
    return width;
  }
  // A drop-down list leaves room for its arrow.
  return width - GetSystemMetrics(SM_CXVSCROLL) - 6;
}

// Whether `text` fits `control` in the control's own font.
void ExpectFits(HWND control, const std::wstring& text, const std::string& where) {
  HDC dc = GetDC(control);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
  RECT box{};
  GetClientRect(control, &box);
  bool wraps = false;
  const int room = TextRoom(control, box.right, wraps);
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  if (wraps && size.cx > room) {
    // Lines break at spaces or, in Japanese, between any two characters.
    RECT need{0, 0, room, 0};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &need,
              DT_CALCRECT | DT_WORDBREAK | DT_EDITCONTROL);
    EXPECT_LE(need.bottom, box.bottom)
        << where << " needs " << need.bottom << " of " << box.bottom << " pixels of height";
  } else {
    EXPECT_LE(size.cx, room) << where << " needs " << size.cx << " of " << room << " pixels";
    EXPECT_LE(metrics.tmHeight, box.bottom + 2) << where << " is taller than its control";
  }
  SelectObject(dc, old);
  ReleaseDC(control, dc);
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
    if (!text.empty()) ExpectFits(child, Wide(text), where);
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
  DestroyWindow(dialog);
}

TEST(ResourcesTest, DialogsHoldEveryControlAndTheirTextsFit) {
  wchar_t self[MAX_PATH * 4];
  GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
  const std::filesystem::path exe =
      (std::filesystem::path(self).parent_path() / TAVRIX_GUI_FROM_TESTS).lexically_normal();
  HMODULE program = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(program, nullptr);
  std::printf("dialogs at %u DPI\n", GetDpiForSystem());
  for (const Dialog& d : Dialogs()) {
    CheckDialog(program, d, true);
    CheckDialog(program, d, false);
  }
  FreeLibrary(program);
}

}  // namespace
}  // namespace tavrix::e2e
