// No object the source holds is lost on the way to the output: sources whose
// cross-reference streams place objects where a reader may mislay them,
// through extract, merge and Set Security, judged by qpdf.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/pdf_builder.h"

namespace tavrix {
namespace {

using test::PdfBuilder;

std::string Quote(const std::string& s) {
  return "'" + s + "'";
}

int Tavrix(const std::string& args, std::string* out = nullptr) {
  return test::RunCommand(std::string(Quote(TAVRIX_CLI)) + " --lang us " + args + " 2>&1", out);
}

enum Role { kCatalog, kPages, kPage, kFont, kContents };

// A two-page document in a cross-reference stream whose /Index lists its
// objects in sparse subsections; `high` takes the number `high_number`, the
// others small ones. The catalog, the page tree and the font sit in an
// object stream, the page and its contents outside it.
std::string SparseDocument(Role high, int64_t high_number) {
  std::map<Role, int64_t> n = {{kCatalog, 1}, {kPages, 2}, {kPage, 3}, {kFont, 4}, {kContents, 5}};
  n[high] = high_number;
  const int64_t objstm = 6, xref_number = 7, second_page = 8;
  auto ref = [&](Role r) { return std::to_string(n[r]) + " 0 R"; };
  PdfBuilder b("%PDF-1.5\n%\xE2\xE3\xCF\xD3\n");
  b.Object(n[kPage], "<< /Type /Page /Parent " + ref(kPages) +
                         " /MediaBox [0 0 200 200] /Resources << /Font << /F1 " + ref(kFont) +
                         " >> >> /Contents " + ref(kContents) + " >>");
  b.Object(second_page, "<< /Type /Page /Parent " + ref(kPages) + " /MediaBox [0 0 200 200] >>");
  b.Stream(n[kContents], "", "BT /F1 12 Tf 20 100 Td (Sparse) Tj ET");
  const std::vector<std::pair<int64_t, std::string>> packed = {
      {n[kCatalog], "<< /Type /Catalog /Pages " + ref(kPages) + " >>"},
      {n[kPages], "<< /Type /Pages /Kids [ " + ref(kPage) + " 8 0 R ] /Count 2 >>"},
      {n[kFont], "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}};
  b.ObjectStream(objstm, packed);
  const int64_t xref = b.size();

  std::map<int64_t, PdfBuilder::Row> rows = {{0, {0, 0, 65535}}, {xref_number, {1, xref, 0}}};
  rows[n[kPage]] = {1, b.Offset(n[kPage]), 0};
  rows[n[kContents]] = {1, b.Offset(n[kContents]), 0};
  rows[second_page] = {1, b.Offset(second_page), 0};
  rows[objstm] = {1, b.Offset(objstm), 0};
  for (size_t k = 0; k < packed.size(); ++k) rows[packed[k].first] = {2, objstm, int64_t(k)};
  // Subsections of consecutive numbers, one row each in order; the numbers
  // between them are listed nowhere.
  std::vector<PdfBuilder::Row> ordered;
  std::string index;
  int64_t first = -1, count = 0;
  for (const auto& [number, row] : rows) {
    if (first >= 0 && number != first + count) {
      index += std::to_string(first) + " " + std::to_string(count) + " ";
      first = -1;
    }
    if (first < 0) first = number, count = 0;
    ++count;
    ordered.push_back(row);
  }
  index += std::to_string(first) + " " + std::to_string(count);
  b.XrefStream(xref_number, ordered,
               "/Size " + std::to_string(rows.rbegin()->first + 1) + " /Root " + ref(kCatalog) +
                   " /Index [" + index + "]");
  b.Raw("startxref\n" + std::to_string(xref) + "\n%%EOF\n");
  return b.bytes();
}

// qpdf finds the output sound, counts `pages` pages and finds on them the
// text and the font of the source.
void ExpectWhole(const std::filesystem::path& pdf, int pages, const std::string& password,
                 const test::TempDir& dir) {
  std::string report;
  const std::string pw = password.empty() ? "" : " --password=" + password;
  EXPECT_EQ(test::RunCommand("qpdf --check" + pw + " " + Quote(pdf.string()) + " 2>&1", &report), 0)
      << report;
  const auto plain = dir.path() / "plain.pdf";
  ASSERT_EQ(test::RunCommand("qpdf --decrypt --qdf --object-streams=disable" + pw + " " +
                                 Quote(pdf.string()) + " " + Quote(plain.string()) + " 2>&1",
                             &report),
            0)
      << report;
  const std::string text = test::ReadFile(plain);
  size_t shown = 0, fonts = 0;
  for (size_t at = text.find("(Sparse) Tj"); at != std::string::npos;
       at = text.find("(Sparse) Tj", at + 1))
    ++shown;
  for (size_t at = text.find("/BaseFont /Helvetica"); at != std::string::npos;
       at = text.find("/BaseFont /Helvetica", at + 1))
    ++fonts;
  EXPECT_GE(shown, 1u) << "the page lost its contents";
  EXPECT_GE(fonts, 1u) << "the font lost its dictionary";
  test::RunCommand("qpdf --show-npages" + pw + " " + Quote(pdf.string()), &report);
  EXPECT_EQ(report, std::to_string(pages) + "\n");
}

TEST(ObjectLossJudged, SparseIndexSubsectionsFarAboveTheirRows) {
  if (!test::HaveTool("qpdf")) {
    if (test::JudgesRequired()) FAIL() << "qpdf is required";
    GTEST_SKIP() << "qpdf is not installed";
  }
  const struct {
    Role role;
    const char* name;
  } roles[] = {{kContents, "contents"},
               {kFont, "font"},
               {kCatalog, "catalog"},
               {kPages, "pages"},
               {kPage, "page"}};
  for (const auto& role : roles) {
    for (int64_t high : {65633, 65700, 100000}) {
      SCOPED_TRACE(std::string(role.name) + " at " + std::to_string(high));
      test::TempDir dir;
      const auto in = dir.Write("in.pdf", SparseDocument(role.role, high));
      dir.Write("pw", "owner");
      std::string out;
      Tavrix("pages " + Quote(in.string()), &out);
      EXPECT_EQ(out.substr(0, out.find('\t')), "2");

      const auto extracted = dir.path() / "x.pdf";
      ASSERT_EQ(
          Tavrix("extract " + Quote(in.string()) + " 1 -o " + Quote(extracted.string()), &out), 0)
          << out;
      ExpectWhole(extracted, 1, "", dir);
      const auto merged = dir.path() / "m.pdf";
      ASSERT_EQ(Tavrix("merge " + Quote(in.string()) + " " + Quote(in.string()) + " -o " +
                           Quote(merged.string()),
                       &out),
                0)
          << out;
      ExpectWhole(merged, 4, "", dir);
      ASSERT_EQ(Tavrix("encrypt " + Quote(in.string()) + " --owner-password-file " +
                           Quote((dir.path() / "pw").string()) + " --out-dir " +
                           Quote(dir.path().string()),
                       &out),
                0)
          << out;
      ExpectWhole(dir.path() / "in-s.pdf", 2, "owner", dir);
    }
  }
}

}  // namespace
}  // namespace tavrix
