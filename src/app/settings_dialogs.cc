#include "app/settings_dialogs.h"

#include <algorithm>
#include <cstdio>

#include "app/messages.h"
#include "app/utf8.h"

namespace tavrix {
namespace {

// The value each list position stores, for the lists of numbers.
constexpr std::array<int, 6> kLayoutValues = {0, 5, 1, 2, 3, 4};
constexpr std::array<int, 3> kThreeValues = {0, 1, 2};  // direction, outline
// Position 3 stores 6 and position 4 stores 3: the numbers follow the order of the kPane entries,
// not their own size. Reordering either side alone would change what a saved file means.
constexpr std::array<int, 6> kPaneValues = {0, 1, 2, 6, 3, 5};
// The texts of the scale positions other than 1 (the number).
constexpr std::array<const char*, 6> kScaleTexts = {"N", "", "A", "W", "H", "O"};

// Eight characters give at most 99999999, which fits an int, and with the "F" added the text stays
// within the 15 characters of disp_scale.
constexpr size_t kZoomFieldLimit = 8;

// The reverse of ValueAt. A page_layout of 5 gives position 1; a number missing from the table,
// such as 9, gives position 0, and Ok then stores the value of that first entry.
template <size_t N>
int PositionOf(const std::array<int, N>& values, int value) {
  const auto* it = std::find(values.begin(), values.end(), value);
  return it == values.end() ? 0 : static_cast<int>(it - values.begin());
}

// The value at `position`, or `unchanged` when the list has no selection.
template <size_t N>
int ValueAt(const std::array<int, N>& values, int position, int unchanged) {
  // Catches the -1 of a list without a selection before it is cast to an unsigned index.
  if (position < 0 || position >= static_cast<int>(N)) return unchanged;
  return values[static_cast<size_t>(position)];
}

// Direction and outline lists open at 1 for 1, at 2 for 2, else at 0.
int ThreeWayPosition(int value) {
  return value == 1 || value == 2 ? value : 0;
}

}  // namespace

// --- General Setting --------------------------------------------------------

GeneralSettingDialog::GeneralSettingDialog(Settings& settings, Platform& platform, UiLanguage lang,
                                           Companion& companion)
    : org_file_delete(settings.org_file_delete),
      new_file_record(settings.new_file_record),
      new_file_open(settings.new_file_open),
      file_back_up(settings.file_back_up),
      page_disp(settings.page_disp),
      companion_path(settings.kelmor),
      settings_(settings),
      platform_(platform),
      lang_(lang),
      companion_(companion),
      opened_with_(settings.kelmor) {}

// Changes the edit field only. The record and the companion see the chosen path when Ok is
// pressed, and a dismissed file dialog leaves the field alone.
void GeneralSettingDialog::Browse() {
  FileDialogRequest request;
  request.title = Text(Msg::kKelmorBrowseTitle, lang_);
  request.filter_name = "Kelmor.exe";
  request.pattern = "Kelmor.exe";
  request.default_extension = "exe";
  request.initial = companion_path;
  if (companion_path.find_first_of("\\/") == std::string::npos) {
    request.folder = platform_.ProgramFolder();
  }
  request.must_exist = true;
  request.hide_read_only = true;
  if (std::optional<std::string> chosen = platform_.ChooseOpenFile(request)) {
    companion_path = *chosen;
  }
}

bool GeneralSettingDialog::Ok() {
  settings_.org_file_delete = org_file_delete;
  settings_.new_file_record = new_file_record;
  settings_.new_file_open = new_file_open;
  settings_.file_back_up = file_back_up;
  settings_.page_disp = page_disp;
  settings_.kelmor = companion_path;
  return companion_.ApplyPath(settings_.kelmor);
}

void GeneralSettingDialog::Cancel() {
  settings_.kelmor = opened_with_;
}

// --- File Setting -----------------------------------------------------------

const std::vector<std::string>& FileSettingEntries(FileSettingList list, UiLanguage lang) {
  using Entries = std::vector<std::string>;
  // Rows stand in the order of FileSettingList and entries in the order of the value tables above,
  // in both languages. Being static, the lists outlive the call, so the returned reference stays
  // valid.
  static const Entries kEnglish[] = {
      {"No Setting", "Set Scale", "Adjust to Width and Hight", "Adjust to Width", "Adjust to Hight",
       "Inherit Original File's"},
      {"No Setting", "Single Page", "Continuous", "Oddnumbered Pages Left",
       "Oddnumbered Pages Right", "Inherit Original File's"},
      {"Left to Right", "Right to Left", "Inherit Original File's"},
      {"Not Keep", "Keep", "Keep & All Outline to Top Level"},
      {"Not Display Both", "Display Outline", "If Exist,Display Outline, else Thumbnail",
       "If Exist,Display Outline, else NOT", "Display Thumbnail", "Inherit Original File's"},
  };
  static const Entries kJapanese[] = {
      {"設定しない", "拡大率を指定", "全体が収まるように表示", "幅に合わせる", "高さに合わせる",
       "元のファイル属性を継承"},
      {"設定しない", "単一ページ", "連続", "見開き奇数ページから", "見開き偶数ページから",
       "元のファイル属性を継承"},
      {"左綴じ", "右綴じ", "元のファイル属性を継承"},
      {"保持しない", "保持する", "保持し、全しおりを最上位レベルに"},
      {"いずれも表示しない", "しおり表示", "しおりがあれば表示 なければサムネイル表示",
       "しおりがあれば表示 なければ何も表示しない", "サムネイル表示", "元のファイル属性を継承"},
  };
  const auto index = static_cast<size_t>(list);
  return lang == UiLanguage::kJapanese ? kJapanese[index] : kEnglish[index];
}

FileSettingDialog::FileSettingDialog(Settings& settings, Platform& platform,
                                     FileSettingMemory& memory, int companion_version)
    : zoom(memory.zoom),
      area_auto_fit(memory.area_auto_fit),
      layout(PositionOf(kLayoutValues, settings.page_layout)),
      direction(ThreeWayPosition(settings.direction)),
      outline_extract(ThreeWayPosition(settings.outline_keep_e)),
      pane_extract(PositionOf(kPaneValues, settings.page_mode_e)),
      outline_merge(ThreeWayPosition(settings.outline_keep_m)),
      pane_merge(PositionOf(kPaneValues, settings.page_mode_m)),
      outline_split(-1),
      pane_split(-1),
      bold(settings.o_bold),
      italic(settings.o_italic),
      lower(settings.o_down),
      closed(!settings.o_open),
      keep_annots_extract(settings.keep_annots_e),
      keep_annots_merge(settings.keep_annots_m),
      store_once_merge(settings.store_once_m),
      settings_(settings),
      platform_(platform),
      memory_(memory),
      split_lists_enabled_(companion_version >= kCompanionSplitterOptions),
      opened_file_to_outline_(settings.file_to_outline),
      opened_colour_(settings.o_color),
      opened_custom_(settings.custom_colors) {
  const std::string& text = settings.disp_scale;
  const auto* named = std::find_if(kScaleTexts.begin(), kScaleTexts.end(),
                                   [&](const char* t) { return *t != '\0' && text == t; });
  if (named != kScaleTexts.end()) {
    scale = static_cast<int>(named - kScaleTexts.begin());
  } else if (text.empty()) {
    scale = 0;
  } else if (text[0] >= '0' && text[0] <= '9') {
    scale = 1;
    zoom = std::to_string(ParseInteger(text));
    area_auto_fit = text.back() == 'F' || text.back() == 'f';
    memory_.zoom = zoom;
    memory_.area_auto_fit = area_auto_fit;
  } else {
    scale = 0;
    settings.disp_scale = "N";
  }
  if (split_lists_enabled_) {
    outline_split = ThreeWayPosition(settings.outline_keep_s);
    pane_split = PositionOf(kPaneValues, settings.page_mode_s);
  }
}

void FileSettingDialog::FileToOutlineClicked(bool checked) {
  settings_.file_to_outline = checked;
}

void FileSettingDialog::ChooseColour() {
  if (std::optional<int> chosen =
          platform_.ChooseColour(settings_.o_color, settings_.custom_colors)) {
    settings_.o_color = *chosen;
  }
}

void FileSettingDialog::Ok() {
  Settings& s = settings_;
  if (scale == 1) {
    const std::string text = FirstCharacters(zoom, kZoomFieldLimit);
    const int number = ParseInteger(text);
    if (!text.empty() && number != 0) {
      s.disp_scale = std::to_string(number) + (area_auto_fit ? "F" : "");
      s.area_auto_fit = area_auto_fit;
      memory_.zoom = text;
      memory_.area_auto_fit = area_auto_fit;
    } else {
      s.disp_scale = "N";
    }
  } else if (scale >= 0 && scale < static_cast<int>(kScaleTexts.size())) {
    s.disp_scale = kScaleTexts[static_cast<size_t>(scale)];
  }
  s.page_layout = ValueAt(kLayoutValues, layout, s.page_layout);
  s.direction = ValueAt(kThreeValues, direction, s.direction);
  // An outline list without a selection stores -1, which no output or
  // command line knows; a pane list without one keeps its value.
  s.outline_keep_e = ValueAt(kThreeValues, outline_extract, -1);
  s.outline_keep_m = ValueAt(kThreeValues, outline_merge, -1);
  s.outline_keep_s = ValueAt(kThreeValues, outline_split, -1);
  s.page_mode_e = ValueAt(kPaneValues, pane_extract, s.page_mode_e);
  s.page_mode_m = ValueAt(kPaneValues, pane_merge, s.page_mode_m);
  s.page_mode_s = ValueAt(kPaneValues, pane_split, s.page_mode_s);
  s.o_open = !closed;
  s.o_down = lower;
  s.o_italic = italic;
  s.o_bold = bold;
  s.keep_annots_e = keep_annots_extract;
  s.keep_annots_m = keep_annots_merge;
  s.store_once_m = store_once_merge;
}

// Restores only what was written while the dialog was open; the other controls live in the
// dialog's own fields and are simply dropped.
void FileSettingDialog::Cancel() {
  settings_.file_to_outline = opened_file_to_outline_;
  settings_.o_color = opened_colour_;
  settings_.custom_colors = opened_custom_;
}

}  // namespace tavrix
