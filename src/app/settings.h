// The program-wide settings record and its file "Tavrix.ini" in the start
// directory: read once when the main window is created, written back whole
// when it is destroyed. Dialogs and the main window change the record only.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace tavrix {

inline constexpr int kColorWhite = 16777215;  // 0x00FFFFFF as a Windows colour value

// The colour chooser's sixteen custom colours before any are read.
constexpr std::array<int, 16> WhiteCustomColors() {
  std::array<int, 16> colors{};
  colors.fill(kColorWhite);
  return colors;
}

// The initial values are those the program runs with when the settings file
// can neither be read nor created: texts empty, flags and numbers 0, except
// OOpen and the custom colours.
struct Settings {
  // [General]
  std::string position;       // "left top width height", at most 27 characters
  std::string input_folder;   // a path, never cut
  std::string output_folder;  // a path, never cut
  std::string columns;        // widths of Name, Path, Date, Page, at most 27 characters

  // [Processing]
  bool org_file_delete = false;
  bool new_file_record = false;
  bool new_file_open = false;
  bool file_back_up = false;
  bool page_disp = false;

  // [File Setting]
  std::string disp_scale;  // "N", "A", "W", "H", "O" or a percentage with optional "F"; at most 15
  int page_layout = 0;
  int direction = 0;
  int outline_keep_e = 0;
  int page_mode_e = 0;
  int outline_keep_m = 0;
  int page_mode_m = 0;
  // Links, comments and form fields go with the copied pages. Written only
  // when On, so a file without the keys reads and writes back as before.
  bool keep_annots_e = false;
  bool keep_annots_m = false;
  int outline_keep_s = 0;
  int page_mode_s = 0;
  bool file_to_outline = false;
  bool o_italic = false;
  bool o_bold = false;
  int o_color = 0;  // 0x00BBGGRR
  std::array<int, 16> custom_colors = WhiteCustomColors();
  bool o_down = false;
  bool o_open = true;
  // Merge: objects that are the same (images, fonts) are stored once. The
  // key is written only while on.
  bool store_once_m = false;

  // [Kelmor]
  std::string kelmor;  // full path of the companion splitter, never cut

  // [Security Setting], each 0 or 1
  int b_print = 0;
  int b_modify = 0;
  int b_copy = 0;
  int b_ad_annot = 0;
  int b_sec_folder = 0;
  // Set Security writes AES-256 instead of RC4. Written only when On, so a
  // file without the key reads and writes back as before.
  bool cipher_aes = false;

  // Derived from DispScale when the file is read; the File Setting dialog
  // sets it both ways.
  bool area_auto_fit = false;

  bool operator==(const Settings&) const = default;
};

inline constexpr const char kSettingsFileName[] = "Tavrix.ini";

enum class SettingsSource {
  kFile,         // the settings file was read
  kCreated,      // no file could be opened; the default file was written
  kUnavailable,  // the default file could not be created either
};

// Turns text in the system code page into UTF-8.
using TextConverter = std::function<std::string(const std::string&)>;

// Fills `settings` from "Tavrix.ini" in `start_directory`. A file that is
// valid UTF-8 is read as UTF-8; any other was written by an older program in
// the system code page, and its texts go through `from_code_page` (when it
// is given). When the file cannot be opened the default file is created and
// the start values of a first run are used; when that fails too, `settings`
// becomes Settings{}.
SettingsSource LoadSettings(const std::filesystem::path& start_directory, Settings& settings,
                            const TextConverter& from_code_page = {});

// Rewrites "Tavrix.ini" in `start_directory` from the record, in UTF-8. The companion
// path is kept only while the companion is available. Returns false when the
// file could not be written; the caller shows no message.
bool SaveSettings(const std::filesystem::path& start_directory, const Settings& settings,
                  bool companion_available);

// The exact bytes of the file created when none can be opened.
std::string_view DefaultSettingsFile();

// True when the zoom text starts with a decimal digit and ends in "F" or "f".
bool AreaAutoFit(std::string_view disp_scale);

// Reads a decimal number the way the settings file stores one: optional
// leading blanks, an optional sign, digits up to the first non-digit. Text
// that is not a number gives 0; values beyond the int range saturate.
int ParseInteger(std::string_view text);

// Reads up to four blank-separated numbers from `Position` or `Columns`.
// Returns how many were read; the remaining entries of `out` are left as
// they were. Callers apply the value only when all four are present.
int ParseFourNumbers(std::string_view text, std::array<int, 4>& out);

// "%d %d %d %d", as `Position` and `Columns` are written.
std::string FormatFourNumbers(const std::array<int, 4>& numbers);

}  // namespace tavrix
