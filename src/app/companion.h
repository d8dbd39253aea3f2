// The companion splitter Kelmor: its version, whether it is usable, the
// menu items and toolbar buttons it brings, the command lines and list file
// it is started with, and the batch that splits several files one at a time
// while the companion reports back after each (command 999).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/file_list.h"
#include "app/platform.h"
#include "app/settings.h"
#include "app/ui_language.h"

namespace tavrix {

// Version thresholds.
inline constexpr int kCompanionUsable = 860;            // at least: usable at all
inline constexpr int kCompanionBatch = 910;             // at least: batches of several files
inline constexpr int kCompanionListFile = 1000;         // at least: the list-file protocol
inline constexpr int kCompanionSplitterOptions = 1000;  // at least: File Setting's splitter lists
inline constexpr int kCompanionSettingCommand = 1691;   // at least (above 1690): command 1470
inline constexpr int kCompanionComplete = 1700;         // below: not every function is available
// The version of a companion whose executable has no version resource.
inline constexpr int kCompanionUnversioned = 990;

// The version of the companion at `path`: -1 when the file cannot be
// opened, else major x 1000 + minor x 10 of its version resource ("1.70"
// gives 1700), or 990 when it has none.
int CompanionVersion(Platform& platform, const std::string& path);

// The options of the list-file protocol from the splitter's settings, each
// ending in a blank ("/d150f /p2l /ir /ok /non ").
std::string CompanionOptions(const Settings& settings);

// The menus without any companion item.
CompanionMenus BaseMenus();

class Companion {
 public:
  // `language_forced`: the command line chose the language (the companion's
  // commands then carry it).
  Companion(Platform& platform, Settings& settings, UiLanguage language, bool language_forced);

  int version() const { return version_; }
  bool available() const { return available_; }
  bool batch_running() const { return batch_counter_ != 0; }
  int32_t batch_counter() const { return batch_counter_; }
  const CompanionMenus& menus() const { return menus_; }
  // Whether the Setting menu holds command 1470.
  bool setting_command_present() const;

  // At start, after the settings are read: the version of the companion the
  // settings name, its menu items and buttons.
  void Probe();

  // A path confirmed in General Setting (already stored into `Kelmor`).
  // Returns false when the dialog must stay open: a wrong name, a missing
  // file, too old a version.
  bool ApplyPath(const std::string& path);

  // Commands 1350, 1360, 1470 and the report 999 (lParam `result`).
  void SplitAllPages(const FileList& list);
  void SplitPageInput(const FileList& list);
  void Setting();
  void Report(const FileList& list, int64_t result);

 private:
  enum class Launch { kOneFile, kPageInput, kBatch };

  void Show(Msg msg, MessageIcon icon, bool topmost = false);
  void DropMenus();
  // Checks that the executable is still there; drops the companion when not.
  bool StillThere(Msg missing);
  // Starts the companion for `path`; false when that failed (the message
  // is shown, a batch ends).
  bool Start(Launch launch, const std::string& path, Msg failed);
  std::optional<std::string> WriteListFile(const std::string& path);
  // `path` as another program can read it: its short form when the system
  // code page cannot hold it.
  std::string PathForCompanion(const std::string& path);
  // Commands begin with "-"; a language forced on the command line goes
  // before them as "/jp" or "/us".
  std::string Prefixed(const std::string& command) const;
  void EndBatch();

  Platform& platform_;
  Settings& settings_;
  UiLanguage language_;
  bool language_forced_;
  int version_ = -1;
  bool available_ = false;
  int32_t batch_counter_ = 0;    // files of the batch, negative once one failed
  int32_t batch_completed_ = 0;  // reports received in the batch
  CompanionMenus menus_ = BaseMenus();
};

}  // namespace tavrix
