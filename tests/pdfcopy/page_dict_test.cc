#include "pdfcopy/page_dict.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/progress.h"
#include "pdfcopy/analysis.h"
#include "pdfread/document.h"
#include "support/pdf_builder.h"

namespace tavrix {
namespace {

using test::PdfBuilder;
using Objects = std::vector<std::pair<int64_t, std::string>>;

// A file of catalog 1 (whose /Pages is 2) and the given objects.
void Load(const Objects& objects, Document& doc) {
  PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  for (const auto& [number, body] : objects) b.Object(number, body);
  std::string bytes = b.Finish("/Root 1 0 R");
  doc.image.bytes.Append(bytes);
  TrailerInfo trailer;
  ASSERT_TRUE(ReadDocument(doc, trailer, nullptr));
}

struct Outcome {
  bool ok = false;
  int error = 0;
};

// Analyses the file and appends its rewritten pages to `out`.
Outcome AnalyzeAndRewrite(const Objects& objects, RewrittenPages& out,
                          ProgressChannel* progress = nullptr) {
  Document doc;
  Load(objects, doc);
  Analysis analysis;
  int64_t count = AnalyzeDocument(doc, AnalysisOptions{}, analysis);
  EXPECT_GE(count, 1);
  Outcome outcome;
  outcome.ok = RewritePageDictionaries(doc, analysis.pages, count, progress, out);
  outcome.error = ReaderError();
  return outcome;
}

// One page 3 under root 2.
Objects OnePage(const std::string& root_extra, const std::string& page) {
  return {{2, "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 " + root_extra + " >>"}, {3, page}};
}

struct Case {
  const char* name;
  std::string root_extra;
  std::string page;
  std::string expected;  // empty when the rewrite fails
  int error = 0;
};

class RewriteCaseTest : public testing::TestWithParam<Case> {};

TEST_P(RewriteCaseTest, PageText) {
  const Case& c = GetParam();
  RewrittenPages out;
  Outcome outcome = AnalyzeAndRewrite(OnePage(c.root_extra, c.page), out);
  if (c.expected.empty()) {
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.error, c.error);
    EXPECT_EQ(out.size(), 0u);
    return;
  }
  ASSERT_TRUE(outcome.ok) << outcome.error;
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out.page(0), c.expected);
}

const std::string kPlain = "<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>\nendobj\n";

