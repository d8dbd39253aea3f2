#include "app/companion.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "app/command_ids.h"
#include "app/commands.h"
#include "app/menus.h"
#include "app/messages.h"
#include "app/paths.h"
#include "pdfread/image.h"

namespace tavrix {
namespace {

// The items of the Operation and Setting menus without the companion's.
size_t OperationItems() {
  return MenuBar()[kOperationMenuPosition].items.size();
}
size_t SettingItems() {
  return MenuBar()[kSettingMenuPosition].items.size();
}
constexpr char kListFilePrefix[] = "~tpfd";

bool EndsWithNoCase(std::string_view text, std::string_view tail) {
  if (text.size() < tail.size()) return false;
  text = text.substr(text.size() - tail.size());
  return std::equal(text.begin(), text.end(), tail.begin(), [](char a, char b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(a) == lower(b);
  });
}

// The `n`th (from 0) usable selected row, from the top.
const FileEntry* NthUsableSelected(const FileList& list, int64_t n) {
  for (const FileEntry& row : list.rows()) {
    if (!row.selected || !Openable(row)) continue;
    if (n-- == 0) return &row;
  }
  return nullptr;
}

void Append(std::vector<int>& menu, std::span<const int> items) {
  menu.insert(menu.end(), items.begin(), items.end());
}

// Deletes the companion's `items` after the `base` items of a menu, as a
// menu does when asked to delete at one position that many times.
void EraseAfter(std::vector<int>& menu, size_t base, std::span<const int> items) {
  for (size_t i = 0; i < items.size() && base < menu.size(); ++i) {
    menu.erase(menu.begin() + static_cast<std::ptrdiff_t>(base));
  }
}

}  // namespace

int CompanionVersion(Platform& platform, const std::string& path) {
  if (!platform.ReadFileInfo(path)) return -1;
  const std::optional<ProgramVersion> version = platform.ReadProgramVersion(path);
  if (!version) return kCompanionUnversioned;
  // Far beyond any release; kept from overflowing.
  const int64_t value = int64_t{std::clamp(version->major, 0, 99999)} * 1000 +
                        int64_t{std::clamp(version->minor, 0, 99)} * 10;
  return static_cast<int>(std::min<int64_t>(value, 99999999));
}

std::string CompanionOptions(const Settings& s) {
  std::string out;
  const std::string& scale = s.disp_scale;
  if (scale == "A") {
    out += "/da ";
  } else if (scale == "H") {
    out += "/dh ";
  } else if (scale == "O") {
    out += "/do ";
  } else if (scale == "W") {
    out += "/dw ";
  } else if (!scale.empty() && scale[0] >= '0' && scale[0] <= '9') {
    out += "/d" + std::to_string(ParseInteger(scale)) + (s.area_auto_fit ? "f " : " ");
  }
  static constexpr const char* kLayouts[] = {"", "/p1 ", "/p2l ", "/p2r ", "/po ", "/ps "};
  if (s.page_layout >= 1 && s.page_layout <= 5) out += kLayouts[s.page_layout];
  if (s.direction == 1) out += "/ir ";
  if (s.direction == 2) out += "/io ";
  if (s.outline_keep_s == 1) out += "/ok ";
  if (s.outline_keep_s == 2) out += "/okt ";
  static constexpr const char* kModes[] = {"", "/no ", "/not ", "/nt ", "", "/norg ", "/non "};
  if (s.page_mode_s >= 1 && s.page_mode_s <= 6) out += kModes[s.page_mode_s];
  return out;
}

CompanionMenus BaseMenus() {
  CompanionMenus menus;
  menus.operation_menu = ItemIds(MenuBar()[kOperationMenuPosition]);
  menus.setting_menu = ItemIds(MenuBar()[kSettingMenuPosition]);
  return menus;
}

Companion::Companion(Platform& platform, Settings& settings, UiLanguage language,
                     bool language_forced)
    : platform_(platform),
      settings_(settings),
      language_(language),
      language_forced_(language_forced) {}

bool Companion::setting_command_present() const {
  return std::find(menus_.setting_menu.begin(), menus_.setting_menu.end(),
                   TX_CMD_COMPANION_SETTING) != menus_.setting_menu.end();
}

void Companion::Probe() {
  version_ = settings_.kelmor.empty() ? -1 : CompanionVersion(platform_, settings_.kelmor);
  available_ = version_ >= kCompanionUsable;
  menus_ = BaseMenus();
  if (available_) Append(menus_.operation_menu, CompanionOperationItems());
  if (version_ >= kCompanionSettingCommand) Append(menus_.setting_menu, CompanionSettingItems());
  menus_.split_buttons_shown = available_;
  platform_.ApplyCompanionMenus(menus_);
}

void Companion::DropMenus() {
  EraseAfter(menus_.operation_menu, OperationItems(), CompanionOperationItems());
  EraseAfter(menus_.setting_menu, SettingItems(), CompanionSettingItems());
  menus_.split_buttons_shown = false;
  platform_.ApplyCompanionMenus(menus_);
}

bool Companion::ApplyPath(const std::string& path) {
  if (path.empty()) {
    available_ = false;
    version_ = -1;
    DropMenus();
    return true;
  }
  if (!EndsWithNoCase(path, "Kelmor.exe")) {
    Show(Msg::kKelmorWrongName, MessageIcon::kError);
    return false;
  }
  if (!platform_.ReadFileInfo(path)) {
    Show(Msg::kKelmorNotFound, MessageIcon::kError);
    return false;
  }
  const int version = CompanionVersion(platform_, path);
  if (version < kCompanionUsable) {
    Show(Msg::kKelmorVersionTooLow, MessageIcon::kInformation);
    return false;
  }
  if (version < kCompanionComplete) Show(Msg::kKelmorVersionBelow1700, MessageIcon::kInformation);
  version_ = version;
  available_ = true;
  if (menus_.operation_menu.size() <= OperationItems()) {
    Append(menus_.operation_menu, CompanionOperationItems());
  }
  menus_.split_buttons_shown = true;
  if (version_ < kCompanionSettingCommand) {
    EraseAfter(menus_.setting_menu, SettingItems(), CompanionSettingItems());
  } else if (menus_.setting_menu.size() <= SettingItems()) {
    // Appended once: a Setting menu that already holds the item keeps it.
    Append(menus_.setting_menu, CompanionSettingItems());
  }
  platform_.ApplyCompanionMenus(menus_);
  return true;
}

void Companion::Show(Msg msg, MessageIcon icon, bool topmost) {
  MessageBoxRequest request;
  request.text = Text(msg, language_);
  request.caption = Caption(msg);
  request.icon = icon;
  request.topmost = topmost;
  platform_.ShowMessage(request);
}

bool Companion::StillThere(Msg missing) {
  if (platform_.ReadFileInfo(settings_.kelmor)) return true;
  Show(missing, MessageIcon::kError);
  settings_.kelmor.clear();
  available_ = false;
  DropMenus();
  return false;
}

std::string Companion::PathForCompanion(const std::string& path) {
  bool lossless = true;
  platform_.ToSystemCodePage(path, lossless);
  return lossless ? path : platform_.ShortPath(path);
}

std::optional<std::string> Companion::WriteListFile(const std::string& path) {
  std::optional<std::string> file;
  if (std::optional<std::string> temp = platform_.TempFolder()) {
    file = platform_.CreateUniqueFile(*temp, kListFilePrefix);
  } else {
    file = JoinPath(platform_.CurrentDirectory(), kListFilePrefix);
  }
  if (!file) return std::nullopt;
  bool lossless = true;
  const std::string bytes = platform_.ToSystemCodePage(
      CompanionOptions(settings_) + "\r\n" + PathForCompanion(path) + "\r\n", lossless);
  if (WriteFileAtomically(PathFromUtf8(*file), bytes.data(), bytes.size()) != SaveOutcome::kSaved) {
    std::error_code ec;
    std::filesystem::remove(PathFromUtf8(*file), ec);
    return std::nullopt;
  }
  return file;
}

std::string Companion::Prefixed(const std::string& command) const {
  if (!language_forced_) return command;
  return (language_ == UiLanguage::kJapanese ? "/jp" : "/us") + command;
}

bool Companion::Start(Launch launch, const std::string& path, Msg failed) {
  const bool topmost = failed == Msg::kKelmorNextLaunchFailed;
  const std::string window = std::to_string(platform_.MainWindowHandle());
  std::optional<std::string> list;
  std::string command;
  if (version_ >= kCompanionListFile) {
    list = WriteListFile(path);
    if (!list) {
      EndBatch();
      return false;
    }
    const std::string name(FileNamePart(*list));
    command = launch == Launch::kOneFile     ? "-Bu " + name
              : launch == Launch::kPageInput ? "-Bp " + name
                                             : "-Bc" + window + " " + name;
  } else {
    const std::string file = PathForCompanion(path);
    command = launch == Launch::kOneFile     ? "-Auto " + file
              : launch == Launch::kPageInput ? "-Autop " + file
                                             : "-Ac" + window + " " + file;
  }
  if (platform_.StartProgram(settings_.kelmor, Prefixed(command))) return true;
  if (list) {
    std::error_code ec;
    std::filesystem::remove(PathFromUtf8(*list), ec);
  }
  Show(failed, MessageIcon::kError, topmost);
  EndBatch();
  return false;
}

void Companion::EndBatch() {
  batch_counter_ = 0;
  batch_completed_ = 0;
}

void Companion::SplitAllPages(const FileList& list) {
  if (!menus_.split_buttons_shown || batch_running()) return;
  size_t selected = 0;
  int32_t usable = 0;
  const FileEntry* last_usable = nullptr;
  for (const FileEntry& row : list.rows()) {
    if (!row.selected) continue;
    ++selected;
    if (Openable(row)) {
      ++usable;
      last_usable = &row;
    }
  }
  if (selected > 1 && usable >= 1 && version_ >= kCompanionBatch) {
    MessageBoxRequest question;
    question.text = Text(Msg::kKelmorBatchQuestion, language_);
    question.caption = Caption(Msg::kKelmorBatchQuestion);
    question.icon = MessageIcon::kQuestion;
    question.buttons = MessageButtons::kYesNo;
    if (platform_.ShowMessage(question) != MessageAnswer::kYes) return;
    if (!StillThere(Msg::kKelmorNotFound)) return;
    batch_counter_ = usable;
    if (Start(Launch::kBatch, NthUsableSelected(list, 0)->path, Msg::kKelmorLaunchFailed)) {
      batch_completed_ = 0;
    }
    return;
  }
  if (selected == 1 && last_usable != nullptr && Extractable(*last_usable)) {
    if (!StillThere(Msg::kKelmorNotFoundOneFile)) return;
    Start(Launch::kOneFile, last_usable->path, Msg::kKelmorLaunchFailed);
  }
}

void Companion::SplitPageInput(const FileList& list) {
  if (!menus_.split_buttons_shown || batch_running()) return;
  if (list.SelectedCount() != 1) return;
  const FileEntry& row = list[*list.FirstSelected()];
  if (!Extractable(row)) return;
  if (!StillThere(Msg::kKelmorNotFound)) return;
  Start(Launch::kPageInput, row.path, Msg::kKelmorLaunchFailed);
}

void Companion::Setting() {
  if (!setting_command_present()) return;
  const char* command = language_ == UiLanguage::kJapanese ? "/jp-Bs" : "/us-Bs";
  if (!platform_.StartProgram(settings_.kelmor, command)) {
    Show(Msg::kKelmorLaunchFailed, MessageIcon::kError);
  }
}

void Companion::Report(const FileList& list, int64_t result) {
  if (!batch_running()) return;
  ++batch_completed_;
  if (result == -2) {
    Show(Msg::kKelmorBatchCancelled, MessageIcon::kInformation, true);
    EndBatch();
    return;
  }
  if (result != 0 && result != 1 && batch_counter_ > 0) batch_counter_ = -batch_counter_;
  if (const FileEntry* next = NthUsableSelected(list, batch_completed_)) {
    Start(Launch::kBatch, next->path, Msg::kKelmorNextLaunchFailed);
    return;
  }
  if (batch_counter_ > 0) {
    Show(Msg::kKelmorBatchDone, MessageIcon::kInformation, true);
  } else if (batch_counter_ == -1) {
    const Msg msg = result == 2   ? Msg::kKelmorEncrypted
                    : result == 3 ? Msg::kKelmorOnePage
                    : result == 4 ? Msg::kKelmorNoOutput
                                  : Msg::kKelmorFailed;
    Show(msg, MessageIcon::kError, true);
  } else {
    Show(Msg::kKelmorSomeFailed, MessageIcon::kError, true);
  }
  EndBatch();
}

}  // namespace tavrix
