// Merges that store identical objects once: what is shared, what never is,
// and that the file stays whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pdfwrite/jobs.h"
#include "support/judges.h"
#include "support/pdf_builder.h"

namespace tavrix {
namespace {

using test::PdfBuilder;
using test::TempDir;

std::string Noise(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  for (char& c : s) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 24);
  }
  return s;
}

size_t CountOf(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

std::string Merge(const TempDir& dir, const std::vector<std::string>& docs, bool dedupe,
                  bool keep_annotations = false) {
  MergeRequest request;
  request.display.keep_annotations = keep_annotations;
  for (size_t i = 0; i < docs.size(); ++i) {
    request.inputs.push_back(dir.Write("in" + std::to_string(i) + ".pdf", docs[i]));
  }
  request.output = dir.path() / (dedupe ? "on.pdf" : "off.pdf");
  request.stamp = OutputStamp{"20260101000000", "P"};
  request.dedupe = dedupe;
  const MergeResult result = MergeJob(request, JobEnvironment{});
  EXPECT_EQ(result.status, kJobDone) << result.reader_error;
  return std::filesystem::exists(request.output) ? test::ReadFile(request.output) : "";
}

// Every number of the table starts its object there, and every reference
// names one of them: a shared copy is never left unwritten.
void ExpectWhole(const std::string& file) {
  const size_t sx = file.rfind("startxref\n");
  ASSERT_NE(sx, std::string::npos);
  const size_t xref = std::stoul(file.substr(sx + 10));
  ASSERT_EQ(file.compare(xref, 5, "xref\n"), 0);
  const size_t size = std::stoul(file.substr(xref + 7));
  size_t line = file.find('\n', xref + 5) + 1 + 20;
  for (size_t n = 1; n < size; ++n, line += 20) {
    const std::string header = std::to_string(n) + " 0 obj\n";
    EXPECT_EQ(file.compare(std::stoul(file.substr(line, 10)), header.size(), header), 0) << n;
  }
  for (size_t at = file.find(" 0 R"); at != std::string::npos; at = file.find(" 0 R", at + 1)) {
    size_t digits = at;
    while (digits > 0 && file[digits - 1] >= '0' && file[digits - 1] <= '9') --digits;
    if (digits == at) continue;
    EXPECT_LT(std::stoul(file.substr(digits, at - digits)), size) << "at " << at;
  }
}

// What two reports made from one template share: a logo image with its
// soft mask and ICC colour space, and an embedded font with its
// descriptor and font file.
struct Template {
  std::string image = Noise(160 * 160 * 3, 1);
  std::string mask = Noise(160 * 160, 2);
  std::string font_file = Noise(40000, 3);
  std::string icc = Noise(3000, 4);
};

// A two-page report with text of its own and the template's objects,
// numbered from `base` and written in an order of its own.
std::string Report(const Template& t, int seed, int base, bool reversed) {
  PdfBuilder b;
  auto n = [&](int k) { return std::to_string(base + k) + " 0 R"; };
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Object(2, "<< /Type /Pages /Kids [ 3 0 R 4 0 R ] /Count 2 /MediaBox [0 0 612 792] >>");
  for (int p = 0; p < 2; ++p) {
    b.Object(3 + p, "<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(5 + p) +
                        " 0 R /Resources 7 0 R >>");
    b.Stream(5 + p, "",
             "q 200 0 0 200 100 400 cm /Im1 Do Q BT /F1 24 Tf 72 720 Td (Report " +
                 std::to_string(seed) + " page " + std::to_string(p + 1) + ") Tj ET");
  }
  const std::string font = "/Font << /F1 " + n(0) + " >>";
  const std::string image = "/XObject << /Im1 " + n(4) + " >>";
  b.Object(7, "<< " + (reversed ? image + " " + font : font + " " + image) + " /ExtGState << /G" +
                  std::to_string(seed) + " << /CA 1 >> >> >>");
  std::vector<std::function<void()>> shared = {
      [&] {
        b.Object(base,
                 "<< /Type /Font /Subtype /TrueType /BaseFont /Logo /FirstChar 32 "
                 "/LastChar 33 /Widths [ 500 600 ] /FontDescriptor " +
                     n(1) + " >>");
      },
      [&] {
        b.Object(base + 1,
                 "<< /Type /FontDescriptor /FontName /Logo /Flags 32 /FontBBox [0 0 "
                 "1000 1000] /ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 "
                 "/StemV 80 /FontFile2 " +
                     n(2) + " >>");
      },
      [&] {
        b.Object(base + 2, "<< /Length " + n(3) + " >>\nstream\n" + t.font_file + "\nendstream");
      },
      [&] { b.Object(base + 3, std::to_string(t.font_file.size())); },
      [&] {
        b.Stream(base + 4,
                 "/Type /XObject /Subtype /Image /Width 160 /Height 160 "
                 "/BitsPerComponent 8 /ColorSpace " +
                     n(6) + " /SMask " + n(5),
                 t.image);
      },
      [&] {
        b.Stream(base + 5,
                 "/Type /XObject /Subtype /Image /Width 160 /Height 160 "
                 "/BitsPerComponent 8 /ColorSpace /DeviceGray",
                 t.mask);
      },
      [&] { b.Object(base + 6, "[ /ICCBased " + n(7) + " ]"); },
      [&] { b.Stream(base + 7, "/N 3 /Alternate /DeviceRGB", t.icc); },
  };
  if (reversed) std::reverse(shared.begin(), shared.end());
  for (auto& write : shared) write();
  return b.Finish("/Root 1 0 R");
}

TEST(DedupeMergeTest, TwoReportsShareTheirImageAndFont) {
  TempDir dir;
  const Template t;
  const std::string a = Report(t, 1, 8, false);
  const std::string b = Report(t, 2, 40, true);
  const std::string on = Merge(dir, {a, b}, true);
  const std::string off = Merge(dir, {a, b}, false);
  ExpectWhole(on);
  for (const std::string* data : {&t.image, &t.mask, &t.font_file, &t.icc}) {
    EXPECT_EQ(CountOf(off, *data), 2u);
    EXPECT_EQ(CountOf(on, *data), 1u);
  }
  EXPECT_EQ(CountOf(on, "/Type /FontDescriptor"), 1u);
  EXPECT_EQ(CountOf(on, "/ICCBased"), 1u);
  // Each report keeps its own resource dictionary and its pages.
  EXPECT_EQ(CountOf(on, "/ExtGState"), 2u);
  EXPECT_EQ(CountOf(on, "/Type /Page\n") + CountOf(on, "/Type /Page "), 4u);
  EXPECT_LE(static_cast<double>(on.size()), 1.15 * static_cast<double>(a.size()));
}

TEST(DedupeMergeTest, FileMergedWithItselfKeepsOnlyItsPages) {
  TempDir dir;
  const Template t;
  const std::string a = Report(t, 1, 8, false);
  const std::string on = Merge(dir, {a, a, a}, true);
  ExpectWhole(on);
  EXPECT_EQ(CountOf(on, t.image), 1u);
  // Pages and their contents are the same in each copy, yet every page is
  // its own object; the contents and resources are shared.
  EXPECT_EQ(CountOf(on, "/Type /Page "), 6u);
  EXPECT_EQ(CountOf(on, "(Report 1 page 1)"), 1u);
  EXPECT_EQ(CountOf(on, "/ExtGState"), 1u);
  EXPECT_LE(static_cast<double>(on.size()), 1.15 * static_cast<double>(a.size()));
}

// A one-page document whose page uses the XObject /X, given with the
// objects it needs.
std::string WithXObject(const std::vector<std::pair<int, std::string>>& objects) {
  PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Object(2, "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>");
  b.Object(3,
           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R "
           "/Resources << /XObject << /X 10 0 R >> >> >>");
  b.Stream(4, "", "/X Do");
  for (const auto& [number, body] : objects) b.Object(number, body);
  return b.Finish("/Root 1 0 R");
}

std::string FormText(const std::string& dict, const std::string& data) {
  return "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] " + dict + " >>\nstream\n" + data +
         "\nendstream";
}

TEST(DedupeMergeTest, SharedOnlyWhenTheSameOnceRenumbered) {
  const std::string data = "% form X\n0 0 m 10 10 l S";
  const std::string len = std::to_string(data.size());
  const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  std::string big(100000, 'x');
  big.replace(0, 6, "% big\n");
  std::string big_other = big;
  big_other[20000] = 'y';  // outside the samples the first look takes
  struct Case {
    const char* name;
    std::vector<std::pair<int, std::string>> a, b;
    size_t copies;  // of the form in the merged file
    std::string marker;
  };
  const Case cases[] = {
      {"references written with other numbers",
       {{10, FormText("/Resources << /Font << /F 11 0 R >> >> /Length 12 0 R", data)},
        {11, font},
        {12, len}},
       {{10, FormText("/Resources << /Font << /F 311 0 R >> >> /Length 32 0 R", data)},
        {311, font},
        {32, len}},
       1,
       "% form X"},
      {"the same bytes in another dictionary",
       {{10, FormText("/Length " + len, data)}},
       {{10, FormText("/Matrix [1 0 0 1 0 0] /Length " + len, data)}},
       2,
       "% form X"},
      {"references to objects that differ",
       {{10, FormText("/Resources << /Font << /F 11 0 R >> >> /Length " + len, data)}, {11, font}},
       {{10, FormText("/Resources << /Font << /F 11 0 R >> >> /Length " + len, data)},
        {11, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"}},
       2,
       "% form X"},
      {"long data, the same bytes",
       {{10, FormText("/Length 100000", big)}},
       {{10, FormText("/Length 100000", big)}},
       1,
       "% big"},
      {"long data, the same samples but other bytes",
       {{10, FormText("/Length 100000", big)}},
       {{10, FormText("/Length 100000", big_other)}},
       2,
       "% big"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string on = Merge(dir, {WithXObject(c.a), WithXObject(c.b)}, true);
    ExpectWhole(on);
    EXPECT_EQ(CountOf(on, c.marker), c.copies) << c.name;
  }
  // A third look-alike is compared with the newest at once, then with the
  // first by a hash of all its bytes: it is the first one again.
  TempDir dir;
  const std::string on = Merge(dir,
                               {WithXObject({{10, FormText("/Length 100000", big_other)}}),
                                WithXObject({{10, FormText("/Length 100000", big)}}),
                                WithXObject({{10, FormText("/Length 100000", big_other)}})},
                               true);
  ExpectWhole(on);
  EXPECT_EQ(CountOf(on, "% big"), 2u);
}

TEST(DedupeMergeTest, ObjectsWhoseIdentityMattersAreNeverShared) {
  // Optional content groups, and anything naming a parent or kids, are
  // the same object only where the source says so.
  const std::string doc = WithXObject({
      {10, FormText("/OC 11 0 R /Resources << /XObject << /Y 12 0 R >> >> /Length 5", "/Y Do")},
      {11, "<< /Type /OCG /Name (Layer) >>"},
      {12, FormText("/StructParent 13 0 R /Length 3", "0 g")},
      {13, "<< /Parent 14 0 R /S /Figure >>"},
      {14, "<< /Kids [ 13 0 R ] >>"},
  });
  TempDir dir;
  const std::string on = Merge(dir, {doc, doc}, true);
  ExpectWhole(on);
  EXPECT_EQ(CountOf(on, "/Type /OCG"), 2u);
  EXPECT_EQ(CountOf(on, "/S /Figure"), 2u);
  // The forms name those objects, so they stay apart too.
  EXPECT_EQ(CountOf(on, "/Subtype /Form"), 4u);
}

TEST(DedupeMergeTest, KeptAnnotationsAndFieldsStayEachPagesOwn) {
  // A link and a text field that read the same in both copies, with one
  // appearance stream that may well be shared.
  PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [ 6 0 R ] >> >>");
  b.Object(2, "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>");
  b.Object(3,
           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R "
           "/Annots [ 5 0 R 6 0 R ] >>");
  b.Stream(4, "", "0 g");
  b.Object(5, "<< /Subtype /Link /Rect [0 0 10 10] /Border [0 0 0] /AP << /N 7 0 R >> >>");
  b.Object(6, "<< /FT /Tx /T (name) /Subtype /Widget /Rect [0 20 50 30] /AP << /N 7 0 R >> >>");
  b.Stream(7, "/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "% appearance\n0 g");
  const std::string doc = b.Finish("/Root 1 0 R");
  TempDir dir;
  const std::string on = Merge(dir, {doc, doc}, true, true);
  ExpectWhole(on);
  ASSERT_EQ(CountOf(Merge(dir, {doc, doc}, false, true), "/Subtype /Link"), 2u);
  EXPECT_EQ(CountOf(on, "/Subtype /Link"), 2u);
  EXPECT_EQ(CountOf(on, "/FT /Tx"), 2u);
  EXPECT_EQ(CountOf(on, "% appearance"), 1u);
}

TEST(DedupeMergeTest, CyclesEndAndStayWhole) {
  // A form that draws itself, and two forms that name each other.
  const std::string doc = WithXObject({
      {10, FormText("/Resources << /XObject << /Me 10 0 R /Other 11 0 R >> >> /Length 3", "0 g")},
      {11, FormText("/Resources << /XObject << /Back 12 0 R >> >> /Length 3", "1 g")},
      {12, FormText("/Resources << /XObject << /Back 11 0 R >> >> /Length 3", "2 g")},
  });
  TempDir dir;
  const std::string on = Merge(dir, {doc, doc}, true);
  ExpectWhole(on);
  EXPECT_GE(CountOf(on, "/Subtype /Form"), 3u);
}

TEST(DedupeJudged, MergedPagesRenderLikeTheirSources) {
  if (!test::HaveJudges()) GTEST_SKIP() << "judges not installed";
  TempDir dir;
  const Template t;
  const std::filesystem::path a = dir.Write("a.pdf", Report(t, 1, 8, false));
  const std::filesystem::path b = dir.Write("b.pdf", Report(t, 2, 40, true));
  const std::string on =
      Merge(dir, {test::ReadFile(a), test::ReadFile(b), test::ReadFile(a)}, true);
  const std::filesystem::path out = dir.Write("merged.pdf", on);
  const test::CheckResult check = test::QpdfCheck(out);
  EXPECT_EQ(check.status, 0) << check.output;
  const std::filesystem::path sources[] = {a, b, a};
  for (int page = 1; page <= 6; ++page) {
    const auto got = test::RenderPage(out, page, dir.path());
    const auto want = test::RenderPage(sources[(page - 1) / 2], (page - 1) % 2 + 1, dir.path());
    ASSERT_TRUE(got && want) << page;
    EXPECT_TRUE(*got == *want) << "page " << page;
  }
}

}  // namespace
}  // namespace tavrix
