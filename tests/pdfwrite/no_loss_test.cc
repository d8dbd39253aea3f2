// A job cancelled at any of its progress reports, or failing at the save,
// leaves nothing behind: no output, no temporary file, an old file intact.
#include <gtest/gtest.h>

#include <string>

#include "base/progress.h"
#include "pdfwrite/jobs.h"
#include "support/pdf_builder.h"

namespace tavrix {
namespace {

class CancelAt : public ProgressChannel {
 public:
  explicit CancelAt(int report) : report_(report) {}
  int reports = 0;

 protected:
  void OnReport(const ProgressPhase&, int) override {
    if (++reports == report_) RequestCancel();
  }

 private:
  int report_;
};

size_t FilesIn(const std::filesystem::path& dir) {
  size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    (void)entry;
    ++n;
  }
  return n;
}

TEST(NoLossTest, CancelAtEveryReport) {
  test::TempDir dir;
  std::filesystem::path a = dir.Write("a.pdf", test::SimpleDocument(4));
  std::filesystem::path b = dir.Write("b.pdf", test::SimpleDocument(3));
  std::filesystem::path out = dir.Write("out.pdf", "the old file");
  for (bool merge : {false, true}) {
    // Count the reports of an uncancelled run first.
    CancelAt none(-1);
    JobEnvironment env;
    env.progress = &none;
    ExtractRequest extract;
    extract.source = a;
    extract.output = dir.path() / "first.pdf";
    extract.selection = {3, 2, 1, 0};
    MergeRequest merging;
    merging.inputs = {a, b};
    merging.output = dir.path() / "first.pdf";
    JobStatus full = merge ? MergeJob(merging, env).status : ExtractJob(extract, env).status;
    ASSERT_EQ(full, kJobDone);
    std::filesystem::remove(dir.path() / "first.pdf");
    const int total = none.reports;
    ASSERT_GT(total, 5);
    extract.output = merging.output = out;
    for (int k = 1; k <= total; ++k) {
      CancelAt channel(k);
      env.progress = &channel;
      JobStatus status = merge ? MergeJob(merging, env).status : ExtractJob(extract, env).status;
      EXPECT_EQ(status, kJobCancelled)
          << (merge ? "merge" : "extract") << " cancelled at report " << k;
      EXPECT_EQ(test::ReadFile(out), "the old file") << k;
      EXPECT_EQ(FilesIn(dir.path()), 3u) << k;
    }
  }
}

TEST(NoLossTest, FailedSaveKeepsTheOldFile) {
  test::TempDir dir;
  std::filesystem::path a = dir.Write("a.pdf", test::SimpleDocument(4));
  // The output is a folder: the new file cannot take its place.
  std::filesystem::create_directory(dir.path() / "out.pdf");
  ExtractRequest request;
  request.source = a;
  request.output = dir.path() / "out.pdf";
  request.selection = {0, 1};
  EXPECT_EQ(ExtractJob(request, JobEnvironment{}).status, kExtractCannotSave);
  EXPECT_TRUE(std::filesystem::is_directory(request.output));
  EXPECT_EQ(FilesIn(dir.path()), 2u);
}

}  // namespace
}  // namespace tavrix
