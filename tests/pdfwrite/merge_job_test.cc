/*
 * Runs the merge job on small PDFs and checks the status, the page count of each input, the page
 * tree, the outlines and the progress texts. Merge writes the documents as in0.pdf, in1.pdf and so
 * on, runs the job and reads the merged file back as a string. Two tests depend on those names:
 * one deletes the second input during the run, the other expects outline titles made from them.
 * The tests of missing inputs cover a file absent from the start and one that vanishes later.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdfwrite/jobs.h"
#include "security/security_fixtures.h"
#include "support/pdf_builder.h"

namespace tavrix {
namespace {

using test::TempDir;

std::string WithHeader(std::string doc, const std::string& header) {
  // SimpleDocument starts "%PDF-1.4\n%...\n"; offsets stay right when the
  // replacement has the same length.
  EXPECT_EQ(header.size(), 9u);
  // Drops the nine bytes of "%PDF-1.4\n" and keeps the rest, including the comment line after it.
  return header + doc.substr(9);
}

struct Merged {
  MergeResult result;
  std::string output;
};

Merged Merge(const TempDir& dir, const std::vector<std::string>& docs, MergeRequest request = {},
             ProgressChannel* progress = nullptr) {
  // Inputs, output and stamp are set here, whatever the caller put in them; the other settings of
  // the request, such as the outline options, are kept.
  request.inputs.clear();
  for (size_t i = 0; i < docs.size(); ++i) {
    request.inputs.push_back(dir.Write("in" + std::to_string(i) + ".pdf", docs[i]));
  }
  request.output = dir.path() / "merged.pdf";
  // Clears an earlier result, so an empty output really means that this run wrote nothing.
  std::filesystem::remove(request.output);
  request.stamp = OutputStamp{"20260101000000", "P"};
  Merged m;
  JobEnvironment env;
  env.progress = progress;
  m.result = MergeJob(request, env);
  if (std::filesystem::exists(request.output)) m.output = test::ReadFile(request.output);
  return m;
}

TEST(MergeJobTest, ThreeAndEightPages) {
  TempDir dir;
  Merged m = Merge(dir, {WithHeader(test::SimpleDocument(3), "%PDF-1.3\n"),
                         WithHeader(test::SimpleDocument(8), "%PDF-1.6\n")});
  ASSERT_EQ(m.result.status, kJobDone);
  // After success this field names no input; here it is 11, equal to 3 + 8 pages.
  EXPECT_EQ(m.result.failing_input, 11);
  EXPECT_EQ(m.result.page_counts, (std::vector<int64_t>{3, 8}));
  EXPECT_EQ(m.output.compare(0, 9, "%PDF-1.6\n"), 0);
  // Eleven pages do not sit directly under a root of ten kids: object 4 is a nested node with two
  // pages, and objects 7 to 15 are the other nine.
  EXPECT_NE(
      m.output.find("3 0 obj\n<<\n/Type /Pages\n/Kids [ 4 0 R 7 0 R 8 0 R 9 0 R 10 0 R 11 0 R "
                    "12 0 R 13 0 R 14 0 R 15 0 R ]\n/Count 11\n>>"),
      std::string::npos);
  EXPECT_NE(
      m.output.find("4 0 obj\n<<\n/Type /Pages\n/Kids [ 5 0 R 6 0 R ]\n/Count 2\n/Parent 3 0 R"),
      std::string::npos);
  // The first input's pages come first.
  size_t first = m.output.find("(Page 1)");
  EXPECT_LT(first, m.output.find("(Page 8)"));
}

TEST(MergeJobTest, MissingSecondInputIsFoundBeforeAnythingIsLoaded) {
  TempDir dir;
  MergeRequest request;
  // The third input is no PDF, so loading it first would give another failure; the missing second
  // one must be reported instead.
  request.inputs = {dir.Write("a.pdf", test::SimpleDocument(2)), dir.path() / "gone.pdf",
                    dir.Write("c.pdf", "not a pdf at all, and long enough")};
  request.output = dir.path() / "out.pdf";
  MergeResult r = MergeJob(request, JobEnvironment{});
  EXPECT_EQ(r.status, kMergeInputMissing);
  EXPECT_EQ(r.failing_input, 1);
  // A count of 0 for a readable two-page input shows that it was not loaded before the check.
  EXPECT_EQ(r.page_counts[0], 0);
  EXPECT_FALSE(std::filesystem::exists(request.output));
}

// An input removed after the merge began is still missing, not damaged.
TEST(MergeJobTest, AnInputRemovedAfterTheMergeBeganIsMissing) {
  TempDir dir;
  const std::filesystem::path second = dir.path() / "in1.pdf";
  struct RemovesSecond : ProgressChannel {
    std::filesystem::path path;
    void OnReport(const ProgressPhase& phase, int) override {
      // Files are numbered from 1 in a phase, so file 2 is the input with index 1. It is deleted
      // as its reading is announced, after the merge has started.
      if (phase.id == Phase::kReadingFile && phase.file == 2) std::filesystem::remove(path);
    }
  } progress;
  // The path must be the name Merge gives to its second document, or nothing would be deleted.
  progress.path = second;
  Merged m = Merge(dir, {test::SimpleDocument(2), test::SimpleDocument(3)}, {}, &progress);
  // Confirms that the deletion took place, so the status below is due to it.
  EXPECT_FALSE(std::filesystem::exists(second));
  EXPECT_EQ(m.result.status, kMergeInputMissing);
  EXPECT_EQ(m.result.failing_input, 1);
  EXPECT_EQ(m.output, "");
}

TEST(MergeJobTest, UnreadableInputIsNamed) {
  TempDir dir;
  Merged m = Merge(dir, {test::SimpleDocument(2), "%PDF-1.4\nthis is no document\n"});
  EXPECT_EQ(m.result.status, kMergeFailed);
  EXPECT_EQ(m.result.failing_input, 1);
  // The first input was loaded and counted before the second failed, and the failed one keeps 0.
  EXPECT_EQ(m.result.page_counts, (std::vector<int64_t>{2, 0}));
  EXPECT_TRUE(m.output.empty());
}

TEST(MergeJudged, FileNameItemsClosedUnderLoweredOutlines) {
  TempDir dir;
  // The catalog refers to object 99, which exists only once the update below has been appended.
  std::string with_outline = test::SimpleDocument(2, "", "/Outlines 99 0 R");
  // Append an outline as an incremental update.
  test::PdfBuilder b(with_outline);
  b.Object(99, "<< /First 100 0 R /Last 100 0 R /Count 1 >>");
  b.Object(100, "<< /Title (Inside) /Parent 99 0 R /Dest [ 5 0 R /Fit ] >>");
  size_t prev = with_outline.rfind("startxref\n");
  // The update's trailer needs the offset of the first table as /Prev; without it, the original
  // objects could not be found. "startxref\n" is 10 characters long.
  int64_t prev_offset = std::stoll(with_outline.substr(prev + 10));
  // Lists only the two added objects. /Size is the highest number plus one, hence 101.
  int64_t section = b.Section({{99, b.Offset(99)}, {100, b.Offset(100)}});
  b.Trailer("/Size 101 /Root 1 0 R /Prev " + std::to_string(prev_offset), section);

  MergeRequest request;
  request.display.outline_keep = 1;
  request.file_outlines.enabled = true;
  request.file_outlines.lower = true;
  request.file_outlines.open = false;
  Merged m = Merge(dir, {b.bytes(), test::SimpleDocument(3)}, request);
  ASSERT_EQ(m.result.status, kJobDone) << m.result.reader_error;
  // Root, a closed file-name item holding "Inside", and a second file-name item.
  EXPECT_NE(m.output.find("/Title (Inside)"), std::string::npos);
  // A negative count marks a closed item, and its size is the number of entries that opening would
  // show: here the one named "Inside".
  EXPECT_NE(m.output.find("/Count -1\n"), std::string::npos);
  EXPECT_NE(m.output.find("/Count 2\n>>"), std::string::npos);  // the root: two visible items
  if (test::HaveTool("qpdf")) {
    std::filesystem::path out = dir.Write("check.pdf", m.output);
    std::string json;
    EXPECT_EQ(test::RunCommand("qpdf --check '" + out.string() + "' > /dev/null 2>&1"), 0);
    test::RunCommand("qpdf --json --json-key=outlines '" + out.string() + "'", &json);
    // The title is the input's file name without its extension: in0.pdf gives "in0".
    EXPECT_NE(json.find("\"title\": \"in0\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"title\": \"in1\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"title\": \"Inside\""), std::string::npos) << json;
  }
}

TEST(MergeJobTest, PhasesNameTheInputAndThePage) {
  TempDir dir;
  test::RecordingProgress progress;
  Merged m = Merge(dir, {test::SimpleDocument(3), test::SimpleDocument(8)}, {}, &progress);
  ASSERT_EQ(m.result.status, kJobDone);
  auto reported = [&](const std::string& text) {
    // A report is a pair of text and step; only the text is compared, so a phase is found at any
    // step.
    for (const auto& [phase, step] : progress.reports) {
      if (phase == text) return true;
    }
    return false;
  };
  // Files and pages count from 1, and pages start again in each file. The first and last reports
  // are checked by position, the others only for having occurred.
  EXPECT_EQ(progress.reports.front().first, "Reading/Analyzing File:1/2");
  EXPECT_TRUE(reported("Reading/Analyzing File:2/2"));
  EXPECT_TRUE(reported("Analyzing"));
  EXPECT_TRUE(reported("Analyzing File:1/2 Page:3/3"));
  EXPECT_TRUE(reported("Analyzing File:2/2 Page:1/8"));
  EXPECT_TRUE(reported("Creating  File:2/2 Page:8/8"));
  EXPECT_EQ(progress.reports.back(),
            std::make_pair(std::string("Creating  File:2/2 Page:8/8"), 100));
}

}  // namespace
}  // namespace tavrix
