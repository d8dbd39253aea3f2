// General Setting, File Setting, Edit File Name and About in the real
// Tavrix.exe, through their controls as a person uses them: every setting
// changed (a custom colour chosen in the system's colour chooser among
// them) reaches Tavrix.ini at exit and the dialogs at the next start, and a
// merge carries the display settings and the style of the file-name outline
// items, as qpdf reads them.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/command_ids.h"
#include "app/messages.h"
#include "base/version.h"
#include "e2e/driver.h"
#include "e2e/scenario.h"
#include "support/json.h"
#include "support/pdf_builder.h"

namespace tavrix::e2e {
namespace {

// The title helpers return the caption by which WaitForDialog finds the dialog, so each must match
// what the program shows in that language; with a wrong caption the wait yields no dialog.
const char* GeneralTitle(UiLanguage lang) {
  return lang == UiLanguage::kJapanese ? "一般設定" : "General Setting";
}
const char* FileSettingTitle(UiLanguage lang) {
  return lang == UiLanguage::kJapanese ? "ファイル設定" : "File Setting";
}

// The check boxes of General Setting, as the first start has them.
constexpr int kGeneralBoxes[] = {TX_CTL_DELETE_ORIGINALS, TX_CTL_LIST_NEW_FILE,
                                 TX_CTL_OPEN_NEW_FILE, TX_CTL_MAKE_BACKUP, TX_CTL_SHOW_PAGES};

// GetDlgItem gives null for an id the dialog lacks, and the message then returns 0, so a missing
// box reads as unchecked.
bool Checked(HWND dialog, int id) {
  return SendMessageW(GetDlgItem(dialog, id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}
bool Enabled(HWND dialog, int id) {
  return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE;
}
// CB_GETCURSEL answers -1 (CB_ERR) when nothing is selected, which is what the tests expect of the
// companion's empty lists.
int Position(HWND dialog, int id) {
  return static_cast<int>(SendMessageW(GetDlgItem(dialog, id), CB_GETCURSEL, 0, 0));
}

// Picks entry `position` of a drop-down list as the mouse does: the list
// drops down, the entry is selected and the list closes up again.
void Choose(HWND dialog, int id, int position) {
  HWND list = GetDlgItem(dialog, id);
  SendMessageW(list, CB_SHOWDROPDOWN, TRUE, 0);
  // CB_SETCURSEL sends the dialog no notification of its own. Dropping the list before it and
  // closing it after it does notify the dialog, which can then react to the new choice.
  SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(position), 0);
  SendMessageW(list, CB_SHOWDROPDOWN, FALSE, 0);
}

// Presses a check box and waits until it shows `checked`.
void Tick(HWND dialog, int id, bool checked) {
  // The press flips the box and does not set it, so callers pass the opposite of the present
  // state. With the present state the box would flip away from `checked` and the wait would fail.
  App::Click(dialog, id);
  EXPECT_TRUE(WaitFor([&] { return Checked(dialog, id) == checked; })) << id;
}

// The system's colour chooser: a dialog of the program with the red field.
HWND WaitForColourChooser(App& app) {
  // The search goes by a control id and not by a caption, so it needs no text for each language.
  constexpr int kRed = 706;
  HWND found = nullptr;
  WaitFor([&] {
    struct Search {
      DWORD pid;
      HWND found;
    } search{app.pid(), nullptr};
    // The callback is a plain function pointer and cannot capture, so the process id goes in and
    // the window comes back through `search`. It is built anew on each try, so no handle from an
    // earlier try is kept.
    EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
          auto* s = reinterpret_cast<Search*>(param);
          DWORD owner = 0;
          GetWindowThreadProcessId(window, &owner);
          // The process id keeps out windows of other programs, the visibility test keeps out
          // hidden ones, and the control id tells the chooser from the program's other windows.
          if (owner == s->pid && IsWindowVisible(window) && GetDlgItem(window, kRed) != nullptr) {
            s->found = window;
            // FALSE ends the enumeration at the first match.
            return FALSE;
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    found = search.found;
    return found != nullptr;
  });
  // Null when the wait ran out; both callers assert on it before they pass the window to
  // MixColour.
  return found;
}

// Mixes red, green and blue in the chooser's own fields, adds the colour to
// the custom colours (the first of them) and takes it.
void MixColour(App& app, HWND chooser, int red, int green, int blue) {
  constexpr int kDefineCustom = 719, kRed = 706, kGreen = 707, kBlue = 708, kAdd = 712;
  App::Click(chooser, kDefineCustom);
  // The colour fields exist before the chooser is widened, which is how WaitForColourChooser finds
  // it, but they are hidden. Typing starts only once the red one shows.
  ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(GetDlgItem(chooser, kRed)) != FALSE; }));
  App::SetControlText(chooser, kRed, std::to_string(red));
  App::SetControlText(chooser, kGreen, std::to_string(green));
  App::SetControlText(chooser, kBlue, std::to_string(blue));
  // Adding comes before OK: it puts the colour among the custom colours, while OK makes it the
  // chosen one. That is why ExpectSettingsFile looks for the same number twice in OColor.
  App::Click(chooser, kAdd);
  App::Click(chooser, IDOK);
  ASSERT_TRUE(app.WaitUntilGone(chooser));
}

// Every line "KEY=VALUE" of Tavrix.ini, by key.
std::map<std::string, std::string> ReadSettings(const std::filesystem::path& folder) {
  // Keys of all sections share one map, and section headings drop out because they hold no "=".
  // emplace keeps the first value when a key comes twice.
  std::map<std::string, std::string> values;
  const std::string text = test::ReadFile(folder / "Tavrix.ini");
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    // A last line without a line break runs to the end of the text; `start` then lands past the
    // end and the loop stops.
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    if (const size_t equals = line.find('='); equals != std::string::npos) {
      // The split is at the first "=", so a value may itself contain more of them.
      values.emplace(line.substr(0, equals), line.substr(equals + 1));
    }
    start = end + 2;
  }
  return values;
}

