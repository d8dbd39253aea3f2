#include "app/settings.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <system_error>
#include <vector>

#include "app/paths.h"
#include "app/utf8.h"
#include "pdfread/image.h"
#include "pdfread/scanner.h"

namespace tavrix {
namespace {

namespace fs = std::filesystem;

// A value keeps at most this many characters of its line.
constexpr size_t kValueKept = 259;

// The bytes of UTF-8 that `characters` characters can take.
constexpr size_t BytesFor(size_t characters) {
  return 4 * characters;
}

inline bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

enum class Kind { kText, kFlag, kInteger, kZeroOne, kColor };

// Where a text key starts when there is no settings file at all.
enum class FirstRun { kEmpty, kStartDirectory, kFallback };

// One row per key, in the order of the file. `fallback` is the text a missing
// or empty text value becomes.
struct Key {
  const char* section;  // written just before the key; null inside a section
  const char* name;
  Kind kind;
  std::string Settings::*text = nullptr;
  size_t limit = 0;
  FirstRun first_run = FirstRun::kEmpty;
  const char* fallback = "";
  bool Settings::*flag = nullptr;
  bool flag_first_run = false;
  bool flag_missing = false;
  int Settings::*number = nullptr;
  // A key of a later feature: written only while on, so that a file of a
  // user who never turns it on reads as it always did.
  bool only_when_on = false;
  // A path: longer than its limit it is dropped, never cut into another.
  bool path = false;
};

constexpr Key Text(const char* section, const char* name, std::string Settings::*field,
                   size_t limit, FirstRun first_run = FirstRun::kEmpty, const char* fallback = "") {
  Key key{section, name, Kind::kText};
  key.text = field;
  key.limit = limit;
  key.first_run = first_run;
  key.fallback = fallback;
  return key;
}

constexpr Key Path(const char* section, const char* name, std::string Settings::*field,
                   FirstRun first_run = FirstRun::kEmpty) {
  Key key = Text(section, name, field, kLongestPath, first_run);
  key.path = true;
  return key;
}

constexpr Key Flag(const char* section, const char* name, bool Settings::*field, bool first_run,
                   bool missing) {
  Key key{section, name, Kind::kFlag};
  key.flag = field;
  key.flag_first_run = first_run;
  key.flag_missing = missing;
  return key;
}

constexpr Key LaterFlag(const char* name, bool Settings::*field) {
  Key key = Flag(nullptr, name, field, false, false);
  key.only_when_on = true;
  return key;
}

constexpr Key Number(const char* section, const char* name, int Settings::*field,
                     Kind kind = Kind::kInteger) {
  Key key{section, name, kind};
  key.number = field;
  return key;
}

constexpr Key kKeys[] = {
    Text("[General]", "Position", &Settings::position, 27),
    Path(nullptr, "InputFolder", &Settings::input_folder, FirstRun::kStartDirectory),
    Path(nullptr, "OutputFolder", &Settings::output_folder, FirstRun::kStartDirectory),
    Text(nullptr, "Columns", &Settings::columns, 27),
    Flag("[Processing]", "OrgFileDelete", &Settings::org_file_delete, true, true),
    Flag(nullptr, "NewFileRecord", &Settings::new_file_record, true, true),
    Flag(nullptr, "NewFileOpen", &Settings::new_file_open, false, false),
    Flag(nullptr, "FileBackUp", &Settings::file_back_up, false, false),
    Flag(nullptr, "PageDisp", &Settings::page_disp, false, false),
    Text("[File Setting]", "DispScale", &Settings::disp_scale, 15, FirstRun::kFallback, "N"),
    Number(nullptr, "PageLayout", &Settings::page_layout),
    Number(nullptr, "Direction", &Settings::direction),
    Number(nullptr, "OutlineKeepE", &Settings::outline_keep_e),
    Number(nullptr, "PageModeE", &Settings::page_mode_e),
    Number(nullptr, "OutlineKeepM", &Settings::outline_keep_m),
    Number(nullptr, "PageModeM", &Settings::page_mode_m),
    Number(nullptr, "OutlineKeepS", &Settings::outline_keep_s),
    Number(nullptr, "PageModeS", &Settings::page_mode_s),
    Flag(nullptr, "FileToOutline", &Settings::file_to_outline, false, false),
    Flag(nullptr, "OItalic", &Settings::o_italic, false, false),
    Flag(nullptr, "OBold", &Settings::o_bold, false, false),
    Key{nullptr, "OColor", Kind::kColor},
    Flag(nullptr, "ODown", &Settings::o_down, false, false),
    // A first run shows the merged files' items open; a file without the key
    // shows them closed.
    Flag(nullptr, "OOpen", &Settings::o_open, true, false),
    LaterFlag("StoreOnceM", &Settings::store_once_m),
    LaterFlag("KeepAnnotE", &Settings::keep_annots_e),
    LaterFlag("KeepAnnotM", &Settings::keep_annots_m),
    Path("[Kelmor]", "Kelmor", &Settings::kelmor),
    Number("[Security Setting]", "bPrint", &Settings::b_print, Kind::kZeroOne),
    Number(nullptr, "bModify", &Settings::b_modify, Kind::kZeroOne),
    Number(nullptr, "bCopy", &Settings::b_copy, Kind::kZeroOne),
    Number(nullptr, "bAdAnnot", &Settings::b_ad_annot, Kind::kZeroOne),
    Number(nullptr, "bSecFolder", &Settings::b_sec_folder, Kind::kZeroOne),
    LaterFlag("CipherAes", &Settings::cipher_aes),
};
constexpr size_t kKeyCount = std::size(kKeys);

constexpr char kDefaultFile[] =
    "[General]\r\n"
    "Position=\r\n"
    "InputFolder=\r\n"
    "OutputFolder=\r\n"
    "Columns=\r\n"
    "[Processing]\r\n"
    "OrgFileDelete=On\r\n"
    "NewFileRecord=On\r\n"
    "NewFileOpen=Off\r\n"
    "FileBackUp=Off\r\n"
    "PageDisp=Off\r\n"
    "[File Setting]\r\n"
    "DispScale=N\r\n"
    "[Kelmor]\r\n"
    "Kelmor=\r\n"
    "[Security Setting]\r\n"
    "bPrint=0\r\n"
    "bModify=0\r\n"
    "bCopy=0\r\n"
    "bAdAnnot=0\r\n"
    "bSecFolder=0\r\n";

// Cuts `text` to at most `limit` bytes without splitting a UTF-8 sequence,
// so that a long folder name never ends in half a character.
void Truncate(std::string& text, size_t limit) {
  if (text.size() <= limit) return;
  size_t cut = limit;
  for (int back = 0; back < 3 && cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80;
       ++back) {
    --cut;
  }
  if ((static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) cut = limit;  // not UTF-8
  text.resize(cut);
}

bool IsUtf8File(std::istream& in) {
  Utf8Check check;
  std::vector<char> chunk(64 * 1024);
  while (in) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    check.Feed(std::string_view(chunk.data(), static_cast<size_t>(in.gcount())));
  }
  return check.valid();
}

// Text values end at the first CR, LF or NUL: what the next load reads back.
// A line break inside a value would otherwise plant keys of its own.
std::string_view LineSafe(std::string_view text) {
  return text.substr(0, std::min(text.size(), text.find_first_of(std::string_view("\r\n\0", 3))));
}

// Digits from `at` on; returns the index of the first non-digit.
size_t DigitsEnd(std::string_view text, size_t at) {
  while (at < text.size() && IsDigit(text[at])) ++at;
  return at;
}

// The value of a run of digits, saturated to the int range.
int DigitsValue(std::string_view digits, bool negative) {
  int64_t value = 0;
  for (char c : digits) {
    value = value * 10 + (c - '0');
    if (value > int64_t{INT_MAX} + 1) break;
  }
  if (negative) value = -value;
  return static_cast<int>(std::clamp<int64_t>(value, INT_MIN, INT_MAX));
}

// Reads an optionally signed number after blanks starting at `at`. Returns
// false when no digit follows; `at` then stays.
bool ReadSigned(std::string_view text, size_t& at, int& value) {
  size_t p = at;
  while (p < text.size() && IsBlank(text[p])) ++p;
  bool negative = false;
  if (p < text.size() && (text[p] == '+' || text[p] == '-')) negative = text[p++] == '-';
  size_t end = DigitsEnd(text, p);
  if (end == p) return false;
  value = DigitsValue(text.substr(p, end - p), negative);
  at = end;
  return true;
}

// What the lookup found behind a key: at most the bytes the key keeps, and
// whether that is the whole value.
struct Found {
  std::string value;
  bool whole = true;
};

// What the lookup looks for: "key=" and the bytes of value it keeps.
struct Needle {
  std::string text;
  size_t kept = 0;
};

// Finds, for every key, the first occurrence of "key=" anywhere in the file
// (sections and line starts play no part) and takes the value behind it up
// to CR, LF or the end, at most the bytes the key keeps. The file is read in
// chunks so that its size does not matter; a tail long enough for any key
// and its value is carried over, so matches across chunk borders are found,
// and a value that may go on in the next chunk is taken only once it is
// complete.
std::vector<std::optional<Found>> LookUpKeys(std::istream& in, const std::vector<Needle>& needles) {
  std::vector<std::optional<Found>> values(needles.size());
  size_t carried = 0;
  for (const Needle& needle : needles)
    carried = std::max(carried, needle.text.size() + needle.kept + 1);

  std::string window;
  std::vector<char> chunk(64 * 1024);
  size_t pending = needles.size();
  bool at_end = false;
  while (pending > 0 && !at_end) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    const auto got = static_cast<size_t>(in.gcount());
    at_end = got < chunk.size() || !in;  // a read error ends the file too
    window.append(chunk.data(), got);

    for (size_t i = 0; i < needles.size(); ++i) {
      if (values[i]) continue;
      const size_t kept = needles[i].kept;
      const size_t found = window.find(needles[i].text);
      if (found == std::string::npos) continue;
      const size_t begin = found + needles[i].text.size();
      std::string_view rest = std::string_view(window).substr(begin);
      const std::string_view line = rest.substr(0, rest.find_first_of("\r\n"));
      if (line.size() == rest.size() && line.size() <= kept && !at_end) continue;
      Found value{std::string(line.substr(0, kept)), line.size() <= kept};
      // The value was a C string: an embedded NUL ends it.
      if (size_t nul = line.substr(0, kept + 1).find('\0'); nul != std::string::npos) {
        value.value.resize(nul);
        value.whole = true;
      }
      values[i] = std::move(value);
      --pending;
    }
    if (window.size() > carried) window.erase(0, window.size() - carried);
  }
  return values;
}

void ParseColor(std::string_view value, Settings& settings) {
  settings.o_color = 0;
  settings.custom_colors = WhiteCustomColors();
  if (value.empty() || !IsDigit(value[0])) return;
  size_t end = DigitsEnd(value, 0);
  settings.o_color = DigitsValue(value.substr(0, end), false);
  // The custom colours are read from behind the blank that ends the colour;
  // without such a blank (and text after it) they are read from the start
  // again, so a single number sets all sixteen.
  size_t p = (end + 1 < value.size() && value[end] == ' ') ? end + 1 : 0;
  for (int& custom : settings.custom_colors) {
    if (p >= value.size() || !IsDigit(value[p])) continue;
    end = DigitsEnd(value, p);
    custom = DigitsValue(value.substr(p, end - p), false);
    if (end + 1 < value.size() && value[end] == ' ') p = end + 1;
  }
}

// A file that is not UTF-8 has its text values converted by
// `from_code_page`; without a converter their bytes are kept as they are.
void ReadFile(std::istream& in, Settings& settings, bool utf8,
              const TextConverter& from_code_page) {
  const bool convert = !utf8 && from_code_page;
  std::vector<Needle> needles;
  needles.reserve(kKeyCount);
  for (const Key& key : kKeys) {
    // Numbers and flags keep as much as the longest text that is no path.
    needles.push_back({std::string(key.name) + "=", BytesFor(key.path ? key.limit : kValueKept)});
  }
  const std::vector<std::optional<Found>> found = LookUpKeys(in, needles);

  for (size_t i = 0; i < kKeyCount; ++i) {
    const Key& key = kKeys[i];
    std::optional<std::string> value;
    if (found[i]) value = found[i]->value;
    switch (key.kind) {
      case Kind::kText: {
        std::string text = value.value_or(std::string());
        if (convert) text = from_code_page(text);
        std::string kept = text;
        if (utf8 || convert) {
          kept = FirstCharacters(text, key.limit);
        } else {
          Truncate(kept, key.limit);
        }
        // A path too long to be used names no folder: cut, it could name
        // another one that exists.
        if (key.path && (kept.size() != text.size() || (found[i] && !found[i]->whole)))
          kept.clear();
        if (kept.empty()) kept = key.fallback;
        settings.*key.text = std::move(kept);
        break;
      }
      case Kind::kFlag:
        settings.*key.flag = value ? *value == "On" : key.flag_missing;
        break;
      case Kind::kInteger:
        settings.*key.number = value ? ParseInteger(*value) : 0;
        break;
      case Kind::kZeroOne:
        settings.*key.number = (value && *value == "1") ? 1 : 0;
        break;
      case Kind::kColor:
        ParseColor(value.value_or(std::string()), settings);
        break;
    }
  }
  settings.area_auto_fit = AreaAutoFit(settings.disp_scale);
}

void UseFirstRunValues(const fs::path& start_directory, Settings& settings) {
  // The start directory is a path, and never cut.
  const std::string start = PathToUtf8(start_directory);
  for (const Key& key : kKeys) {
    switch (key.kind) {
      case Kind::kText:
        settings.*key.text = key.first_run == FirstRun::kStartDirectory ? start
                             : key.first_run == FirstRun::kFallback     ? key.fallback
                                                                        : "";
        break;
      case Kind::kFlag:
        settings.*key.flag = key.flag_first_run;
        break;
      case Kind::kInteger:
      case Kind::kZeroOne:
        settings.*key.number = 0;
        break;
      case Kind::kColor:
        settings.o_color = 0;
        settings.custom_colors = WhiteCustomColors();
        break;
    }
  }
  settings.area_auto_fit = false;
}

std::string ComposeFile(const Settings& settings, bool companion_available) {
  std::string out;
  char number[16];
  for (const Key& key : kKeys) {
    if (key.only_when_on && !(settings.*key.flag)) continue;
    if (key.section) {
      out += key.section;
      out += "\r\n";
    }
    out += key.name;
    out += '=';
    switch (key.kind) {
      case Kind::kText:
        if (key.text != &Settings::kelmor || companion_available) {
          out += LineSafe(settings.*key.text);
        }
        break;
      case Kind::kFlag:
        out += settings.*key.flag ? "On" : "Off";
        break;
      case Kind::kInteger:
        std::snprintf(number, sizeof number, "%d", settings.*key.number);
        out += number;
        break;
      case Kind::kZeroOne:
        out += settings.*key.number != 0 ? "1" : "0";
        break;
      case Kind::kColor:
        std::snprintf(number, sizeof number, "%d", settings.o_color);
        out += number;
        for (int custom : settings.custom_colors) {
          std::snprintf(number, sizeof number, " %d", custom);
          out += number;
        }
        break;
    }
    out += "\r\n";
  }
  return out;
}

}  // namespace

