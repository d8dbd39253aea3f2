#include "app/commands.h"

#include <algorithm>
#include <iterator>

#include "app/file_list.h"
#include "app/messages.h"
#include "app/shell.h"

namespace tavrix {
namespace {

using S = const CommandState&;

bool HasUndo(S s) { return s.undo_count > 0; }
bool HasRedo(S s) { return s.redo_count > 0; }
bool HasRows(S s) { return s.rows > 0; }
bool SeveralRows(S s) { return s.rows > 1; }
bool SeveralSelected(S s) { return s.selected > 1; }
bool AtMostOneSelected(S s) { return s.selected < 2; }
bool AnyUnknown(S s) { return s.unknown > 0; }
bool SelectedUnknown(S s) { return s.selected_unknown > 0; }

// One selected row that is uncounted or has more than one page.
bool ExtractRule(S s) {
  return s.selected == 1 &&
         (s.selected_unknown == 1 || (s.selected_usable == 1 && s.last_usable_count > 1));
}
bool MergeAllRule(S s) { return s.unknown + s.usable >= 2; }
bool MergeSelectedRule(S s) { return s.selected_unknown + s.selected_usable >= 2; }
bool SetSecurityRule(S s) {
  return s.selected_unknown > 0 || s.selected_usable - s.selected_encrypted > 0;
}
// A row that stays "Encrypted" without a count opens only with a password:
// its security can be removed too.
bool RemoveSecurityRule(S s) {
  return s.selected_unknown > 0 || s.selected_encrypted > 0 || s.selected_locked > 0;
}
// Several files go to the companion in a batch from version 910 on.
bool SplitAllRule(S s) {
  return s.companion_available &&
         (ExtractRule(s) || (MergeSelectedRule(s) && s.companion_version >= 910));
}
bool SplitInputRule(S s) { return s.companion_available && ExtractRule(s); }

constexpr TextPair kNone{};

// Columns: id, handler, enabled, step, help, menu, tooltip, needs a
// selection, during a batch, gated.
constexpr CommandRow kCommands[] = {
    {TX_CMD_COMPANION_REPORT, &Shell::CompanionReport, nullptr, kNone, kNone, kNone, kNone,
     false, true, false},
    {TX_CMD_OPEN, &Shell::Open, nullptr, kNone,
     {"Open PDF File", "PDFファイルに関連付けられたアプリケーションでファイルを開きます"},
     {"&Open\tCtrl+O", "開く(&O)\tCtrl+O"}, kNone, true, false, false},
    {TX_CMD_OPEN_KEY, &Shell::Open, nullptr, kNone, kNone, kNone, kNone, true, false, false},
    {TX_CMD_LIST_FROM_FOLDER, &Shell::ListFromFolder, nullptr,
     {"Record from Folder", "フォルダ指定登録"},
     {"Record All PDF Files from Folder",
      "フォルダを指定してフォルダ内のすべてのPDFファイルを登録します"},
     {"&List from Folder", "フォルダ指定で登録(&L)"}, kNone, false, false, false},
    {TX_CMD_EXIT, &Shell::Exit, nullptr, kNone, {"End", "Tavrixを終了します"},
     {"E&xit\tCtrl+E", "終了(&X)\tCtrl+E"}, kNone, false, true, false},
    {TX_CMD_UNDO, &Shell::Undo, HasUndo, kNone,
     {"Undo Operation", "登録／編集操作を1回元に戻します"}, {"&Undo\tCtrl+Z", "元に戻す(&U)\tCtrl+Z"},
     kNone, false, false, false},
    {TX_CMD_REDO, &Shell::Redo, HasRedo, kNone,
     {"Redo Operation", "元に戻した操作をやり直します"}, {"&Redo\tCtrl+Y", "やり直し(&R)\tCtrl+Y"},
     kNone, false, false, false},
    {TX_CMD_DELETE, &Shell::Delete, nullptr, {"Delete", "削除"},
     {"Delete Selected Files", "選択したファイルを削除します"}, {"&Delete\tDelete", "削除(&D)\tDelete"},
     kNone, true, false, false},
    {TX_CMD_DELETE_KEY, &Shell::Delete, nullptr, kNone, kNone, kNone, kNone, true, false, false},
    {TX_CMD_SELECT_ALL, &Shell::SelectAll, HasRows, kNone,
     {"Select All Files", "すべてのファイルを選択します"},
     {"Select &All\tCtrl+A", "すべて選択(&A)\tCtrl+A"}, kNone, false, false, false},
    {TX_CMD_SELECT_ALL_KEY, &Shell::SelectAll, HasRows, kNone, kNone, kNone, kNone, false, false,
     false},
    {TX_CMD_EDIT_FILE_NAME, &Shell::EditFileName, AtMostOneSelected,
     {"Edit File Name", "ファイル名編集"}, {"Edit File Name(Path)", "ファイルのパス名を編集します"},
     {"&Edit File Name", "ファイル名編集(&E)"}, kNone, false, false, false},
    {TX_CMD_SORT_PATH_ALL, &Shell::SortPathAll, SeveralRows, {"Array Path(All)", "パス名順（全）"},
     {"Array - All Files - Path Name", "すべてのファイルをパス名順に並べ替えます"},
     {"Path &Name", "パス名順(&N)"}, kNone, false, false, false},
    {TX_CMD_SORT_NAME_ALL, &Shell::SortNameAll, SeveralRows,
     {"Array File(All)", "ファイル名順（全）"},
     {"Array - All Files - File Name", "すべてのファイルをファイル名順に並べ替えます"},
     {"&File Name", "ファイル名順(&F)"}, kNone, false, false, false},
    {TX_CMD_SORT_DATE_ALL, &Shell::SortDateAll, SeveralRows, {"Array Date(All)", "日付順（全）"},
     {"Array - All Files - File Time Stamp", "すべてのファイルを日付名順に並べ替えます"},
     {"&Date", "日付順(&D)"}, kNone, false, false, false},
    {TX_CMD_SORT_PATH_SELECTED, &Shell::SortPathSelected, SeveralSelected,
     {"Array Path(Select)", "パス名順（選択）"},
     {"Array - Selected Files - Path Name", "選択ファイルをパス名順に並べ替えます"},
     {"Path &Name", "パス名順(&N)"}, kNone, true, false, false},
    {TX_CMD_SORT_NAME_SELECTED, &Shell::SortNameSelected, SeveralSelected,
     {"Array File(Select)", "ファイル名順（選択）"},
     {"Array - Selected Files - File Name", "選択ファイルをファイル名順に並べ替えます"},
     {"&File Name", "ファイル名順(&F)"}, kNone, true, false, false},
    {TX_CMD_SORT_NAME_SELECTED_QUIET, &Shell::SortNameSelectedQuietly, SeveralSelected, kNone,
     kNone, kNone, kNone, true, false, false},
    {TX_CMD_SORT_DATE_SELECTED, &Shell::SortDateSelected, SeveralSelected,
     {"Array Date(Select)", "日付順（選択）"},
     {"Array - Selected Files - File Time Stamp", "選択ファイルを日付名順に並べ替えます"},
     {"&Date", "日付順(&D)"}, kNone, true, false, false},
    {TX_CMD_UPDATE, &Shell::Update, HasRows, {"Update", "日付更新"},
     {"Update All Files' Time Stamp", "すべてのファイルの日付を最新の日付に更新します"},
     {"Up&date", "最新の日付に更新(&D)"}, kNone, false, false, false},
    {TX_CMD_EXTRACT, &Shell::Extract, ExtractRule, {"(Extract)", "(抽出)"},
     {"Extract Pages", "選択したファイルからページを抽出します"},
     {"E&xtract Pages", "ページ抽出(&X)"}, {"Extract", "ページ抽出"}, true, false, true},
    {TX_CMD_MERGE_ALL, &Shell::MergeAll, MergeAllRule, {"(Merge(All))", "(結合(全))"},
     {"Merge All Files", "すべてのファイルを表示順に結合します"},
     {"&Merge-All Files", "結合－全ファイル(&M)"}, {"Merge-All", "全ファイル結合"}, false, false,
     true},
    {TX_CMD_MERGE_SELECTED, &Shell::MergeSelected, MergeSelectedRule,
     {"(Merge(Select))", "(結合(選択))"}, {"Merge Selected Files", "選択ファイルを表示順に結合します"},
     {"Merge-&Selected Files", "結合－選択ファイル(&S)"}, {"Merge-Selected", "選択ファイル結合"},
     true, false, true},
    {TX_CMD_GENERAL_SETTING, &Shell::GeneralSetting, nullptr, kNone,
     {"General Setting", "Tavrixの操作に関する設定をおこないます"},
     {"&General Setting", "一般設定(&G)"}, kNone, false, false, false},
    {TX_CMD_HELP, &Shell::Help, nullptr, kNone, {"View Help File", "ヘルプファイルを表示します"},
     {"&Help\tF1", "ヘルプを読む(&H)\tF1"}, kNone, false, true, false},
    {TX_CMD_ABOUT, &Shell::About, nullptr, kNone, {"About Tavrix", "Tavrixのバージョンを表示します"},
     {"&About Tavrix", "バージョン情報(&A)"}, kNone, false, false, false},
    {TX_CMD_VIEW_PAGE_ALL, &Shell::ViewPageAll, AnyUnknown,
     {"View Page(All)", "ページ数表示（全）"},
     {"View All Files' Page", "すべてのファイルのページ数を表示します"},
     {"&All Files", "全ファイル(&A)"}, kNone, false, false, false},
    {TX_CMD_VIEW_PAGE_SELECTED, &Shell::ViewPageSelected, SelectedUnknown,
     {"View Page(Select)", "ページ数表示（選択）"},
     {"View Selected Files' Page", "選択ファイルのページ数を表示します"},
     {"&Selected Files", "選択ファイル(&S)"}, kNone, true, false, false},
    {TX_CMD_VIEW_PAGE_FOR_EXTRACT, &Shell::ViewPageForExtract, SelectedUnknown, kNone, kNone,
     kNone, kNone, true, false, false},
    {TX_CMD_SORT_PAGE_ALL, &Shell::SortPageAll, SeveralRows, {"Array Page(All)", "ページ数順（全）"},
     {"Array - All Files - Page", "すべてのファイルをページ数順に並べ替えます"},
     {"&Page", "ページ数順(&P)"}, kNone, false, false, false},
    {TX_CMD_SORT_PAGE_SELECTED, &Shell::SortPageSelected, SeveralSelected,
     {"Array Page(Select)", "ページ数順（選択）"},
     {"Array - Selected Files - Page", "選択ファイルをページ数順に並べ替えます"},
     {"&Page", "ページ数順(&P)"}, kNone, true, false, false},
    {TX_CMD_SPLIT_ALL_PAGES, &Shell::SplitAllPages, SplitAllRule, kNone,
     {"Split into Sigle Pages (Kelmor) - All Pages", "選択ファイルをKelmorで全ページ分解します"},
     {"Split(Kelmor)-&All Pages", "Kelmorで全ページ分解(&A)"},
     {"Split(Kelmor)-All Pages", "Kelmorで全ページ分解"}, true, false, false},
    {TX_CMD_SPLIT_PAGE_INPUT, &Shell::SplitPageInput, SplitInputRule, kNone,
     {"Split into Sigle Pages (Kelmor) - Page Input", "選択ファイルをKelmorでページ指定分解します"},
     {"Split(Kelmor)-&Page Input", "Kelmorでページ指定分解(&P)"},
     {"Split(Kelmor)-Page Input", "Kelmorでページ指定分解"}, true, false, false},
    {TX_CMD_FILE_SETTING, &Shell::FileSetting, nullptr, kNone,
     {"File Setting", "作成するPDFファイルの表示方法の設定をおこないます"},
     {"&File Setting", "ファイル設定(&F)"}, kNone, false, false, false},
    {TX_CMD_DROP, nullptr, nullptr, {"Drop", "ドロップ"}, kNone, kNone, kNone, false, false,
     false},
    {TX_CMD_DRAG, nullptr, nullptr, {"Drag", "ドラッグ"}, kNone, kNone, kNone, false, false,
     false},
    {TX_CMD_SET_SECURITY, &Shell::SetSecurity, SetSecurityRule,
     {"Set Security", "セキュリティ設定"},
     {"Create Security Set Files", "選択ファイルからパスワード設定／操作制限したファイルを作成します"},
     {"S&et Security", "セキュリティ設定(&E)"}, {"Set Security", "セキュリティ設定"}, true, false,
     true},
    {TX_CMD_REMOVE_SECURITY, &Shell::RemoveSecurity, RemoveSecurityRule,
     {"Remove Security", "セキュリティ解除"},
     {"Create Security Removed Files",
      "選択ファイルからパスワード／操作制限を解除したファイルを作成します"},
     {"&Remove Security", "セキュリティ解除(&R)"}, {"Remove Security", "セキュリティ解除"}, true,
     false, true},
    {TX_CMD_COMPANION_SETTING, &Shell::CompanionSetting, nullptr, kNone,
     {"Kelmor Setting", "Kelmor設定ダイアログを開きます"}, {"Kelmor &Setting", "Kelmor設定(&S)"},
     kNone, false, true, false},
};

constexpr bool InIdOrder() {
  for (size_t i = 1; i < std::size(kCommands); ++i) {
    if (kCommands[i - 1].id >= kCommands[i].id) return false;
  }
  return true;
}
static_assert(InIdOrder(), "the command table is kept in id order, one row per id");

}  // namespace

void SurveyList(const FileList& list, CommandState& state) {
  state.rows = static_cast<int64_t>(list.size());
  state.unknown = state.usable = 0;
  state.selected = state.selected_unknown = state.selected_usable = 0;
  state.selected_encrypted = state.selected_locked = state.last_usable_count = 0;
  for (const FileEntry& row : list.rows()) {
    const FileStatus status = row.status();
    const bool unknown = status == FileStatus::Unknown;
    const bool usable = !unknown && status != FileStatus::NotFound && status != FileStatus::NotPdf;
    state.unknown += unknown ? 1 : 0;
    state.usable += usable ? 1 : 0;
    if (!row.selected) continue;
    ++state.selected;
    state.selected_unknown += unknown ? 1 : 0;
    state.selected_usable += usable ? 1 : 0;
    state.selected_encrypted += status == FileStatus::CountedEncrypted ? 1 : 0;
    state.selected_locked += status == FileStatus::Encrypted ? 1 : 0;
    if (unknown || usable) state.last_usable_count = PageTextCount(row.page);
  }
}

std::span<const CommandRow> CommandTable() { return kCommands; }

const CommandRow* FindCommand(int id) {
  const auto* end = std::end(kCommands);
  const auto* row = std::lower_bound(std::begin(kCommands), end, id,
                                     [](const CommandRow& r, int key) { return r.id < key; });
  return row != end && row->id == id ? row : nullptr;
}

bool CommandEnabled(int id, const CommandState& state) {
  const CommandRow* row = FindCommand(id);
  if (row == nullptr || row->handler == nullptr) return false;
  if (state.batch_running) return row->during_batch;
  if (row->needs_selection && state.selected == 0) return false;
  return row->enabled == nullptr || row->enabled(state);
}

std::string MenuHelp(int id, UiLanguage lang) {
  const CommandRow* row = FindCommand(id);
  return row != nullptr && row->help ? row->help.In(lang) : "";
}

std::string StepName(int id, UiLanguage lang) {
  const CommandRow* row = FindCommand(id);
  return row != nullptr && row->step ? row->step.In(lang) : Text(Msg::kNoStep, lang);
}

}  // namespace tavrix
