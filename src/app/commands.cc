#include "app/commands.h"

#include <algorithm>
#include <iterator>

#include "app/companion.h"
#include "app/file_list.h"
#include "app/messages.h"
#include "app/shell.h"

namespace tavrix {
namespace {

using S = const CommandState&;

bool HasUndo(S s) {
  return s.undo_count > 0;
}
bool HasRedo(S s) {
  return s.redo_count > 0;
}
bool HasRows(S s) {
  return s.rows > 0;
}
bool SeveralRows(S s) {
  return s.rows > 1;
}
bool SeveralSelected(S s) {
  return s.selected > 1;
}
bool AtMostOneSelected(S s) {
  return s.selected < 2;
}
bool AnyUnknown(S s) {
  return s.unknown > 0;
}
bool SelectedUnknown(S s) {
  return s.selected_unknown > 0;
}

bool HasCount(FileStatus status) {
  return status == FileStatus::Counted || status == FileStatus::CountedEncrypted;
}

constexpr RowRule kNoRows{};
constexpr RowRule kExtractRows{Extractable, true, 1, true};
constexpr RowRule kMergeAllRows{Openable, false, 2, false};
constexpr RowRule kMergeSelectedRows{Openable, true, 2, false};
constexpr RowRule kSetSecurityRows{Securable, true, 1, false};
constexpr RowRule kRemoveSecurityRows{Unsecurable, true, 1, false};

bool Holds(const RowRule& rule, S s) {
  return s.list != nullptr && !RowsTakingPart(rule, *s.list).empty();
}

// Several files go to the companion in a batch from version 910 on.
bool SplitAllRule(S s) {
  return s.companion_available &&
         (Holds(kExtractRows, s) ||
          (Holds(kMergeSelectedRows, s) && s.companion_version >= kCompanionBatch));
}
bool SplitInputRule(S s) {
  return s.companion_available && Holds(kExtractRows, s);
}

constexpr CommandRow kCommands[] = {
    {.id = TX_CMD_COMPANION_REPORT, .handler = &Shell::CompanionReport, .during_batch = true},
    {.id = TX_CMD_OPEN,
     .handler = &Shell::Open,
     .help = {"Open PDF File", "PDFファイルに関連付けられたアプリケーションでファイルを開きます"},
     .menu = {"&Open\tCtrl+O", "開く(&O)\tCtrl+O"},
     .needs_selection = true},
    {.id = TX_CMD_OPEN_KEY, .handler = &Shell::Open, .needs_selection = true},
    {.id = TX_CMD_LIST_FROM_FOLDER,
     .handler = &Shell::ListFromFolder,
     .step = {"Record from Folder", "フォルダ指定登録"},
     .help = {"Record All PDF Files from Folder",
              "フォルダを指定してフォルダ内のすべてのPDFファイルを登録します"},
     .menu = {"&List from Folder", "フォルダ指定で登録(&L)"}},
    {.id = TX_CMD_EXIT,
     .handler = &Shell::Exit,
     .help = {"End", "Tavrixを終了します"},
     .menu = {"E&xit\tCtrl+E", "終了(&X)\tCtrl+E"},
     .during_batch = true},
    {.id = TX_CMD_UNDO,
     .handler = &Shell::Undo,
     .enabled = HasUndo,
     .help = {"Undo Operation", "登録／編集操作を1回元に戻します"},
     .menu = {"&Undo\tCtrl+Z", "元に戻す(&U)\tCtrl+Z"}},
    {.id = TX_CMD_REDO,
     .handler = &Shell::Redo,
     .enabled = HasRedo,
     .help = {"Redo Operation", "元に戻した操作をやり直します"},
     .menu = {"&Redo\tCtrl+Y", "やり直し(&R)\tCtrl+Y"}},
    {.id = TX_CMD_DELETE,
     .handler = &Shell::Delete,
     .step = {"Delete", "削除"},
     .help = {"Delete Selected Files", "選択したファイルを削除します"},
     .menu = {"&Delete\tDelete", "削除(&D)\tDelete"},
     .needs_selection = true},
    {.id = TX_CMD_DELETE_KEY, .handler = &Shell::Delete, .needs_selection = true},
    {.id = TX_CMD_SELECT_ALL,
     .handler = &Shell::SelectAll,
     .enabled = HasRows,
     .help = {"Select All Files", "すべてのファイルを選択します"},
     .menu = {"Select &All\tCtrl+A", "すべて選択(&A)\tCtrl+A"}},
    {.id = TX_CMD_SELECT_ALL_KEY, .handler = &Shell::SelectAll, .enabled = HasRows},
    {.id = TX_CMD_EDIT_FILE_NAME,
     .handler = &Shell::EditFileName,
     .enabled = AtMostOneSelected,
     .step = {"Edit File Name", "ファイル名編集"},
     .help = {"Edit File Name(Path)", "ファイルのパス名を編集します"},
     .menu = {"&Edit File Name", "ファイル名編集(&E)"}},
    {.id = TX_CMD_ADD_FILES,
     .handler = &Shell::AddFiles,
     .step = {"Add Files", "ファイルの追加"},
     .help = {"Add PDF Files to the List", "PDFファイルを選んでリストに追加します"},
     .menu = {"Add &Files...\tCtrl+Insert", "ファイルの追加(&F)...\tCtrl+Insert"},
     .tooltip = {"Add Files", "ファイルの追加"}},
    {.id = TX_CMD_SORT_PATH_ALL,
     .handler = &Shell::SortPathAll,
     .enabled = SeveralRows,
     .step = {"Array Path(All)", "パス名順（全）"},
     .help = {"Array - All Files - Path Name", "すべてのファイルをパス名順に並べ替えます"},
     .menu = {"Path &Name", "パス名順(&N)"}},
    {.id = TX_CMD_SORT_NAME_ALL,
     .handler = &Shell::SortNameAll,
     .enabled = SeveralRows,
     .step = {"Array File(All)", "ファイル名順（全）"},
     .help = {"Array - All Files - File Name", "すべてのファイルをファイル名順に並べ替えます"},
     .menu = {"&File Name", "ファイル名順(&F)"}},
    {.id = TX_CMD_SORT_DATE_ALL,
     .handler = &Shell::SortDateAll,
     .enabled = SeveralRows,
     .step = {"Array Date(All)", "日付順（全）"},
     .help = {"Array - All Files - File Time Stamp", "すべてのファイルを日付名順に並べ替えます"},
     .menu = {"&Date", "日付順(&D)"}},
    {.id = TX_CMD_SORT_PATH_SELECTED,
     .handler = &Shell::SortPathSelected,
     .enabled = SeveralSelected,
     .step = {"Array Path(Select)", "パス名順（選択）"},
     .help = {"Array - Selected Files - Path Name", "選択ファイルをパス名順に並べ替えます"},
     .menu = {"Path &Name", "パス名順(&N)"},
     .needs_selection = true},
    {.id = TX_CMD_SORT_NAME_SELECTED,
     .handler = &Shell::SortNameSelected,
     .enabled = SeveralSelected,
     .step = {"Array File(Select)", "ファイル名順（選択）"},
     .help = {"Array - Selected Files - File Name", "選択ファイルをファイル名順に並べ替えます"},
     .menu = {"&File Name", "ファイル名順(&F)"},
     .needs_selection = true},
    {.id = TX_CMD_SORT_NAME_SELECTED_QUIET,
     .handler = &Shell::SortNameSelectedQuietly,
     .enabled = SeveralSelected,
     .needs_selection = true},
    {.id = TX_CMD_SORT_DATE_SELECTED,
     .handler = &Shell::SortDateSelected,
     .enabled = SeveralSelected,
     .step = {"Array Date(Select)", "日付順（選択）"},
     .help = {"Array - Selected Files - File Time Stamp", "選択ファイルを日付名順に並べ替えます"},
     .menu = {"&Date", "日付順(&D)"},
     .needs_selection = true},
    {.id = TX_CMD_UPDATE,
     .handler = &Shell::Update,
     .enabled = HasRows,
     .step = {"Update", "日付更新"},
     .help = {"Update All Files' Time Stamp", "すべてのファイルの日付を最新の日付に更新します"},
     .menu = {"Up&date", "最新の日付に更新(&D)"}},
    {.id = TX_CMD_EXTRACT,
     .handler = &Shell::Extract,
     .step = {"(Extract)", "(抽出)"},
     .help = {"Extract Pages", "選択したファイルからページを抽出します"},
     .menu = {"E&xtract Pages", "ページ抽出(&X)"},
     .tooltip = {"Extract", "ページ抽出"},
     .needs_selection = true,
     .gated = true,
     .rows = kExtractRows},
    {.id = TX_CMD_MERGE_ALL,
     .handler = &Shell::MergeAll,
     .step = {"(Merge(All))", "(結合(全))"},
     .help = {"Merge All Files", "すべてのファイルを表示順に結合します"},
     .menu = {"&Merge-All Files", "結合－全ファイル(&M)"},
     .tooltip = {"Merge-All", "全ファイル結合"},
     .gated = true,
     .rows = kMergeAllRows},
    {.id = TX_CMD_MERGE_SELECTED,
     .handler = &Shell::MergeSelected,
     .step = {"(Merge(Select))", "(結合(選択))"},
     .help = {"Merge Selected Files", "選択ファイルを表示順に結合します"},
     .menu = {"Merge-&Selected Files", "結合－選択ファイル(&S)"},
     .tooltip = {"Merge-Selected", "選択ファイル結合"},
     .needs_selection = true,
     .gated = true,
     .rows = kMergeSelectedRows},
    {.id = TX_CMD_GENERAL_SETTING,
     .handler = &Shell::GeneralSetting,
     .help = {"General Setting", "Tavrixの操作に関する設定をおこないます"},
     .menu = {"&General Setting", "一般設定(&G)"}},
    {.id = TX_CMD_HELP,
     .handler = &Shell::Help,
     .help = {"View Help File", "ヘルプファイルを表示します"},
     .menu = {"&Help\tF1", "ヘルプを読む(&H)\tF1"},
     .during_batch = true},
    {.id = TX_CMD_ABOUT,
     .handler = &Shell::About,
     .help = {"About Tavrix", "Tavrixのバージョンを表示します"},
     .menu = {"&About Tavrix", "バージョン情報(&A)"}},
    {.id = TX_CMD_VIEW_PAGE_ALL,
     .handler = &Shell::ViewPageAll,
     .enabled = AnyUnknown,
     .step = {"View Page(All)", "ページ数表示（全）"},
     .help = {"View All Files' Page", "すべてのファイルのページ数を表示します"},
     .menu = {"&All Files", "全ファイル(&A)"}},
    {.id = TX_CMD_VIEW_PAGE_SELECTED,
     .handler = &Shell::ViewPageSelected,
     .enabled = SelectedUnknown,
     .step = {"View Page(Select)", "ページ数表示（選択）"},
     .help = {"View Selected Files' Page", "選択ファイルのページ数を表示します"},
     .menu = {"&Selected Files", "選択ファイル(&S)"},
     .needs_selection = true},
    {.id = TX_CMD_VIEW_PAGE_FOR_EXTRACT,
     .handler = &Shell::ViewPageForExtract,
     .enabled = SelectedUnknown,
     .needs_selection = true},
    {.id = TX_CMD_SORT_PAGE_ALL,
     .handler = &Shell::SortPageAll,
     .enabled = SeveralRows,
     .step = {"Array Page(All)", "ページ数順（全）"},
     .help = {"Array - All Files - Page", "すべてのファイルをページ数順に並べ替えます"},
     .menu = {"&Page", "ページ数順(&P)"}},
    {.id = TX_CMD_SORT_PAGE_SELECTED,
     .handler = &Shell::SortPageSelected,
     .enabled = SeveralSelected,
     .step = {"Array Page(Select)", "ページ数順（選択）"},
     .help = {"Array - Selected Files - Page", "選択ファイルをページ数順に並べ替えます"},
     .menu = {"&Page", "ページ数順(&P)"},
     .needs_selection = true},
    {.id = TX_CMD_SPLIT_ALL_PAGES,
     .handler = &Shell::SplitAllPages,
     .enabled = SplitAllRule,
     .help = {"Split into Sigle Pages (Kelmor) - All Pages",
              "選択ファイルをKelmorで全ページ分解します"},
     .menu = {"Split(Kelmor)-&All Pages", "Kelmorで全ページ分解(&A)"},
     .tooltip = {"Split(Kelmor)-All Pages", "Kelmorで全ページ分解"},
     .needs_selection = true},
    {.id = TX_CMD_SPLIT_PAGE_INPUT,
     .handler = &Shell::SplitPageInput,
     .enabled = SplitInputRule,
     .help = {"Split into Sigle Pages (Kelmor) - Page Input",
              "選択ファイルをKelmorでページ指定分解します"},
     .menu = {"Split(Kelmor)-&Page Input", "Kelmorでページ指定分解(&P)"},
     .tooltip = {"Split(Kelmor)-Page Input", "Kelmorでページ指定分解"},
     .needs_selection = true},
    {.id = TX_CMD_FILE_SETTING,
     .handler = &Shell::FileSetting,
     .help = {"File Setting", "作成するPDFファイルの表示方法の設定をおこないます"},
     .menu = {"&File Setting", "ファイル設定(&F)"}},
    {.id = TX_CMD_DROP, .step = {"Drop", "ドロップ"}},
    {.id = TX_CMD_DRAG, .step = {"Drag", "ドラッグ"}},
    {.id = TX_CMD_SET_SECURITY,
     .handler = &Shell::SetSecurity,
     .step = {"Set Security", "セキュリティ設定"},
     .help = {"Create Security Set Files",
              "選択ファイルからパスワード設定／操作制限したファイルを作成します"},
     .menu = {"S&et Security", "セキュリティ設定(&E)"},
     .tooltip = {"Set Security", "セキュリティ設定"},
     .needs_selection = true,
     .gated = true,
     .rows = kSetSecurityRows},
    {.id = TX_CMD_REMOVE_SECURITY,
     .handler = &Shell::RemoveSecurity,
     .step = {"Remove Security", "セキュリティ解除"},
     .help = {"Create Security Removed Files",
              "選択ファイルからパスワード／操作制限を解除したファイルを作成します"},
     .menu = {"&Remove Security", "セキュリティ解除(&R)"},
     .tooltip = {"Remove Security", "セキュリティ解除"},
     .needs_selection = true,
     .gated = true,
     .rows = kRemoveSecurityRows},
    {.id = TX_CMD_COMPANION_SETTING,
     .handler = &Shell::CompanionSetting,
     .help = {"Kelmor Setting", "Kelmor設定ダイアログを開きます"},
     .menu = {"Kelmor &Setting", "Kelmor設定(&S)"},
     .during_batch = true},
};

constexpr bool InIdOrder() {
  for (size_t i = 1; i < std::size(kCommands); ++i) {
    if (kCommands[i - 1].id >= kCommands[i].id) return false;
  }
  return true;
}
static_assert(InIdOrder(), "the command table is kept in id order, one row per id");

}  // namespace

bool Extractable(const FileEntry& row) {
  const FileStatus status = row.status();
  return status == FileStatus::Unknown || (HasCount(status) && PageTextCount(row.page) > 1);
}

bool Openable(const FileEntry& row) {
  const FileStatus status = row.status();
  return status != FileStatus::NotFound && status != FileStatus::NotPdf;
}

bool Securable(const FileEntry& row) {
  const FileStatus status = row.status();
  return status == FileStatus::Unknown || status == FileStatus::Counted ||
         status == FileStatus::Encrypted;
}

bool Unsecurable(const FileEntry& row) {
  const FileStatus status = row.status();
  return status == FileStatus::Unknown || status == FileStatus::CountedEncrypted ||
         status == FileStatus::Encrypted;
}

std::vector<size_t> RowsTakingPart(const RowRule& rule, const FileList& list) {
  std::vector<size_t> rows;
  if (rule.takes == nullptr || (rule.single_selection && list.SelectedCount() != 1)) return rows;
  for (size_t i = 0; i < list.size(); ++i) {
    if ((!rule.selected_only || list[i].selected) && rule.takes(list[i])) rows.push_back(i);
  }
  if (rows.size() < rule.at_least) rows.clear();
  return rows;
}

void SurveyList(const FileList& list, CommandState& state) {
  state.list = &list;
  state.rows = static_cast<int64_t>(list.size());
  state.unknown = state.selected = state.selected_unknown = 0;
  for (const FileEntry& row : list.rows()) {
    const bool unknown = row.status() == FileStatus::Unknown;
    state.unknown += unknown ? 1 : 0;
    if (!row.selected) continue;
    ++state.selected;
    state.selected_unknown += unknown ? 1 : 0;
  }
}

std::span<const CommandRow> CommandTable() {
  return kCommands;
}

const CommandRow* FindCommand(int id) {
  const auto* end = std::end(kCommands);
  const auto* row = std::lower_bound(std::begin(kCommands), end, id,
                                     [](const CommandRow& r, int key) { return r.id < key; });
  return row != end && row->id == id ? row : nullptr;
}

std::vector<size_t> RowsTakingPart(int id, const FileList& list) {
  const CommandRow* row = FindCommand(id);
  return row != nullptr ? RowsTakingPart(row->rows, list) : std::vector<size_t>{};
}

bool CommandEnabled(int id, const CommandState& state) {
  const CommandRow* row = FindCommand(id);
  if (row == nullptr || row->handler == nullptr) return false;
  if (state.batch_running) return row->during_batch;
  if (row->needs_selection && state.selected == 0) return false;
  if (row->rows.takes != nullptr && !Holds(row->rows, state)) return false;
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
