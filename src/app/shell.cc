#include "app/shell.h"

#include <utility>

#include "app/paths.h"
#include "base/version.h"
#include "pdfread/image.h"

namespace tavrix {
namespace {

constexpr int kJapaneseLanguageId = 1041;
// The About box: "Tavrix" and the version label.
constexpr char kAboutText[] = "Tavrix " TAVRIX_VERSION_LABEL;

// Column widths of Name, Path, Date and Page when the settings hold none.
constexpr std::array<int, 4> kDefaultColumnsJapanese = {110, 200, 105, 60};
// English Page is wide enough for "2415 Encrypted".
constexpr std::array<int, 4> kDefaultColumnsEnglish = {110, 200, 105, 100};

// The header clicks: file name, path, date and page for columns 0 to 3.
constexpr int kHeaderSortAll[4] = {TX_CMD_SORT_NAME_ALL, TX_CMD_SORT_PATH_ALL, TX_CMD_SORT_DATE_ALL,
                                   TX_CMD_SORT_PAGE_ALL};
constexpr int kHeaderSortSelected[4] = {TX_CMD_SORT_NAME_SELECTED, TX_CMD_SORT_PATH_SELECTED,
                                        TX_CMD_SORT_DATE_SELECTED, TX_CMD_SORT_PAGE_SELECTED};

char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Puts `values` in place of the "%d" and "%s" of `pattern`, in order.
std::string Fill(std::string_view pattern, std::initializer_list<std::string> values) {
  std::string out;
  auto value = values.begin();
  for (size_t i = 0; i < pattern.size(); ++i) {
    const bool slot = pattern[i] == '%' && i + 1 < pattern.size() &&
                      (pattern[i + 1] == 'd' || pattern[i + 1] == 's');
    // A slot without a value left is copied as it stands: "%d of %d" with only "3" gives "3 of
    // %d". Inserted text is not scanned again, so a "%s" inside a value is harmless to the result.
    if (slot && value != values.end()) {
      out += *value++;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

}  // namespace

LanguageChoice ChooseLanguage(int user_language_id, std::string_view command_line) {
  LanguageChoice choice;
  choice.language =
      user_language_id == kJapaneseLanguageId ? UiLanguage::kJapanese : UiLanguage::kEnglish;
  // The size test covers indexes 1 and 2. Only the two letters after a leading slash count, in
  // either case, so "/US" and "/us" both force English; any other word leaves the choice to the
  // user's language id.
  if (command_line.size() > 2 && command_line[0] == '/') {
    const std::string word{AsciiLower(command_line[1]), AsciiLower(command_line[2])};
    if (word == "us" || word == "jp") {
      choice.language = word == "us" ? UiLanguage::kEnglish : UiLanguage::kJapanese;
      choice.forced = true;
    }
  }
  return choice;
}

Shell::Shell(Platform& platform, LanguageChoice language, std::string start_directory)
    : platform_(platform),
      language_(language),
      start_directory_(std::move(start_directory)),
      companion_(platform, settings_, language.language, language.forced) {}

Shell::WindowLayout Shell::Start() {
  held_ = HeldPasswords{};
  job_passwords_ = JobPasswords{};
  job_passwords_.password_text = [this](const std::string& bytes) {
    return platform_.FromSystemCodePage(bytes);
  };
  undo_.SetUp();
  row_dragging_ = false;
  LoadSettings(PathFromUtf8(start_directory_), settings_,
               [this](const std::string& bytes) { return platform_.FromSystemCodePage(bytes); });
  ProbeCompanion();
  ShowUndoTips();
  RefreshStatus();

  WindowLayout layout;
  layout.columns =
      language() == UiLanguage::kJapanese ? kDefaultColumnsJapanese : kDefaultColumnsEnglish;
  std::array<int, 4> numbers{};
  if (ParseFourNumbers(settings_.columns, numbers) == 4 && numbers[0] != 0 && numbers[1] != 0 &&
      numbers[2] != 0 && numbers[3] != 0) {
    layout.columns = numbers;
    layout.columns_saved = true;
  }
  numbers = {};
  if (ParseFourNumbers(settings_.position, numbers) == 4 &&
      static_cast<int64_t>(numbers[2]) * numbers[3] != 0) {
    layout.position = numbers;
  }
  return layout;
}

void Shell::Stop(const std::optional<std::array<int, 4>>& normal_position,
                 const std::array<int, 4>& columns) {
  // A minimised or maximised window keeps the rectangle read at start.
  if (normal_position) settings_.position = FormatFourNumbers(*normal_position);
  settings_.columns = FormatFourNumbers(columns);
  // The result is dropped, so a failed write passes without a message.
  SaveSettings(PathFromUtf8(start_directory_), settings_, companion_.available());
}

// A drag in progress ends without moving rows, even when the command is then refused. Unknown ids
// and rows without a handler do nothing; a gated row must also be enabled for the present state.
// The status line is refreshed last, after the handler has changed the list.
void Shell::Command(int id, int64_t param) {
  EndRowDrag(std::nullopt);
  const CommandRow* row = FindCommand(id);
  if (row == nullptr || row->handler == nullptr) return;
  if (batch_running() && !row->during_batch) return;
  if (row->gated && !Enabled(id)) return;
  (this->*row->handler)(param);
  RefreshStatus();
}

// Built afresh on each call, so enabling follows the list, history, companion and batch as they
// are now. Without an available history both counts are 0.
CommandState Shell::MenuState() const {
  CommandState state;
  SurveyList(list_, state);
  state.undo_count = undo_.available() ? undo_.undo_count() : 0;
  state.redo_count = undo_.available() ? undo_.redo_count() : 0;
  state.companion_available = companion_.available();
  state.companion_version = companion_.version();
  state.batch_running = batch_running();
  return state;
}

bool Shell::Enabled(int id) const {
  return CommandEnabled(id, MenuState());
}

void Shell::MenuSelected(std::optional<int> id) {
  platform_.SetStatusText(id ? tavrix::MenuHelp(*id, language()) : std::string());
}

std::string Shell::StatusText() const {
  std::string counts;
  const auto all = std::to_string(list_.size());
  if (!list_.empty()) {
    const size_t selected = list_.SelectedCount();
    counts = selected == 0
                 ? Fill(Text(Msg::kStatusAll, language()), {all})
                 : Fill(Text(Msg::kStatusSelected, language()), {std::to_string(selected), all});
  }
  return Fill(Text(Msg::kStatusDragHint, language()), {counts});
}

void Shell::RefreshStatus() {
  platform_.SetStatusText(StatusText());
}

void Shell::SetRowState(size_t row, bool selected, bool focused) {
  // The report is not taken over here: the record keeps its state and ListChanged is called
  // instead.
  if (batch_running() || row >= list_.size()) {
    ListChanged();
    return;
  }
  if (focused) {
    // Keeps at most one row focused. A report that a row lost focus touches that row alone.
    for (FileEntry& other : list_.rows()) other.focused = false;
  }
  list_[row].selected = selected;
  list_[row].focused = focused;
  RefreshStatus();
}

void Shell::HeaderClicked(int column, bool shift) {
  // Guards the four-entry tables below against a column outside them.
  if (column < 0 || column > 3) return;
  Command(shift ? kHeaderSortSelected[column] : kHeaderSortAll[column]);
}

void Shell::Activate() {
  if (batch_running() || list_.SelectedCount() == 0) return;
  Command(TX_CMD_OPEN);
}

void Shell::DropFiles(const std::vector<std::string>& files, int y, const DropGeometry& geometry) {
  EndRowDrag(std::nullopt);
  if (batch_running()) return;
  Snapshot(TX_CMD_DROP);
  // Each file goes before the one accepted just before it.
  const size_t added = AddFilesAt(DropIndex(y, geometry, list_.size()), files, true);
  if (added > 0) {
    const ListViewport viewport = platform_.Viewport();
    const auto first = static_cast<int64_t>(*list_.FirstSelected());
    if (first < viewport.top) {
      platform_.ScrollRows(static_cast<int>(first - viewport.top));
    } else if (first >= viewport.top + viewport.per_page) {
      platform_.ScrollRows(static_cast<int>(first - viewport.top - viewport.per_page));
    }
    Commit(TX_CMD_DROP);
    platform_.BringToForeground();
  }
  if (added > 1) SortNameSelectedQuietly(0);
  platform_.FocusList();
  RefreshStatus();
}

void Shell::BeginRowDrag() {
  if (batch_running()) return;
  row_dragging_ = true;
}

// Without a target the drag is just dropped. The flag is cleared first, so a second call, such as
// the one in Command, does nothing.
void Shell::EndRowDrag(std::optional<size_t> target) {
  if (!row_dragging_) return;
  row_dragging_ = false;
  if (!target) return;
  Snapshot(TX_CMD_DRAG);
  // When Reorder reports false, no undo step is committed.
  if (!Reorder(list_, DragOrder(list_, *target), language())) return;
  ListChanged();
  Commit(TX_CMD_DRAG);
  RefreshStatus();
}

// An index past the end appends: 9 in a list of 3 becomes 3. Use the returned reference before
// inserting again, as it points into the list.
FileEntry& Shell::AddRow(size_t index, const std::string& path) {
  index = std::min(index, list_.size());
  list_.Insert(index, MakeEntry(platform_, path, language(), settings_.page_disp));
  return list_[index];
}

size_t Shell::AddFilesAt(size_t index, const std::vector<std::string>& files, bool reversed) {
  list_.DeselectAll();
  size_t added = 0;
  for (const std::string& file : files) {
    if (HasPdfName(file)) {
      AddRow(reversed ? index : index + added, file).selected = true;
      ++added;
      continue;
    }
    platform_.BringToForeground();
    if (Tell(Msg::kDropNotPdf, MessageIcon::kInformation, file, MessageButtons::kOkCancel) ==
        MessageAnswer::kCancel) {
      break;
    }
  }
  ListChanged();
  return added;
}

void Shell::ProbeRow(size_t index) {
  FileEntry& row = list_[index];
  ApplyProbe(row, ProbeFile(platform_, row.path), language());
}

void Shell::Snapshot(int command_id) {
  sort_mark_.reset();
  undo_.Snapshot(list_, command_id);
}

// Closes the step opened by Snapshot, with the same command id, and renews the tool tips that
// describe the history.
void Shell::Commit(int command_id) {
  undo_.Commit(command_id);
  ShowUndoTips();
}

void Shell::ShowUndoTips() {
  platform_.SetToolTip(TX_CMD_UNDO, undo_.UndoTip(language()));
  platform_.SetToolTip(TX_CMD_REDO, undo_.RedoTip(language()));
}

// The suffix follows the text with no separator, so the message itself must end in whatever should
// stand before it.
MessageAnswer Shell::Tell(Msg msg, MessageIcon icon, const std::string& suffix,
                          MessageButtons buttons) {
  MessageBoxRequest request;
  request.text = std::string(Text(msg, language())) + suffix;
  request.caption = Caption(msg);
  request.icon = icon;
  request.buttons = buttons;
  return platform_.ShowMessage(request);
}

void Shell::ScrollIntoView(int64_t row) {
  const int rows = ScrollForFocus(row, platform_.Viewport(), list_.size());
  if (rows != 0) platform_.ScrollRows(rows);
}

void Shell::Undo(int64_t) {
  if (!undo_.Undo(list_, language())) return;
  sort_mark_.reset();
  ListChanged();
  ScrollIntoView(undo_.restored_focus_row());
  ShowUndoTips();
}

void Shell::Redo(int64_t) {
  if (!undo_.Redo(list_, language())) return;
  sort_mark_.reset();
  ListChanged();
  ScrollIntoView(undo_.restored_focus_row());
  ShowUndoTips();
}

void Shell::Help(int64_t) {
  // English tries its own page first and falls back to "Help.htm"; the message appears only when
  // that fails too.
  if (language() == UiLanguage::kEnglish &&
      platform_.OpenWithAssociation(JoinPath(start_directory_, "HelpE.htm"))) {
    return;
  }
  if (platform_.OpenWithAssociation(JoinPath(start_directory_, "Help.htm"))) return;
  Tell(Msg::kHelpNotFound, MessageIcon::kError);
}

void Shell::About(int64_t) {
  platform_.ShowAbout(kAboutText);
}

void Shell::Exit(int64_t) {
  platform_.CloseMainWindow();
}

}  // namespace tavrix
