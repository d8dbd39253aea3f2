#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/limits.h"
#include "pdfread/convert.h"
#include "pdfread/document.h"
#include "pdfread/inflate.h"
#include "pdfread/repair.h"
#include "support/pdf_builder.h"

namespace tavrix {
namespace {

using test::PdfBuilder;

Document FromBytes(const std::string& bytes) {
  Document doc;
  doc.image.bytes.Append(bytes);
  return doc;
}

std::string BodyOf(const Document& doc, int64_t number) {
  Cur body = LookupObject(doc.view(), number);
  if (body == nullptr) return "";
  Cur end = body;
  while (end < doc.image.end() && *end != '\n') ++end;
  return std::string(body, end);
}

TEST(RepairTest, DamagedTableIsRebuilt) {
  std::string doc = test::SimpleDocument(3);
  // The table's entries are blanked out.
  size_t xref = doc.rfind("xref\n");
  std::string broken = doc.substr(0, xref);
  Document d =
      FromBytes(broken + "xref\n0 9\n" + "0000000000 65535 f \n" + std::string(8 * 20, ' ') +
                "trailer\n<< /Size 9 /Root 1 0 R >>\nstartxref\n" + std::to_string(broken.size()) +
                "\n%%EOF\n");
  TrailerInfo trailer;
  EXPECT_FALSE(ReadDocument(d, trailer, nullptr));
  EXPECT_FALSE(trailer.needs_conversion);
  ASSERT_EQ(RepairByObjectScan(d.image, trailer), 0);
  ASSERT_TRUE(ReadDocument(d, trailer, nullptr));
  EXPECT_EQ(d.root_number, 1);
  EXPECT_EQ(BodyOf(d, 2).substr(0, 13), "<< /Type /Pag");
}

TEST(RepairTest, LaterDefinitionWinsAndMissingNumbersGetOffsetZero) {
  std::string bytes =
      "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
      "2 0 obj\n<< /Old 1 >>\nendobj\n"
      "5 0 obj\n(five)\nendobj\n"
      "2 0 obj\n<< /New 1 >>\nendobj\n"
      "trailer\n<< /Info 5 0 R >>\n";
  Document d = FromBytes(bytes);
  TrailerInfo trailer;
  ASSERT_EQ(RepairByObjectScan(d.image, trailer), 0);
  std::string image(d.image.begin(), d.image.end());
  EXPECT_NE(image.find("xref\n0 6\n0000000000 65535 f \n"), std::string::npos);
  EXPECT_NE(image.find("0000000000 00000 n \n0000000000 00000 n \n"), std::string::npos);  // 3, 4
  EXPECT_NE(image.find("/Info 5 0 R"), std::string::npos);
  ASSERT_TRUE(ReadDocument(d, trailer, nullptr));
  EXPECT_EQ(BodyOf(d, 2), "<< /New 1 >>");
  EXPECT_EQ(trailer.info_number, 5);
}

// Objects numbered far beyond all the others keep their place in the
// rebuilt table, without a line for every number below them.
TEST(RepairTest, ObjectsNumberedFarAboveTheOthersAreKept) {
  PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Object(2, "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>");
  b.Object(3, "<< /Type /Page /Parent 2 0 R /Contents 700000 0 R >>");
  b.Object(700000, "(far)");
  b.Object(limits::kMaxObjectNumber, "(farthest)");
  b.Raw("trailer\n<< /Root 1 0 R >>\nstartxref\n0\n%%EOF\n");
  Document d = FromBytes(b.bytes());
  TrailerInfo trailer;
  ASSERT_EQ(RepairByObjectScan(d.image, trailer), 0) << ReaderError();
  ASSERT_TRUE(ReadDocument(d, trailer, nullptr));
  EXPECT_EQ(BodyOf(d, 700000), "(far)");
  EXPECT_EQ(BodyOf(d, limits::kMaxObjectNumber), "(farthest)");
  EXPECT_EQ(BodyOf(d, 3), "<< /Type /Page /Parent 2 0 R /Contents 700000 0 R >>");
  EXPECT_LT(d.image.size(), b.bytes().size() + (2 << 20));
}

TEST(RepairTest, HeaderAddedAndObjectWithoutEndobj) {
  std::string bytes =
      "junk 1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\n"
      "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n";
  Document d = FromBytes(bytes);
  TrailerInfo trailer;
  ASSERT_EQ(RepairByObjectScan(d.image, trailer), 0);
  std::string image(d.image.begin(), d.image.end());
  EXPECT_EQ(image.compare(0, 15, "%PDF-1.3\n%\xE2\xE3\xCF\xD3\n"), 0);
  ASSERT_TRUE(ReadDocument(d, trailer, nullptr));
  EXPECT_EQ(d.root_number, 1);
  // Object 1 lost its endobj; it ends where object 2 begins.
  EXPECT_EQ(BodyOf(d, 2), "<< /Type /Pages /Kids [] /Count 0 >>");
  EXPECT_EQ(RepairByObjectScan(d.image, trailer), 0);
}

TEST(RepairTest, NothingToRepair) {
  Document d = FromBytes("%PDF-1.4\nno objects in here at all\n");
  TrailerInfo trailer;
  EXPECT_EQ(RepairByObjectScan(d.image, trailer), kErrRepairNoObject);
}

TEST(RepairTest, EncryptionSurvivesTheRebuild) {
  std::string bytes =
      "%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\n"
      "4 0 obj\n<< /Filter /Standard >>\nendobj\n"
      "trailer\n<< /Root 1 0 R /Encrypt 4 0 R /ID [<AB> <CD>] >>\n";
  Document d = FromBytes(bytes);
  TrailerInfo trailer;
  ASSERT_EQ(RepairByObjectScan(d.image, trailer), 0);
  ASSERT_TRUE(ReadDocument(d, trailer, nullptr));
  EXPECT_NE(trailer.encrypt_key, nullptr);
  EXPECT_EQ(trailer.id_length, 1u);
  EXPECT_EQ(trailer.id[0], 0xAB);
}

// A document whose page 2 and catalog sit in object streams.
// `predictor` 0: plain Flate rows; 12 or another value: PNG "Up" rows
// declared with that predictor; -1: the rows declared as LZW.
std::string StreamDocument(int predictor, bool encrypt_entry, int update_page2 = 0) {
  PdfBuilder b;
  b.Object(3, "<< /Type /Page /Parent 2 0 R >>");
  int64_t os8 = b.ObjectStream(8, {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                   {2, "<< /Type /Pages /Kids [ 3 0 R 4 0 R ] /Count 2 >>"}});
  int64_t os9 = b.ObjectStream(9, {{4, "<< /Type /Page /Parent 2 0 R /Old 1 >>"}});
  int64_t xref = b.size();
  std::vector<PdfBuilder::Row> rows = {{0, 0, 65535}, {2, 8, 0},   {2, 8, 1},   {1, b.Offset(3), 0},
                                       {2, 9, 0},     {0, 0, 0},   {0, 0, 0},   {0, 0, 0},
                                       {1, os8, 0},   {1, os9, 0}, {1, xref, 0}};
  std::string extra = "/Size 11 /Root 1 0 R";
  if (encrypt_entry) extra += " /Encrypt 5 0 R";
  if (predictor != 0) {
    // PNG "Up" rows: each row holds the difference to the row above.
    std::string raw;
    std::vector<unsigned char> prior(7, 0);
    for (const auto& r : rows) {
      unsigned char row[7] = {
          static_cast<unsigned char>(r.type),         static_cast<unsigned char>(r.field2 >> 24),
          static_cast<unsigned char>(r.field2 >> 16), static_cast<unsigned char>(r.field2 >> 8),
          static_cast<unsigned char>(r.field2),       static_cast<unsigned char>(r.field3 >> 8),
          static_cast<unsigned char>(r.field3)};
      raw.push_back(2);
      for (int i = 0; i < 7; ++i) raw.push_back(static_cast<char>(row[i] - prior[i]));
      for (int i = 0; i < 7; ++i) prior[i] = row[i];
    }
    std::string filter = predictor < 0
                             ? " /Filter /LZWDecode"
                             : " /Filter /FlateDecode /DecodeParms << /Columns 7 /Predictor " +
                                   std::to_string(predictor) + " >>";
    b.Stream(10, "/Type /XRef /W [1 4 2] " + extra + filter,
             predictor < 0 ? raw : test::Deflate(raw));
  } else {
    b.XrefStream(10, rows, extra);
  }
  b.Raw("startxref\n" + std::to_string(xref) + "\n%%EOF\n");
  if (update_page2 != 0) {
    int64_t redefined = b.Object(4, "<< /Type /Page /Parent 2 0 R /New 1 >>");
    int64_t x2 = b.size();
    b.XrefStream(11, {{1, redefined, 0}, {1, x2, 0}},
                 "/Size 12 /Root 1 0 R /Index [4 1 11 1] /Prev " + std::to_string(xref));
    b.Raw("startxref\n" + std::to_string(x2) + "\n%%EOF\n");
  }
  return b.bytes();
}

TEST(ConvertTest, ObjectStreamsAreExpandedInPlace) {
  for (int predictor : {0, 12}) {
    Document d = FromBytes(StreamDocument(predictor, false));
    TrailerInfo trailer;
    EXPECT_FALSE(ReadDocument(d, trailer, nullptr));
    ASSERT_TRUE(trailer.needs_conversion);
    ASSERT_EQ(ConvertXrefStreams(d.image, trailer), 0) << ReaderError();
    ASSERT_TRUE(ReadDocument(d, trailer, nullptr));
    EXPECT_FALSE(trailer.needs_conversion);
    EXPECT_EQ(d.root_number, 1);
    EXPECT_EQ(BodyOf(d, 1), "<< /Type /Catalog /Pages 2 0 R >>");
    EXPECT_EQ(BodyOf(d, 4), "<< /Type /Page /Parent 2 0 R /Old 1 >>");
    EXPECT_EQ(d.table.Find(1)->generation, 0);
  }
}

TEST(ConvertTest, NewerDefinitionOfACompressedObjectWins) {
  Document d = FromBytes(StreamDocument(0, false, 1));
  TrailerInfo trailer;
  EXPECT_FALSE(ReadDocument(d, trailer, nullptr));
  ASSERT_EQ(ConvertXrefStreams(d.image, trailer), 0) << ReaderError();
  ASSERT_TRUE(ReadDocument(d, trailer, nullptr));
  EXPECT_EQ(BodyOf(d, 4), "<< /Type /Page /Parent 2 0 R /New 1 >>");
  std::string image(d.image.begin(), d.image.end());
  EXPECT_EQ(image.find("/Old 1 >>\nendobj"), std::string::npos);
}

// Many object streams of random (incompressible) strings, decoded side by
// side on a machine with cores to spare, and one that expands a thousand
// times, more than any guess from its compressed size.
TEST(ConvertTest, ManyStreamsAndOneThatExpandsFarBeyondItsSize) {
  PdfBuilder b;
  const int kStreams = 64;
  std::vector<std::string> bodies(kStreams + 1);
  uint32_t seed = 12345;
  std::vector<int64_t> stream_offsets;
  for (int k = 0; k < kStreams; ++k) {
    std::string hex = "<";
    for (int i = 0; i < 16384; ++i) {
      seed = seed * 1103515245 + 12345;
      hex.push_back("0123456789ABCDEF"[(seed >> 16) & 15]);
    }
    bodies[k] = hex + ">";
    stream_offsets.push_back(b.ObjectStream(100 + k, {{3 + k, bodies[k]}}));
  }
  bodies[kStreams] = "(" + std::string(2 << 20, 'a') + ")";
  stream_offsets.push_back(b.ObjectStream(100 + kStreams, {{3 + kStreams, bodies[kStreams]}}));
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Object(2, "<< /Type /Pages /Kids [ ] /Count 0 >>");
  const int64_t xref = b.size();
  const int64_t size = 100 + kStreams + 2;
  std::vector<PdfBuilder::Row> rows(static_cast<size_t>(size), PdfBuilder::Row{0, 0, 0});
  rows[0] = {0, 0, 65535};
  rows[1] = {1, b.Offset(1), 0};
  rows[2] = {1, b.Offset(2), 0};
  for (int k = 0; k <= kStreams; ++k) {
    rows[3 + k] = {2, 100 + k, 0};
    rows[100 + k] = {1, stream_offsets[k], 0};
  }
  rows[size - 1] = {1, xref, 0};
  b.XrefStream(size - 1, rows, "/Size " + std::to_string(size) + " /Root 1 0 R");
  b.Raw("startxref\n" + std::to_string(xref) + "\n%%EOF\n");

  Document d = FromBytes(b.bytes());
  TrailerInfo trailer;
  EXPECT_FALSE(ReadDocument(d, trailer, nullptr));
  ASSERT_EQ(ConvertXrefStreams(d.image, trailer), 0) << ReaderError();
  ASSERT_TRUE(ReadDocument(d, trailer, nullptr));
  for (int k = 0; k <= kStreams; ++k) EXPECT_EQ(BodyOf(d, 3 + k), bodies[k]) << k;
  EXPECT_EQ(BodyOf(d, 2), "<< /Type /Pages /Kids [ ] /Count 0 >>");

  // However the streams are cut into runs decoded side by side, the bytes
  // are those of one run.
  auto converted = [&](size_t runs) {
    Document one = FromBytes(b.bytes());
    TrailerInfo t;
    ReadDocument(one, t, nullptr);
    ConvertOptions options;
    options.runs = runs;
    EXPECT_EQ(ConvertXrefStreams(one.image, t, options), 0) << runs;
    return std::string(one.image.begin(), one.image.end());
  };
  const std::string one_run = converted(1);
  EXPECT_EQ(one_run, std::string(d.image.begin(), d.image.end()));
  for (size_t runs : {2, 3, 7, 65, 200}) EXPECT_TRUE(converted(runs) == one_run) << runs;
}

// Two table entries name the same object-stream bytes: the stream whose
// header is not the number the table gives it is refused (two runs would
// otherwise claim the same objects), and the document opens by repair.
// Subsections far above the rows before them, in the newest stream of a
// chain whose older, dense stream lists the same numbers: every object is
// kept, the newest definition wins, and the table stays small.
TEST(ConvertTest, SparseSubsectionsFarAboveTheirRowsKeepTheirObjects) {
  for (int64_t high : {int64_t{65700}, int64_t{1000000}, limits::kMaxObjectNumber}) {
    SCOPED_TRACE(high);
    PdfBuilder b("%PDF-1.5\n");
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [ ] /Count 0 >>");
    b.Object(high, "(old)");
    b.ObjectStream(4, {{high - 1, "(packed)"}});
    const int64_t old_xref = b.size();
    b.XrefStream(5, {{1, b.Offset(high), 0}},
                 "/Size " + std::to_string(high + 1) + " /Root 1 0 R /Index [" +
                     std::to_string(high) + " 1]");
    b.Raw("startxref\n" + std::to_string(old_xref) + "\n%%EOF\n");
    b.Object(high, "(new)");
    const int64_t xref = b.size();
    b.XrefStream(6,
                 {{0, 0, 65535},
                  {1, b.Offset(1), 0},
                  {1, b.Offset(2), 0},
                  {1, b.Offset(4), 0},
                  {1, xref, 0},
                  {2, 4, 0},
                  {1, b.Offset(high), 0}},
                 "/Size " + std::to_string(high + 1) + " /Root 1 0 R /Prev " +
                     std::to_string(old_xref) + " /Index [0 3 4 1 6 1 " + std::to_string(high - 1) +
                     " 2]");
    b.Raw("startxref\n" + std::to_string(xref) + "\n%%EOF\n");

    Document d = FromBytes(b.bytes());
    TrailerInfo trailer;
    EXPECT_FALSE(ReadDocument(d, trailer, nullptr));
    ASSERT_EQ(ConvertXrefStreams(d.image, trailer), 0) << ReaderError();
    ASSERT_TRUE(ReadDocument(d, trailer, nullptr));
    EXPECT_EQ(BodyOf(d, high), "(new)");
    EXPECT_EQ(BodyOf(d, high - 1), "(packed)");
    EXPECT_EQ(BodyOf(d, 2), "<< /Type /Pages /Kids [ ] /Count 0 >>");
    EXPECT_LT(d.image.size(), b.bytes().size() + (2 << 20));
  }
}

TEST(ConvertTest, AnObjectStreamMustBeTheObjectTheTableNames) {
  PdfBuilder b;
  const int64_t os8 = b.ObjectStream(8, {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                         {2, "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>"}});
  b.Object(3, "<< /Type /Page /Parent 2 0 R >>");
  const int64_t xref = b.size();
  b.XrefStream(10,
               {{0, 0, 65535},
                {2, 8, 0},
                {2, 8, 1},
                {1, b.Offset(3), 0},
                {2, 9, 0},
                {2, 9, 1},
                {0, 0, 0},
                {0, 0, 0},
                {1, os8, 0},
                {1, os8, 0},
                {1, xref, 0}},
               "/Size 11 /Root 1 0 R");
  b.Raw("startxref\n" + std::to_string(xref) + "\n%%EOF\n");
  for (size_t runs : {1, 2}) {
    SCOPED_TRACE(runs);
    Document d = FromBytes(b.bytes());
    TrailerInfo trailer;
    EXPECT_FALSE(ReadDocument(d, trailer, nullptr));
    ConvertOptions options;
    options.runs = runs;
    EXPECT_EQ(ConvertXrefStreams(d.image, trailer, options), -98);
    EXPECT_EQ(std::string(d.image.begin(), d.image.end()), b.bytes());
  }
  Document d = FromBytes(b.bytes());
  TrailerInfo trailer;
  ASSERT_EQ(OpenDocument(d, trailer).status, OpenStatus::kOpen);
  EXPECT_TRUE(d.repaired);
  EXPECT_EQ(BodyOf(d, 2), "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>");
}

TEST(ConvertTest, EncryptedCrossReferenceStreamsAreRefused) {
  Document d = FromBytes(StreamDocument(0, true));
  TrailerInfo trailer;
  EXPECT_FALSE(ReadDocument(d, trailer, nullptr));
  EXPECT_EQ(ConvertXrefStreams(d.image, trailer), kErrEncryptedXrefStream);
}

TEST(ConvertTest, UnsupportedForms) {
  for (int predictor : {15, -1}) {
    Document d = FromBytes(StreamDocument(predictor, false));
    TrailerInfo trailer;
    ReadDocument(d, trailer, nullptr);
    EXPECT_EQ(ConvertXrefStreams(d.image, trailer), -84) << predictor;
  }
}

TEST(InflateTest, TruncatedBombAndTrailingData) {
  std::string data = test::Deflate(std::string(100000, 'a'));
  Buffer out;
  EXPECT_EQ(InflateBlock(data.data(), data.size(), out, 1 << 20), 0);
  EXPECT_EQ(out.size(), 100000u);
  // Bytes after the end of the compressed stream are ignored.
  std::string padded = data + "garbage after the stream";
  EXPECT_EQ(InflateBlock(padded.data(), padded.size(), out, 1 << 20), 0);
  EXPECT_EQ(out.size(), 100000u);
  EXPECT_EQ(InflateBlock(data.data(), data.size() / 2, out, 1 << 20), -5);
  EXPECT_EQ(InflateBlock("", 0, out, 1 << 20), -5);
  // The ceiling holds a stream that expands beyond it.
  EXPECT_EQ(InflateBlock(data.data(), data.size(), out, 50000), kInflateTooLarge);
}

}  // namespace
}  // namespace tavrix