const Case kCases[] = {
    // Entries left out.
    {"AnnotsArray", "", "<< /Type /Page /Parent 2 0 R /Annots [ 10 0 R 11 0 R ] /Contents 5 0 R >>",
     kPlain},
    {"AnnotsReference", "", "<< /Type /Page /Parent 2 0 R /Annots 12 0 R /Contents 5 0 R >>",
     kPlain},
    {"InlineAnnotationDroppedWhole", "",
     "<< /Type /Page /Parent 2 0 R /Annots [ << /Type /Annot /Subtype /Text /Rect [ 0 0 10 10 ] "
     "/Contents (a ] b) >> ] /Contents 5 0 R >>",
     kPlain},
    {"AnnotsPrefixedName", "", "<< /Type /Page /Parent 2 0 R /AnnotsX [ 1 0 R ] /Contents 5 0 R >>",
     kPlain},
    {"BeadsDroppedBleedBoxKept", "",
     "<< /Type /Page /Parent 2 0 R /B [ 20 0 R ] /BleedBox [0 0 10 10] >>",
     "<< /Type /Page /Parent 2 0 R /BleedBox [0 0 10 10] >>\nendobj\n"},
    {"BeadsKeyBeforeComment", "",
     "<< /Type /Page /Parent 2 0 R /B% beads\n 20 0 R /Contents 5 0 R >>", kPlain},
    {"BeadsKeyGluedToArrayKept", "", "<< /Type /Page /Parent 2 0 R /B[ 20 0 R ] >>",
     "<< /Type /Page /Parent 2 0 R /B[ 20 0 R ] >>\nendobj\n"},
    {"CompactSyntax", "", "<</Type/Page/Parent 2 0 R/Annots[1 0 R]>>",
     "<</Type/Page/Parent 2 0 R>>\nendobj\n"},
    // Only white space after the value goes; a comment there stays.
    {"CommentAfterValueKept", "",
     "<< /Type /Page /Parent 2 0 R /Annots [ 1 0 R ] % note\n/Contents 5 0 R >>",
     "<< /Type /Page /Parent 2 0 R % note\n/Contents 5 0 R >>\nendobj\n"},
    // Entries kept.
    {"AnnotsInNestedDictionaryKept", "",
     "<< /Type /Page /Parent 2 0 R /PieceInfo << /Annots [ 1 0 R ] /B 2 0 R >> >>",
     "<< /Type /Page /Parent 2 0 R /PieceInfo << /Annots [ 1 0 R ] /B 2 0 R >> >>\nendobj\n"},
    {"AnnotsInStringKept", "", "<< /Type /Page /Parent 2 0 R /PZ (a /Annots [ 1 0 R ] \\) >> b) >>",
     "<< /Type /Page /Parent 2 0 R /PZ (a /Annots [ 1 0 R ] \\) >> b) >>\nendobj\n"},
    // Values of another form.
    {"AnnotsName", "", "<< /Type /Page /Parent 2 0 R /Annots /None >>", "", -503},
    {"AnnotsDictionary", "", "<< /Type /Page /Parent 2 0 R /Annots << /A 1 >> >>", "", -503},
    {"AnnotsArrayUnclosed", "", "<< /Type /Page /Parent 2 0 R /Annots [ 1 0 R >>", "", -503},
    // Inherited values.
    {"InheritedResourcesReference", "/Resources 7 0 R", "<< /Type /Page /Parent 2 0 R >>",
     "<< /Type /Page /Parent 2 0 R /Resources 7 0 R\n>>\nendobj\n"},
    {"InheritedResourcesDictionary", "/Resources << /Font << /F1 8 0 R >> /ProcSet [/PDF] >>",
     "<< /Type /Page /Parent 2 0 R >>",
     "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 8 0 R >> /ProcSet [/PDF] >>\n>>"
     "\nendobj\n"},
    {"AllFourInBitOrder",
     "/Rotate 180 /CropBox 9 0 R /MediaBox [ 0 0 [ 1 ] % ]\n 612 792 ] "
     "/Resources 7 0 R",
     "<< /Type /Page /Parent 2 0 R >>",
     "<< /Type /Page /Parent 2 0 R /Resources 7 0 R\n/MediaBox [ 0 0 [ 1 ] % ]\n 612 792 ]\n"
     "/CropBox 9 0 R\n/Rotate 180\n>>\nendobj\n"},
    {"RotateReference", "/Rotate 12 0 R", "<< /Type /Page /Parent 2 0 R >>",
     "<< /Type /Page /Parent 2 0 R /Rotate 12 0 R\n>>\nendobj\n"},
    {"OwnValueNotInherited", "/Rotate 90", "<< /Type /Page /Parent 2 0 R /Rotate 270 >>",
     "<< /Type /Page /Parent 2 0 R /Rotate 270 >>\nendobj\n"},
    {"InheritedAfterDroppedEntry", "/Rotate 90", "<</Type/Page/Parent 2 0 R/Annots[1 0 R]>>",
     "<</Type/Page/Parent 2 0 R/Rotate 90\n>>\nendobj\n"},
    // Signed angles are written turned into 0..359.
    {"NegativeRotate", "/Rotate -90", "<< /Type /Page /Parent 2 0 R >>",
     "<< /Type /Page /Parent 2 0 R /Rotate 270\n>>\nendobj\n"},
    {"NegativeRotate180", "/Rotate -180", "<< /Type /Page /Parent 2 0 R >>",
     "<< /Type /Page /Parent 2 0 R /Rotate 180\n>>\nendobj\n"},
    {"NegativeRotate270", "/Rotate -270", "<< /Type /Page /Parent 2 0 R >>",
     "<< /Type /Page /Parent 2 0 R /Rotate 90\n>>\nendobj\n"},
    {"NegativeRotate360", "/Rotate -360", "<< /Type /Page /Parent 2 0 R >>",
     "<< /Type /Page /Parent 2 0 R /Rotate 0\n>>\nendobj\n"},
    {"PlusRotate", "/Rotate +90", "<< /Type /Page /Parent 2 0 R >>",
     "<< /Type /Page /Parent 2 0 R /Rotate 90\n>>\nendobj\n"},
    {"LoneMinus", "/Rotate - 90", "<< /Type /Page /Parent 2 0 R >>", "", -520},
    {"RotateName", "/Rotate /R90", "<< /Type /Page /Parent 2 0 R >>", "", -520},
    {"ResourcesName", "/Resources /None", "<< /Type /Page /Parent 2 0 R >>", "", -515},
    {"MediaBoxWithoutR", "/MediaBox 0 0 612", "<< /Type /Page /Parent 2 0 R >>", "", -517},
    {"MediaBoxUnclosed", "/MediaBox [ 0 0 612 792", "<< /Type /Page /Parent 2 0 R >>", "", -514},
};

