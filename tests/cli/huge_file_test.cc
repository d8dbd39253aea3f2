// Files above 4 GiB through every job of the real `tavrix`: a source whose
// two image streams are holes in a sparse file, so it takes almost no disk,
// extracted, merged, encrypted and decrypted, each output judged by qpdf.
// The outputs are real bytes: the test needs room for two of them at once
// in the temporary folder (TMPDIR), and skips with a message where the disk
// has less. A second test holds the jobs on 2 GiB runs of zeros to the
// memory bound, read from each run's peak. They have the label "huge" and
// take a minute or two.
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <cstdint>
#include <string>

#include "support/pdf_builder.h"
#include "support/sparse_file.h"
#include "tavrix_run.h"

namespace tavrix {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kFourGibibytes = int64_t{4} << 30;
// Two streams of this size put the objects after them beyond 4 GiB.
constexpr int64_t kImageBytes = int64_t{2200} << 20;

// Three pages: the first two draw an image each, the third a square and
// lies, with its content, beyond 4 GiB.
void WriteHugeSource(const fs::path& path) {
  test::PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Object(2, "<< /Type /Pages /Kids [ 3 0 R 6 0 R 9 0 R ] /Count 3 >>");
  for (int64_t page : {3, 6}) {
    b.Object(page,
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << "
             "/XObject << /I " +
                 std::to_string(page + 2) + " 0 R >> >> /Contents " + std::to_string(page + 1) +
                 " 0 R >>");
    b.Stream(page + 1, "", "q 200 0 0 200 0 0 cm /I Do Q");
    // 2200 MiB of gray pixels.
    b.HoleStream(page + 2,
                 "/Type /XObject /Subtype /Image /Width 40960 /Height " +
                     std::to_string(kImageBytes / 40960) +
                     " /BitsPerComponent 8 /ColorSpace /DeviceGray",
                 kImageBytes);
  }
  b.Object(9, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 10 0 R >>");
  b.Stream(10, "", "0 g 20 20 40 40 re f");
  b.Finish("/Root 1 0 R");
  b.WriteSparse(path);
}

std::string Quoted(const fs::path& p) {
  return "'" + p.string() + "'";
}

int Tavrix(const std::string& args, std::string* out = nullptr) {
  return test::RunCommand(std::string("'") + TAVRIX_CLI + "' --lang us " + args + " 2>&1", out);
}

// The page count qpdf reads from the file's table, trailer and page tree.
std::string QpdfPages(const fs::path& pdf, const std::string& password = "") {
  std::string out;
  const std::string pw = password.empty() ? "" : "--password=" + password + " ";
  test::RunCommand("qpdf " + pw + "--show-npages " + Quoted(pdf) + " 2>&1", &out);
  return out;
}

// qpdf reads an object where the table says it lies beyond 4 GiB.
std::string QpdfObject(const fs::path& pdf, int number, const std::string& password = "") {
  std::string out;
  const std::string pw = password.empty() ? "" : "--password=" + password + " ";
  test::RunCommand(
      "qpdf " + pw + "--show-object=" + std::to_string(number) + " " + Quoted(pdf) + " 2>&1", &out);
  return out;
}

TEST(HugeFiles, AboveFourGibibytesThroughEveryJob) {
  if (!test::HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  test::TempDir dir;
  const fs::path source = dir.path() / "huge.pdf";
  WriteHugeSource(source);
  const int64_t size = static_cast<int64_t>(fs::file_size(source));
  ASSERT_GT(size, kFourGibibytes + (int64_t{100} << 20));
  struct statvfs disk {};
  ASSERT_EQ(statvfs(dir.path().c_str(), &disk), 0);
  const uint64_t free_bytes = static_cast<uint64_t>(disk.f_bavail) * disk.f_frsize;
  const uint64_t needed = 2 * static_cast<uint64_t>(size) + (uint64_t{512} << 20);
  if (free_bytes < needed) {
    GTEST_SKIP() << "needs " << needed / (1 << 20) << " MiB free in " << dir.path().parent_path()
                 << " (two outputs of " << size / (1 << 20) << " MiB at once), has "
                 << free_bytes / (1 << 20) << " MiB; TMPDIR chooses another folder";
  }
  auto expect_huge = [](const fs::path& p) {
    ASSERT_TRUE(fs::exists(p)) << p;
    EXPECT_GT(static_cast<int64_t>(fs::file_size(p)), kFourGibibytes) << p;
  };

  {
    SCOPED_TRACE("extract");
    const fs::path out = dir.path() / "extracted.pdf";
    std::string said;
    ASSERT_EQ(Tavrix("extract " + Quoted(source) + " 3,1-2 -o " + Quoted(out), &said), 0) << said;
    expect_huge(out);
    EXPECT_EQ(QpdfPages(out), "3\n");
    fs::remove(out);
  }
  {
    SCOPED_TRACE("merge");
    const fs::path small = dir.Write("small.pdf", test::SimpleDocument(2));
    const fs::path out = dir.path() / "merged.pdf";
    std::string said;
    ASSERT_EQ(Tavrix("merge " + Quoted(source) + " " + Quoted(small) + " -o " + Quoted(out), &said),
              0)
        << said;
    expect_huge(out);
    EXPECT_EQ(QpdfPages(out), "5\n");
    // The last page of the second input lies beyond 4 GiB.
    EXPECT_NE(QpdfObject(out, 5).find("/Type /Page"), std::string::npos);
    fs::remove(out);
  }
  const fs::path user = dir.Write("user", "user\n");
  const fs::path owner = dir.Write("owner", "owner\n");
  const fs::path encrypted = dir.path() / "huge-s.pdf";
  {
    SCOPED_TRACE("Set Security");
    std::string said;
    ASSERT_EQ(
        Tavrix("encrypt " + Quoted(source) + " --user-password-file " + Quoted(user) +
                   " --owner-password-file " + Quoted(owner) + " --out-dir " + Quoted(dir.path()),
               &said),
        0)
        << said;
    expect_huge(encrypted);
    EXPECT_EQ(QpdfPages(encrypted, "user"), "3\n");
    std::string shown;
    test::RunCommand("qpdf --password=user --show-encryption " + Quoted(encrypted), &shown);
    EXPECT_NE(shown.find("R = 3\nP = -3904"), std::string::npos) << shown;
    // The third page's content, beyond 4 GiB, decrypts to its text.
    EXPECT_NE(QpdfObject(encrypted, 9, "user").find("/Contents 10 0 R"), std::string::npos);
  }
  {
    SCOPED_TRACE("Remove Security");
    std::string said;
    ASSERT_EQ(Tavrix("decrypt " + Quoted(encrypted) + " --password-file " + Quoted(owner) +
                         " --out-dir " + Quoted(dir.path()),
                     &said),
              0)
        << said;
    const fs::path decrypted = dir.path() / "huge-s-r.pdf";
    expect_huge(decrypted);
    fs::remove(encrypted);
    EXPECT_EQ(QpdfPages(decrypted), "3\n");
    std::string shown;
    test::RunCommand("qpdf --show-encryption " + Quoted(decrypted), &shown);
    EXPECT_NE(shown.find("not encrypted"), std::string::npos) << shown;
    EXPECT_NE(QpdfObject(decrypted, 8).find("/Length 2306867200"), std::string::npos);
  }
}

// The memory a job may take for an input of `bytes`: 64 MiB and a twentieth.
int64_t MemoryBoundKib(int64_t bytes) {
  return (int64_t{64} << 10) + bytes / 20 / 1024;
}

// A sanitizer's shadow of every byte read is memory of its own, beyond any
// bound of the program's.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPeakIsTheProgramsOwn = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kPeakIsTheProgramsOwn = false;
#else
constexpr bool kPeakIsTheProgramsOwn = true;
#endif
#else
constexpr bool kPeakIsTheProgramsOwn = true;
#endif

// 2 GiB of zeros, and a small document with 2 GiB of zeros after its header
// (its table points into them, so it is rebuilt by an object scan): refused
// or opened as without the zeros, each job within the memory bound. The
// files are holes; Set Security writes its 2 GiB output out in full.
TEST(HugeFiles, GibibytesOfZerosStayWithinTheMemoryBound) {
  constexpr int64_t kZeros = int64_t{2} << 30;
  test::TempDir dir;
  const std::string doc = test::SimpleDocument(2);
  const size_t header = doc.find('\n', doc.find('\n') + 1) + 1;
  const fs::path zeros = dir.path() / "zeros.pdf";
  const fs::path padded = dir.path() / "padded.pdf";
  test::WriteParts(zeros, {{"", kZeros}});
  test::WriteParts(padded, {{doc.substr(0, header), kZeros}, {doc.substr(header)}});
  if (!test::IsSparse(zeros) || !test::IsSparse(padded)) {
    GTEST_SKIP() << "the file system of " << dir.path().parent_path()
                 << " writes holes out (two files of 2 GiB); TMPDIR chooses another folder";
  }
  const fs::path small = dir.Write("small.pdf", test::SimpleDocument(1));
  const fs::path out = dir.path() / "out.pdf";
  const fs::path password = dir.Write("password", "user\n");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string said;
    std::string out_pages;  // `tavrix pages` of the output
  };
  std::vector<Case> cases = {
      {{"pages", zeros.string()}, 7, "X Not PDF? (not a PDF file)", ""},
      {{"extract", zeros.string(), "1", "-o", out.string()}, 7, "(not a PDF file)", ""},
      {{"pages", padded.string()}, 0, "2\t", ""},
      {{"extract", padded.string(), "2", "-o", out.string()}, 0, "", "1\t"},
      {{"merge", padded.string(), small.string(), "-o", out.string()}, 0, "Done", "3\t"},
  };
  struct statvfs disk {};
  ASSERT_EQ(statvfs(dir.path().c_str(), &disk), 0);
  if (static_cast<uint64_t>(disk.f_bavail) * disk.f_frsize > (uint64_t{5} << 29)) {
    cases.push_back({{"encrypt", padded.string(), "--user-password-file", password.string(),
                      "--out-dir", dir.path().string()},
                     0,
                     "Done",
                     ""});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + fs::path(c.args[1]).filename().string());
    test::TavrixRun run;
    run.env = {"LANG=C"};
    std::vector<std::string> args = {"--lang", "us"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const test::TavrixResult r = test::RunTavrix(args, run);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find(c.said), std::string::npos) << r.out << r.err;
    if (kPeakIsTheProgramsOwn) {
      EXPECT_LE(r.peak_kib, MemoryBoundKib(kZeros)) << "KiB at the peak";
    }
    if (!c.out_pages.empty()) {
      const test::TavrixResult pages = test::RunTavrix({"pages", out.string()});
      EXPECT_EQ(pages.out.substr(0, c.out_pages.size()), c.out_pages) << pages.out << pages.err;
    }
    fs::remove(out);
    fs::remove(dir.path() / "padded-s.pdf");
  }
}

}  // namespace
}  // namespace tavrix
