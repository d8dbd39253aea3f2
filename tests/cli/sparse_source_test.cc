// Sources with long runs of zeros, as holes of a sparse file and written out
// in full: both read the same, as a file that looks like no PDF is read
// whether or not it holds what a reading looks for.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/pdf_builder.h"
#include "support/sparse_file.h"
#include "tavrix_run.h"

namespace tavrix {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kZeros = int64_t{8} << 20;

// The output with the digits of its dates zeroed: two runs differ there.
std::string WithoutDates(const fs::path& path) {
  std::string text = test::ReadFile(path);
  constexpr size_t kDigits = 14;
  for (size_t at = text.find("D:"); at != std::string::npos; at = text.find("D:", at + 2)) {
    if (text.size() - at - 2 < kDigits) break;
    auto digits = text.begin() + static_cast<std::ptrdiff_t>(at + 2);
    if (std::all_of(digits, digits + kDigits, [](char c) { return c >= '0' && c <= '9'; })) {
      std::fill(digits, digits + kDigits, '0');
    }
  }
  return text;
}

struct Layout {
  const char* name;
  std::vector<test::SparsePart> parts;
  std::string pages;  // what `tavrix pages` says
};

std::vector<Layout> Layouts() {
  const std::string doc = test::SimpleDocument(2);
  const size_t header = doc.find('\n', doc.find('\n') + 1) + 1;
  // Objects alone: no header, no table, no trailer.
  const std::string bare =
      "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
      "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
      "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] >> endobj\n";
  test::PdfBuilder streams;
  streams.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  streams.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  streams.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] >>");
  const int64_t at = streams.size();
  streams.XrefStream(4,
                     {{0, 0, 65535},
                      {1, streams.Offset(1), 0},
                      {1, streams.Offset(2), 0},
                      {1, streams.Offset(3), 0},
                      {1, at, 0}},
                     "/Size 5 /Root 1 0 R");
  streams.Raw("startxref\n" + std::to_string(at) + "\n%%EOF\n");
  return {
      // Converted in a mapping with room after the file's last page.
      {"cross-reference streams, zeros after the end", {{streams.bytes(), kZeros}}, "1\t"},
      // The table points into the zeros: rebuilt by an object scan.
      {"zeros after the header", {{doc.substr(0, header), kZeros}, {doc.substr(header)}}, "2\t"},
      {"zeros after the end", {{doc, kZeros}}, "2\t"},
      {"objects after zeros, no header and no end", {{"", kZeros}, {bare, 5000}}, "1\t"},
      {"zeros alone", {{"", kZeros}}, "X Not PDF?\t"},
      {"an end marker among zeros, no object",
       {{"", kZeros}, {"\n%%EOF\n", kZeros}},
       "X Not PDF?\t"},
  };
}

TEST(SparseSources, ReadAsTheirZerosWrittenOut) {
  test::TempDir dir;
  const fs::path small = dir.Write("small.pdf", test::SimpleDocument(1));
  for (const Layout& layout : Layouts()) {
    SCOPED_TRACE(layout.name);
    const fs::path sparse = dir.path() / "sparse.pdf";
    const fs::path dense = dir.path() / "dense.pdf";
    test::WriteParts(sparse, layout.parts);
    test::WriteParts(dense, layout.parts, false);
    if (!test::IsSparse(sparse))
      GTEST_SKIP() << "the file system of " << dir.path() << " writes holes out";
    std::string merged[2];
    for (int k = 0; k < 2; ++k) {
      const fs::path& source = k == 0 ? sparse : dense;
      const test::TavrixResult pages = test::RunTavrix({"--lang", "us", "pages", source.string()});
      EXPECT_EQ(pages.out, layout.pages + source.string() + "\n") << pages.err;
      const fs::path out = dir.path() / "out.pdf";
      const test::TavrixResult merge = test::RunTavrix(
          {"--lang", "us", "merge", source.string(), small.string(), "-o", out.string()});
      if (layout.pages.starts_with("X")) {
        EXPECT_NE(merge.err.find("(not a PDF file)"), std::string::npos) << merge.err;
        EXPECT_FALSE(fs::exists(out));
      } else {
        ASSERT_EQ(merge.status, 0) << merge.err;
        merged[k] = WithoutDates(out);
        fs::remove(out);
      }
    }
    EXPECT_TRUE(merged[0] == merged[1]);
  }
}

}  // namespace
}  // namespace tavrix