INSTANTIATE_TEST_SUITE_P(Cases, RewriteCaseTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

TEST(RewritePagesTest, ValuesFromDifferentAncestors) {
  // Root 2 holds the media box, node 9 the rotation.
  RewrittenPages out;
  Outcome outcome = AnalyzeAndRewrite(
      {{2, "<< /Type /Pages /Kids [ 9 0 R 4 0 R ] /Count 3 /MediaBox [0 0 612 792] >>"},
       {9, "<< /Type /Pages /Parent 2 0 R /Kids [ 3 0 R ] /Count 1 /Rotate 90 >>"},
       {3, "<< /Type /Page /Parent 9 0 R /Contents 5 0 R >>"},
       {4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>"}},
      out);
  // /Count says 3 over two leaves: the leaves are the pages.
  ASSERT_TRUE(outcome.ok) << outcome.error;
  EXPECT_EQ(out.size(), 2u);

  out = RewrittenPages();
  outcome = AnalyzeAndRewrite(
      {{2, "<< /Type /Pages /Kids [ 9 0 R 4 0 R 4 0 R ] /Count 2 /MediaBox [0 0 612 792] >>"},
       {9, "<< /Type /Pages /Parent 2 0 R /Kids [ 3 0 R ] /Count 1 /Rotate 90 >>"},
       {3, "<< /Type /Page /Parent 9 0 R /Contents 5 0 R >>"},
       {4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>"}},
      out);
  ASSERT_TRUE(outcome.ok) << outcome.error;
  // The third leaf lies beyond /Count and is a page all the same.
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out.page(0),
            "<< /Type /Page /Parent 9 0 R /Contents 5 0 R /MediaBox [0 0 612 792]\n/Rotate 90\n>>"
            "\nendobj\n");
  EXPECT_EQ(out.page(1), "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>\nendobj\n");
}

TEST(RewritePagesTest, InputsAppendInOrderAndFailuresLeaveNoTrace) {
  RewrittenPages out;
  Objects first = {{2, "<< /Type /Pages /Kids [ 3 0 R 4 0 R ] /Count 2 /Rotate 90 >>"},
                   {3, "<< /Type /Page /Parent 2 0 R >>"},
                   {4, "<< /Type /Page /Parent 2 0 R /Annots [ 1 0 R ] >>"}};
  ASSERT_TRUE(AnalyzeAndRewrite(first, out).ok);
  ASSERT_TRUE(AnalyzeAndRewrite(OnePage("", "<< /Type /Page /Parent 2 0 R >>"), out).ok);
  ASSERT_EQ(out.size(), 3u);
  const std::string second_input = "<< /Type /Page /Parent 2 0 R >>\nendobj\n";
  EXPECT_EQ(out.page(0), "<< /Type /Page /Parent 2 0 R /Rotate 90\n>>\nendobj\n");
  EXPECT_EQ(out.page(1), "<< /Type /Page /Parent 2 0 R /Rotate 90\n>>\nendobj\n");
  EXPECT_EQ(out.page(2), second_input);

  // The second page of this input fails after the first was written.
  Objects failing = {{2, "<< /Type /Pages /Kids [ 3 0 R 4 0 R ] /Count 2 >>"},
                     {3, "<< /Type /Page /Parent 2 0 R >>"},
                     {4, "<< /Type /Page /Parent 2 0 R /B /None >>"}};
  Outcome outcome = AnalyzeAndRewrite(failing, out);
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.error, -503);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out.page(2), second_input);
  EXPECT_THROW(out.page(3), std::out_of_range);

  ProgressChannel progress;
  progress.RequestCancel();
  outcome = AnalyzeAndRewrite(first, out, &progress);
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.error, -1);
  EXPECT_EQ(out.size(), 3u);
}

// Lines that the analysis would never write, for the lookup failures.
TEST(RewritePagesTest, LookupFailures) {
  Document doc;
  Load({{2, "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R >>"},
        {5, "[ 1 2 ]"},
        {6, "<< /Type /Pages /Foo 1 >>"},
        {7, "<< /Type /Page"}},
       doc);
  struct LineCase {
    PageLine line;
    int error;
  };
  const LineCase cases[] = {
      {{99, 0, 0, {}}, -60},  // page not in the table
      {{5, 0, 0, {}}, -502},  // page not a dictionary
      {{7, 0, 0, {}}, -502},  // page dictionary not closed
      {{3, 0, kInheritResources, {99, 2, 2, 2}}, -511},
      {{3, 0, kInheritMediaBox, {2, 5, 2, 2}}, -512},
      {{3, 0, kInheritCropBox, {2, 2, 6, 2}}, -513},
      {{3, 0, kInheritRotate, {2, 2, 2, -1}}, -510},
  };
  for (const LineCase& c : cases) {
    RewrittenPages out;
    EXPECT_FALSE(RewritePageDictionaries(doc, {c.line}, 1, nullptr, out)) << c.error;
    EXPECT_EQ(ReaderError(), c.error);
    EXPECT_TRUE(out.empty());
  }
}

}  // namespace
}  // namespace tavrix
