/*
 * Runs the extraction job end to end on small PDFs built in memory and checks its status, its
 * progress phases and the bytes it writes. Extract puts the source into a temporary directory,
 * fills the request, runs the job and reads the output back, so a test can search a plain string.
 * ExpectConsistentTable re-reads the cross-reference table of such a string by fixed offsets,
 * without the library's reader. ScriptedChannel goes in as the progress channel, to record phases
 * or to cancel at a chosen one. The last test gives its outputs to the external qpdf tool and is
 * skipped without it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/phase_texts.h"
#include "base/progress.h"
#include "pdfwrite/jobs.h"
#include "support/pdf_builder.h"

namespace tavrix {
namespace {

using test::PdfBuilder;
using test::TempDir;

class ScriptedChannel : public ProgressChannel {
 public:
  std::vector<std::string> phases;
  std::string cancel_on;  // cancel when a phase starting with this is reported

 protected:
  void OnReport(const ProgressPhase& reported, int) override {
    // The text is rendered in English, so cancel_on and the expected phases can be fixed English
    // words.
    const std::string phase = PhaseText(reported, UiLanguage::kEnglish);
    // Reports in a row with the same text are stored once; a text that comes back after another
    // one is stored again.
    if (phases.empty() || phases.back() != phase) phases.push_back(phase);
    // An empty cancel_on is a prefix of any text, so it is tested first and means no cancelling.
    // "Creating  Page:" matches whatever page number follows it.
    if (!cancel_on.empty() && phase.compare(0, cancel_on.size(), cancel_on) == 0) RequestCancel();
  }
};

struct Extracted {
  ExtractResult result;
  std::string output;  // empty when no file was written
};

// The selection holds page indices from 0, so {2, 2, 2} is the third page three times. File names
// are fixed, so a second call in the same directory replaces the files of the first.
Extracted Extract(const TempDir& dir, const std::string& source_bytes,
                  std::vector<int32_t> selection, DisplaySettings display = {},
                  ScriptedChannel* channel = nullptr) {
  ExtractRequest request;
  request.source = dir.Write("source.pdf", source_bytes);
  request.output = dir.path() / "out.pdf";
  // Without this, a job that writes nothing would seem to have produced the file of an earlier
  // run.
  std::filesystem::remove(request.output);
  request.selection = std::move(selection);
  // A fixed stamp keeps the creation date and producer equal from run to run.
  request.stamp = OutputStamp{"20260101000000", "P"};
  request.display = display;
  JobEnvironment env;
  env.progress = channel;
  Extracted run;
  run.result = ExtractJob(request, env);
  if (std::filesystem::exists(request.output)) run.output = test::ReadFile(request.output);
  return run;
}

// Every cross-reference entry points at its object's header, and startxref
// at "xref".
void ExpectConsistentTable(const std::string& file) {
  size_t sx = file.rfind("startxref\n");
  ASSERT_NE(sx, std::string::npos);
  // "startxref\n" has 10 characters, so the digits of the table's offset start at sx + 10, and
  // stoul stops at the line end.
  size_t xref = std::stoul(file.substr(sx + 10));
  ASSERT_EQ(file.compare(xref, 5, "xref\n"), 0);
  // The table is expected to be one section numbered from 0: after "xref\n" comes "0 ", so the
  // entry count starts 7 characters in.
  size_t size = std::stoul(file.substr(xref + 7));
  // The search finds the end of the "0 N" line. Entries take exactly 20 bytes, so one step past
  // the free entry 0 gives the entry of object 1.
  size_t line = file.find('\n', xref + 5) + 1 + 20;  // after entry 0
  for (size_t n = 1; n < size; ++n, line += 20) {
    size_t offset = std::stoul(file.substr(line, 10));
    std::string header = std::to_string(n) + " 0 obj\n";
    EXPECT_EQ(file.compare(offset, header.size(), header), 0) << "object " << n;
  }
}

TEST(ExtractJobTest, RepeatedPageMakesOneNodeWithThreeKids) {
  TempDir dir;
  Extracted run = Extract(dir, test::SimpleDocument(5), {2, 2, 2});
  ASSERT_EQ(run.result.status, kJobDone);
  EXPECT_NE(run.output.find("3 0 obj\n<<\n/Type /Pages\n/Kids [ 4 0 R 5 0 R 6 0 R ]\n/Count 3\n>>"),
            std::string::npos);
  // Only index 2 is selected, so nothing of the first page may be carried over.
  EXPECT_EQ(run.output.find("(Page 1)"), std::string::npos);
  ExpectConsistentTable(run.output);
  EXPECT_EQ(run.output.substr(run.output.size() - 6), "%%EOF\n");
}

TEST(ExtractJobTest, ReversedRangeOpensAtTheOldLastPage) {
  TempDir dir;
  DisplaySettings display;
  display.zoom = "A";
  Extracted run = Extract(dir, test::SimpleDocument(5), {4, 3, 2, 1, 0}, display);
  ASSERT_EQ(run.result.status, kJobDone);
  // Zoom "A" asks for the /Fit view, and the target is the first output page, here object 4.
  EXPECT_NE(run.output.find("/OpenAction [ 4 0 R /Fit ]"), std::string::npos);
  // Object 4, the first output page, has the content of the old page 5.
  size_t page = run.output.find("4 0 obj\n");
  // The reference after "/Contents " (10 characters) leads from the page to its content object,
  // whose header is looked up next.
  size_t contents = run.output.find("/Contents ", page);
  int content_number = std::stoi(run.output.substr(contents + 10));
  size_t stream = run.output.find(std::to_string(content_number) + " 0 obj\n");
  // Both searches must stop at the same place: the text of old page 5 first appears from that
  // content object on, not before it.
  EXPECT_EQ(run.output.find("(Page 5)", stream), run.output.find("(Page 5)"));
  ExpectConsistentTable(run.output);
}

// A root /Count that disagrees with the tree: the leaves are the pages,
// counted, selected and copied.
TEST(ExtractJobTest, TheLeavesAreThePagesWhateverCountSays) {
  for (const char* count : {"/Count 5", "/Count 2"}) {
    SCOPED_TRACE(count);
    std::string source = test::SimpleDocument(3);
    const size_t at = source.find("/Count 3");
    ASSERT_NE(at, std::string::npos);
    // The replacement is as long as "/Count 3", so the cross-reference offsets of the source stay
    // right.
    source.replace(at, 8, count);
    TempDir dir;
    Extracted run = Extract(dir, source, {2, 1, 0});
    ASSERT_EQ(run.result.status, kJobDone);
    EXPECT_EQ(run.result.page_count, 3);
    EXPECT_NE(run.output.find("/Count 3\n"), std::string::npos);
    EXPECT_NE(run.output.find("(Page 3)"), std::string::npos);
    ExpectConsistentTable(run.output);
  }
}

// Keys and names written with # escapes (PDF 1.2) are the names they spell,
// wherever they are matched: the catalog, the page tree, /Annots, /Length.
TEST(ExtractJobTest, NamesWrittenWithEscapesAreTheNamesTheySpell) {
  // A # and two hex digits stand for one character: #70 is "p", so /Ty#70e spells /Type, and
  // /K#69ds spells /Kids.
  PdfBuilder b;
  b.Object(1, "<< /Ty#70e /Cat#61log /P#61ges 2 0 R >>");
  b.Object(2, "<< /Type /Pag#65s /K#69ds [ 3 0 R 5 0 R ] /C#6Funt 2 >>");
  b.Object(3, "<< /Type /P#61ge /Parent 2 0 R /Contents 4 0 R /Annot#73 [ 7 0 R ] >>");
  // The length covers the 13 characters up to ET and both line ends, 15 in all. If the escaped key
  // went unread and the end were searched for instead, the last line end could be dropped; the
  // check on the output looks for both.
  b.Raw("4 0 obj\n<< /L#65ngth 15 >>\nstream\nBT (first) ET\n\nendstream\nendobj\n");
  b.Object(5, "<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>");
  b.Stream(6, "", "BT (second) ET");
  b.Object(7, "<< /Type /Annot /Subtype /Text >>");
  std::vector<PdfBuilder::Entry> entries = b.AllEntries();
  // Object 4 went in through Raw, so its table entry is set by hand from the position of its
  // header.
  entries[4] = {4, static_cast<int64_t>(b.bytes().find("4 0 obj"))};
  const int64_t xref = b.Section(entries);
  b.Trailer("/Size 8 /Root 1 0 R", xref);
  TempDir dir;
  Extracted run = Extract(dir, b.bytes(), {1, 0});
  ASSERT_EQ(run.result.status, kJobDone) << run.result.reader_error;
  EXPECT_EQ(run.result.page_count, 2);
  EXPECT_NE(run.output.find("stream\nBT (first) ET\n\nendstream"), std::string::npos);
  // The page's annotation list and the annotation itself are both left out; the search would find
  // either, even with the key still escaped.
  EXPECT_EQ(run.output.find("/Annot"), std::string::npos);
  ExpectConsistentTable(run.output);
}

TEST(ExtractJobTest, Statuses) {
  TempDir dir;
  // Eleven pages have indices 0 to 10, so 11 is the first one out of range.
  EXPECT_EQ(Extract(dir, test::SimpleDocument(11), {11}).result.status, kExtractPageOutOfRange);
  // A source of one page has its own status, though index 0 is valid.
  EXPECT_EQ(Extract(dir, test::SimpleDocument(1), {0}).result.status, kExtractOnePage);
  EXPECT_EQ(Extract(dir, "%PDF-1.4\nnot a document at all\n", {0}).result.status, kExtractFailed);

  ExtractRequest missing;
  missing.source = dir.path() / "nothere.pdf";
  missing.output = dir.path() / "out.pdf";
  missing.selection = {0};
  EXPECT_EQ(ExtractJob(missing, JobEnvironment{}).status, kExtractSourceMissing);

  ExtractRequest unwritable;
  // Several pages, so the job gets past the one-page status and fails at the save.
  unwritable.source = dir.Write("five.pdf", test::SimpleDocument(5));
  unwritable.output = dir.path() / "no" / "such" / "folder" / "out.pdf";
  unwritable.selection = {0};
  ExtractResult r = ExtractJob(unwritable, JobEnvironment{});
  EXPECT_EQ(r.status, kExtractCannotSave);
  EXPECT_FALSE(std::filesystem::exists(unwritable.output));
}

TEST(ExtractJobTest, CancelWhileCreatingLeavesNoFile) {
  TempDir dir;
  ScriptedChannel channel;
  // The two spaces are part of the phase text; with one, nothing would match and the job would run
  // to its end.
  channel.cancel_on = "Creating  Page:";
  Extracted run = Extract(dir, test::SimpleDocument(5), {0, 1, 2}, {}, &channel);
  EXPECT_EQ(run.result.status, kJobCancelled);
  EXPECT_TRUE(run.output.empty());
  // The whole directory is listed, so a leftover temporary file is found under any name.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_EQ(entry.path().filename(), "source.pdf") << "left behind: " << entry.path();
  }
}

// Page object 5 lies inside object stream 6, so it can be reached only through the cross-reference
// stream.
TEST(ExtractJobTest, CrossReferenceStreamSourceIsConvertedOnce) {
  PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Object(2, "<< /Type /Pages /Kids [ 3 0 R 5 0 R ] /Count 2 >>");
  b.Object(3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>");
  b.Stream(4, "", "BT (One) Tj ET");
  // The size before an object is written is the offset at which it starts.
  int64_t stm = b.size();
  b.ObjectStream(6, {{5, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>"}});
  int64_t xref = b.size();
  // Rows follow the object numbers 0 to 7. Type 1 gives an offset and a generation, type 2 an
  // object stream and an index in it: {2, 6, 0} is the first object in stream 6. The last row is
  // the cross-reference stream itself.
  b.XrefStream(7,
               {{0, 0, 65535},
                {1, b.Offset(1), 0},
                {1, b.Offset(2), 0},
                {1, b.Offset(3), 0},
                {1, b.Offset(4), 0},
                {2, 6, 0},
                {1, stm, 0},
                {1, xref, 0}},
               "/Size 8 /Root 1 0 R");
  b.Raw("startxref\n" + std::to_string(xref) + "\n%%EOF\n");
  TempDir dir;
  ScriptedChannel channel;
  Extracted run = Extract(dir, b.bytes(), {1, 0}, {}, &channel);
  ASSERT_EQ(run.result.status, kJobDone);
  int converting = 0;
  // The channel folds equal reports in a row, so a count of 1 means one unbroken stretch of
  // converting.
  for (const std::string& p : channel.phases) converting += p == "Converting";
  EXPECT_EQ(converting, 1);
  ExpectConsistentTable(run.output);
}

TEST(ExtractJudged, OutputPassesQpdf) {
  if (!test::HaveTool("qpdf")) GTEST_SKIP() << "qpdf not installed";
  TempDir dir;
  DisplaySettings display;
  display.zoom = "150F";
  display.area_autofit = true;
  display.direction = 1;
  display.page_layout = 3;
  display.page_mode = 3;
  for (int n : {1, 10, 11, 100}) {
    std::vector<int32_t> selection;
    // The remainder keeps indices within the seven source pages and repeats them: n = 10 selects 0
    // to 6, then 0, 1, 2.
    for (int i = 0; i < n; ++i) selection.push_back(i % 7);
    Extracted run = Extract(dir, test::SimpleDocument(7), selection, display);
    ASSERT_EQ(run.result.status, kJobDone) << n;
    std::filesystem::path out = dir.Write("check.pdf", run.output);
    std::string pages;
    // qpdf exits with 0 only when it finds neither errors nor warnings, so a warning fails the
    // test too.
    EXPECT_EQ(test::RunCommand("qpdf --check '" + out.string() + "' > /dev/null 2>&1"), 0) << n;
    test::RunCommand("qpdf --show-npages '" + out.string() + "'", &pages);
    EXPECT_EQ(std::stoi(pages), n);
  }
}

}  // namespace
}  // namespace tavrix