// A two-page document whose outline has one item, `title`, on its second
// page.
std::filesystem::path WriteOutlinedPdf(const std::filesystem::path& path,
                                       const std::string& title) {
  test::PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R /Outlines 6 0 R >>");
  // Both pages name object 5 as their content, and x.pdf and y.pdf get the same stream bytes. The
  // check that the merge stores the content once depends on this.
  b.Object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
  // Page 1 links to page 2.
  b.Object(3,
           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 5 0 R "
           "/Annots [8 0 R] >>");
  // This page has no /Annots, unlike the first, so the merge check can tell that the link stays on
  // its own page.
  b.Object(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 5 0 R >>");
  b.Stream(5, "", "0 0 m 100 100 l S");
  b.Object(6, "<< /Type /Outlines /First 7 0 R /Last 7 0 R /Count 1 >>");
  // The title goes into a PDF literal string unescaped, so it must hold no backslash and no
  // unbalanced parenthesis.
  b.Object(7, "<< /Title (" + title + ") /Parent 6 0 R /Dest [4 0 R /XYZ 0 200 0] >>");
  b.Object(8, "<< /Type /Annot /Subtype /Link /Rect [0 0 50 50] /Dest [4 0 R /Fit] >>");
  // The temporary stream is flushed and closed at the end of this statement, so the file is
  // complete when the path is returned.
  std::ofstream(path, std::ios::binary) << b.Finish("/Root 1 0 R");
  return path;
}

// What qpdf --json says of a file's objects.
class QpdfObjects {
 public:
  // Runs qpdf once and keeps the parsed tree. `objects_` points into `json_`, so an instance
  // should not be copied: the copy's pointer would still lead into the first one's tree. Callers
  // check ok() before Object, which dereferences `objects_`.
  explicit QpdfObjects(const std::filesystem::path& pdf) {
    const std::optional<HostResult> run =
        RunOnHost("qpdf --json=2 --json-key=qpdf '" + UnixPath(pdf) + "'");
    // qpdf also exits with a nonzero status when it only has warnings, so such a file leaves ok()
    // false as well.
    if (!run || run->status != 0) return;
    json_ = test::ParseJson(run->output);
    // In version 2 of qpdf's JSON the "qpdf" entry is an array of two: a header, then the map of
    // objects, which is the part kept.
    if (json_ && json_->Find("qpdf") && json_->Find("qpdf")->items.size() == 2) {
      objects_ = &json_->Find("qpdf")->items[1];
    }
  }
  bool ok() const { return objects_ != nullptr; }
  // The value of object "N 0 R", or of "trailer".
  const test::Json* Object(const std::string& reference) const {
    // Objects are keyed like "obj:7 0 R", while the trailer is keyed by its bare name. A stream
    // object has "stream" in place of "value", so for one the result is null.
    const test::Json* entry =
        objects_->Find(reference == "trailer" ? reference : "obj:" + reference);
    return entry ? entry->Find("value") : nullptr;
  }
  // `dictionary`'s entry `key`, followed when it is a reference.
  const test::Json* Get(const test::Json* dictionary, const std::string& key) const {
    const test::Json* value = dictionary ? dictionary->Find(key) : nullptr;
    // A string that ends in " R", such as "7 0 R", counts as a reference and is followed one step.
    // Ordinary text could end that way too, so titles are read with Find and not with Get. A null
    // dictionary gives null, which lets calls be chained.
    if (value && value->is_string() && value->text.size() > 2 &&
        value->text.compare(value->text.size() - 2, 2, " R") == 0) {
      return Object(value->text);
    }
    return value;
  }

 private:
  std::optional<test::Json> json_;
  const test::Json* objects_ = nullptr;
};

// A missing entry becomes "(none)", so a failed comparison prints a readable value and no null
// pointer is followed.
std::string Text(const test::Json* value) {
  return value ? value->text : "(none)";
}
double Number(const test::Json* value) {
  return value && value->kind == test::Json::Kind::kNumber ? std::stod(value->text) : -1;
}

// What File Setting is set to in the first start, and what shows it.
constexpr int kRed = 200, kGreen = 30, kBlue = 60;
// Laid out as a Windows COLORREF, with red in the lowest byte: 200 + 30 * 256 + 60 * 65536 =
// 3940040. This is the decimal number that Tavrix.ini holds.
constexpr int kColour = kRed | kGreen << 8 | kBlue << 16;

void ChangeGeneralSetting(App& app, UiLanguage lang) {
  app.PostCommand(TX_CMD_GENERAL_SETTING);
  HWND dialog = app.WaitForDialog(GeneralTitle(lang));
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(Centred(dialog));
  // The first start has the first two on and the others off: each flips.
  for (int id : kGeneralBoxes) {
    const bool was = Checked(dialog, id);
    // This holds only for a start without a Tavrix.ini, so the test must run it in a fresh folder.
    // ExpectDialogsShowTheSettings later expects the exact opposite for each box.
    EXPECT_EQ(was, id == TX_CTL_DELETE_ORIGINALS || id == TX_CTL_LIST_NEW_FILE) << id;
    Tick(dialog, id, !was);
  }
  App::Click(dialog, IDOK);
  ASSERT_TRUE(app.WaitUntilGone(dialog));
}

void ChangeFileSetting(App& app, UiLanguage lang) {
  app.PostCommand(TX_CMD_FILE_SETTING);
  HWND dialog = app.WaitForDialog(FileSettingTitle(lang));
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(Centred(dialog));
  // The order of steps follows the dialog's dependencies: the zoom field is greyed until a scale
  // is chosen, and typing waits for it to be enabled.
  EXPECT_FALSE(Enabled(dialog, TX_CTL_ZOOM));
  Choose(dialog, TX_CTL_SCALE, 1);  // Set Scale
  ASSERT_TRUE(WaitFor([&] { return Enabled(dialog, TX_CTL_ZOOM); }));
  EXPECT_EQ(App::ControlText(dialog, TX_CTL_ZOOM), "100");
  App::SetControlText(dialog, TX_CTL_ZOOM, "150");
  Tick(dialog, TX_CTL_AREA_AUTO_FIT, true);
  // The number after each colon is what Tavrix.ini stores, and it need not be the list position:
  // entry 3 here is stored as 2, while entry 2 of the extract outlines stays 2.
  Choose(dialog, TX_CTL_LAYOUT, 3);            // odd pages left: 2
  Choose(dialog, TX_CTL_DIRECTION, 1);         // right to left: 1
  Choose(dialog, TX_CTL_OUTLINES_EXTRACT, 2);  // all to the top level: 2
  Choose(dialog, TX_CTL_PANE_EXTRACT, 4);      // thumbnails: 3
  Choose(dialog, TX_CTL_OUTLINES_MERGE, 1);    // keep: 1
  Choose(dialog, TX_CTL_PANE_MERGE, 2);        // outline, else thumbnails: 2
  EXPECT_FALSE(Checked(dialog, TX_CTL_KEEP_ANNOTS_EXTRACT));
  EXPECT_FALSE(Checked(dialog, TX_CTL_KEEP_ANNOTS_MERGE));
  Tick(dialog, TX_CTL_KEEP_ANNOTS_MERGE, true);
  // Without a companion its two lists stay empty and greyed.
  EXPECT_FALSE(Enabled(dialog, TX_CTL_OUTLINES_SPLIT));
  EXPECT_EQ(Position(dialog, TX_CTL_OUTLINES_SPLIT), -1);

  // These controls hang on "FileName to Outline", and the box for closed items hangs in turn on
  // the one for lower outlines. Each parent is ticked and its effect awaited before the dependent
  // control is pressed.
  for (int id : {TX_CTL_OUTLINE_BOLD, TX_CTL_OUTLINE_COLOR, TX_CTL_LOWER_OUTLINES}) {
    EXPECT_FALSE(Enabled(dialog, id)) << id;
  }
  Tick(dialog, TX_CTL_FILE_TO_OUTLINE, true);
  ASSERT_TRUE(WaitFor([&] { return Enabled(dialog, TX_CTL_LOWER_OUTLINES); }));
  Tick(dialog, TX_CTL_OUTLINE_BOLD, true);
  Tick(dialog, TX_CTL_OUTLINE_ITALIC, true);
  EXPECT_FALSE(Enabled(dialog, TX_CTL_CLOSE_OUTLINES));
  Tick(dialog, TX_CTL_LOWER_OUTLINES, true);
  ASSERT_TRUE(WaitFor([&] { return Enabled(dialog, TX_CTL_CLOSE_OUTLINES); }));
  Tick(dialog, TX_CTL_CLOSE_OUTLINES, true);
  Tick(dialog, TX_CTL_STORE_ONCE_MERGE, true);
  // The chooser is modal, so this click has to return while it is still open for the next lines to
  // drive it. OK on the dialog comes only after MixColour has seen the chooser go.
  App::Click(dialog, TX_CTL_OUTLINE_COLOR);
  HWND chooser = WaitForColourChooser(app);
  ASSERT_NE(chooser, nullptr) << "no colour chooser";
  MixColour(app, chooser, kRed, kGreen, kBlue);
  App::Click(dialog, IDOK);
  ASSERT_TRUE(app.WaitUntilGone(dialog));
}

void ExpectSettingsFile(const std::filesystem::path& folder) {
  const std::map<std::string, std::string> got = ReadSettings(folder);
  // OColor holds 17 numbers: the chosen colour, then the chooser's 16 custom colours. The first
  // custom one is the colour MixColour added; the loop appends the 15 others, still white
  // (16777215 = 0xFFFFFF).
  std::string colours = std::to_string(kColour) + " " + std::to_string(kColour);
  for (int i = 1; i < 16; ++i) colours += " 16777215";
  // Only the listed keys are compared, and further ones in the file pass. OOpen is the reverse of
  // its check box: ticking "closed" gives Off.
  const std::map<std::string, std::string> want = {{"OrgFileDelete", "Off"},
                                                   {"NewFileRecord", "Off"},
                                                   {"NewFileOpen", "On"},
                                                   {"FileBackUp", "On"},
                                                   {"PageDisp", "On"},
                                                   {"DispScale", "150F"},
                                                   {"PageLayout", "2"},
                                                   {"Direction", "1"},
                                                   {"OutlineKeepE", "2"},
                                                   {"PageModeE", "3"},
                                                   {"OutlineKeepM", "1"},
                                                   {"PageModeM", "2"},
                                                   {"OutlineKeepS", "-1"},
                                                   {"PageModeS", "0"},
                                                   {"FileToOutline", "On"},
                                                   {"OItalic", "On"},
                                                   {"OBold", "On"},
                                                   {"OColor", colours},
                                                   {"ODown", "On"},
                                                   {"OOpen", "Off"},
                                                   {"StoreOnceM", "On"},
                                                   {"KeepAnnotM", "On"},
                                                   {"Kelmor", ""}};
  for (const auto& [key, value] : want) {
    // A missing key fails just as a wrong value does, and the message tells the two apart.
    const auto it = got.find(key);
    EXPECT_TRUE(it != got.end() && it->second == value)
        << key << "=" << (it == got.end() ? "(missing)" : it->second) << ", not " << value;
  }
  // Written only while on.
  EXPECT_EQ(got.count("KeepAnnotE"), 0u);
}

void ExpectDialogsShowTheSettings(App& app, UiLanguage lang) {
  app.PostCommand(TX_CMD_GENERAL_SETTING);
  HWND general = app.WaitForDialog(GeneralTitle(lang));
  ASSERT_NE(general, nullptr);
  for (int id : kGeneralBoxes) {
    EXPECT_EQ(Checked(general, id), id != TX_CTL_DELETE_ORIGINALS && id != TX_CTL_LIST_NEW_FILE)
        << id;
  }
  App::Click(general, IDCANCEL);
  ASSERT_TRUE(app.WaitUntilGone(general));

  app.PostCommand(TX_CMD_FILE_SETTING);
  HWND dialog = app.WaitForDialog(FileSettingTitle(lang));
  ASSERT_NE(dialog, nullptr);
  // These are list positions, not stored values, so they repeat the arguments ChangeFileSetting
  // gave to Choose: the thumbnails entry is 4 here although the file holds 3.
  const std::pair<int, int> positions[] = {{TX_CTL_SCALE, 1},        {TX_CTL_LAYOUT, 3},
                                           {TX_CTL_DIRECTION, 1},    {TX_CTL_OUTLINES_EXTRACT, 2},
                                           {TX_CTL_PANE_EXTRACT, 4}, {TX_CTL_OUTLINES_MERGE, 1},
                                           {TX_CTL_PANE_MERGE, 2},   {TX_CTL_OUTLINES_SPLIT, -1},
                                           {TX_CTL_PANE_SPLIT, -1}};
  for (const auto& [id, position] : positions) EXPECT_EQ(Position(dialog, id), position) << id;
  EXPECT_EQ(App::ControlText(dialog, TX_CTL_ZOOM), "150");
  EXPECT_TRUE(Enabled(dialog, TX_CTL_ZOOM));
  EXPECT_FALSE(Checked(dialog, TX_CTL_KEEP_ANNOTS_EXTRACT));
  for (int id : {TX_CTL_AREA_AUTO_FIT, TX_CTL_FILE_TO_OUTLINE, TX_CTL_OUTLINE_BOLD,
                 TX_CTL_OUTLINE_ITALIC, TX_CTL_LOWER_OUTLINES, TX_CTL_CLOSE_OUTLINES,
                 TX_CTL_STORE_ONCE_MERGE, TX_CTL_KEEP_ANNOTS_MERGE}) {
    EXPECT_TRUE(Checked(dialog, id)) << id;
    EXPECT_TRUE(Enabled(dialog, id)) << id;
  }
  // A colour chosen and then cancelled with the dialog leaves no trace.
  App::Click(dialog, TX_CTL_OUTLINE_COLOR);
  HWND chooser = WaitForColourChooser(app);
  ASSERT_NE(chooser, nullptr);
  // The proof comes later: the merge made in this same run must still colour its items 200, 30, 60
  // and not 1, 2, 3.
  MixColour(app, chooser, 1, 2, 3);
  App::Click(dialog, IDCANCEL);
  ASSERT_TRUE(app.WaitUntilGone(dialog));
}

// The merge of two outlined files carries the display settings, one
// closed, bold italic item in the chosen colour per file, holding the
// file's own outline one level down, and the files' one content stream
// stored once.
void ExpectMergeCarriesTheSettings(const std::filesystem::path& merged) {
  QpdfObjects qpdf(merged);
  ASSERT_TRUE(qpdf.ok()) << "qpdf cannot read " << Utf8(merged.native());
  const test::Json* catalog = qpdf.Get(qpdf.Object("trailer"), "/Root");
  ASSERT_NE(catalog, nullptr);
  const test::Json* open = catalog->Find("/OpenAction");
  // The five items are the page, /XYZ, left, top and zoom. The zoom is a factor, so the 150 typed
  // into the dialog must come out as 1.5.
  ASSERT_TRUE(open && open->items.size() == 5);
  EXPECT_EQ(open->items[1].text, "/XYZ");
  EXPECT_NEAR(Number(&open->items[4]), 1.5, 1e-9);
  EXPECT_EQ(Text(catalog->Find("/PageLayout")), "/TwoColumnLeft");
  // The setting asks for the outline and falls back to thumbnails; this merge has an outline, so
  // the first applies.
  EXPECT_EQ(Text(catalog->Find("/PageMode")), "/UseOutlines");
  const test::Json* preferences = qpdf.Get(catalog, "/ViewerPreferences");
  ASSERT_NE(preferences, nullptr);
  EXPECT_TRUE(preferences->Find("/FitWindow") && preferences->Find("/FitWindow")->boolean);
  EXPECT_EQ(Text(preferences->Find("/Direction")), "/R2L");

  const test::Json* outlines = qpdf.Get(catalog, "/Outlines");
  const test::Json* item = qpdf.Get(outlines, "/First");
  std::vector<std::string> titles;
  // The bound of 10 ends the walk even if /Next leads in a circle. With no items at all the loop
  // checks nothing, and the comparison of titles after it fails.
  for (int n = 0; item != nullptr && n < 10; ++n, item = qpdf.Get(item, "/Next")) {
    titles.push_back(Text(item->Find("/Title")));
    const test::Json* colour = item->Find("/C");
    ASSERT_TRUE(colour && colour->items.size() == 3);
    // PDF colours run from 0 to 1, so 200 becomes about 0.784; the tolerance leaves room for the
    // digits the writer rounds away.
    EXPECT_NEAR(Number(&colour->items[0]), kRed / 255.0, 0.01);
    EXPECT_NEAR(Number(&colour->items[1]), kGreen / 255.0, 0.01);
    EXPECT_NEAR(Number(&colour->items[2]), kBlue / 255.0, 0.01);
    // In the /F flags italic is 1 and bold is 2, together 3.
    EXPECT_EQ(Number(item->Find("/F")), 3) << "bold and italic";
    // A negative /Count marks an outline item whose children are hidden.
    EXPECT_LT(Number(item->Find("/Count")), 0) << "closed";
    // The item's title is already in `titles`, hence the -1: the first item gives 'X' + 0 and the
    // second 'X' + 1, "Chapter Y". The "u:" is qpdf's mark for a text string.
    EXPECT_EQ(Text(qpdf.Get(item, "/First") ? qpdf.Get(item, "/First")->Find("/Title") : nullptr),
              "u:Chapter " + std::string(1, static_cast<char>('X' + titles.size() - 1)));
  }
  // Named after the files, without their ".pdf".
  EXPECT_EQ(titles, (std::vector<std::string>{"u:x", "u:y"}));

  const test::Json* kids =
      qpdf.Get(catalog, "/Pages") ? qpdf.Get(catalog, "/Pages")->Find("/Kids") : nullptr;
  // Two files of two pages give four, which must hang directly under the root of the page tree.
  ASSERT_TRUE(kids && kids->items.size() == 4);
  // Gives the reference to the content stream, not its bytes: equal references mean one shared
  // object, while two identical copies would differ here.
  auto contents = [&](const test::Json& kid) {
    const test::Json* page = qpdf.Object(kid.text);
    return page ? Text(page->Find("/Contents")) : "(no page " + kid.text + ")";
  };
  for (const test::Json& kid : kids->items) EXPECT_EQ(contents(kid), contents(kids->items[0]));
  // Links and annotations kept: each input's first page links to its own
  // second page.
  for (size_t first : {size_t{0}, size_t{2}}) {
    // Positions 0 and 2 are the first pages of x.pdf and y.pdf. For the second file the link must
    // lead to position 3; a target left at the first file's page would fail.
    const test::Json* annots = qpdf.Get(qpdf.Object(kids->items[first].text), "/Annots");
    ASSERT_TRUE(annots && annots->items.size() == 1) << "page " << first + 1;
    const test::Json* dest = qpdf.Get(qpdf.Object(annots->items[0].text), "/Dest");
    ASSERT_TRUE(dest && dest->items.size() == 2);
    EXPECT_EQ(dest->items[0].text, kids->items[first + 1].text) << "page " << first + 1;
  }
  EXPECT_FALSE(qpdf.Get(qpdf.Object(kids->items[1].text), "/Annots"));
}

TEST(SettingsTest, EverySettingGoesThroughTheDialogsIntoTavrixIniAndBack) {
  const UiLanguage lang = LocaleLanguage();
  test::TempDir dir;
  {
    // The inner block ends the program: `app` is destroyed at its brace, and only then is
    // Tavrix.ini read. The second start uses the same folder and so finds the file.
    std::unique_ptr<App> app = App::Start("", dir.path());
    ASSERT_NE(app, nullptr);
    ChangeGeneralSetting(*app, lang);
    ChangeFileSetting(*app, lang);
  }
  ExpectSettingsFile(dir.path());

  std::unique_ptr<App> app = App::Start("", dir.path());
  ASSERT_NE(app, nullptr);
  ExpectDialogsShowTheSettings(*app, lang);

  // Merge-All with those settings: the new file opens instead of "Done".
  const auto x = WriteOutlinedPdf(dir.path() / "x.pdf", "Chapter X");
  const auto y = WriteOutlinedPdf(dir.path() / "y.pdf", "Chapter Y");
  app->DropFiles({100, 100}, {x, y});
  ASSERT_TRUE(WaitFor([&] { return app->RowCount() == 2; }));
  const std::filesystem::path merged = dir.path() / "merged.pdf";
  app->PostCommand(TX_CMD_MERGE_ALL);
  HWND save = app->WaitForFileDialog();
  ASSERT_NE(save, nullptr);
  App::ChooseFile(save, merged);
  // This wait also marks the end of the merge, so that qpdf does not read a file still being
  // written.
  ASSERT_TRUE(WaitUntilOpened(merged)) << "the new file was not opened; opened: " << OpenedFiles();
  // Two rows follow from two boxes switched off in the first start: deleting the originals and
  // listing the new file.
  EXPECT_EQ(app->RowCount(), 2) << "the list keeps the inputs and lists no new file";
  ExpectMergeCarriesTheSettings(merged);
}

TEST(SettingsTest, EditFileNameGivesTheSelectedRowAnotherFile) {
  test::TempDir dir;
  const auto first = WritePdf(dir.path() / "first.pdf", 2);
  const auto second = WritePdf(dir.path() / "second.pdf", 5);
  std::unique_ptr<App> app = App::Start("", dir.path());
  ASSERT_NE(app, nullptr);
  AddThroughEditFileName(*app, first);
  // The selection decides what the command does: with no row selected it adds a file, with one it
  // changes that row.
  ASSERT_TRUE(app->SelectRows({0}));
  app->PostCommand(TX_CMD_EDIT_FILE_NAME);
  HWND dialog = app->WaitForDialog("Tavrix");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(App::ControlText(dialog, TX_CTL_TEXT), Utf8(first.native()));
  App::SetControlText(dialog, TX_CTL_TEXT, Utf8(second.native()));
  App::Click(dialog, IDOK);
  ASSERT_TRUE(app->WaitUntilGone(dialog));
  // Column 1 holds the full path and column 0 the name. The row may change after the dialog has
  // gone, so the test waits before it reads the rows.
  ASSERT_TRUE(WaitFor([&] { return app->Rows().at(0).at(1) == Utf8(second.native()); }));
  const auto rows = app->Rows();
  // Still one row: the second file has replaced the first and was not added beside it.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], "second.pdf");
}

// A pixel of the screen as the program drew it.
// The swatch left of the Color button, at the DPI of the run (the harness
// runs this at 96 and at 144 DPI): the white and grey frames of a sunken
// well around the colour, gone with "FileName to Outline".
TEST(FileSettingPaintingTest, SwatchShowsTheColourInItsFramesLeftOfTheColorButton) {
  const UiLanguage lang = LocaleLanguage();
  test::TempDir dir;
  // The settings are written before the start, so the dialog opens with the swatch showing and no
  // clicks are needed.
  std::ofstream(dir.path() / "Tavrix.ini", std::ios::binary)
      << "[File Setting]\r\nFileToOutline=On\r\nOColor=" << kColour << "\r\n";
  std::unique_ptr<App> app = App::Start("", dir.path());
  ASSERT_NE(app, nullptr);
  app->PostCommand(TX_CMD_FILE_SETTING);
  HWND dialog = app->WaitForDialog(FileSettingTitle(lang));
  ASSERT_NE(dialog, nullptr);
  const int dpi = static_cast<int>(GetDpiForSystem());
  // MulDiv rounds to the nearest pixel, halves upward: at 144 DPI 22 becomes 33, while 17 (25.5)
  // becomes 26 and 1 becomes 2.
  auto scaled = [dpi](int pixels) { return MulDiv(pixels, dpi, 96); };
  RECT button{};
  GetWindowRect(GetDlgItem(dialog, TX_CTL_OUTLINE_COLOR), &button);
  // (x, y) is the corner from which the swatch is measured: 22 units left of the button and 8
  // above its middle, so `middle` is also the button's own middle line.
  const int x = button.left - scaled(22);
  const int y = (button.top + button.bottom) / 2 - scaled(8);
  const int middle = y + scaled(8);
  const COLORREF colour = RGB(kRed, kGreen, kBlue);
  // Waits for the first painting; the pixels below are read once each and would otherwise be read
  // too early.
  ASSERT_TRUE(WaitFor([&] { return ScreenPixel(x + scaled(8), middle) == colour; }))
      << "no swatch at " << x << "," << y << " (" << dpi << " DPI)";
  EXPECT_EQ(ScreenPixel(x + scaled(1), y + scaled(1)), colour);
  EXPECT_EQ(ScreenPixel(x + scaled(14), y + scaled(14)), colour);
  EXPECT_EQ(ScreenPixel(x - scaled(1), middle), RGB(255, 255, 255));
  // The -1 is not scaled: it steps back to the last pixel inside the scaled width, x + 16 at 96
  // DPI and x + 25 at 144.
  EXPECT_EQ(ScreenPixel(x + scaled(17) - 1, middle), RGB(128, 128, 128));
  EXPECT_EQ(ScreenPixel(x, middle), RGB(192, 192, 192));
  // Taken beyond the frames while the swatch still shows, this is the background colour its middle
  // must take on once the box is unticked.
  const COLORREF outside = ScreenPixel(x - scaled(3), middle);
  EXPECT_NE(outside, colour);

  Tick(dialog, TX_CTL_FILE_TO_OUTLINE, false);
  EXPECT_TRUE(WaitFor([&] { return ScreenPixel(x + scaled(8), middle) == outside; }))
      << "the swatch stays without FileName to Outline";
  App::Click(dialog, IDCANCEL);
  EXPECT_TRUE(app->WaitUntilGone(dialog));
}

// A text of the program's own version resource ("FileVersion": "1.071").
std::string ResourceText(const wchar_t* name) {
  const std::wstring exe = (TestProgramFolder() / TAVRIX_GUI_FROM_TESTS).lexically_normal();
  DWORD ignored = 0;
  // The size is 0 when the file or its version resource cannot be found; the vector is then empty
  // and the result is "".
  std::vector<char> data(GetFileVersionInfoSizeW(exe.c_str(), &ignored));
  if (data.empty() ||
      !GetFileVersionInfoW(exe.c_str(), 0, static_cast<DWORD>(data.size()), data.data())) {
    return "";
  }
  wchar_t* text = nullptr;
  UINT length = 0;
  // The block name in this path must be the one the resource uses; otherwise the query fails and
  // the result is empty.
  const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
  if (!VerQueryValueW(data.data(), key.c_str(), reinterpret_cast<void**>(&text), &length)) {
    return "";
  }
  // `text` points into `data`, so it is copied before that goes. The length counts the closing
  // null: "1.071" comes as 6 and gives 5 characters.
  return Utf8(std::wstring(text, length > 0 ? length - 1 : 0));
}

std::string ResourceVersion() {
  return ResourceText(L"FileVersion");
}

TEST(SettingsTest, AboutShowsTheVersionOfTheVersionResource) {
  test::TempDir dir;
  std::unique_ptr<App> app = App::Start("", dir.path());
  ASSERT_NE(app, nullptr);
  app->PostCommand(TX_CMD_ABOUT);
  HWND about = app->WaitForDialog("Tavrix");
  ASSERT_NE(about, nullptr);
  EXPECT_TRUE(Centred(about));
  // Together with the next check this ties three places to one version: the dialog's text, the
  // resource and the constant of the build. An unreadable resource gives "" and fails against the
  // constant.
  EXPECT_EQ(App::ControlText(about, TX_CTL_ABOUT_TEXT), "Tavrix Ver " + ResourceVersion());
  EXPECT_EQ(ResourceVersion(), TAVRIX_VERSION_TEXT);
  EXPECT_EQ(ResourceText(L"CompanyName"), TAVRIX_COMPANY);
  EXPECT_EQ(ResourceText(L"LegalCopyright"), TAVRIX_COPYRIGHT);
  App::Click(about, IDOK);
  EXPECT_TRUE(app->WaitUntilGone(about));
}

}  // namespace
}  // namespace tavrix::e2e
