// Links, comments and form fields kept by `tavrix extract` and `tavrix merge
// --keep-annotations`, judged by pikepdf (tests/support/annotation_judge.py),
// qpdf and pdftoppm.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/judges.h"
#include "support/pdf_builder.h"

namespace tavrix {
namespace {

namespace fs = std::filesystem;
using test::PdfBuilder;
using test::RunCommand;
using test::TempDir;

const fs::path kCli = TAVRIX_CLI;

// The same interpreter serves the pikepdf probe in SetUp and the judge itself, so a probe that
// succeeds also holds for the judge's run.
std::string Python() {
  return fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

// The target is pasted into the dictionary as it stands, so it may carry several keys, such as an
// action followed by /P. Callers place links 20 units apart, which keeps these 10-unit squares
// from overlapping.
std::string Link(int x, std::string_view target) {
  return "<< /Type /Annot /Subtype /Link /Rect [ " + std::to_string(x) + " 0 " +
         std::to_string(x + 10) + " 10 ] /Border [ 0 0 0 ] " + std::string(target) + " >>";
}

// Writes the page tree as object 2, with page i (from 0) as object 3 + 2i and its content right
// after it. Pages 1 to 4 are therefore objects 3, 5, 7 and 9, the numbers that the destinations in
// the callers rely on. Four pages reach object 10 and the font is always object 30, so a caller's
// own objects must avoid these. Each extra goes verbatim into its page's dictionary and may be
// empty.
void Pages(PdfBuilder& b, const std::vector<std::string>& extras) {
  std::string kids;
  for (size_t i = 0; i < extras.size(); ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
  b.Object(2,
           "<< /Type /Pages /Kids [ " + kids + "] /Count " + std::to_string(extras.size()) + " >>");
  for (size_t i = 0; i < extras.size(); ++i) {
    const int page = static_cast<int>(3 + 2 * i);
    b.Object(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
                       std::to_string(page + 1) + " 0 R /Resources << /Font << /F1 30 0 R >> >> " +
                       extras[i] + " >>");
    // The page number in the text makes each page look different when rendered.
    b.Stream(page + 1, "", "BT /F1 24 Tf 72 720 Td (Page " + std::to_string(i + 1) + ") Tj ET");
  }
  b.Object(30, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
}

// Four pages; page 1 links to pages 3 and 4 explicitly, to 2 and 4 by
// name (a /Names tree and /Dests), out by URI, Launch and JavaScript;
// page 2 links back to page 1.
std::string LinksDocument() {
  PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R /Names << /Dests 20 0 R >> /Dests 21 0 R >>");
  Pages(b, {"/Annots [ 11 0 R 12 0 R 13 0 R 14 0 R 15 0 R 16 0 R 17 0 R ]", "/Annots [ 18 0 R ]",
            "", ""});
  b.Object(11, Link(10, "/Dest [ 7 0 R /Fit ]"));
  b.Object(12, Link(30, "/A << /S /GoTo /D [ 9 0 R /XYZ 0 792 0 ] >>"));
  // A string destination is looked up in the name tree: (two) leads through object 22 and its /D
  // to object 5, page 2. The name /four in the next link is looked up in the catalog's /Dests,
  // object 21, and leads to object 9, page 4.
  b.Object(13, Link(50, "/Dest (two)"));
  b.Object(14, Link(70, "/A << /S /GoTo /D /four >>"));
  b.Object(15, Link(90, "/A << /S /URI /URI (https://example.org/) >> /P 3 0 R"));
  b.Object(16, Link(110, "/A << /S /Launch /F (calc.exe) >>"));
  b.Object(17, Link(130, "/A << /S /JavaScript /JS (app.alert\\(1\\)) >>"));
  b.Object(18, Link(10, "/Dest [ 3 0 R /Fit ]"));
  b.Object(20, "<< /Names [ (two) 22 0 R ] >>");
  b.Object(21, "<< /four [ 9 0 R /Fit ] >>");
  b.Object(22, "<< /D [ 5 0 R /Fit ] >>");
  return b.Finish("/Root 1 0 R");
}

// One page with a note and its popup, a reply, a highlight, a text field
// and a check box, each with its appearance.
std::string FormDocument() {
  PdfBuilder b;
  b.Object(1,
           "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [ 20 0 R 22 0 R ] "
           "/DR << /Font << /Helv 30 0 R >> >> /DA (/Helv 0 Tf 0 g) >> >>");
  Pages(b, {"/Annots [ 10 0 R 11 0 R 12 0 R 13 0 R 20 0 R 23 0 R ] /Tabs /R"});
  // The note and its popup point at each other, and the reply points back at the note through
  // /IRT, so a copy has to translate these references without following them in a circle.
  b.Object(10,
           "<< /Type /Annot /Subtype /Text /Rect [ 50 600 70 620 ] /Contents (note) "
           "/Popup 11 0 R /AP << /N 40 0 R >> /P 3 0 R >>");
  b.Object(11, "<< /Type /Annot /Subtype /Popup /Rect [ 80 500 280 600 ] /Parent 10 0 R >>");
  b.Object(12,
           "<< /Type /Annot /Subtype /Highlight /Rect [ 70 710 200 750 ] /C [ 1 1 0 ] "
           "/QuadPoints [ 70 750 200 750 70 710 200 710 ] /AP << /N 41 0 R >> >>");
  b.Object(13,
           "<< /Type /Annot /Subtype /Text /Rect [ 90 600 110 620 ] /Contents (reply) "
           "/IRT 10 0 R /AP << /N 40 0 R >> >>");
  // This text field is field and widget in one object. The check box below is split: field 22 is
  // listed in the form's /Fields, while its widget 23 is listed in the page's /Annots.
  b.Object(20,
           "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (hello) "
           "/Rect [ 100 400 300 420 ] /DA (/Helv 12 Tf 0 g) /AP << /N 42 0 R >> /P 3 0 R >>");
  b.Object(22, "<< /FT /Btn /T (agree) /V /On /Kids [ 23 0 R ] >>");
  // /AS picks the appearance to draw from the two under /N, here /On, the filled blue square of
  // object 43.
  b.Object(23,
           "<< /Type /Annot /Subtype /Widget /Parent 22 0 R /AS /On /Rect [ 100 300 120 320 ] "
           "/AP << /N << /On 43 0 R /Off 44 0 R >> >> >>");
  const std::string form = "/Type /XObject /Subtype /Form /BBox [ 0 0 200 40 ]";
  b.Stream(40, form, "1 0 0 rg 0 0 20 20 re f");
  b.Stream(41, form + " /Group << /S /Transparency >>", "1 1 0 rg 0 0 130 40 re f");
  b.Stream(42, form + " /Resources << /Font << /Helv 30 0 R >> >>",
           "/Tx BMC BT /Helv 12 Tf 2 5 Td (hello) Tj ET EMC");
  b.Stream(43, form, "0 0 1 rg 0 0 20 20 re f");
  b.Stream(44, form, "0 0 0 RG 1 1 18 18 re S");
  return b.Finish("/Root 1 0 R");
}

// Runs the built program on generated documents and gives the output to the outside judges.
// googletest makes a new fixture object for each test, so each gets its own temporary folder.
class AnnotationsJudged : public ::testing::Test {
 protected:
  void SetUp() override {
    // Missing tools normally skip the test, but fail it where the judges are required. Either way
    // the test body does not run.
    if (RunCommand(Python() + " -c 'import pikepdf' 2>/dev/null") != 0 || !test::HaveJudges()) {
      if (test::JudgesRequired()) FAIL() << "pikepdf, qpdf or pdftoppm is missing";
      GTEST_SKIP() << "pikepdf, qpdf or pdftoppm is missing";
    }
  }

  // The arguments leave out -o; the helper chooses the output file and its path is returned.
  fs::path Run(const std::vector<std::string>& args) {
    return test::RunToCheckedOutput(kCli, dir_.path(), runs_, args);
  }

  // The judge's problems, empty when it found none.
  std::string Judge(const fs::path& out, const std::vector<std::string>& groups) {
    // The paths are wrapped in single quotes for the shell, so none of them may contain a single
    // quote.
    std::string command = Python() + " '" +
                          TAVRIX_SOURCE_DIR "/tests/support/annotation_judge.py' '" + out.string() +
                          "'";
    // A group is "source=pages", with the pages in the order expected in the output; the groups
    // themselves follow the order of the inputs.
    for (const std::string& g : groups) command += " '" + g + "'";
    std::string said;
    int status = RunCommand(command + " 2>&1", &said);
    // The status is added to the text so that a judge that fails without printing anything still
    // gives a non-empty answer. Its error output is part of the text as well.
    return status == 0 ? std::string() : said + "(status " + std::to_string(status) + ")";
  }

  TempDir dir_;
  int runs_ = 0;
};

TEST_F(AnnotationsJudged, LinksGoToTheFirstCopyOfTheirPageAndNeverOutside) {
  const std::string src = dir_.Write("links.pdf", LinksDocument()).string();
  // Page 1 twice and page 3: its links to 2 and 4 go, the one to 3 and the
  // URI stay, Launch and JavaScript go.
  fs::path out = Run({"extract", src, "1,3,1", "--keep-annotations"});
  EXPECT_EQ(Judge(out, {src + "=1,3,1"}), "");
  // A search of the raw bytes also finds an object that was copied although no page refers to it.
  const std::string bytes = test::ReadFile(out);
  EXPECT_EQ(bytes.find("/Launch"), std::string::npos);
  EXPECT_EQ(bytes.find("/JavaScript"), std::string::npos);
  EXPECT_EQ(bytes.find("(two)"), std::string::npos) << "a name was carried";

  // A descending range, so the pages come out as 4, 3, 2, 1. All link targets are present, and
  // each has moved to another position or page object.
  out = Run({"extract", src, "4-1", "--keep-annotations"});
  EXPECT_EQ(Judge(out, {src + "=4,3,2,1"}), "");
  // One source given twice makes two groups of four pages, and each group is judged with its own
  // page list.
  out = Run({"merge", src, src, "--keep-annotations"});
  EXPECT_EQ(Judge(out, {src + "=1,2,3,4", src + "=1,2,3,4"}), "");

  // Without the setting no annotation is copied, and the judge sees it.
  out = Run({"extract", src, "1,3,1"});
  EXPECT_EQ(test::ReadFile(out).find("/Annots"), std::string::npos);
  EXPECT_NE(Judge(out, {src + "=1,3,1"}), "");
}

// Annotations written straight into /Annots go by the same rules.
TEST_F(AnnotationsJudged, DirectAnnotationsAreKeptAsTheIndirectOnesAre) {
  PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R /Dests 21 0 R >>");
  // The four annotations have no object numbers of their own. The links lead to page 3 (object 7),
  // by name to page 2 (object 5), and to a URI; the last entry is a note.
  Pages(b,
        {"/Annots [ " + Link(10, "/Dest [ 7 0 R /Fit ]") + " " + Link(30, "/Dest /two") + " " +
             Link(50, "/A << /S /URI /URI (https://example.org/) >>") +
             " << /Type /Annot /Subtype /Text /Rect [ 70 0 90 20 ] /Contents (note) /P 3 0 R >> ]",
         "", ""});
  b.Object(21, "<< /two [ 5 0 R /Fit ] >>");
  const std::string src = dir_.Write("direct.pdf", b.Finish("/Root 1 0 R")).string();
  // Page 2 is left out here, so the named link has no target in the output, while the link to page
  // 3 has one. The merge below keeps all pages and therefore all targets.
  fs::path out = Run({"extract", src, "1,3,1", "--keep-annotations"});
  EXPECT_EQ(Judge(out, {src + "=1,3,1"}), "");
  out = Run({"merge", src, src, "--keep-annotations"});
  EXPECT_EQ(Judge(out, {src + "=1,2,3", src + "=1,2,3"}), "");
}

// A form whose text field has no appearance of its own: the viewer makes
// one from the form's /DA and the font its /DR names /Helv.
std::string FontFormDocument(const std::string& font) {
  PdfBuilder b;
  b.Object(1,
           "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [ 5 0 R ] /DR << /Font << "
           "/Helv 6 0 R >> >> /DA (/Helv 18 Tf 0 g) /NeedAppearances true >> >>");
  b.Object(2, "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>");
  b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 300 200 ] /Annots [ 5 0 R ] >>");
  // No /AP is given, so what gets drawn depends on the form's /DA and /DR surviving the merge. The
  // font name is pasted in after a slash and must be valid as a PDF name.
  b.Object(5,
           "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Hello) "
           "/Rect [ 20 80 280 120 ] /P 3 0 R >>");
  b.Object(6, "<< /Type /Font /Subtype /Type1 /BaseFont /" + font + " >>");
  return b.Finish("/Root 1 0 R");
}

// Each input's fields keep the fonts of their own /DR, where the names of
// two inputs' fonts meet.
TEST_F(AnnotationsJudged, FieldsOfEachInputKeepTheFontsOfTheirForm) {
  // Both forms call their font /Helv, but it is Helvetica in one and Courier in the other. A merge
  // that kept a single /Helv would draw one of the two fields in the wrong font.
  const std::string helvetica = dir_.Write("helvetica.pdf", FontFormDocument("Helvetica")).string();
  const std::string courier = dir_.Write("courier.pdf", FontFormDocument("Courier")).string();
  fs::path out = Run({"merge", helvetica, courier, "--keep-annotations"});
  EXPECT_EQ(Judge(out, {helvetica + "=1", courier + "=1"}), "");
  std::optional<std::string> first = test::RenderPage(out, 1, dir_.path());
  std::optional<std::string> second = test::RenderPage(out, 2, dir_.path());
  std::optional<std::string> want_first = test::RenderPage(helvetica, 1, dir_.path());
  std::optional<std::string> want_second = test::RenderPage(courier, 1, dir_.path());
  ASSERT_TRUE(first && second && want_first && want_second);
  // If both sources rendered alike, the two checks below would pass even with the fonts mixed up.
  ASSERT_NE(*want_first, *want_second) << "the fixture's fonts render alike";
  EXPECT_TRUE(*first == *want_first);
  EXPECT_TRUE(*second == *want_second) << "the second input's field took the first's font";
}

// The commands follow KeepAnnotE and KeepAnnotM of Tavrix.ini in the
// current folder, and the options win over them.
TEST(AnnotationsSetting, CommandsFollowTheSettingsFileAndTheOptionsWin) {
  // A plain test without the judges' fixture, since looking for /Annots in the output needs
  // neither pikepdf nor a renderer.
  TempDir dir;
  const std::string src = dir.Write("links.pdf", LinksDocument()).string();
  // Only the setting for extract is written. The merge without an option, further down, must
  // therefore come out without annotations.
  dir.Write("Tavrix.ini", "[File Setting]\r\nKeepAnnotE=On\r\n");
  // Runs one command and tells whether its output has any /Annots. The status check is an EXPECT
  // because an ASSERT returns no value and cannot be used in a lambda that returns bool.
  auto annotated = [&](const std::vector<std::string>& args) {
    const fs::path out = dir.path() / "out.pdf";
    std::vector<std::string> all = args;
    all.insert(all.end(), {"-o", out.string()});
    test::CliRun run = test::RunTavrix(kCli, all, dir.path());
    EXPECT_EQ(run.status, 0) << run.output;
    return test::ReadFile(out).find("/Annots") != std::string::npos;
  };
  EXPECT_TRUE(annotated({"extract", src, "1,3"}));
  EXPECT_FALSE(annotated({"extract", src, "1,3", "--no-keep-annotations"}));
  EXPECT_FALSE(annotated({"merge", src, src}));
  EXPECT_TRUE(annotated({"merge", src, src, "--keep-annotations"}));
  // The help names the default in force, so with KeepAnnotE=On in the folder it has to say "on".
  test::CliRun help = test::RunTavrix(kCli, {"extract", "--help"}, dir.path());
  EXPECT_NE(help.output.find("pages) (default: on)"), std::string::npos) << help.output;
}

TEST_F(AnnotationsJudged, NotesAndAFormMergedWithItselfKeepAppearancesAndValues) {
  const std::string src = dir_.Write("form.pdf", FormDocument()).string();
  // Three copies of one form bring the same root field names, name and agree, three times. The
  // first input keeps them and the later ones get their input's number as a suffix.
  fs::path out = Run({"merge", src, src, src, "--keep-annotations"});
  EXPECT_EQ(Judge(out, {src + "=1", src + "=1", src + "=1"}), "");
  const std::string bytes = test::ReadFile(out);
  EXPECT_NE(bytes.find("/Tabs /R"), std::string::npos);
  // The later inputs' root fields are renamed apart: name-2, agree-3.
  EXPECT_NE(bytes.find("/T <6E616D652D32>"), std::string::npos);
  // The names are matched as hex strings, two digits a byte: 2D is the hyphen and 33 the digit 3.
  // The search depends on capital letters in the hex.
  EXPECT_NE(bytes.find("/T <61677265652D33>"), std::string::npos);
  // Each input has a single page, so all three output pages must look exactly like page 1 of the
  // source, renamed fields included.
  for (int page = 1; page <= 3; ++page) {
    std::optional<std::string> got = test::RenderPage(out, page, dir_.path());
    std::optional<std::string> want = test::RenderPage(src, 1, dir_.path());
    ASSERT_TRUE(got && want);
    EXPECT_TRUE(*got == *want) << "page " << page << " renders otherwise";
  }
}

}  // namespace
}  // namespace tavrix
