#include "pdfcopy/copy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/phase_texts.h"
#include "base/progress.h"
#include "pdfcopy/page_dict.h"
#include "support/pdf_builder.h"

namespace tavrix {
namespace {

using test::PdfBuilder;

struct Copied {
  bool ok = false;
  std::string text;  // what the copy appended
  OutputWriter writer;
  std::vector<std::string> phases;
};

class RecordingChannel : public ProgressChannel {
 public:
  std::vector<std::string> phases;
  int cancel_at = -1;

 protected:
  void OnReport(const ProgressPhase& phase, int) override {
    phases.push_back(PhaseText(phase, UiLanguage::kEnglish));
    if (cancel_at >= 0 && static_cast<int>(phases.size()) == cancel_at) RequestCancel();
  }
};

// Copies `selection` of the document in `bytes`, with pages numbered from
// 100 and parents 99; new objects from `first_free`.
Copied CopyPages(const std::string& bytes, std::vector<int32_t> selection, int64_t first_free = 200,
                 RecordingChannel* channel = nullptr) {
  Copied out;
  Document doc;
  doc.image.bytes.Append(bytes);
  TrailerInfo trailer;
  EXPECT_TRUE(ReadDocument(doc, trailer, nullptr));
  Analysis analysis;
  EXPECT_GT(AnalyzeDocument(doc, AnalysisOptions{}, analysis), 0);
  RewrittenPages rewritten;
  EXPECT_TRUE(
      RewritePageDictionaries(doc, analysis.pages, analysis.page_count, nullptr, rewritten));
  std::vector<int32_t> numbers, parents;
  for (size_t k = 0; k < selection.size(); ++k) {
    numbers.push_back(static_cast<int32_t>(100 + k));
    parents.push_back(99);
  }
  PageCopy copy;
  copy.doc = &doc;
  copy.pages = &analysis.pages;
  copy.page_text = [&](int64_t i) { return rewritten.page(static_cast<size_t>(i)); };
  copy.selection = selection;
  copy.page_numbers = numbers;
  copy.parent_numbers = parents;
  out.writer.next_number = first_free;
  if (channel != nullptr) channel->SetPhase(ProgressPhase{Phase::kCreatingPages});
  out.ok = CopyPageObjects(copy, out.writer, CopyProgress{channel, 10, 90});
  out.text = std::string(out.writer.image.view());
  return out;
}

TEST(CopyTest, PageObjectsAreNumberedInFirstVisitOrder) {
  PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Object(2, "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>");
  b.Object(3, "<< /Type /Page /Parent 2 0 R /Contents [ 4 0 R 5 0 R ] /Resources 6 0 R >>");
  b.Stream(4, "", "q Q");
  b.Stream(5, "", "BT ET");
  b.Object(6, "<< /ProcSet [ /PDF ] >>");
  Copied c = CopyPages(b.Finish("/Root 1 0 R"), {0});
  ASSERT_TRUE(c.ok);
  EXPECT_EQ(
      c.text,
      "100 0 obj\n<< /Type /Page /Parent 99 0 R /Contents [ 200 0 R 201 0 R ] /Resources 202 0 R "
      ">>\nendobj\n"
      "200 0 obj\n<<  /Length 3 >>\nstream\nq Q\nendstream\nendobj\n"
      "201 0 obj\n<<  /Length 5 >>\nstream\nBT ET\nendstream\nendobj\n"
      "202 0 obj\n<< /ProcSet [ /PDF ] >>\nendobj\n");
  EXPECT_EQ(c.writer.next_number, 203);
  EXPECT_EQ(c.writer.offsets[99], 0);
  EXPECT_EQ(c.writer.offsets[199], static_cast<int64_t>(c.text.find("200 0 obj")));
}

TEST(CopyTest, SharedObjectsAreWrittenOnceAfterTheFirstPage) {
  PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Object(2, "<< /Type /Pages /Kids [ 3 0 R 4 0 R ] /Count 2 >>");
  b.Object(3, "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 5 0 R >> >> >>");
  b.Object(4, "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 5 0 R >> >> >>");
  b.Object(5, "<< /Type /Font /FontDescriptor 6 0 R >>");
  b.Object(6, "<< /Flags 4 >>");
  Copied c = CopyPages(b.Finish("/Root 1 0 R"), {0, 1});
  ASSERT_TRUE(c.ok);
  EXPECT_EQ(c.writer.next_number, 202);
  size_t first = c.text.find("/F1 200 0 R");
  size_t second = c.text.find("/F1 200 0 R", first + 1);
  EXPECT_NE(first, std::string::npos);
  EXPECT_NE(second, std::string::npos);
  EXPECT_EQ(c.text.rfind("200 0 obj"), c.text.find("200 0 obj"));
  EXPECT_LT(c.text.find("201 0 obj"), c.text.find("101 0 obj"));
}

TEST(CopyTest, ReferencesAndTheirSpecialCases) {
  PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Object(2, "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>");
  // A free object, a reference written with a comment inside, a string that
  // looks like a reference, and a /Parent inside a non-page object.
  b.Object(3, "<< /Type /Page /Parent 2 0 R /A 7 0 R /E 5 % note\n 0 R /C (6 0 R) /D 8 0 R >>");
  b.Object(5, "<< /X 1 >>");
  b.Object(8, "<< /Parent 2 0 R /Kids [ 5 0 R ] >>");
  std::string bytes = b.Finish("/Root 1 0 R");
  // Object 7 is free (offset 0 in the table).
  Copied c = CopyPages(bytes, {0});
  ASSERT_TRUE(c.ok);
  EXPECT_NE(c.text.find("/A null"), std::string::npos) << c.text;
  EXPECT_NE(c.text.find("/E 200 0 R /C"), std::string::npos) << c.text;
  EXPECT_NE(c.text.find("/C (6 0 R)"), std::string::npos) << c.text;
  EXPECT_NE(c.text.find("/D 201 0 R"), std::string::npos) << c.text;
  // /Parent of a copied non-page object: its target was not copied.
  EXPECT_NE(c.text.find("201 0 obj\n<< /Parent null /Kids [ 200 0 R ] >>"), std::string::npos)
      << c.text;
}

TEST(CopyTest, IndirectLengthAndEndobjInsideStreamData) {
  PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Object(2, "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>");
  b.Object(3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>");
  std::string data = "endobj 9 0 R endstream\n";
  b.Object(4, "<< /Length 5 0 R >>\nstream\n" + data + "\nendstream");
  b.Object(5, std::to_string(data.size()));
  Copied c = CopyPages(b.Finish("/Root 1 0 R"), {0});
  ASSERT_TRUE(c.ok);
  EXPECT_NE(
      c.text.find("200 0 obj\n<< /Length 201 0 R >>\nstream\n" + data + "\nendstream\nendobj\n"),
      std::string::npos)
      << c.text;
  EXPECT_NE(c.text.find("201 0 obj\n" + std::to_string(data.size()) + "\nendobj\n"),
            std::string::npos);
}

// A damaged or missing "endstream": the /Length bytes are the data, the
// keyword is written anew, and the next stream's "endstream" is not taken
// for this one's.
TEST(CopyTest, StreamEndsDamagedBeforeEndobj) {
  const struct {
    const char* length;
    const char* end;
  } cases[] = {{"4", "\nenxstream"},
               {"4", "\nendstram"},
               {"4", "\n"},
               {"4", ""},
               {"3", "\nenxstream"}};  // the last line end is no data: one is added
  for (const auto& [length, end] : cases) {
    SCOPED_TRACE(end);
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R /Contents [ 4 0 R 5 0 R ] >>");
    b.Object(4, std::string("<< /Length ") + length + " >>\nstream\nq Q\n" + end);
    b.Stream(5, "", "BT ET");
    Copied c = CopyPages(b.Finish("/Root 1 0 R"), {0});
    ASSERT_TRUE(c.ok);
    EXPECT_NE(c.text.find(std::string("200 0 obj\n<< /Length ") + length +
                          " >>\nstream\nq Q\nendstream\nendobj\n"
                          "201 0 obj\n<<  /Length 5 >>\nstream\nBT ET\nendstream\nendobj\n"),
              std::string::npos)
        << c.text;
  }
}

TEST(CopyTest, RepeatedPagesGetAnObjectEach) {
  std::string doc = test::SimpleDocument(5);
  Copied c = CopyPages(doc, {2, 2, 2});
  ASSERT_TRUE(c.ok);
  EXPECT_NE(c.text.find("100 0 obj"), std::string::npos);
  EXPECT_NE(c.text.find("101 0 obj"), std::string::npos);
  EXPECT_NE(c.text.find("102 0 obj"), std::string::npos);
  // The page's content stream is shared by the three copies.
  EXPECT_EQ(c.writer.next_number, 201);
}

TEST(CopyTest, ReferencesToUnlistedObjectsBecomeNull) {
  PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Object(2, "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>");
  b.Object(3, "<< /Type /Page /Parent 2 0 R /Resources 40 0 R /Contents 4 0 R >>");
  // A /Length that runs past "endstream".
  b.Object(4, "<< /Length 90 >>\nstream\nq Q\nendstream");
  b.Object(5, "<< /Unused 1 >>");
  Copied c = CopyPages(b.Finish("/Root 1 0 R"), {0});
  ASSERT_TRUE(c.ok);
  EXPECT_NE(c.text.find("/Resources null /Contents 200 0 R"), std::string::npos) << c.text;
  EXPECT_NE(c.text.find("200 0 obj\n<< /Length 90 >>\nstream\nq Q\nendstream\nendobj\n"),
            std::string::npos)
      << c.text;
}

TEST(CopyTest, PhaseTextsAndCancel) {
  RecordingChannel channel;
  Copied c = CopyPages(test::SimpleDocument(5), {0, 1, 2, 3, 4}, 200, &channel);
  ASSERT_TRUE(c.ok);
  ASSERT_EQ(channel.phases.size(), 10u);
  EXPECT_EQ(channel.phases[1], "Analyzing Page:2/5");
  EXPECT_EQ(channel.phases[6], "Creating  Page:2/5");
  EXPECT_EQ(PhaseText(channel.phase(), UiLanguage::kEnglish), "Creating  Page:5/5");

  RecordingChannel cancelling;
  cancelling.cancel_at = 2;
  Copied stopped = CopyPages(test::SimpleDocument(5), {0, 1, 2}, 200, &cancelling);
  EXPECT_FALSE(stopped.ok);
  EXPECT_TRUE(stopped.text.empty());
}

}  // namespace
}  // namespace tavrix
