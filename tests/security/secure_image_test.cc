#include "security/secure_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/progress.h"
#include "pdfcopy/probe.h"
#include "pdfread/convert.h"
#include "pdfread/document.h"
#include "security/ordered_stretches.h"
#include "security/unlock.h"
#include "security_fixtures.h"
#include "support/pdf_builder.h"

namespace tavrix {
namespace {

using test::Crypt;
using test::HexOf;
using test::MakeKeys;
using test::PdfBuilder;
using test::Protection;
using test::ProtectionKeys;

const OutputStamp kStamp{"20240102030405", "\\376\\377\\0P"};
OutputStamp FixedStamp() {
  return kStamp;
}

// Every byte as an octal escape: a literal string whose text has no
// special characters at all.
std::string OctalLiteral(std::string_view bytes) {
  std::string out = "(";
  // The bytes are read as unsigned so that values from 0x80 up stay within three octal digits; a
  // negative value would print as a much longer number. The fixed width matters too: a digit that
  // follows an escape cannot be read as part of it. The letter "a" becomes \141.
  for (unsigned char b : bytes) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\%03o", b);
    out += escape;
  }
  return out + ")";
}

// The escapes the writer must use, spelled out for the expected bytes.
std::string Escaped(std::string_view bytes) {
  // Only the two parentheses, the backslash, LF and CR change. Zero bytes and bytes above 0x7F go
  // through raw, so for encrypted strings the expected text holds binary data.
  std::string out;
  for (char c : bytes) {
    if (c == '(' || c == ')' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out;
}

// Hex strings are written back with upper-case digits whatever the source used: a source string
// <00ff> is expected as <00FF>.
std::string UpperHex(std::string_view bytes) {
  std::string out = HexOf(bytes);
  for (char& c : out) {
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Expected output text with the offsets of its objects.
struct Expected {
  std::string text;
  std::vector<int64_t> offsets;  // by object number; 0 when not written
  // Notes the current end of the text before appending, so the header has to be in place first and
  // the calls have to follow the order of the output. With the header in front no real object gets
  // offset 0, which leaves 0 free to mean "not written".
  void Object(int64_t number, const std::string& bytes) {
    if (offsets.size() <= static_cast<size_t>(number)) offsets.resize(number + 1, 0);
    offsets[number] = static_cast<int64_t>(text.size());
    text += bytes;
  }
  // "xref" with the given generations (all 0 here) and the trailer.
  std::string Table(int64_t entries) const {
    // The count includes entry 0, the head of the free list with generation 65535. Each line is
    // exactly 20 bytes: ten digits, a space, five digits, a space, the letter, a space and LF.
    // Readers rely on that width to find a line by its number.
    std::string out = "xref\n0 " + std::to_string(entries) + "\n0000000000 65535 f \n";
    for (int64_t n = 1; n < entries; ++n) {
      char line[32];
      // A number past the end of the vector counts as not written too, so a table may be asked for
      // that is longer than the last recorded object.
      int64_t offset = static_cast<size_t>(n) < offsets.size() ? offsets[n] : 0;
      // Numbers without an object are listed as free.
      std::snprintf(line, sizeof line, "%010lld 00000 %c \n", static_cast<long long>(offset),
                    offset == 0 ? 'f' : 'n');
      out += line;
    }
    return out;
  }
};

struct Loaded {
  DocumentImage image;
  XrefResult xref;
  TrailerInfo trailer;
};

Loaded Load(const std::string& bytes) {
  Loaded l;
  l.image.bytes.Append(bytes);
  // A non-fatal check, because the fatal ASSERT form needs a function that returns void. If the
  // reading fails, the failure is recorded and the test goes on with what was read.
  EXPECT_TRUE(ReadCrossReference(l.image.begin(), l.image.end(), l.xref, l.trailer, nullptr));
  return l;
}

SecuredWriteContext ContextFor(const Loaded& l, const DocumentSecurity& h) {
  SecuredWriteContext c;
  // The context keeps a pointer into the caller's DocumentSecurity, so that object has to outlive
  // the context. Stretch count, block size, target and progress channel keep their defaults here;
  // tests that need others set them afterwards.
  c.values = &h.values;
  c.info_number = l.trailer.info_number;
  c.info_generation = l.trailer.info_generation;
  c.root_number = l.xref.root_number;
  c.root_generation = l.xref.root_generation;
  c.stamp = FixedStamp;
  return c;
}

// Both modes are expected to begin the output with these bytes. The comment line with four bytes
// above 0x7F is the usual sign to transfer tools that a PDF holds binary data.
const char kHeader[] = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";

// --- Decrypt mode, byte for byte -------------------------------------------------

TEST(WriteSecuredImage, DecryptsEveryStringAndStreamByteForByte) {
  Protection pr{"u", "o"};
  ProtectionKeys k = MakeKeys(pr);
  const std::string title = "a(b)\\c\n\r";
  PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Object(3, "<< /Type /Page /Parent 2 0 R /Contents [4 0 R 5 0 R] /T " +
                  OctalLiteral(Crypt(pr, k, 3, 0, title)) + " /H <" +
                  HexOf(Crypt(pr, k, 3, 0, "hi")) + "> % a (comment) stays\n>>");
  b.Stream(4, "", Crypt(pr, k, 4, 0, "BT (x) Tj ET"));
  b.Object(5, "<< /Length 6 0 R >>\nstream\n" + Crypt(pr, k, 5, 0, "q\n") + "\nendstream");
  b.Object(6, "  2 ");
  b.Object(7, "<< /Producer <" + HexOf(Crypt(pr, k, 7, 0, "old")) + "> >>");
  b.Object(8, test::EncryptDictionary(pr, k));
  b.Object(10, "[" + OctalLiteral(Crypt(pr, k, 10, 0, "ten")) + "]");
  std::string source = b.Finish("/Root 1 0 R /Info 7 0 R /Encrypt 8 0 R " + test::IdArray());

  Loaded l = Load(source);
  DocumentSecurity h;
  h.values.encrypt_number = 8;
  ASSERT_EQ(
      WriteSecuredImage(l.image, l.xref.table, k.key, 16, SecureMode::kDecrypt, ContextFor(l, h)),
      0);

  Expected e;
  e.text = kHeader;
  e.Object(1, "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
  e.Object(2, "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n");
  e.Object(3, "3 0 obj\n<< /Type /Page /Parent 2 0 R /Contents [4 0 R 5 0 R] /T (" +
                  Escaped(title) + ") /H <" + UpperHex("hi") +
                  "> % a (comment) stays\n>>\nendobj\n");
  // The data's last byte is "T": a line end is added before "endstream".
  e.Object(4, "4 0 obj\n<<  /Length 12 >>\nstream\nBT (x) Tj ET\nendstream\nendobj\n");
  // Here it is an LF already; the indirect length object follows as "%d".
  e.Object(5, "5 0 obj\n<< /Length 6 0 R >>\nstream\nq\nendstream\nendobj\n");
  e.Object(6, "6 0 obj\n2\nendobj\n");
  e.Object(7,
           "7 0 obj\n<<\n/CreationDate (20240102030405)\n/Producer (\\376\\377\\0P)\n>>\n"
           "endobj\n");
  e.Object(10, "10 0 obj\n[(ten)]\nendobj\n");
  const int64_t xref = static_cast<int64_t>(e.text.size());
  // The Encrypt object is dropped, the free entry 9 too; both keep a free line.
  e.text += e.Table(11);
  e.text += "trailer\n<<\n/Size 11\n/Root 1 0 R\n/Info 7 0 R\n>>\nstartxref\n" +
            std::to_string(xref) + "\n%%EOF\n";
  EXPECT_EQ(std::string(l.image.bytes.view()), e.text);
}

// --- Encrypt mode, byte for byte -------------------------------------------------

TEST(WriteSecuredImage, EncryptsWithTheHandlersValues) {
  DocumentSecurity h;
  h.values.v = 2;
  h.values.r = 3;
  h.values.p = -1852;
  h.values.key_length = 16;
  // The 32 owner bytes run from 65 to 96 and so include a backslash, at index 27 (65 + 27 = 92),
  // which needs an escape besides the six special bytes placed in front below. The user bytes run
  // from 0x80 to 0x9F and need none.
  for (size_t i = 0; i < 32; ++i) {
    h.values.o[i] = static_cast<unsigned char>('A' + i);
    h.values.u[i] = static_cast<unsigned char>(0x80 + i);
  }
  // Every byte that needs an escape, and a zero byte kept as it is.
  const unsigned char specials[] = {0x28, 0x0D, 0x29, 0x5C, 0x0A, 0x00};
  std::copy(std::begin(specials), std::end(specials), h.values.o.begin());
  std::copy(test::kFixtureId.begin(), test::kFixtureId.end(), h.values.id.begin());
  h.values.id_length = 16;
  // Sixteen different key bytes. The last one is 15 * 17 + 3 = 258, which the cast reduces to 2.
  for (size_t i = 0; i < 16; ++i) h.file_key[i] = static_cast<unsigned char>(i * 17 + 3);
  Protection pr;  // key length 16, for Crypt
  ProtectionKeys k;
  // The key is set directly instead of being derived from passwords, so that Crypt encrypts the
  // expected bytes with the very key the writer is given.
  k.key = h.file_key;

  PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R /Lang (en-GB) >>");
  b.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  b.Stream(3, "/Filter /None", "abc");
  b.Object(4, "<< /Title (T) >>");
  std::string source = b.Finish("/Root 1 0 R /Info 4 0 R");
  Loaded l = Load(source);
  ASSERT_EQ(WriteSecuredImage(l.image, l.xref.table, h.file_key, 16, SecureMode::kEncrypt,
                              ContextFor(l, h)),
            0);

  // The first five special bytes with their escapes, written out by hand. The zero byte is
  // appended as a single character, since a zero inside the literal would end it early.
  std::string o_text = "\\(\\r\\)\\\\\\n";
  o_text += '\0';
  // Starts after the six special bytes; the other 26 of the 32 hold the backslash mentioned above,
  // which Escaped doubles.
  o_text += Escaped(std::string(reinterpret_cast<const char*>(h.values.o.data()) + 6, 26));
  const std::string u_text(reinterpret_cast<const char*>(h.values.u.data()), 32);

  Expected e;
  e.text = kHeader;
  e.Object(1, "1 0 obj\n<< /Type /Catalog /Pages 2 0 R /Lang (" +
                  Escaped(Crypt(pr, k, 1, 0, "en-GB")) + ") >>\nendobj\n");
  e.Object(2, "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n");
  std::string data = Crypt(pr, k, 3, 0, "abc");
  // The last encrypted byte depends on the key, so the expected text applies the rule itself: a
  // line end goes before "endstream" only when the data does not already end in one. /Length stays
  // 3, as the added line end is not data.
  const bool ends_in_line_end = data.back() == '\n' || data.back() == '\r';
  e.Object(3, "3 0 obj\n<< /Filter /None /Length 3 >>\nstream\n" + data +
                  (ends_in_line_end ? "" : "\n") + "endstream\nendobj\n");
  // Both stamp texts are encrypted under object 4, the Info object. The producer is built with an
  // explicit size of 4, because it holds a zero byte that would otherwise cut it to two bytes.
  e.Object(4, "4 0 obj\n<<\n/CreationDate (" + Escaped(Crypt(pr, k, 4, 0, "20240102030405")) +
                  ")\n/Producer (" + Escaped(Crypt(pr, k, 4, 0, std::string("\376\377\0P", 4))) +
                  ")\n>>\nendobj\n");
  // The Encrypt object takes the number after the highest source number. Its /O and /U are escaped
  // but not encrypted, since a reader needs them before it has a key. /Length counts bits: 16
  // bytes make 128.
  e.Object(5, "5 0 obj\n<<\n/Filter /Standard\n/O (" + o_text + ")\n/U (" + Escaped(u_text) +
                  ")\n/P -1852\n/V 2\n/R 3\n/Length 128\n>>\nendobj\n");
  const int64_t xref = static_cast<int64_t>(e.text.size());
  e.text += e.Table(6);
  const std::string id = UpperHex(std::string_view(
      reinterpret_cast<const char*>(test::kFixtureId.data()), test::kFixtureId.size()));
  // The source has no /ID, so the identifier from the security values is written for both halves
  // of the array.
  e.text += "trailer\n<<\n/Size 6\n/Root 1 0 R\n/Info 4 0 R\n/Encrypt 5 0 R\n/ID [<" + id + "><" +
            id + ">]\n>>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  EXPECT_EQ(std::string(l.image.bytes.view()), e.text);
}

TEST(WriteSecuredImage, RevisionTwoHasNoLengthEntry) {
  DocumentSecurity h;
  h.values.v = 1;
  h.values.r = 2;
  h.values.key_length = 5;
  Loaded l = Load(test::SimpleDocument(1));
  ASSERT_EQ(WriteSecuredImage(l.image, l.xref.table, h.file_key, 5, SecureMode::kEncrypt,
                              ContextFor(l, h)),
            0);
  std::string out(l.image.bytes.view());
  EXPECT_NE(out.find(")\n/P 0\n/V 1\n/R 2\n>>\nendobj\n"), std::string::npos);
}

TEST(WriteSecuredImage, StreamDataEndingInALineEndGetsNoExtraOne) {
  Protection pr;
  ProtectionKeys k = MakeKeys(pr);
  // Find data whose encryption ends in LF, and data whose encryption ends
  // in neither LF nor CR.
  std::string lf_data, other_data;
  for (int c = 0; c < 256; ++c) {
    std::string data = "data ";
    data += static_cast<char>(c);
    char last = Crypt(pr, k, 1, 0, data).back();
    if (last == '\n' && lf_data.empty()) lf_data = data;
    if (last != '\n' && last != '\r' && other_data.empty()) other_data = data;
  }
  ASSERT_FALSE(lf_data.empty());
  for (const std::string& data : {lf_data, other_data}) {
    PdfBuilder b;
    b.Stream(1, "/Type /Catalog", data);
    Loaded l = Load(b.Finish("/Root 1 0 R"));
    DocumentSecurity h;
    ASSERT_EQ(
        WriteSecuredImage(l.image, l.xref.table, k.key, 16, SecureMode::kEncrypt, ContextFor(l, h)),
        0);
    std::string enc = Crypt(pr, k, 1, 0, data);
    std::string tail = enc.back() == '\n' ? enc + "endstream\n" : enc + "\nendstream\n";
    EXPECT_NE(std::string(l.image.bytes.view()).find("stream\n" + tail + "endobj\n"),
              std::string::npos)
        << data;
  }
}

TEST(WriteSecuredImage, CrossReferenceStreamObjectIsCopiedUnchangedInBothModes) {
  using namespace std::string_literals;
  // The s suffix makes a string of the full literal length. Without it the text would stop at the
  // first zero byte of the table data.
  const std::string xref_object =
      "<< /Type /XRef /W [1 2 1] /Size 3 /Length 4 >>\nstream\n\x01\x00\x0a\x00\nendstream"s;
  for (SecureMode mode : {SecureMode::kEncrypt, SecureMode::kDecrypt}) {
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, xref_object);
    Loaded l = Load(b.Finish("/Root 1 0 R"));
    DocumentSecurity h;
    FileKey key{};
    key[0] = 9;
    ASSERT_EQ(WriteSecuredImage(l.image, l.xref.table, key, 16, mode, ContextFor(l, h)), 0);
    // Looks for the object with its data exactly as in the source. Cross-reference streams are not
    // encrypted in a PDF, so running the cipher over one would damage it in either mode.
    EXPECT_NE(std::string(l.image.bytes.view()).find("2 0 obj\n" + xref_object + "\nendobj\n"),
              std::string::npos);
  }
}

TEST(WriteSecuredImage, NumbersWithoutAnObjectGetFreeLines) {
  // A table with objects 0, 1, 2 and 5 only.
  PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  b.Object(5, "(five)");
  Loaded l = Load(b.Finish("/Root 1 0 R"));
  std::vector<XrefLine> lines;
  for (const XrefLine& line : l.xref.table.lines()) {
    if (line.number != 3 && line.number != 4) lines.push_back(line);
  }
  ObjectTable table(lines);
  DocumentSecurity h;
  ASSERT_EQ(
      WriteSecuredImage(l.image, table, h.file_key, 16, SecureMode::kDecrypt, ContextFor(l, h)), 0);
  std::string out(l.image.bytes.view());
  size_t xref = out.rfind("xref\n0 6\n");
  ASSERT_NE(xref, std::string::npos);
  std::string section = out.substr(xref, 9 + 20 * 6);
  EXPECT_EQ(section.substr(9 + 20 * 3, 40), "0000000000 00000 f \n0000000000 00000 f \n");
  EXPECT_NE(section.substr(9 + 20 * 5, 20), "0000000000 00000 n \n");
}

// A stream without a usable /Length (none, or one naming no object) ends at
// its "endstream", and the written dictionary gives that length.
TEST(WriteSecuredImage, StreamsWithoutAUsableLengthGetTheirDataLength) {
  const struct {
    const char* body;
    const char* written;
  } cases[] = {
      {"<< /Filter /FlateDecode >>\nstream\nxyz\nendstream",
       "<</Length 3  /Filter /FlateDecode >>"},
      {"<< /Length 99 0 R >>\nstream\nxyz\nendstream", "<< /Length 3 >>"},
  };
  for (const auto& c : cases) {
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Producer (p) >>");
    b.Raw(std::string("3 0 obj\n") + c.body + "\nendobj\n");
    std::vector<PdfBuilder::Entry> entries = b.AllEntries();
    entries.push_back({3, static_cast<int64_t>(b.bytes().find("3 0 obj")), 0, 'n'});
    int64_t xref = b.Section(entries);
    b.Trailer("/Size 4 /Root 1 0 R /Info 2 0 R", xref);
    Loaded l = Load(b.bytes());
    DocumentSecurity h;
    SecuredWriteContext context = ContextFor(l, h);
    context.stamp = [] { return kStamp; };
    ASSERT_EQ(
        WriteSecuredImage(l.image, l.xref.table, h.file_key, 16, SecureMode::kEncrypt, context), 0)
        << c.body;
    const std::string written(l.image.bytes.view());
    EXPECT_NE(written.find(std::string("3 0 obj\n") + c.written + "\nstream\n"), std::string::npos)
        << written;
  }
}

TEST(WriteSecuredImage, FailuresLeaveTheImageUntouched) {
  struct Case {
    const char* name;
    std::string body;  // object 3
    OutputStamp stamp = kStamp;
    int expected;
  };
  const std::string long_producer(600, 'p');
  const std::vector<Case> cases = {
      {"length past the image end, no endstream", "<< /Length 999999 >>\nstream\nxyz", kStamp,
       kErrSecuredStreamEnd},
      {"unterminated string", "<< /A (never closed >>", kStamp, kErrSecuredMalformed},
      {"Info text above 499 bytes", "<< >>", OutputStamp{"20240102030405", long_producer},
       kErrSecuredInfoText},
  };
  for (const Case& c : cases) {
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Producer (p) >>");
    b.Raw("3 0 obj\n" + c.body + "\nendobj\n");
    std::vector<PdfBuilder::Entry> entries = b.AllEntries();
    entries.push_back({3, static_cast<int64_t>(b.bytes().find("3 0 obj")), 0, 'n'});
    int64_t xref = b.Section(entries);
    b.Trailer("/Size 4 /Root 1 0 R /Info 2 0 R", xref);
    Loaded l = Load(b.bytes());
    const std::string before(l.image.bytes.view());
    DocumentSecurity h;
    SecuredWriteContext context = ContextFor(l, h);
    context.stamp = [&c] { return c.stamp; };
    EXPECT_EQ(
        WriteSecuredImage(l.image, l.xref.table, h.file_key, 16, SecureMode::kEncrypt, context),
        c.expected)
        << c.name;
    EXPECT_EQ(l.image.bytes.view(), before) << c.name;
  }

  // An object whose table line points at the wrong bytes.
  Loaded l = Load(test::SimpleDocument(1));
  std::vector<XrefLine> lines = l.xref.table.lines();
  lines[2].offset += 3;
  DocumentSecurity h;
  EXPECT_EQ(WriteSecuredImage(l.image, ObjectTable(lines), h.file_key, 16, SecureMode::kEncrypt,
                              ContextFor(l, h)),
            kErrSecuredNoObject);
}

// A document for writing in stretches: streams with direct lengths, streams
// whose length object comes right after them (across every boundary some
// split puts there), one whose length object lies past a free line, strings
// of both kinds and an Info object.
std::string StretchDocument(bool odd_length_object) {
  PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Object(2, "<< /Producer (old) >>");
  int64_t n = 3;
  for (int i = 0; i < 12; ++i) {
    std::string data = "BT (" + std::to_string(i) + ") Tj ET";
    if (i % 3 == 0) {
      b.Stream(n++, "/T (x" + std::to_string(i) + ") /H <0aff>", data);
    } else {
      b.Object(n,
               "<< /Length " + std::to_string(n + 1) + " 0 R >>\nstream\n" + data + "\nendstream");
      b.Object(n + 1, std::to_string(data.size()));
      n += 2;
    }
  }
  // Stream, a free line, then its length.
  b.Object(n, "<< /Length " + std::to_string(n + 2) + " 0 R >>\nstream\nabc\nendstream");
  b.Object(n + 2, "3");
  if (odd_length_object) {
    // A length object that is itself a stream with an indirect length.
    b.Object(n + 3, "<< /Length " + std::to_string(n + 4) + " 0 R >>\nstream\nxy\nendstream");
    b.Object(n + 4, "2 << /Length " + std::to_string(n + 5) + " 0 R >>\nstream\nq\nendstream");
    b.Object(n + 5, "1 % as a length it would lose this comment");
  }
  std::vector<PdfBuilder::Entry> entries = b.AllEntries();
  entries.push_back({n + 1, 0, 1, 'f'});
  std::sort(
      entries.begin(), entries.end(),
      [](const PdfBuilder::Entry& x, const PdfBuilder::Entry& y) { return x.number < y.number; });
  int64_t xref = b.Section(entries);
  b.Trailer("/Size " + std::to_string(entries.back().number + 1) + " /Root 1 0 R /Info 2 0 R",
            xref);
  return b.bytes();
}

// Every way of cutting the table and of handing the bytes over gives the
// bytes of one run over all lines: stretches side by side, blocks so small
// that every stretch waits for its turn and hands its bytes over inside
// streams, in memory or to a target.
TEST(WriteSecuredImage, StretchesWrittenSideBySideGiveTheSameBytes) {
  Protection pr{"u", "o"};
  ProtectionKeys k = MakeKeys(pr);
  for (bool odd : {false, true}) {
    const std::string source = StretchDocument(odd);
    for (SecureMode mode : {SecureMode::kEncrypt, SecureMode::kDecrypt}) {
      std::string whole;
      const size_t lines = Load(source).xref.table.lines().size();
      // Goes one past the number of lines, so that asking for more stretches than there are lines
      // is covered as well.
      for (size_t runs = 1; runs <= lines + 1; ++runs) {
        for (size_t block : {size_t{0}, size_t{1}, size_t{40}}) {
          // Loaded afresh in each round, because a write without a target replaces the image.
          Loaded l = Load(source);
          DocumentSecurity h;
          SecuredWriteContext context = ContextFor(l, h);
          context.object_runs = runs;
          context.stretch_bytes = block;
          MemoryTarget target;
          if (block > 0) context.target = &target;
          ASSERT_EQ(WriteSecuredImage(l.image, l.xref.table, k.key, 16, mode, context), 0) << runs;
          const std::string written(block > 0 ? target.bytes.view() : l.image.bytes.view());
          // The first round, one stretch and no target, sets the text that the later rounds for
          // this document and mode are compared with.
          if (runs == 1 && block == 0) {
            whole = written;
            continue;
          }
          EXPECT_EQ(written, whole) << "odd " << odd << ", runs " << runs << ", block " << block;
          if (block > 0) {
            // When the bytes go to a target, the image keeps the source even after success.
            EXPECT_EQ(l.image.bytes.view(), source);
          }
        }
      }
    }
  }
}

TEST(WriteSecuredImage, StretchesFailAsTheWholeDoes) {
  // The object in the middle has lost its header.
  std::string source = StretchDocument(false);
  const size_t at = source.find("\n14 0 obj");
  ASSERT_NE(at, std::string::npos);
  source[at + 1] = 'X';
  Loaded first = Load(source);
  const size_t lines = first.xref.table.lines().size();
  for (size_t runs = 1; runs <= lines; ++runs) {
    for (size_t block : {size_t{0}, size_t{1}}) {
      Loaded l = Load(source);
      DocumentSecurity h;
      SecuredWriteContext context = ContextFor(l, h);
      context.object_runs = runs;
      context.stretch_bytes = block;
      EXPECT_EQ(
          WriteSecuredImage(l.image, l.xref.table, h.file_key, 16, SecureMode::kEncrypt, context),
          kErrSecuredNoObject)
          << runs;
      EXPECT_EQ(l.image.bytes.view(), source) << runs;
    }
  }
}

// A target that records what it is given, and raises a cancel or refuses
// more once it holds `limit` bytes.
class WatchingTarget : public OutputTarget {
 public:
  WatchingTarget(ProgressChannel* cancel, uint64_t limit) : cancel_(cancel), limit_(limit) {}
  SaveOutcome Write(std::span<const OutputPiece> pieces) override {
    // The limit is tested before the pieces are added, so the call that crosses it still succeeds
    // and the next one is refused. With a channel the target does not refuse at all: it asks for a
    // cancel and reports success, and the writer has to notice the request by itself.
    if (size_ >= limit_ && cancel_ == nullptr) return SaveOutcome::kNoSpace;
    for (const OutputPiece& p : pieces) {
      size_ += p.size;
      // The largest single piece, not the sum of a call. Restart sets the size back but keeps this
      // value.
      largest = std::max<uint64_t>(largest, p.size);
    }
    if (size_ >= limit_ && cancel_ != nullptr) cancel_->RequestCancel();
    return SaveOutcome::kSaved;
  }
  SaveOutcome Restart() override {
    size_ = 0;
    return SaveOutcome::kSaved;
  }
  uint64_t size() const override { return size_; }
  uint64_t largest = 0;

 private:
  ProgressChannel* cancel_;
  uint64_t limit_;
  uint64_t size_ = 0;
};

// A document with streams of many pieces' data goes to its target in
// blocks, never whole; a cancel or a target that takes no more stops the
// writing between pieces of a stream, in one run and in stretches alike,
// and leaves the image as it was.
TEST(WriteSecuredImage, LongStreamsGoToTheTargetInBlocksAndStopBetweenThem) {
  const std::string data(9 * (size_t{256} << 10) + 7, 'd');
  PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Object(2, "<< /Producer (old) >>");
  b.Stream(3, "/T (a)", data);
  b.Stream(4, "/T (b)", data);
  b.Stream(5, "/T (c)", data);
  const std::string source = b.Finish("/Root 1 0 R /Info 2 0 R");
  for (size_t runs : {1, 3}) {
    SCOPED_TRACE(runs);
    Loaded l = Load(source);
    DocumentSecurity h;
    SecuredWriteContext context = ContextFor(l, h);
    context.object_runs = runs;
    WatchingTarget all(nullptr, UINT64_MAX);
    context.target = &all;
    ASSERT_EQ(
        WriteSecuredImage(l.image, l.xref.table, h.file_key, 16, SecureMode::kEncrypt, context), 0);
    EXPECT_GT(all.size(), 3 * data.size());
    EXPECT_LE(all.largest, kStretchBytes + (size_t{256} << 10) + 4096);

    for (bool cancel : {true, false}) {
      ProgressChannel progress;
      WatchingTarget stopping(cancel ? &progress : nullptr, data.size() / 2);
      context.target = &stopping;
      context.progress = &progress;
      EXPECT_EQ(
          WriteSecuredImage(l.image, l.xref.table, h.file_key, 16, SecureMode::kEncrypt, context),
          cancel ? kErrSecuredCancelled : kErrSecuredOutput);
      EXPECT_LT(stopping.size(), data.size()) << cancel;
      EXPECT_EQ(l.image.bytes.view(), source);
    }
    context.progress = nullptr;
  }
}

// The offsets count on from what the target holds, across stretches; an
// object that would lie beyond the ten digits of a table line fails the
// writing instead of wrapping.
TEST(OrderedStretches, OffsetsCountOnAndStopBeforeTenDigitsPass) {
  const std::vector<XrefLine> lines = {{100, 1}, {200, 2}, {300, 3}};
  // From the first start the objects begin 0, 10 and 20 bytes further on, all within ten digits.
  // From the second, two of them begin at 9,999,999,985 and 9,999,999,995, and only the third
  // passes the limit.
  for (int64_t start : {int64_t{9'999'999'000}, int64_t{9'999'999'985}}) {
    MemoryTarget target;
    // Indexed by object number, so there are four places for three objects and the first stays 0.
    std::vector<int64_t> offsets(4, 0);
    OrderedStretches stretches(target, start, lines, offsets, 1);
    // Three stretches of one line each, so the second and third offsets depend on how much the
    // stretches before them wrote.
    const std::vector<size_t> starts = {0, 1, 2};
    const int rc = stretches.Run(starts, 3, [](ObjectRun& run) {
      for (size_t k = run.first; k < run.last; ++k) {
        run.stop = k + 1;
        run.MarkLine();
        // The marks come before the bytes are appended, because an object's offset is the place
        // where it begins.
        run.MarkObject();
        run.out().Append("0123456789");
      }
      return 0;
    });
    if (start == 9'999'999'000) {
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(offsets, (std::vector<int64_t>{0, start, start + 10, start + 20}));
      // The written count includes the start value, while the target holds just the 30 new bytes.
      EXPECT_EQ(stretches.written(), start + 30);
      EXPECT_EQ(target.size(), 30u);
    } else {
      // The third object would begin at 10,000,000,005.
      EXPECT_EQ(rc, kErrSecuredTooLarge);
    }
  }
}

// A raised cancel stops the writing, in one run and in stretches alike,
// and leaves the image as it was.
TEST(WriteSecuredImage, ACancelStopsTheWriting) {
  const std::string source = StretchDocument(false);
  ProgressChannel cancelled;
  cancelled.RequestCancel();
  for (size_t runs : {1, 4}) {
    Loaded l = Load(source);
    DocumentSecurity h;
    SecuredWriteContext context = ContextFor(l, h);
    context.object_runs = runs;
    context.progress = &cancelled;
    EXPECT_EQ(
        WriteSecuredImage(l.image, l.xref.table, h.file_key, 16, SecureMode::kEncrypt, context),
        kErrSecuredCancelled)
        << runs;
    EXPECT_EQ(l.image.bytes.view(), source) << runs;
  }
}

// --- The scanning helpers ------------------------------------------------------------

TEST(ScanObjectForStream, Cases) {
  struct Case {
    std::string value;
    int result;
    int64_t length;
    std::string after_data_start;  // bytes at the data start, or at "endobj"
  };
  const std::vector<Case> cases = {
      {"<< /A 1 >>\nendobj\n", kScanNoStream, -1, "endobj"},
      {"[ (a) <41> ] endobj", kScanNoStream, -1, "endobj"},
      {"<< /S (endobj) /N /stream /C <656e646f626a> >> % endobj\nendobj", kScanNoStream, -1,
       "endobj"},
      {"<< /Length 5 >>\nstream\r\nabcde\nendstream\nendobj", kScanStream, 5, "abcde"},
      {"<< /Length 5 >>stream\rabcde", kScanStream, 5, "abcde"},
      {"<< /Length1 7 /Length%c\n 3 >>\nstream\nabc", kScanStream, 3, "abc"},
      {"<< /D << /Length 9 >> /Length 2 >>\nstream\nab", kScanStream, 2, "ab"},
      {"<< /Filter /X >>\nstream\nabc", kScanNoLength, -1, "abc"},
      {"<< /Length 6 0 R >>\nstream\nabc", kScanStream, 4, "abc"},
      {"<< /Type /XRef /Length 3 >>\nstream\nabc\nendstream\nendobj", kScanXrefStream, 3, "endobj"},
      {"<< /Type/XRef/Length 3 >>\nstream\nendobjendstream\nendobj", kScanXrefStream, 3, "endobj"},
      {"<< /Type /XRefStm >>\nendobj", kScanNoStream, -1, "endobj"},
      {"<< /A (never closed", kScanMalformed, -1, ""},
      {"<< /A <4142", kScanMalformed, -1, ""},
      {"<< /A 1 >>", kScanMalformed, -1, ""},
  };
  PdfBuilder b;
  b.Object(6, " 4 ");
  const std::string lengths = b.Finish("");
  Loaded l = Load(lengths);
  for (const Case& c : cases) {
    std::string text = c.value;
    // The value lives in its own block; only the length lookup reads `view`.
    const SourceView view{l.image.begin(), l.image.end(), &l.xref.table};
    ObjectScan scan;
    int result = ScanObjectForStream(text.data(), text.data() + text.size(), view, scan);
    EXPECT_EQ(result, c.result) << c.value;
    if (result < kScanMalformed + 1) continue;
    EXPECT_EQ(scan.length, c.length) << c.value;
    Cur at = result == kScanStream || result == kScanNoLength ? scan.data : scan.endobj;
    ASSERT_NE(at, nullptr) << c.value;
    EXPECT_EQ(std::string(
                  at, std::min<size_t>(c.after_data_start.size(), text.data() + text.size() - at)),
              c.after_data_start)
        << c.value;
  }
}

TEST(CopyWithStringCrypt, TransformsOnlyStrings) {
  const std::vector<unsigned char> key = {1, 2, 3, 4, 5};
  // Works on a copy and starts RC4 anew for each string. The expected strings therefore do not
  // depend on one another or on their order.
  auto crypt = [&](std::string s) {
    Rc4Crypt(key, std::span<char>(s));
    return s;
  };
  // The first string has escaped parentheses, the hex string has a space and a line break between
  // its digits, and a percent sign inside a string does not begin a comment. The strings after the
  // real percent sign are comment text up to the line end and stay as they are. The last string
  // follows a name without a space.
  const std::string text =
      "<< /A (x\\(y\\)) /B <61 62\n63> /C [(%not a comment)] % (a comment) <6162>\n/D /Name(z) >>";
  Buffer out;
  std::vector<unsigned char> work;
  ASSERT_EQ(CopyWithStringCrypt(text.data(), text.data() + text.size(), key, out, work), 0);
  const std::string expected = "<< /A (" + Escaped(crypt("x(y)")) + ") /B <" +
                               UpperHex(crypt("abc")) + "> /C [(" +
                               Escaped(crypt("%not a comment")) +
                               ")] % (a comment) <6162>\n/D /Name(" + Escaped(crypt("z")) + ") >>";
  EXPECT_EQ(std::string(out.view()), expected);

  // A string far longer than the first work buffer, and one that never ends.
  std::string big = "(" + std::string(100000, 'q') + ")";
  // Both buffers are used again: the output is emptied so that only the new text is compared, and
  // the work buffer has to grow from what the short strings needed.
  out.Clear();
  ASSERT_EQ(CopyWithStringCrypt(big.data(), big.data() + big.size(), key, out, work), 0);
  EXPECT_EQ(std::string(out.view()), "(" + Escaped(crypt(std::string(100000, 'q'))) + ")");
  // The closing brackets are swallowed as string content, so the input ends inside the string and
  // the copy must report that.
  std::string open = "<< /A (abc >>";
  EXPECT_EQ(CopyWithStringCrypt(open.data(), open.data() + open.size(), key, out, work),
            kErrSecuredString);
}

// --- SecureImage ---------------------------------------------------------------------

TEST(SecureImage, EncryptThenDecryptGivesBackEveryStringAndStream) {
  test::TempDir dir;
  DocumentSecurity h = test::SecurityFor({"u", "o"});

  const std::string plain = test::SimpleDocument(3, "/T (t\\)\\n) /H <00ff>");
  DocumentImage image;
  image.bytes.Append(plain);
  TrailerInfo trailer;
  SecureOptions options;
  options.stamp = FixedStamp;
  ASSERT_EQ(SecureImage(SecureMode::kEncrypt, {}, image, h, trailer, options), SecureResult::kDone);
  std::string encrypted(image.bytes.view());
  EXPECT_EQ(encrypted.find("(Page 1)"), std::string::npos);
  auto path = dir.Write("enc.pdf", encrypted);

  // Encrypting it again is refused and leaves it as it was.
  TrailerInfo again;
  EXPECT_EQ(SecureImage(SecureMode::kEncrypt, {}, image, h, again, options),
            SecureResult::kEncrypted);
  EXPECT_EQ(image.bytes.view(), encrypted);

  // The Encrypt object is the one after the highest source number.
  h.values.encrypt_number = 9;
  DocumentImage decrypted;
  TrailerInfo t2;
  ASSERT_EQ(SecureImage(SecureMode::kDecrypt, path, decrypted, h, t2, options),
            SecureResult::kDone);
  std::string out(decrypted.bytes.view());
  for (int page = 1; page <= 3; ++page) {
    EXPECT_NE(out.find("(Page " + std::to_string(page) + ") Tj ET"), std::string::npos);
  }
  EXPECT_NE(out.find("/T (t\\)\\n) /H <00FF>"), std::string::npos);
  EXPECT_EQ(out.find("/Encrypt"), std::string::npos);
  EXPECT_EQ(out.find("/ID"), std::string::npos);
}

// Damaged streams: a /Length that overshoots "endstream", one that stops
// short of it, and a keyword followed by spaces instead of a line end. Each
// comes back from encrypt then decrypt with the bytes a reader sees.
TEST(SecureImage, DamagedStreamsComeBackThroughEncryptAndDecrypt) {
  test::TempDir dir;
  DocumentSecurity h = test::SecurityFor({"u", "o"});

  PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  b.Object(3, "<< /Length 500 >>\nstream\nlong lie\nendstream");
  b.Object(4, "<< /Length 2 >>\nstream\nshort lie\nendstream");
  b.Object(5, "<< /Length 6 >>stream   spaced\nendstream");
  b.Finish("/Root 1 0 R");
  DocumentImage image;
  image.bytes.Append(b.bytes());
  TrailerInfo trailer;
  SecureOptions options;
  options.stamp = FixedStamp;
  ASSERT_EQ(SecureImage(SecureMode::kEncrypt, {}, image, h, trailer, options), SecureResult::kDone)
      << ReaderError();
  auto path = dir.Write("enc.pdf", std::string(image.bytes.view()));

  // Five objects went in, so the added Encrypt object is number 6.
  h.values.encrypt_number = 6;
  DocumentImage decrypted;
  TrailerInfo t2;
  ASSERT_EQ(SecureImage(SecureMode::kDecrypt, path, decrypted, h, t2, options), SecureResult::kDone)
      << ReaderError();
  std::string out(decrypted.bytes.view());
  // The lengths are those of the data found, not those stated: 500 becomes 8 and 2 becomes 9. In
  // the third stream the spaces after the keyword count as data, three plus the six letters of
  // "spaced", and a line end is put in after the keyword so that they stay data for the next
  // reader.
  EXPECT_NE(out.find("<< /Length 8 >>\nstream\nlong lie\nendstream"), std::string::npos) << out;
  EXPECT_NE(out.find("<< /Length 9 >>\nstream\nshort lie\nendstream"), std::string::npos) << out;
  EXPECT_NE(out.find("<< /Length 9 >>stream\n   spaced\nendstream"), std::string::npos) << out;
}

TEST(SecureImage, Refusals) {
  test::TempDir dir;
  DocumentSecurity h;
  TrailerInfo trailer;
  DocumentImage image;
  EXPECT_EQ(SecureImage(SecureMode::kDecrypt, dir.path() / "missing.pdf", image, h, trailer),
            SecureResult::kCannotOpen);
  EXPECT_EQ(SecureImage(SecureMode::kDecrypt, dir.Write("short.pdf", "%PDF"), image, h, trailer),
            SecureResult::kCannotLoad);
  EXPECT_EQ(SecureImage(SecureMode::kDecrypt, dir.Write("junk.pdf", std::string(100, 'x')), image,
                        h, trailer),
            SecureResult::kUnreadable);

  // Encrypted, whether the classic trailer, a hybrid file's trailer or a
  // cross-reference stream names /Encrypt.
  Protection pr{"u", "o"};
  std::vector<std::string> encrypted = {test::EncryptedClassicDocument(pr),
                                        test::EncryptedXrefStreamDocument(pr)};
  // A hybrid file that converts cleanly: the converted trailer no longer
  // names /Encrypt, the classic one did.
  PdfBuilder hb;
  hb.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  hb.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  std::vector<PdfBuilder::Row> rows = {
      {0, 0, 65535}, {1, hb.Offset(1), 0}, {1, hb.Offset(2), 0}, {1, hb.size(), 0}};
  int64_t stm = hb.XrefStream(3, rows, "/Size 4");
  encrypted.push_back(hb.Finish("/Root 1 0 R /XRefStm " + std::to_string(stm) + " /Encrypt 1 0 R"));
  for (const std::string& bytes : encrypted) {
    DocumentImage e;
    e.bytes.Append(bytes);
    TrailerInfo t;
    EXPECT_EQ(SecureImage(SecureMode::kEncrypt, {}, e, h, t), SecureResult::kEncrypted);
    EXPECT_EQ(e.bytes.view(), bytes);
  }
}

// --- Encrypted documents with cross-reference streams ----------------------------

TEST(DecryptingConversion, OpensEncryptedXrefStreamDocuments) {
  Protection pr{"u", "o"};
  ProtectionKeys k = MakeKeys(pr);
  const std::string bytes = test::EncryptedXrefStreamDocument(pr);

  // Without the key the conversion still refuses, and the probe still
  // shows the file as encrypted.
  {
    DocumentImage image;
    image.bytes.Append(bytes);
    TrailerInfo trailer;
    EXPECT_EQ(ConvertXrefStreams(image, trailer), kErrEncryptedXrefStream);
    EXPECT_EQ(image.bytes.view(), bytes);
    ASSERT_NE(trailer.encrypt_key, nullptr);
    EXPECT_TRUE(StartsWith(trailer.encrypt_key, image.end(), "/Encrypt 6 0 R"));
    test::TempDir dir;
    ProbeOutcome outcome = ProbeDocument(dir.Write("x.pdf", bytes));
    EXPECT_TRUE(outcome.encrypted_xref_stream);
  }

  // The chain read as a table: the objects outside object streams only.
  {
    XrefResult result;
    TrailerInfo trailer;
    ASSERT_TRUE(ReadXrefStreamTable(bytes.data(), bytes.data() + bytes.size(), result, trailer));
    std::vector<uint32_t> numbers;
    for (const XrefLine& line : result.table.lines()) numbers.push_back(line.number);
    EXPECT_EQ(numbers, (std::vector<uint32_t>{4, 5, 6, 7}));
    EXPECT_EQ(result.root_number, 1);
    ASSERT_NE(trailer.encrypt_key, nullptr);
    ASSERT_EQ(trailer.id_length, 16u);
    EXPECT_TRUE(std::equal(test::kFixtureId.begin(), test::kFixtureId.end(), trailer.id.begin()));
    EncryptValues values;
    ASSERT_EQ(ReadEncryptDictionary(bytes.data(), bytes.data() + bytes.size(), result.table,
                                    trailer, values),
              0);
    EXPECT_EQ(values.encrypt_number, 6);
    EXPECT_TRUE(IsSupportedHandler(values));
  }

  // With the key: the object streams are decrypted and their objects come
  // out in plain text; everything else stays encrypted.
  {
    class Decryptor : public ObjectStreamDecryptor {
     public:
      explicit Decryptor(const FileKey& key) : key_(key) {}
      int64_t Decrypt(int64_t number, int64_t generation, std::span<char> data) override {
        Rc4Crypt(ComputeObjectKey(key_, 16, number, generation).span(), data);
        return static_cast<int64_t>(data.size());
      }
      FileKey key_;
    } decryptor(k.key);
    DecryptingConversion conversion;
    conversion.decryptor = &decryptor;
    DocumentImage image;
    image.bytes.Append(bytes);
    TrailerInfo trailer;
    ConvertOptions options;
    options.decrypting = &conversion;
    ASSERT_EQ(ConvertXrefStreams(image, trailer, options), 0);
    EXPECT_EQ(trailer.encrypt_key, nullptr);
    for (int64_t n = 0; n < 9; ++n) EXPECT_EQ(conversion.IsPlain(n), n >= 1 && n <= 3) << n;
    std::string converted(image.bytes.view());
    EXPECT_NE(converted.find("3 0 obj\n<< /Type /Page /Parent 2 0 R"), std::string::npos);
    EXPECT_NE(converted.find(Crypt(pr, k, 4, 0, test::PageContent(1))), std::string::npos);
  }
}

TEST(DecryptingConversion, UnlockAndRewriteGiveAPlainClassicFile) {
  Protection pr{"u", "o"};
  test::TempDir dir;
  auto path = dir.Write("xs.pdf", test::EncryptedXrefStreamDocument(pr));
  Document doc;
  ASSERT_TRUE(LoadDocumentImage(path, doc.image));
  TrailerInfo trailer;
  // The plain reading is expected to fail on an encrypted cross-reference stream. The trailer it
  // was given is then passed on to FindStreamEncryption, so the order of these two calls matters.
  EXPECT_FALSE(ReadDocument(doc, trailer, nullptr));
  ASSERT_TRUE(FindStreamEncryption(doc, trailer));
  JobPasswords passwords;
  // The owner password of the fixture, as the next setting demands owner rights; the user password
  // "u" would not meet that.
  passwords.job_password = "o";
  passwords.owner_password_required = true;
  SecureOptions options;
  options.stamp = FixedStamp;
  DocumentSecurity security;
  ASSERT_EQ(UnlockDocument(path, doc, trailer, passwords, nullptr, dir.path() / "xs-r.pdf",
                           security, options),
            UnlockResult::kDone);
  std::string out(doc.image.bytes.view());
  // This string came out of the object stream already plain, while the page content and the hex
  // note below were checked for decryption by the rewrite. Finding them all readable shows that
  // each was decrypted once and not twice.
  EXPECT_NE(out.find("/T (plain)"), std::string::npos);
  EXPECT_NE(out.find(test::PageContent(1)), std::string::npos);
  EXPECT_NE(out.find("/Note <" + UpperHex("note") + ">"), std::string::npos);
  // The old cross-reference stream stays as an unused object; the new
  // trailer names no /Encrypt.
  EXPECT_EQ(out.find("/Encrypt", out.rfind("trailer")), std::string::npos);
  // The result reads as a classic file.
  TrailerInfo t2;
  // Reads the same document object again after its image was replaced, so the offsets in the new
  // table have to match the new bytes.
  EXPECT_TRUE(ReadDocument(doc, t2, nullptr));
  EXPECT_FALSE(t2.needs_conversion);
  EXPECT_EQ(doc.root_number, 1);
}

}  // namespace
}  // namespace tavrix
