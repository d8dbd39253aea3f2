// Merges that keep annotations: later inputs are planned beside the copy of
// earlier ones, and what is written must not depend on that; and the jobs'
// bound on what the pages list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/limits.h"
#include "base/parallel.h"
#include "pdfread/failure_points.h"
#include "pdfwrite/jobs.h"
#include "support/judges.h"
#include "support/pdf_builder.h"

namespace tavrix {
namespace {

using test::PdfBuilder;
using test::TempDir;

// One page with a text field "name" and a link to itself.
std::string FormDocument(const std::string& value) {
  PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [ 5 0 R ] >> >>");
  b.Object(2, "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>");
  b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 200 200 ] /Annots [ 4 0 R 5 0 R ] >>");
  b.Object(4, "<< /Type /Annot /Subtype /Link /Rect [ 0 0 9 9 ] /Dest [ 3 0 R /Fit ] >>");
  b.Object(5, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (" + value +
                  ") /Rect [ 10 10 90 30 ] /P 3 0 R >>");
  return b.Finish("/Root 1 0 R");
}

std::string Merge(const TempDir& dir, size_t inputs, const std::string& name) {
  MergeRequest request;
  request.display.keep_annotations = true;
  for (size_t i = 0; i < inputs; ++i) {
    request.inputs.push_back(
        dir.Write("in" + std::to_string(i) + ".pdf", FormDocument("value " + std::to_string(i))));
  }
  request.output = dir.path() / name;
  request.stamp = OutputStamp{"20260101000000", "P"};
  const MergeResult result = MergeJob(request, JobEnvironment{});
  EXPECT_EQ(result.status, kJobDone) << result.reader_error;
  return std::filesystem::exists(request.output) ? test::ReadFile(request.output) : "";
}

TEST(AnnotationsMergeTest, FieldNamesFollowTheInputOrderOnAnyNumberOfThreads) {
  TempDir dir;
  SetUsableCpus(1);
  const std::string alone = Merge(dir, 5, "alone.pdf");
  SetUsableCpus(8);
  const std::string pooled = Merge(dir, 5, "pooled.pdf");
  SetUsableCpus(0);
  ASSERT_FALSE(alone.empty());
  EXPECT_EQ(alone, pooled);
  // The first input keeps its name; each later one takes its place.
  for (const std::string name : {"(name)", "<6E616D652D32>", "<6E616D652D35>"})
    EXPECT_NE(alone.find("/T " + name), std::string::npos) << name;
}

// One page object the tree lists n times, its /Annots one array that lists
// one link n times: a few kilobytes whose pages list n * n annotations.
std::string SharedListDocument(int64_t n) {
  std::string kids, annots;
  for (int64_t i = 0; i < n; ++i) {
    kids += " 3 0 R";
    annots += " 5 0 R";
  }
  PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Object(2, "<< /Type /Pages /Kids [" + kids + " ] /Count " + std::to_string(n) + " >>");
  b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 200 200 ] /Annots 4 0 R >>");
  b.Object(4, "[" + annots + " ]");
  b.Object(5, "<< /Type /Annot /Subtype /Link /Rect [ 0 0 9 9 ] /A << /S /URI /URI (a) >> >>");
  return b.Finish("/Root 1 0 R");
}

// Past the bound the job fails as too large, blaming the input that passed
// it, and leaves no file; without the setting the same pages are copied.
TEST(AnnotationsLimitTest, PagesThatListTooManyAnnotationsFailTheJob) {
  TempDir dir;
  int64_t over = 1;  // alone past the bound
  while (over * over <= limits::kMaxAnnotationListings) ++over;
  int64_t half = 1;  // within it alone, past it twice
  while (2 * half * half <= limits::kMaxAnnotationListings) ++half;
  const auto past = dir.Write("past.pdf", SharedListDocument(over));
  const auto within = dir.Write("within.pdf", SharedListDocument(half));
  const auto small = dir.Write("small.pdf", FormDocument("v"));
  struct Case {
    const char* name;
    std::vector<std::filesystem::path> inputs;  // one: extract
    int64_t failing;
  };
  const Case cases[] = {{"extract", {past}, 0},
                        {"merge", {small, past}, 1},
                        {"merge of inputs that pass it together", {within, small, within}, 2}};
  for (const Case& c : cases) {
    for (const bool keep : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (keep ? "" : ", setting off"));
      const auto output = dir.path() / "out.pdf";
      JobStatus status = kJobDone;
      int error = 0;
      int64_t failing = 0;
      if (c.inputs.size() == 1) {
        ExtractRequest extract;
        extract.source = c.inputs[0];
        extract.output = output;
        extract.display.keep_annotations = keep;
        for (int32_t i = 0; i < over; ++i) extract.selection.push_back(i);
        const ExtractResult e = ExtractJob(extract, JobEnvironment{});
        status = e.status;
        error = e.reader_error;
      } else {
        MergeRequest merge;
        merge.inputs = c.inputs;
        merge.output = output;
        merge.display.keep_annotations = keep;
        const MergeResult m = MergeJob(merge, JobEnvironment{});
        status = m.status;
        error = m.reader_error;
        failing = m.failing_input;
      }
      if (!keep) {
        EXPECT_EQ(status, kJobDone);
        std::filesystem::remove(output);
        continue;
      }
      EXPECT_EQ(status, c.inputs.size() == 1 ? kExtractFailed : kMergeFailed);
      EXPECT_EQ(error, kErrCopyTooManyAnnotations);
      EXPECT_EQ(failing, c.failing);
      EXPECT_FALSE(std::filesystem::exists(output));
    }
  }
}

}  // namespace
}  // namespace tavrix
