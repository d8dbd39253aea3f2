/*
 * Checks the reading of classic cross-reference tables and the lookups built on them. ReadBytes
 * runs ReadCrossReference, which starts at the last startxref, follows /Prev to older sections and
 * merges them into one table with the trailer values beside it. The object access tests then use
 * such a table, or one made by hand, to get from an object number to its offset, its body and the
 * length of its stream. PdfBuilder records the offsets that the expectations compare with.
 */
#include "pdfread/xref.h"

#include <gtest/gtest.h>

#include "pdfread/document.h"
#include "pdfread/objects.h"
#include "support/pdf_builder.h"

namespace tavrix {
namespace {

using test::PdfBuilder;

// When ok is false, the tests look only at the conversion flag in trailer or at ReaderError(), not
// at result.
struct Read {
  bool ok;
  XrefResult result;
  TrailerInfo trailer;
};

Read ReadBytes(const std::string& bytes, TrailerInfo trailer = {}) {
  Read r;
  r.trailer = trailer;
  r.ok =
      ReadCrossReference(bytes.data(), bytes.data() + bytes.size(), r.result, r.trailer, nullptr);
  return r;
}

TEST(XrefTest, ClassicTableAndTrailer) {
  PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  b.Object(3, "<< /Producer (x) >>");
  std::string bytes = b.Finish("/Root 1 0 R /Info 3 0 R /ID [<0102AB> <0102AB>]");
  Read r = ReadBytes(bytes);
  ASSERT_TRUE(r.ok);
  EXPECT_FALSE(r.trailer.needs_conversion);
  EXPECT_EQ(r.result.root_number, 1);
  EXPECT_EQ(r.trailer.info_number, 3);
  EXPECT_EQ(r.trailer.id_length, 3u);
  EXPECT_EQ(r.trailer.id[2], 0xAB);
  // Three objects plus the free entry of number 0, which the table keeps as a line of its own.
  ASSERT_EQ(r.result.table.size(), 4u);
  EXPECT_EQ(FindObjectOffset(r.result.table, 2), b.Offset(2));
  EXPECT_EQ(r.result.table.lines()[0].type, 'f');
}

TEST(XrefTest, IncrementalUpdateRedefinesAndFrees) {
  PdfBuilder b;
  for (int n = 1; n <= 7; ++n) b.Object(n, "<< /N " + std::to_string(n) + " >>");
  auto entries = b.AllEntries();
  int64_t first = b.Section(entries);
  b.Trailer("/Size 8 /Root 1 0 R /Info 2 0 R", first);
  int64_t redefined = b.Object(5, "<< /N 55 >>");
  // The update lists only what changed: 5 at a new offset and 7 as freed. Numbers 1 to 4 and 6
  // must come from the older section.
  int64_t second = b.Section({{5, redefined}, {7, 0, 1, 'f'}});
  b.Trailer("/Size 8 /Root 1 0 R /Prev " + std::to_string(first), second);
  Read r = ReadBytes(b.bytes());
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(FindObjectOffset(r.result.table, 5), redefined);
  const XrefLine* seven = r.result.table.Find(7);
  ASSERT_NE(seven, nullptr);
  // The freed entry stays in the table as type 'f'. If it were dropped, the older in-use line for
  // 7 would show through.
  EXPECT_EQ(seven->type, 'f');
  Cur begin = b.bytes().data();
  Cur end = begin + b.bytes().size();
  // The bytes of object 7 are still in the file, so it is the table alone that hides it.
  EXPECT_EQ(LocateObjectBody(begin, end, FindObjectOffset(r.result.table, 7), 7), nullptr);
  // Only the older trailer has /Info: it is kept.
  EXPECT_EQ(r.trailer.info_number, 2);
}

TEST(XrefTest, TrailerPrecedence) {
  // Newest /Root wins, oldest /Info wins.
  PdfBuilder b;
  b.Object(1, "<< >>");
  b.Object(2, "<< >>");
  int64_t first = b.Section(b.AllEntries());
  b.Trailer("/Size 3 /Root 1 0 R /Info 1 0 R", first);
  int64_t second = b.Section({{2, b.Offset(2)}});
  // startxref leads to this newer section first, and /Prev from there to the older one, so the
  // trailers are met in the reverse of their order in the file.
  b.Trailer("/Size 3 /Root 2 0 R /Info 2 0 R /Prev " + std::to_string(first), second);
  Read r = ReadBytes(b.bytes());
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.result.root_number, 2);
  EXPECT_EQ(r.trailer.info_number, 1);
}

TEST(XrefTest, FirstSubsectionWinsWithinASection) {
  PdfBuilder b;
  b.Object(1, "<< >>");
  b.Object(3, "<< /A 1 >>");
  int64_t other = b.Object(4, "<< /B 1 >>");
  int64_t at = b.size();
  char line[32];
  std::snprintf(line, sizeof line, "%010lld 00000 n \n", static_cast<long long>(b.Offset(1)));
  // Written by hand so that number 3 can appear twice. "0 4" covers 0 to 3, its last line giving
  // object 3 the right offset; the subsection "3 1" then gives 3 the offset of object 4, which
  // must be ignored.
  b.Raw("xref\n0 4\n0000000000 65535 f \n" + std::string(line) + "0000000000 00000 f \n");
  std::snprintf(line, sizeof line, "%010lld 00000 n \n", static_cast<long long>(b.Offset(3)));
  b.Raw(line);
  // The subsection header takes 4 bytes and the entry 20, which with the terminating null fits the
  // 32 of line.
  std::snprintf(line, sizeof line, "3 1\n%010lld 00000 n \n", static_cast<long long>(other));
  b.Raw(line);
  b.Trailer("/Size 4 /Root 1 0 R", at);
  Read r = ReadBytes(b.bytes());
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(FindObjectOffset(r.result.table, 3), b.Offset(3));
}

TEST(XrefTest, EndMarkerAndStartxrefRules) {
  std::string doc = test::SimpleDocument(1);
  // "%%EOF" followed by a blank and more bytes on its line is accepted.
  std::string padded = doc.substr(0, doc.size() - 1) + " trailing junk\n";
  EXPECT_TRUE(ReadBytes(padded).ok);
  // One glued to a letter is passed over: the real one before it is found.
  EXPECT_TRUE(ReadBytes(doc + "x%%EOF\n").ok);
  EXPECT_FALSE(ReadBytes("%PDF-1.4\nno end marker at all here\n").ok);
}

TEST(XrefTest, PrevCycleEndsTheReading) {
  PdfBuilder b;
  b.Object(1, "<< >>");
  int64_t at = b.Section(b.AllEntries());
  // /Prev names the section it belongs to. Without a check for sections already read, the reader
  // would go round for ever.
  b.Trailer("/Size 2 /Root 1 0 R /Prev " + std::to_string(at), at);
  Read r = ReadBytes(b.bytes());
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(ReaderError(), -43);
}

TEST(XrefTest, HybridFileSetsConversionAndReadsClassicTable) {
  PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  int64_t stm = b.XrefStream(3, {{1, b.Offset(1), 0}, {1, b.Offset(2), 0}}, "/Size 4 /Index [1 2]");
  std::string bytes = b.Finish("/Root 1 0 R /XRefStm " + std::to_string(stm));
  Read r = ReadBytes(bytes);
  EXPECT_TRUE(r.ok);
  // A successful read can still ask for conversion, so a caller has to test this flag and not just
  // the return value.
  EXPECT_TRUE(r.trailer.needs_conversion);
  EXPECT_EQ(r.result.table.size(), 4u);
}

TEST(XrefTest, StreamOnlyFileSetsConversionByScan) {
  PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  int64_t at = b.size();
  b.XrefStream(3, {{0, 0, 65535}, {1, b.Offset(1), 0}, {1, b.Offset(2), 0}, {1, at, 0}},
               "/Size 4 /Root 1 0 R");
  b.Raw("startxref\n" + std::to_string(at) + "\n%%EOF\n");
  Read r = ReadBytes(b.bytes());
  EXPECT_FALSE(r.ok);
  // startxref leads to a stream object instead of a table. The read fails, but the flag tells the
  // caller that conversion, not repair, is the next step.
  EXPECT_TRUE(r.trailer.needs_conversion);
}

TEST(XrefTest, WrongStartxrefWithoutStreamsDoesNotAskForConversion) {
  std::string doc = test::SimpleDocument(2);
  size_t at = doc.rfind("startxref\n");
  std::string broken = doc.substr(0, at) + "startxref\n17\n%%EOF\n";
  Read r = ReadBytes(broken);
  EXPECT_FALSE(r.ok);
  // The counterpart of the test above: the offset 17 is merely wrong and no cross-reference stream
  // exists, so the failure must not be taken for a file that needs converting.
  EXPECT_FALSE(r.trailer.needs_conversion);
}

TEST(ObjectAccessTest, LookupsCompareNumbersAsValues) {
  // Lines are offset, number, generation, type, unlike the entries for PdfBuilder::Section, which
  // begin with the number. The numbers 1, 12 and 120 share leading digits, and 2 is the tail of
  // 12, so comparing them as text could match the wrong line.
  ObjectTable table({{100, 1, 0, 'n'}, {200, 12, 0, 'n'}, {300, 120, 0, 'n'}});
  EXPECT_EQ(FindObjectOffset(table, 12), 200);
  EXPECT_EQ(FindObjectOffset(table, 120), 300);
  EXPECT_LT(FindObjectOffset(table, 2), 0);
  EXPECT_LT(FindObjectOffset(table, -1), 0);
  EXPECT_EQ(table.MaxNumber(), 120);
  // An empty table has no highest number (not 2^32 - 1 from unsigned lines).
  EXPECT_EQ(ObjectTable().MaxNumber(), -1);
}

TEST(ObjectAccessTest, LocateObjectBody) {
  std::string text = "xx 7 0 obj<</A 1>>\nendobj 8 0 obj\n 5\nendobj";
  Cur begin = text.data();
  Cur end = begin + text.size();
  Cur body = LocateObjectBody(begin, end, 3, 7);
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(*body, '<');
  // Offset 3 holds object 7. An offset whose header carries another number is refused, which keeps
  // a wrong table entry from returning the wrong object.
  EXPECT_EQ(LocateObjectBody(begin, end, 3, 8), nullptr);
  EXPECT_EQ(LocateObjectBody(begin, end, -1, 7), nullptr);
  EXPECT_EQ(LocateObjectBody(begin, end, static_cast<int64_t>(text.size()) + 5, 7), nullptr);
  Cur eight = LocateObjectBody(begin, end, static_cast<int64_t>(text.find("8 0")), 8);
  ASSERT_NE(eight, nullptr);
  // The blanks after "obj" are skipped, so the body starts at its first real byte; for object 7 it
  // follows "obj" directly.
  EXPECT_EQ(*eight, '5');
}

TEST(ObjectAccessTest, AnEntryAtOffsetZeroNamesNoObject) {
  // The header is a comment, so reading a number at offset 0 would reach
  // "1 0 obj" below it.
  std::string text = "%PDF-1.4\n%\xe2\xe3\n1 0 obj\n<< /Type /Catalog >>\nendobj\n";
  ObjectTable table({{0, 1, 0, 'n'}});
  SourceView source{text.data(), text.data() + text.size(), &table};
  // Offset 0 counts as absent even with type 'n'. A repaired table relies on this, since it fills
  // its gaps with such lines.
  EXPECT_LT(FindObjectOffset(table, 1), 0);
  EXPECT_EQ(LookupObject(source, 1), nullptr);
}

TEST(ObjectAccessTest, ReadStreamLength) {
  PdfBuilder b;
  b.Object(8, "120");
  b.Object(9, "<< /Length 8 0 R >>\nstream\nabc\nendstream");
  b.Object(10, "<< /Length 120 >>\nstream\nabc\nendstream");
  b.Object(11, "<< /Filter /X >>\nstream\nabc\nendstream");
  b.Object(12, "<< /DecodeParms << /Length 5 >> >>\nstream\nabc\nendstream");
  std::string bytes = b.Finish("");
  TrailerInfo trailer;
  XrefResult xr;
  ASSERT_TRUE(ReadCrossReference(bytes.data(), bytes.data() + bytes.size(), xr, trailer, nullptr));
  SourceView source{bytes.data(), bytes.data() + bytes.size(), &xr.table};
  auto length_of = [&](int64_t n) {
    Cur value = LookupObject(source, n);
    // The first "stream\n" after the dictionary is the keyword, and the data starts 7 bytes
    // further on.
    Cur data = bytes.data() + bytes.find("stream\n", value - bytes.data()) + 7;
    return ReadStreamLength(value, data, source);
  };
  // Object 9 gives its length as a reference, which is resolved through the table to object 8. The
  // 120 is returned as declared, although far fewer bytes lie before "endstream".
  EXPECT_EQ(length_of(9), 120);
  EXPECT_EQ(length_of(10), 120);
  EXPECT_EQ(length_of(11), -1);
  // A /Length inside the nested /DecodeParms dictionary does not belong to the stream, so the
  // result is the same as with none.
  EXPECT_EQ(length_of(12), -1);
}

// The /Length bytes are the data only where nothing else can end it: a
// damaged or missing "endstream" right before the first "endobj".
TEST(ObjectAccessTest, EndobjAfterDamagedStream) {
  const struct {
    const char* after_stream;
    int64_t length;
    // When true, the call must return the position of the "endobj" after the damage; otherwise
    // null.
    bool taken;
  } cases[] = {
      {"q Q\nenxstream\nendobj\n", 3, true},
      {"q Q\nenxstream\nendobj", 4, true},  // the line end counted, "endobj" at the end
      {"q Q\r\nendobj<<", 3, true},         // no keyword at all
      {"\nendobj\n", 0, true},
      {"q Q\nendstream\nendobj\n", 3, false},         // sound
      {"q Q\nendstream\nendobj\n", 6, false},         // a /Length into the keyword
      {"endobj Q\nenxstream\nendobj\n", 8, false},    // an "endobj" in the data
      {"q Q endobj\nendstream\nendobj\n", 3, false},  // and one the data holds
      {"q Q\nenxstream\nendobj\n", 6, false},         // the data would end inside the word
      {"q Qenxstream\nendobj\n", 3, false},
      {"q Qendobj\n", 3, false},
      {"q Q\nenxstream\n5 0 obj\n", 3, false},  // no "endobj" follows
      {"q Q\nenxstreamendobj\n", 3, false},
      {"q Q\nendobjx\n", 3, false},
      {"q Q\nen1stream\nendobj\n", 3, false},  // no word of letters
      {"q Q\nenxstreamenxstreamenx\nendobj\n", 3, false},
      {"q Q\nendobj\n", 99, false},  // past the end
      {"q Q\nendobj\n", -1, false},  // no usable /Length
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.after_stream);
    const std::string text = std::string("<< >>\nstream\n") + c.after_stream;
    // The search starts at 6, past the newline at 5 that follows "<< >>", so it finds the one
    // after "stream" at 12, and the data begins at 13.
    Cur data = text.data() + text.find('\n', 6) + 1;
    Cur endobj = EndobjAfterDamagedStream(data, c.length, text.data() + text.size());
    if (c.taken) {
      EXPECT_EQ(endobj, text.data() + text.rfind("endobj"));
    } else {
      EXPECT_EQ(endobj, nullptr);
    }
  }
}

