// The General Setting and File Setting dialogs as data: what their controls
// show when they open, which controls are enabled, what each click does and
// what OK and Cancel store. The Windows layer fills its controls from these
// objects, writes what the user changes back into their fields, calls the
// member for each button, and closes the dialog when told so; the tests
// drive them directly.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "app/companion.h"
#include "app/platform.h"
#include "app/settings.h"
#include "app/ui_language.h"

namespace tavrix {

// General Setting ("SETDLG" / "SETDLGE").
class GeneralSettingDialog {
 public:
  GeneralSettingDialog(Settings& settings, Platform& platform, UiLanguage lang,
                       Companion& companion);

  // The five check boxes, 4000 to 4040.
  bool org_file_delete;
  bool new_file_record;
  bool new_file_open;
  bool file_back_up;
  bool page_disp;
  // Edit 3010: the companion's path.
  std::string companion_path;

  // "Ref" (3000): the open-file dialog for "Kelmor.exe", preset with the
  // field; a chosen file is shown in the field. Without a folder in the
  // field it opens in the program's own folder, where the companion is
  // usually put.
  void Browse();
  // "Ok" (1): stores the check boxes at once and the path (never cut) into
  // Kelmor, then applies the path. Returns true when the dialog closes;
  // false keeps it open (a wrong name, a missing file, too old a version),
  // with the check boxes already stored.
  bool Ok();
  // "Cancel" (2): puts back the Kelmor the dialog opened with; check boxes
  // stored by an earlier Ok stay.
  void Cancel();

 private:
  Settings& settings_;
  Platform& platform_;
  UiLanguage lang_;
  Companion& companion_;
  std::string opened_with_;
};

// What File Setting remembers between its openings in one run.
struct FileSettingMemory {
  std::string zoom = "100";
  bool area_auto_fit = false;
};

// The drop-down lists of File Setting, by the kind of value they store.
enum class FileSettingList { kScale, kLayout, kDirection, kOutline, kPane };

// The entries of a list in `lang`, in list order.
const std::vector<std::string>& FileSettingEntries(FileSettingList list, UiLanguage lang);

// File Setting ("FSETDLG" / "FSETDLGE"). List positions are indexes into
// FileSettingEntries; -1 means no selection.
class FileSettingDialog {
 public:
  // Opens the dialog: every control from the settings. A DispScale of no
  // known form is replaced by "N". The splitter's two lists are offered
  // from companion version 1000 on.
  FileSettingDialog(Settings& settings, Platform& platform, FileSettingMemory& memory,
                    int companion_version);

  int scale;                 // 7000
  std::string zoom;          // 7010
  bool area_auto_fit;        // 7020
  int layout;                // 7030
  int direction;             // 7040
  int outline_extract;       // 7050
  int pane_extract;          // 7060
  int outline_merge;         // 7070
  int pane_merge;            // 7080
  int outline_split;         // 7090
  int pane_split;            // 7100
  bool bold;                 // 7210
  bool italic;               // 7212
  bool lower;                // 7220
  bool closed;               // 7230
  bool keep_annots_extract;  // 7300
  bool keep_annots_merge;    // 7310
  bool store_once_merge;     // 7320

  // 7200 "FileName to Outline" stands for the setting itself.
  bool file_to_outline() const { return settings_.file_to_outline; }
  // The swatch's colour.
  int colour() const { return settings_.o_color; }

  // Enabling.
  bool zoom_enabled() const { return scale == 1; }                   // 7010, 7020
  bool split_lists_enabled() const { return split_lists_enabled_; }  // 7090, 7100
  bool style_enabled() const { return file_to_outline(); }           // 7210, 7212, 7214, the swatch
  bool lower_enabled() const { return file_to_outline() && outline_merge == 1; }  // 7220
  bool closed_enabled() const { return lower_enabled() && lower; }                // 7230

  // 7200 clicked: the setting follows its check at once (repaint).
  void FileToOutlineClicked(bool checked);
  // 7214 clicked: the colour chooser; OK sets the colour at once (repaint).
  void ChooseColour();
  // OK (1): stores every control; the dialog closes.
  void Ok();
  // Cancel (2): puts back FileToOutline, the colour and the custom colours.
  void Cancel();

 private:
  Settings& settings_;
  Platform& platform_;
  FileSettingMemory& memory_;
  bool split_lists_enabled_;
  bool opened_file_to_outline_;
  int opened_colour_;
  std::array<int, 16> opened_custom_;
};

}  // namespace tavrix
