#include "app/settings.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>

#include "app/paths.h"
#include "pdfread/image.h"

namespace tavrix {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// The exact bytes of the file a first run creates.
constexpr char kExpectedDefaultFile[] =
    "[General]\r\nPosition=\r\nInputFolder=\r\nOutputFolder=\r\nColumns=\r\n"
    "[Processing]\r\nOrgFileDelete=On\r\nNewFileRecord=On\r\nNewFileOpen=Off\r\n"
    "FileBackUp=Off\r\nPageDisp=Off\r\n"
    "[File Setting]\r\nDispScale=N\r\n"
    "[Kelmor]\r\nKelmor=\r\n"
    "[Security Setting]\r\nbPrint=0\r\nbModify=0\r\nbCopy=0\r\nbAdAnnot=0\r\nbSecFolder=0\r\n";

// The bytes written for a file that held none of the keys.
constexpr char kExpectedMissingKeysFile[] =
    "[General]\r\nPosition=\r\nInputFolder=\r\nOutputFolder=\r\nColumns=\r\n"
    "[Processing]\r\nOrgFileDelete=On\r\nNewFileRecord=On\r\nNewFileOpen=Off\r\n"
    "FileBackUp=Off\r\nPageDisp=Off\r\n"
    "[File Setting]\r\nDispScale=N\r\nPageLayout=0\r\nDirection=0\r\nOutlineKeepE=0\r\n"
    "PageModeE=0\r\nOutlineKeepM=0\r\nPageModeM=0\r\nOutlineKeepS=0\r\nPageModeS=0\r\n"
    "FileToOutline=Off\r\nOItalic=Off\r\nOBold=Off\r\n"
    "OColor=0 16777215 16777215 16777215 16777215 16777215 16777215 16777215 16777215"
    " 16777215 16777215 16777215 16777215 16777215 16777215 16777215 16777215\r\n"
    "ODown=Off\r\nOOpen=Off\r\n"
    "[Kelmor]\r\nKelmor=\r\n"
    "[Security Setting]\r\nbPrint=0\r\nbModify=0\r\nbCopy=0\r\nbAdAnnot=0\r\nbSecFolder=0\r\n";

class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device seed;
    dir_ = fs::temp_directory_path() / ("tavrix-settings-" + std::to_string(seed()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  fs::path file() const { return dir_ / "Tavrix.ini"; }

  void Write(const std::string& bytes) const {
    std::ofstream out(file(), std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  std::string Read() const {
    std::ifstream in(file(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  Settings LoadFrom(const std::string& bytes) const {
    Write(bytes);
    Settings settings;
    EXPECT_EQ(LoadSettings(dir_, settings), SettingsSource::kFile);
    return settings;
  }

  fs::path dir_;
};

TEST_F(SettingsFileTest, FirstRunCreatesTheDefaultFileAndUsesFirstRunValues) {
  Settings settings;
  settings.kelmor = "left over";
  ASSERT_EQ(LoadSettings(dir_, settings), SettingsSource::kCreated);
  EXPECT_EQ(Read(), kExpectedDefaultFile);
  EXPECT_EQ(DefaultSettingsFile(), kExpectedDefaultFile);

  const std::string start = PathToUtf8(dir_);
  EXPECT_EQ(settings.input_folder, start);
  EXPECT_EQ(settings.output_folder, start);
  EXPECT_EQ(settings.position, "");
  EXPECT_EQ(settings.kelmor, "");
  EXPECT_EQ(settings.disp_scale, "N");
  EXPECT_TRUE(settings.org_file_delete);
  EXPECT_TRUE(settings.new_file_record);
  EXPECT_FALSE(settings.new_file_open);
  EXPECT_TRUE(settings.o_open);  // merged files' items start open on a first run
  EXPECT_EQ(settings.custom_colors, WhiteCustomColors());

  // The next start reads the created file, which lacks most keys.
  Settings again;
  ASSERT_EQ(LoadSettings(dir_, again), SettingsSource::kFile);
  EXPECT_FALSE(again.o_open);
  EXPECT_EQ(again.input_folder, "");
  EXPECT_EQ(again.disp_scale, "N");
  EXPECT_TRUE(again.org_file_delete);
}

TEST_F(SettingsFileTest, UnwritableStartDirectoryLeavesTheInitialRecord) {
  Settings settings;
  settings.position = "1 2 3 4";
  settings.org_file_delete = true;
  settings.o_open = false;
  settings.custom_colors.fill(5);
  EXPECT_EQ(LoadSettings(dir_ / "missing", settings), SettingsSource::kUnavailable);
  EXPECT_EQ(settings, Settings{});
  EXPECT_TRUE(settings.o_open);
  EXPECT_EQ(settings.disp_scale, "");

  // A folder in the file's place can be neither read nor replaced.
  fs::create_directory(file());
  EXPECT_EQ(LoadSettings(dir_, settings), SettingsSource::kUnavailable);
  EXPECT_FALSE(SaveSettings(dir_, settings, false));
}

TEST_F(SettingsFileTest, KeyLookupAndValueRules) {
  using Get = std::function<std::string(const Settings&)>;
  const Get org_delete = [](const Settings& s) { return std::to_string(s.org_file_delete); };
  const Get open = [](const Settings& s) { return std::to_string(s.o_open); };
  const Get layout = [](const Settings& s) { return std::to_string(s.page_layout); };
  const Get store_once = [](const Settings& s) { return std::to_string(s.store_once_m); };
  const Get print = [](const Settings& s) { return std::to_string(s.b_print); };
  const Get scale = [](const Settings& s) {
    return s.disp_scale + (s.area_auto_fit ? "+fit" : "");
  };
  const Get input = [](const Settings& s) { return s.input_folder; };
  const Get columns = [](const Settings& s) { return s.columns; };
  const Get position = [](const Settings& s) { return s.position; };
  const Get kelmor = [](const Settings& s) { return s.kelmor; };
  const Get processing = [](const Settings& s) {
    return std::to_string(s.org_file_delete) + std::to_string(s.new_file_record) +
           std::to_string(s.new_file_open) + std::to_string(s.file_back_up) +
           std::to_string(s.page_disp);
  };

  struct Case {
    std::string file;
    Get get;
    std::string expected;
  };
  const std::string long_folder(300, 'd');
  const std::string too_long_folder(kLongestPath + 1, 'd');
  // The longest path in characters of four bytes each.
  std::string longest_wide_folder;
  for (size_t i = 0; i < kLongestPath; ++i) longest_wide_folder += "\xF0\x9D\x84\x9E";
  // 150 characters in 450 bytes of UTF-8.
  std::string japanese_folder;
  for (int i = 0; i < 150; ++i) japanese_folder += "\xE6\x97\xA5";
  const Case cases[] = {
      {"[General]\r\nColumns=1 2 3 4\r\n", processing, "11000"},
      {"OrgFileDelete=on\r\n", org_delete, "0"},
      {"OrgFileDelete=On \r\n", org_delete, "0"},  // no trimming
      {"OrgFileDelete=On\r\n", org_delete, "1"},
      {"OrgFileDelete=Off\r\n", org_delete, "0"},
      {"[Kelmor]\r\nbPrint=1\r\n", print, "1"},  // sections play no part
      {"bPrint=01\r\n", print, "0"},
      {"bPrint=1 \r\n", print, "0"},
      {"oopen=On\r\n", open, "0"},           // case-sensitive
      {"Comment=xOOpen=On\r\n", open, "1"},  // anywhere, not only at a line start
      {"OOOpen=On\r\n", open, "1"},          // a failed attempt resumes one byte on
      {"InputFolder=C:\\OOpen=On\r\nOOpen=Off\r\n", open, "1"},  // first occurrence wins
      {"StoreOnceM=On\r\n", store_once, "1"},
      {"StoreOnceM=on\r\n", store_once, "0"},
      {"[General]\r\n", store_once, "0"},
      {"PagePageLayout=5\r\n", layout, "5"},
      {"PageLayout=1\r\nPageLayout=2\r\n", layout, "1"},
      {"PageLayout=  -3x\r\n", layout, "-3"},
      {"PageLayout=abc\r\n", layout, "0"},
      {"PageLayout=\r\n", layout, "0"},
      {"DispScale=\r\n", scale, "N"},
      {"DispScale=150f\r\n", scale, "150f+fit"},
      {"DispScale=150F\r\n", scale, "150F+fit"},
      {"DispScale=150\r\n", scale, "150"},
      {"DispScale=F\r\n", scale, "F"},
      {"DispScale=12345678901234567890\r\n", scale, "123456789012345"},
      {"Columns=1 2 3 4\rjunk\r\n", columns, "1 2 3 4"},
      {"Columns=1 2\nColumns=9\n", columns, "1 2"},
      {"Kelmor=C:\\k\\Kelmor.exe", kelmor, "C:\\k\\Kelmor.exe"},  // value up to the end
      {"Kelmor=ab\0cd\r\n"s, kelmor, "ab"},
      // Paths are kept whole up to the longest the system takes; longer
      // ones are dropped, never cut into another folder.
      {"InputFolder=" + long_folder + "\r\n", input, long_folder},
      {"InputFolder=" + too_long_folder + "\r\n", input, ""},
      {"Kelmor=" + too_long_folder + "\r\n", kelmor, ""},
      {"InputFolder=" + longest_wide_folder + "\r\n", input, longest_wide_folder},
      {"InputFolder=" + longest_wide_folder + "\xF0\x9D\x84\x9E\r\n", input, ""},
      {"Position=1234567890123456789012345678901234567890\r\n", position,
       "123456789012345678901234567"},
      // Limits count characters, not bytes, and never cut inside one.
      {"Position=12345678901234567890123456\xC3\xA9\r\n", position,
       "12345678901234567890123456\xC3\xA9"},
      {"Position=123456789012345678901234567\xC3\xA9\r\n", position, "123456789012345678901234567"},
      {"InputFolder=" + japanese_folder + "\r\n", input, japanese_folder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(c.get(LoadFrom(c.file)), c.expected);
  }
}

TEST_F(SettingsFileTest, ItemColourAndCustomColours) {
  using Colors = std::array<int, 16>;
  const Colors white = WhiteCustomColors();
  Colors all_255;
  all_255.fill(255);
  Colors one_then_two;
  one_then_two.fill(2);
  one_then_two[0] = 1;
  Colors counted;
  std::string counted_text = "42";
  for (int i = 0; i < 16; ++i) {
    counted[i] = i * 1000;
    counted_text += " " + std::to_string(i * 1000);
  }

  struct Case {
    std::string value;
    int color;
    Colors custom;
  };
  const Case cases[] = {
      {"255", 255, all_255},  // the custom colours are read from the start again
      {"255 ", 255, all_255},
      {counted_text, 42, counted},
      {"10 1 2", 10, one_then_two},  // the last number repeats where the text ends
      {"7 x 3", 7, white},
      {"7  3", 7, white},
      {"x5", 0, white},
      {"-5 1", 0, white},
      {"", 0, white},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const Settings s = LoadFrom("OColor=" + c.value + "\r\n");
    EXPECT_EQ(s.o_color, c.color);
    EXPECT_EQ(s.custom_colors, c.custom);
  }
  const Settings missing = LoadFrom("ODown=On\r\n");
  EXPECT_EQ(missing.o_color, 0);
  EXPECT_EQ(missing.custom_colors, white);
}

TEST_F(SettingsFileTest, KeysAcrossReadChunksAreFound) {
  // The file is scanned in 64 KiB pieces; keys and values that straddle a
  // border, or stand far behind one, must be found as in a small file.
  constexpr size_t kChunk = 64 * 1024;
  for (size_t before : {kChunk - 8, kChunk - 3, kChunk - 1, kChunk, 3 * kChunk + 100}) {
    SCOPED_TRACE(before);
    const std::string path = "C:\\" + std::string(200, 'p');
    const Settings s = LoadFrom(std::string(before, '#') + "Kelmor=" + path + "\r\nOOpen=On");
    EXPECT_EQ(s.kelmor, path);
    EXPECT_TRUE(s.o_open);
  }
}

TEST_F(SettingsFileTest, SaveWritesEveryKeyWhateverTheFileHeld) {
  const Settings s = LoadFrom("; comment\r\nUnknown=1\r\n");
  ASSERT_TRUE(SaveSettings(dir_, s, false));
  EXPECT_EQ(Read(), kExpectedMissingKeysFile);
}

TEST_F(SettingsFileTest, RoundTripKeepsEveryKey) {
  Settings s;
  s.position = "-8 -8 1040 780";
  s.input_folder = "/home/ユーザー/in";
  s.output_folder = "C:\\out folder";
  s.columns = "120 200 110 60";
  s.org_file_delete = false;
  s.new_file_record = true;
  s.new_file_open = true;
  s.file_back_up = true;
  s.page_disp = true;
  s.disp_scale = "150F";
  s.area_auto_fit = true;
  s.page_layout = 5;
  s.direction = 1;
  s.outline_keep_e = 2;
  s.page_mode_e = 6;
  s.keep_annots_e = true;
  s.outline_keep_m = 1;
  s.page_mode_m = 3;
  s.outline_keep_s = -7;
  s.page_mode_s = 5;
  s.file_to_outline = true;
  s.o_italic = true;
  s.o_bold = true;
  s.o_color = 0x0000FF;
  for (int i = 0; i < 16; ++i) s.custom_colors[i] = i * 17;
  s.o_down = true;
  s.o_open = false;
  s.store_once_m = true;
  s.kelmor = "C:\\Tools\\Kelmor.exe";
  s.b_print = 1;
  s.b_modify = 0;
  s.b_copy = 1;
  s.b_ad_annot = 1;
  s.b_sec_folder = 1;
  s.cipher_aes = true;

  ASSERT_TRUE(SaveSettings(dir_, s, true));
  const std::string first = Read();
  EXPECT_NE(first.find("\r\nbSecFolder=1\r\nCipherAes=On\r\n"), std::string::npos);
  EXPECT_NE(
      first.find("\r\nOColor=255 0 17 34 51 68 85 102 119 136 153 170 187 204 221 238 255\r\n"),
      std::string::npos);
  EXPECT_NE(first.find("\r\nPosition=-8 -8 1040 780\r\n"), std::string::npos);
  // A later key: after the format's keys of its section, and only while on.
  EXPECT_NE(first.find("\r\nOOpen=Off\r\nStoreOnceM=On\r\nKeepAnnotE=On\r\n[Kelmor]\r\n"),
            std::string::npos);
  EXPECT_EQ(first.find("KeepAnnotM"), std::string::npos);

  Settings loaded;
  ASSERT_EQ(LoadSettings(dir_, loaded), SettingsSource::kFile);
  EXPECT_EQ(loaded, s);
  ASSERT_TRUE(SaveSettings(dir_, loaded, true));
  EXPECT_EQ(Read(), first);

  // Without the companion its path is dropped.
  ASSERT_TRUE(SaveSettings(dir_, s, false));
  EXPECT_NE(Read().find("\r\n[Kelmor]\r\nKelmor=\r\n[Security Setting]\r\n"), std::string::npos);
}

TEST_F(SettingsFileTest, LineBreakInATextCannotPlantKeys) {
  // Folder names on some systems may hold line breaks.
  Settings s;
  s.input_folder = "/tmp/a\nbPrint=1";
  s.output_folder = "/tmp/b\r\nOOpen=On";
  s.o_open = false;
  ASSERT_TRUE(SaveSettings(dir_, s, false));
  Settings loaded;
  ASSERT_EQ(LoadSettings(dir_, loaded), SettingsSource::kFile);
  EXPECT_EQ(loaded.input_folder, "/tmp/a");
  EXPECT_EQ(loaded.output_folder, "/tmp/b");
  EXPECT_EQ(loaded.b_print, 0);
  EXPECT_FALSE(loaded.o_open);
}

TEST(SettingsNumbers, ParseInteger) {
  struct Case {
    const char* text;
    int expected;
  } const cases[] = {
      {"12", 12},
      {"  12", 12},
      {"\t-4", -4},
      {"+7x", 7},
      {"3 4", 3},
      {"", 0},
      {"-", 0},
      {"x1", 0},
      {"- 1", 0},
      {"2147483647", INT_MAX},
      {"99999999999999999999", INT_MAX},
      {"-2147483648", INT_MIN},
      {"-99999999999", INT_MIN},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseInteger(c.text), c.expected) << c.text;
}

TEST(SettingsNumbers, FourNumbers) {
  struct Case {
    const char* text;
    int count;
    std::array<int, 4> expected;
  } const cases[] = {
      {"10 20 30 40", 4, {10, 20, 30, 40}},
      {" -8  -8 1040 780 99", 4, {-8, -8, 1040, 780}},
      {"10 20", 2, {10, 20, -1, -1}},
      {"10 x 30 40", 1, {10, -1, -1, -1}},
      {"", 0, {-1, -1, -1, -1}},
  };
  for (const Case& c : cases) {
    std::array<int, 4> out{-1, -1, -1, -1};
    EXPECT_EQ(ParseFourNumbers(c.text, out), c.count) << c.text;
    EXPECT_EQ(out, c.expected) << c.text;
  }
  EXPECT_EQ(FormatFourNumbers({-8, 0, 1040, 780}), "-8 0 1040 780");
}

}  // namespace
}  // namespace tavrix