// Subsections and /Index pairs whose first number is near 2^63: their
// entries lie beyond the object-number cap and are left out, and nothing
// that follows them is disturbed.
TEST(XrefTest, FirstNumbersNear2To63AreLeftOut) {
  PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  const int64_t xref = b.size();
  // The first number is 2^63 - 2, so the three entries would be numbered 2^63 - 2, 2^63 - 1 and
  // 2^63, the last beyond a signed 64-bit integer. Their lines must still be read past, or the
  // subsection "0 3" would be looked for in the wrong place.
  std::string table = "xref\n9223372036854775806 3\n";
  for (int k = 0; k < 3; ++k) table += "0000000009 00000 n \n";
  table += "0 3\n0000000000 65535 f \n";
  for (int n = 1; n <= 2; ++n) {
    char line[24];
    std::snprintf(line, sizeof line, "%010lld 00000 n \n", static_cast<long long>(b.Offset(n)));
    table += line;
  }
  b.Raw(table);
  b.Trailer("/Size 3 /Root 1 0 R", xref);
  Read r = ReadBytes(b.bytes());
  ASSERT_TRUE(r.ok);
  // Only the numbers 0, 1 and 2 are left.
  ASSERT_EQ(r.result.table.size(), 3u);
  EXPECT_EQ(r.result.table.Find(0)->type, 'f');
  EXPECT_EQ(FindObjectOffset(r.result.table, 1), b.Offset(1));
  EXPECT_EQ(FindObjectOffset(r.result.table, 2), b.Offset(2));

  // The same numbers as an /Index pair of a cross-reference stream.
  PdfBuilder s("%PDF-1.5\n");
  s.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  s.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  const int64_t stream_xref = s.size();
  // The first /Index pair claims three of the seven rows. They are dropped but still have to be
  // used up, so that the pair 0 4 starts at the fourth row; otherwise objects 1 and 2 would get
  // wrong offsets.
  s.XrefStream(3,
               {{1, 9, 0},
                {1, 9, 0},
                {1, 9, 0},
                {0, 0, 65535},
                {1, s.Offset(1), 0},
                {1, s.Offset(2), 0},
                {1, stream_xref, 0}},
               "/Size 4 /Root 1 0 R /Index [9223372036854775806 3 0 4]");
  s.Raw("startxref\n" + std::to_string(stream_xref) + "\n%%EOF\n");
  Document doc;
  doc.image.bytes.Append(s.bytes());
  TrailerInfo trailer;
  // A file with only a cross-reference stream fails in ReadCrossReference, so this half goes
  // through OpenDocument, which returns a table ready for lookups.
  ASSERT_EQ(OpenDocument(doc, trailer).status, OpenStatus::kOpen);
  ASSERT_EQ(doc.table.MaxNumber(), 3);
  EXPECT_NE(LookupObject(doc.view(), 1), nullptr);
  EXPECT_NE(LookupObject(doc.view(), 2), nullptr);
}

}  // namespace
}  // namespace tavrix
