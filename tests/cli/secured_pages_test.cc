// What Set Security and Remove Security write is judged by qpdf: the page
// count it reads equals the leaves Tavrix counted, whatever the source's
// /Count said, and no object is written empty.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/pdf_builder.h"

namespace tavrix {
namespace {

using test::PdfBuilder;

std::string Quote(const std::string& s) {
  return "'" + s + "'";
}

int Tavrix(const std::string& args, std::string* out) {
  return test::RunCommand(Quote(TAVRIX_CLI) + " --lang us " + args + " 2>&1", out);
}

// Three leaves; the root (and a middle node) say `root_count`, `mid_count`.
std::string WrongCounts(const std::string& root_count, const std::string& mid_count) {
  PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Object(2, "<< /Type /Pages /Kids [ 3 0 R 4 0 R ] /Count " + root_count + " >>");
  b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
  b.Object(4, "<< /Type /Pages /Parent 2 0 R /Kids [ 5 0 R 6 0 R ] /Count " + mid_count + " >>");
  b.Object(5, "<< /Type /Page /Parent 4 0 R /MediaBox [0 0 200 200] /T (a) >>");
  b.Object(6, "<< /Type /Page /Parent 4 0 R /MediaBox [0 0 200 200] >>");
  b.Finish("/Root 1 0 R");
  return b.bytes();
}

// An object stream (8) that lists itself, with nothing in its entry, and
// a table that places 8 in 8.
std::string SelfListingStream() {
  PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
  b.ObjectStream(8, {{2, "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>"}, {8, ""}});
  int64_t xref = b.size();
  std::vector<PdfBuilder::Row> rows = {
      {0, 0, 65535}, {1, b.Offset(1), 0}, {2, 8, 0}, {1, b.Offset(3), 0}, {0, 0, 0},
      {0, 0, 0},     {0, 0, 0},           {0, 0, 0}, {2, 8, 1},           {1, xref, 0}};
  b.XrefStream(9, rows, "/Size 10 /Root 1 0 R");
  b.Raw("startxref\n" + std::to_string(xref) + "\n%%EOF\n");
  return b.bytes();
}

// Two pages; object 5, which the first names as its contents, is an
// empty entry of the object stream 8 where the table places it.
std::string EmptyEntry() {
  PdfBuilder b("%PDF-1.5\n");
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 5 0 R >>");
  b.Object(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
  b.ObjectStream(8, {{2, "<< /Type /Pages /Kids [ 3 0 R 4 0 R ] /Count 2 >>"}, {5, " "}});
  int64_t xref = b.size();
  std::vector<PdfBuilder::Row> rows = {
      {0, 0, 65535}, {1, b.Offset(1), 0}, {2, 8, 0}, {1, b.Offset(3), 0}, {1, b.Offset(4), 0},
      {2, 8, 1},     {0, 0, 0},           {0, 0, 0}, {1, b.Offset(8), 0}, {1, xref, 0}};
  b.XrefStream(9, rows, "/Size 10 /Root 1 0 R");
  b.Raw("startxref\n" + std::to_string(xref) + "\n%%EOF\n");
  return b.bytes();
}

// One page whose contents have the number 8,388,606, the only one far
// above the rest.
std::string FarNumber() {
  PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Object(2, "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>");
  b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 8388606 0 R >>");
  b.Stream(8388606, "", "BT /F1 12 Tf (x) Tj ET");
  return b.Finish("/Root 1 0 R");
}

void ExpectSoundOutput(const std::filesystem::path& file, int leaves) {
  SCOPED_TRACE(file.filename().string());
  std::string report;
  EXPECT_EQ(
      test::RunCommand("qpdf --password=owner --check " + Quote(file.string()) + " 2>&1", &report),
      0)
      << report;
  test::RunCommand("qpdf --password=owner --show-npages " + Quote(file.string()) + " 2>&1",
                   &report);
  EXPECT_EQ(report, std::to_string(leaves) + "\n");
  std::string bytes = test::ReadFile(file);
  EXPECT_EQ(bytes.find("obj endobj"), std::string::npos);
  EXPECT_EQ(bytes.find("obj\nendobj"), std::string::npos);
}

TEST(SecuredPagesJudged, CountsAndObjectsAsTheLeavesAndTheTable) {
  if (!test::HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  struct Case {
    const char* name;
    std::string bytes;
    int leaves;
    bool qpdf_reads = true;  // qpdf finds every page of the source
  };
  const Case cases[] = {
      {"root /Count 9999999999", WrongCounts("9999999999", "2"), 3},
      {"/Count 0 over 3 leaves", WrongCounts("0", "0"), 3},
      {"object stream listing itself", SelfListingStream(), 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::filesystem::path in = dir.Write("in.pdf", c.bytes);
    const std::filesystem::path pw = dir.Write("pw", "owner");
    std::string out;
    ASSERT_EQ(Tavrix("encrypt " + Quote(in.string()) + " --owner-password-file " +
                         Quote(pw.string()) + " --out-dir " + Quote(dir.path().string()),
                     &out),
              0)
        << out;
    ExpectSoundOutput(dir.path() / "in-s.pdf", c.leaves);
    ASSERT_EQ(Tavrix("decrypt " + Quote((dir.path() / "in-s.pdf").string()) + " --password-file " +
                         Quote(pw.string()) + " --out-dir " + Quote(dir.path().string()),
                     &out),
              0)
        << out;
    ExpectSoundOutput(dir.path() / "in-s-r.pdf", c.leaves);
    // Remove Security on its own: qpdf encrypts the source with its /Count
    // values as they stand.
    if (!c.qpdf_reads) continue;
    const std::filesystem::path locked = dir.path() / "q.pdf";
    // Status 3: warnings only (the damaged object stream).
    ASSERT_NE(test::RunCommand("qpdf --allow-weak-crypto --object-streams=preserve --encrypt '' "
                               "owner 128 -- " +
                                   Quote(in.string()) + " " + Quote(locked.string()) + " 2>&1",
                               &out),
              2)
        << out;
    ASSERT_EQ(Tavrix("decrypt " + Quote(locked.string()) + " --password-file " +
                         Quote(pw.string()) + " --out-dir " + Quote(dir.path().string()),
                     &out),
              0)
        << out;
    ExpectSoundOutput(dir.path() / "q-r.pdf", c.leaves);
  }
}

// An empty entry is no object in any job: a reference to it reads as null.
TEST(SecuredPagesJudged, AnEmptyObjectStreamEntryIsWrittenByNoJob) {
  if (!test::HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  test::TempDir dir;
  const std::filesystem::path in = dir.Write("in.pdf", EmptyEntry());
  const std::filesystem::path pw = dir.Write("pw", "owner");
  const std::string out_dir = " --out-dir " + Quote(dir.path().string());
  const struct {
    std::string args;
    const char* output;
    int pages;
  } jobs[] = {
      {"extract " + Quote(in.string()) + " 2,1 -o " + Quote((dir.path() / "x.pdf").string()),
       "x.pdf", 2},
      {"merge " + Quote(in.string()) + " " + Quote(in.string()) + " -o " +
           Quote((dir.path() / "m.pdf").string()),
       "m.pdf", 4},
      {"encrypt " + Quote(in.string()) + " --owner-password-file " + Quote(pw.string()) + out_dir,
       "in-s.pdf", 2},
      {"decrypt " + Quote((dir.path() / "in-s.pdf").string()) + " --password-file " +
           Quote(pw.string()) + out_dir,
       "in-s-r.pdf", 2},
  };
  for (const auto& job : jobs) {
    std::string out;
    ASSERT_EQ(Tavrix(job.args, &out), 0) << job.args << "\n" << out;
    ExpectSoundOutput(dir.path() / job.output, job.pages);
  }
}

// The table lists the objects written, not every number below the highest:
// 8,388,606 free lines would make 168 MB of a file of a few hundred bytes.
TEST(SecuredPagesJudged, ANumberFarAboveTheRestKeepsTheTableSmall) {
  if (!test::HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  test::TempDir dir;
  const std::filesystem::path in = dir.Write("in.pdf", FarNumber());
  const std::filesystem::path pw = dir.Write("pw", "owner");
  const std::string out_dir = " --out-dir " + Quote(dir.path().string());
  std::string out;
  ASSERT_EQ(Tavrix("encrypt " + Quote(in.string()) + " --owner-password-file " +
                       Quote(pw.string()) + out_dir,
                   &out),
            0)
      << out;
  ASSERT_EQ(Tavrix("decrypt " + Quote((dir.path() / "in-s.pdf").string()) + " --password-file " +
                       Quote(pw.string()) + out_dir,
                   &out),
            0)
      << out;
  for (const char* name : {"in-s.pdf", "in-s-r.pdf"}) {
    ExpectSoundOutput(dir.path() / name, 1);
    EXPECT_LT(std::filesystem::file_size(dir.path() / name), 4096u) << name;
  }
}

}  // namespace
}  // namespace tavrix