std::string_view DefaultSettingsFile() {
  return {kDefaultFile, sizeof kDefaultFile - 1};
}

SettingsSource LoadSettings(const fs::path& start_directory, Settings& settings,
                            const TextConverter& from_code_page) {
  const fs::path file = start_directory / kSettingsFileName;
  std::ifstream in;
  std::error_code error;
  // A folder of that name opens on some systems but is no settings file.
  if (!fs::is_directory(file, error)) in.open(file, std::ios::binary);
  if (in.is_open()) {
    const bool utf8 = IsUtf8File(in);
    in.clear();
    in.seekg(0);
    ReadFile(in, settings, utf8, from_code_page);
    return SettingsSource::kFile;
  }
  const std::string_view bytes = DefaultSettingsFile();
  if (WriteFileAtomically(file, bytes.data(), bytes.size()) != SaveOutcome::kSaved) {
    settings = Settings{};
    return SettingsSource::kUnavailable;
  }
  UseFirstRunValues(start_directory, settings);
  return SettingsSource::kCreated;
}

bool SaveSettings(const fs::path& start_directory, const Settings& settings,
                  bool companion_available) {
  const std::string bytes = ComposeFile(settings, companion_available);
  return WriteFileAtomically(start_directory / kSettingsFileName, bytes.data(), bytes.size()) ==
         SaveOutcome::kSaved;
}

bool AreaAutoFit(std::string_view disp_scale) {
  return !disp_scale.empty() && IsDigit(disp_scale.front()) &&
         (disp_scale.back() == 'F' || disp_scale.back() == 'f');
}

int ParseInteger(std::string_view text) {
  size_t at = 0;
  int value = 0;
  return ReadSigned(text, at, value) ? value : 0;
}

int ParseFourNumbers(std::string_view text, std::array<int, 4>& out) {
  size_t at = 0;
  int count = 0;
  for (int& number : out) {
    int value = 0;
    if (!ReadSigned(text, at, value)) break;
    number = value;
    ++count;
  }
  return count;
}

std::string FormatFourNumbers(const std::array<int, 4>& numbers) {
  char text[64];
  std::snprintf(text, sizeof text, "%d %d %d %d", numbers[0], numbers[1], numbers[2], numbers[3]);
  return text;
}

}  // namespace tavrix
