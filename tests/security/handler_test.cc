#include "security/handler.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/job_common.h"
#include "pdfread/image.h"
#include "pdfread/objects.h"
#include "pdfread/xref.h"
#include "security/md5.h"
#include "security/rc4.h"

namespace tavrix {
namespace {

std::string Hex(std::span<const unsigned char> bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

std::string HexString(std::span<const unsigned char> bytes) {
  return "<" + Hex(bytes) + ">";
}

// A literal string holding `bytes`: printable bytes as they are, the rest
// and the three special characters as octal escapes, with a line
// continuation in the middle that stands for no byte.
std::string LiteralString(std::span<const unsigned char> bytes) {
  std::string out = "(";
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i == bytes.size() / 2) out += "\\\n";
    unsigned char b = bytes[i];
    if (b >= 0x20 && b < 0x7F && b != '(' && b != ')' && b != '\\') {
      out += static_cast<char>(b);
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\%03o", b);
      out += escape;
    }
  }
  return out + ")";
}

// A classic PDF from object bodies numbered from 1; the offsets of the table
// are computed here. The last `trailing` objects are placed after "%%EOF",
// so that an image cut inside them still has its table and trailer.
std::string BuildPdf(const std::vector<std::string>& objects, const std::string& trailer_extra,
                     size_t trailing = 0) {
  auto object = [&](size_t i) {
    return std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  };
  std::string head = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets(objects.size());
  const size_t front = objects.size() - trailing;
  for (size_t i = 0; i < front; ++i) {
    offsets[i] = head.size();
    head += object(i);
  }
  auto section = [&] {
    std::string out = "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
      char line[32];
      std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
      out += line;
    }
    return out + "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R " +
           trailer_extra + " >>\nstartxref\n" + std::to_string(head.size()) + "\n%%EOF\n";
  };
  // The section's length does not depend on the offsets (fixed width).
  size_t at = head.size() + section().size();
  for (size_t i = front; i < objects.size(); ++i) {
    offsets[i] = at;
    at += object(i).size();
  }
  std::string out = head + section();
  for (size_t i = front; i < objects.size(); ++i) out += object(i);
  return out;
}

const char kContent[] = "BT /F1 24 Tf 72 720 Td (Hello, secured world) Tj ET\n";

std::vector<std::string> PlainObjects() {
  return {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font "
      "<< /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>",
      "<< /Length " + std::to_string(sizeof kContent - 1) + " >>\nstream\n" + kContent +
          "endstream",
  };
}

// A document image with its table and trailer, as a job holds them.
struct LoadedPdf {
  DocumentImage image;
  XrefResult xref;
  TrailerInfo trailer;
  bool read = false;
};

LoadedPdf LoadBytes(std::string_view bytes) {
  LoadedPdf pdf;
  pdf.image.bytes.Append(bytes);
  pdf.read = ReadCrossReference(pdf.image.begin(), pdf.image.end(), pdf.xref, pdf.trailer, nullptr);
  return pdf;
}

int ReadHandler(const LoadedPdf& pdf, EncryptValues& h) {
  return ReadEncryptDictionary(pdf.image.begin(), pdf.image.end(), pdf.xref.table, pdf.trailer, h);
}

const unsigned char kIdBytes[16] = {0x3e, 0x63, 0x4b, 0xaf, 0xf1, 0x99, 0xc5, 0x02,
                                    0x55, 0x95, 0xa6, 0x39, 0x6d, 0xc7, 0xfe, 0x21};

PasswordBlock Sequence(unsigned char start) {
  PasswordBlock b;
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<unsigned char>(start + i * 7);
  return b;
}

// --- Reading the /Encrypt dictionary -------------------------------------------

// The entries of a well-formed dictionary; a case replaces or removes some.
using Entries = std::map<std::string, std::string>;

Entries GoodEntries() {
  return {{"/Filter", "/Standard"},
          {"/V", "2"},
          {"/R", "3"},
          {"/Length", "128"},
          {"/P", "-4"},
          {"/O", HexString(Sequence(1))},
          {"/U", HexString(Sequence(200))}};
}

std::string EncryptDictionaryText(const Entries& entries) {
  std::string dict = "<<";
  for (const auto& [key, value] : entries) dict += " " + key + " " + value;
  return dict + " >>";
}

std::string EncryptDocument(const Entries& entries, const std::string& trailer_encrypt) {
  std::vector<std::string> objects = PlainObjects();
  objects.push_back(EncryptDictionaryText(entries));
  return BuildPdf(objects, trailer_encrypt + " /ID [" + HexString(kIdBytes) + " <00ff>]");
}

struct EntryCase {
  const char* name;
  Entries changes;  // an empty value removes the key
  std::function<void(const EncryptValues&)> check;
};

TEST(ReadEncryptDictionary, ReadsTheEntries) {
  const PasswordBlock o = Sequence(1);
  const PasswordBlock u = Sequence(200);
  const std::vector<EntryCase> cases = {
      {"all entries, hex strings",
       {},
       [&](const EncryptValues& h) {
         EXPECT_EQ(h.filter, "Standard");
         EXPECT_EQ(h.v, 2);
         EXPECT_EQ(h.r, 3);
         EXPECT_EQ(h.length_bits, 128);
         EXPECT_EQ(h.key_length, 16);
         EXPECT_EQ(h.p, -4);
         EXPECT_EQ(h.o_length, 32u);
         EXPECT_EQ(Hex(std::span(h.o.data(), 32)), Hex(o));
         EXPECT_EQ(h.u_length, 32u);
         EXPECT_EQ(Hex(std::span(h.u.data(), 32)), Hex(u));
         EXPECT_TRUE(h.encrypt_metadata);
         EXPECT_EQ(h.encrypt_number, 5);
         EXPECT_EQ(h.encrypt_generation, 0);
         EXPECT_EQ(Hex(std::span(h.id.data(), h.id_length)), Hex(kIdBytes));
         EXPECT_TRUE(IsSupportedHandler(h));
       }},
      {"literal strings with escapes",
       {{"/O", LiteralString(o)}, {"/U", LiteralString(u)}},
       [&](const EncryptValues& h) {
         EXPECT_EQ(h.o_length, 32u);
         EXPECT_EQ(Hex(std::span(h.o.data(), 32)), Hex(o));
         EXPECT_EQ(h.u_length, 32u);
         EXPECT_EQ(Hex(std::span(h.u.data(), 32)), Hex(u));
       }},
      {"revision 2 without /V and /Length",
       {{"/V", ""}, {"/R", "2"}, {"/Length", ""}},
       [](const EncryptValues& h) {
         EXPECT_EQ(h.v, 0);
         EXPECT_EQ(h.r, 2);
         EXPECT_EQ(h.key_length, 5);
         EXPECT_FALSE(IsSupportedHandler(h));  // V 0
       }},
      {"V 1 without /Length",
       {{"/V", "1"}, {"/R", "2"}, {"/Length", ""}},
       [](const EncryptValues& h) {
         EXPECT_EQ(h.key_length, 5);
         EXPECT_TRUE(IsSupportedHandler(h));
       }},
      {"/Length 0", {{"/Length", "0"}}, [](const EncryptValues& h) { EXPECT_EQ(h.key_length, 5); }},
      {"/Length 56 with a sign",
       {{"/Length", "+56"}},
       [](const EncryptValues& h) { EXPECT_EQ(h.key_length, 7); }},
      {"/Length 256 is refused",
       {{"/Length", "256"}},
       [](const EncryptValues& h) {
         EXPECT_EQ(h.key_length, 0);
         EXPECT_FALSE(IsSupportedHandler(h));
       }},
      {"signed P", {{"/P", "+1020"}}, [](const EncryptValues& h) { EXPECT_EQ(h.p, 1020); }},
      {"lowest P",
       {{"/P", "-2147483648"}},
       [](const EncryptValues& h) { EXPECT_EQ(h.p, INT32_MIN); }},
      {"P in its unsigned form",
       {{"/P", "4294967292"}},
       [](const EncryptValues& h) { EXPECT_EQ(h.p, -4); }},
      {"EncryptMetadata FALSE",
       {{"/EncryptMetadata", "FALSE"}},
       [](const EncryptValues& h) { EXPECT_FALSE(h.encrypt_metadata); }},
      {"EncryptMetadata true",
       {{"/EncryptMetadata", "true"}},
       [](const EncryptValues& h) { EXPECT_TRUE(h.encrypt_metadata); }},
      {"another filter",
       {{"/Filter", "/Standard2"}},
       [](const EncryptValues& h) {
         EXPECT_EQ(h.filter, "Standard2");
         EXPECT_FALSE(IsSupportedHandler(h));
       }},
      {"filter name ends at a delimiter",
       {{"/Filter", "/Standard/V 2"}, {"/V", ""}},
       [](const EncryptValues& h) { EXPECT_EQ(h.filter, "Standard"); }},
      {"R 4 and V 4",
       {{"/R", "4"}, {"/V", "4"}},
       [](const EncryptValues& h) { EXPECT_FALSE(IsSupportedHandler(h)); }},
      {"huge R saturates and is refused",
       {{"/R", "99999999999999999999999"}},
       [](const EncryptValues& h) { EXPECT_FALSE(IsSupportedHandler(h)); }},
  };
  for (const EntryCase& c : cases) {
    SCOPED_TRACE(c.name);
    Entries entries = GoodEntries();
    for (const auto& [key, value] : c.changes) {
      if (value.empty()) {
        entries.erase(key);
      } else {
        entries[key] = value;
      }
    }
    LoadedPdf pdf = LoadBytes(EncryptDocument(entries, "/Encrypt 5 0 R"));
    ASSERT_TRUE(pdf.read);
    EncryptValues h;
    h.encrypt_metadata = false;  // a previous document's value must not survive
    ASSERT_EQ(ReadHandler(pdf, h), 0);
    c.check(h);
  }
}

// O and U longer than the 32-byte entries: the first bytes are kept, the
// true length is recorded and the neighbouring fields stay intact.
TEST(ReadEncryptDictionary, LongStringsKeepTheirTrueLength) {
  std::vector<unsigned char> long_o(48);
  for (size_t i = 0; i < long_o.size(); ++i) long_o[i] = static_cast<unsigned char>(i);
  std::vector<unsigned char> long_u(300);
  for (size_t i = 0; i < long_u.size(); ++i) long_u[i] = static_cast<unsigned char>(i * 5 + 1);
  Entries entries = GoodEntries();
  entries["/O"] = HexString(long_o);
  entries["/U"] = LiteralString(long_u);
  LoadedPdf pdf = LoadBytes(EncryptDocument(entries, "/Encrypt 5 0 R"));
  EncryptValues h;
  ASSERT_EQ(ReadHandler(pdf, h), 0);
  EXPECT_EQ(h.o_length, 48u);
  EXPECT_EQ(Hex(std::span(h.o.data(), 32)), Hex(std::span(long_o.data(), 32)));
  EXPECT_EQ(h.u_length, 300u);
  EXPECT_EQ(Hex(std::span(h.u.data(), 32)), Hex(std::span(long_u.data(), 32)));
  EXPECT_EQ(h.r, 3);
  EXPECT_FALSE(IsSupportedHandler(h));

  // The same for an odd number of hex digits and a short string.
  entries["/O"] = "<0102030>";
  entries["/U"] = "<" + std::string(67, 'a') + ">";
  pdf = LoadBytes(EncryptDocument(entries, "/Encrypt 5 0 R"));
  ASSERT_EQ(ReadHandler(pdf, h), 0);
  EXPECT_EQ(h.o_length, 4u);
  EXPECT_EQ(h.u_length, 34u);
}

TEST(ReadEncryptDictionary, Failures) {
  // Each failure point has its own code.
  struct Case {
    const char* name;
    Entries changes;
    std::string trailer_encrypt;
    int code;
  };
  const std::vector<Case> cases = {
      {"no /U", {{"/U", ""}}, "/Encrypt 5 0 R", -407},
      {"no /O", {{"/O", ""}}, "/Encrypt 5 0 R", -409},
      {"no /Filter", {{"/Filter", ""}}, "/Encrypt 5 0 R", -411},
      {"no /R", {{"/R", ""}}, "/Encrypt 5 0 R", -414},
      {"no /P", {{"/P", ""}}, "/Encrypt 5 0 R", -416},
      {"/U not a string", {{"/U", "/Name"}}, "/Encrypt 5 0 R", -408},
      {"/O a dictionary", {{"/O", "<< >>"}}, "/Encrypt 5 0 R", -410},
      {"/Filter not a name", {{"/Filter", "(Standard)"}}, "/Encrypt 5 0 R", -412},
      {"/R not a number", {{"/R", "/Three"}}, "/Encrypt 5 0 R", -415},
      {"/P beyond 32 bits", {{"/P", "4294967296"}}, "/Encrypt 5 0 R", -417},
      {"/V not a number", {{"/V", "(2)"}}, "/Encrypt 5 0 R", -413},
      {"/Length not a number", {{"/Length", "-"}}, "/Encrypt 5 0 R", -418},
      {"object not in the table", {}, "/Encrypt 9 0 R", -403},
      {"object number of another object", {}, "/Encrypt 4 0 R", -407},  // no /U there
      {"no generation", {}, "/Encrypt 5 /R", -401},
      {"no R", {}, "/Encrypt 5 0 /X", -402},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Entries entries = GoodEntries();
    for (const auto& [key, value] : c.changes) {
      if (value.empty()) {
        entries.erase(key);
      } else {
        entries[key] = value;
      }
    }
    LoadedPdf pdf = LoadBytes(EncryptDocument(entries, c.trailer_encrypt));
    ASSERT_TRUE(pdf.read);
    EncryptValues h;
    int result = ReadHandler(pdf, h);
    EXPECT_EQ(result, c.code);
    EXPECT_EQ(ReaderError(), result);
  }
}

TEST(ReadEncryptDictionary, TrailerForms) {
  // No /Encrypt at all.
  LoadedPdf pdf = LoadBytes(BuildPdf(PlainObjects(), ""));
  EncryptValues h;
  EXPECT_EQ(ReadHandler(pdf, h), kNoEncryptDictionary);

  // A dictionary written in the trailer is read as the referenced one is;
  // one without its entries, or a /Encrypt that is neither, fails.
  h = EncryptValues{};
  pdf = LoadBytes(BuildPdf(PlainObjects(), "/Encrypt " + EncryptDictionaryText(GoodEntries())));
  ASSERT_TRUE(pdf.read);
  EXPECT_EQ(ReadHandler(pdf, h), 0);
  EXPECT_EQ(h.filter, "Standard");
  EXPECT_EQ(h.r, 3);
  EXPECT_EQ(h.key_length, 16);
  EXPECT_EQ(h.u_length, 32u);
  EXPECT_EQ(h.encrypt_number, 0);
  EXPECT_TRUE(IsSupportedHandler(h));
  pdf = LoadBytes(BuildPdf(PlainObjects(), "/Encrypt << /Filter /Standard /R 3 >>"));
  ASSERT_TRUE(pdf.read);
  EXPECT_EQ(ReadHandler(pdf, h), kErrNoU);
  pdf = LoadBytes(BuildPdf(PlainObjects(), "/Encrypt /Standard"));
  ASSERT_TRUE(pdf.read);
  EXPECT_EQ(ReadHandler(pdf, h), kErrEncryptNotReference);

  // The encrypt object is not a dictionary.
  std::vector<std::string> objects = PlainObjects();
  objects.push_back("[/Standard 3]");
  pdf = LoadBytes(BuildPdf(objects, "/Encrypt 5 0 R"));
  EXPECT_LT(ReadHandler(pdf, h), kNoEncryptDictionary);
}

// The image ends inside the encrypt object: every read stops at the end.
TEST(ReadEncryptDictionary, TruncatedImages) {
  Entries entries = GoodEntries();
  entries["/O"] = LiteralString(Sequence(1));
  std::vector<std::string> objects = PlainObjects();
  objects.push_back(EncryptDictionaryText(entries));
  const std::string full = BuildPdf(objects, "/Encrypt 5 0 R", 1);
  LoadedPdf pdf = LoadBytes(full);
  ASSERT_TRUE(pdf.read);
  EncryptValues whole;
  ASSERT_EQ(ReadHandler(pdf, whole), 0);
  ASSERT_TRUE(IsSupportedHandler(whole));

  const size_t object_at = full.rfind("5 0 obj");
  const size_t close_at = full.rfind(">>");
  ASSERT_LT(object_at, close_at);
  for (size_t size = object_at; size <= close_at; ++size) {
    // A block of exactly `size` bytes, so that the sanitizers catch any read
    // past it.
    std::vector<char> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(size));
    TrailerInfo trailer = pdf.trailer;
    trailer.encrypt_key = cut.data() + (pdf.trailer.encrypt_key - pdf.image.begin());
    EncryptValues h;
    EXPECT_LT(
        ReadEncryptDictionary(cut.data(), cut.data() + cut.size(), pdf.xref.table, trailer, h),
        kNoEncryptDictionary)
        << size;
  }
}

// --- Acceptance and permissions ------------------------------------------------

TEST(Acceptance, KeyLengthBytes) {
  const std::pair<int64_t, int> cases[] = {{0, 5},   {40, 5},  {48, 6},  {128, 16},
                                           {56, 7},  {32, 0},  {41, 0},  {127, 0},
                                           {136, 0}, {256, 0}, {-40, 0}, {INT64_MAX, 0}};
  for (auto [bits, bytes] : cases) EXPECT_EQ(KeyLengthBytes(bits), bytes) << bits;
}

TEST(Acceptance, SupportedHandlers) {
  EncryptValues good;
  good.filter = "Standard";
  good.v = 2;
  good.r = 3;
  good.o_length = 32;
  good.u_length = 32;
  good.key_length = 16;
  ASSERT_TRUE(IsSupportedHandler(good));
  const std::vector<std::pair<const char*, std::function<void(EncryptValues&)>>> changes = {
      {"filter Standar", [](EncryptValues& h) { h.filter = "Standar"; }},
      {"filter standard", [](EncryptValues& h) { h.filter = "standard"; }},
      {"V 0", [](EncryptValues& h) { h.v = 0; }},
      {"V 4", [](EncryptValues& h) { h.v = 4; }},
      {"R 1", [](EncryptValues& h) { h.r = 1; }},
      {"R 4", [](EncryptValues& h) { h.r = 4; }},
      {"O of 48 bytes", [](EncryptValues& h) { h.o_length = 48; }},
      {"O of 31 bytes", [](EncryptValues& h) { h.o_length = 31; }},
      {"U empty", [](EncryptValues& h) { h.u_length = 0; }},
      {"U of 15 bytes", [](EncryptValues& h) { h.u_length = 15; }},
      {"U of 33 bytes", [](EncryptValues& h) { h.u_length = 33; }},
      {"U of 16 bytes in R 2",
       [](EncryptValues& h) {
         h.r = 2;
         h.key_length = 5;
         h.u_length = 16;
       }},
      {"no usable key length", [](EncryptValues& h) { h.key_length = 0; }},
      {"key longer than a digest", [](EncryptValues& h) { h.key_length = 17; }},
  };
  for (const auto& [name, change] : changes) {
    EncryptValues h = good;
    change(h);
    EXPECT_FALSE(IsSupportedHandler(h)) << name;
  }
  EncryptValues v1 = good;
  v1.v = 1;
  v1.r = 2;
  v1.key_length = 5;
  EXPECT_TRUE(IsSupportedHandler(v1));
  // Revisions 3 and 4 compare 16 bytes of U: the rest may be left out.
  EncryptValues short_u = good;
  short_u.u_length = 16;
  EXPECT_TRUE(IsSupportedHandler(short_u));
}

// Which crypt filters are taken: AES-128 and RC4 in V 4, AES-256 in V 5,
// each of /StmF and /StrF on its own; anything else is refused, and says
// whether it is AES.
TEST(Acceptance, CryptFilters) {
  const std::string aes2 = "<< /StdCF << /CFM /AESV2 /Length 16 >> >>";
  const std::string aes3 = "<< /StdCF << /CFM /AESV3 /Length 32 >> >>";
  const std::string both = "<< /StdCF << /CFM /AESV2 >> /StrCF << /CFM /V2 >> >>";
  const struct {
    const char* name;
    Entries changes;
    bool supported;
    CryptMethod stream, string;
    int error;
  } cases[] = {
      {"AES-128 for both",
       {{"/V", "4"}, {"/R", "4"}, {"/CF", aes2}, {"/StmF", "/StdCF"}, {"/StrF", "/StdCF"}},
       true,
       CryptMethod::kAes128,
       CryptMethod::kAes128,
       0},
      {"strings in clear",
       {{"/V", "4"}, {"/R", "4"}, {"/CF", aes2}, {"/StmF", "/StdCF"}, {"/StrF", "/Identity"}},
       true,
       CryptMethod::kAes128,
       CryptMethod::kIdentity,
       0},
      {"two filters",
       {{"/V", "4"}, {"/R", "4"}, {"/CF", both}, {"/StmF", "/StdCF"}, {"/StrF", "/StrCF"}},
       true,
       CryptMethod::kAes128,
       CryptMethod::kRc4,
       0},
      {"RC4 crypt filter",
       {{"/V", "4"},
        {"/R", "4"},
        {"/CF", "<< /StdCF << /CFM /V2 >> >>"},
        {"/StmF", "/StdCF"},
        {"/StrF", "/StdCF"}},
       true,
       CryptMethod::kRc4,
       CryptMethod::kRc4,
       0},
      {"no /StmF nor /StrF: nothing encrypted",
       {{"/V", "4"}, {"/R", "4"}, {"/CF", aes2}},
       false,
       CryptMethod::kIdentity,
       CryptMethod::kIdentity,
       kErrUnsupportedHandler},
      {"filter not in /CF",
       {{"/V", "4"}, {"/R", "4"}, {"/CF", aes2}, {"/StmF", "/Other"}},
       false,
       CryptMethod::kIdentity,
       CryptMethod::kIdentity,
       kErrUnsupportedHandler},
      {"/CFM /None",
       {{"/V", "4"}, {"/R", "4"}, {"/CF", "<< /StdCF << /CFM /None >> >>"}, {"/StmF", "/StdCF"}},
       false,
       CryptMethod::kIdentity,
       CryptMethod::kIdentity,
       kErrUnsupportedHandler},
      {"AES-256 in V 4",
       {{"/V", "4"}, {"/R", "4"}, {"/CF", aes3}, {"/StmF", "/StdCF"}, {"/StrF", "/StdCF"}},
       false,
       CryptMethod::kAes256,
       CryptMethod::kAes256,
       kErrAesHandler},
      {"embedded files apart",
       {{"/V", "4"},
        {"/R", "4"},
        {"/CF", aes2},
        {"/StmF", "/StdCF"},
        {"/StrF", "/StdCF"},
        {"/EFF", "/Identity"}},
       false,
       CryptMethod::kAes128,
       CryptMethod::kAes128,
       kErrAesHandler},
      {"V 5 with 32-byte O and U",
       {{"/V", "5"}, {"/R", "6"}, {"/CF", aes3}, {"/StmF", "/StdCF"}, {"/StrF", "/StdCF"}},
       false,
       CryptMethod::kAes256,
       CryptMethod::kAes256,
       kErrAesHandler},
      {"R 7",
       {{"/V", "5"}, {"/R", "7"}, {"/CF", aes3}, {"/StmF", "/StdCF"}, {"/StrF", "/StdCF"}},
       false,
       CryptMethod::kAes256,
       CryptMethod::kAes256,
       kErrAesHandler},
      {"another filter",
       {{"/Filter", "/Adobe.PubSec"}},
       false,
       CryptMethod::kRc4,
       CryptMethod::kRc4,
       kErrUnsupportedHandler},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Entries entries = GoodEntries();
    for (const auto& [key, value] : c.changes) entries[key] = value;
    LoadedPdf pdf = LoadBytes(EncryptDocument(entries, "/Encrypt 5 0 R"));
    EncryptValues h;
    ASSERT_EQ(ReadHandler(pdf, h), 0);
    EXPECT_EQ(IsSupportedHandler(h), c.supported);
    EXPECT_EQ(h.stream_method, c.stream);
    EXPECT_EQ(h.string_method, c.string);
    if (!c.supported) {
      EXPECT_EQ(UnsupportedHandlerError(h), c.error);
    }
  }
}

TEST(Acceptance, ExtractionPermitted) {
  struct Case {
    int r;
    int32_t p;
    bool permitted;
  };
  const Case cases[] = {
      {2, -4, true},
      {2, -3904, false},
      {2, 8, true},
      {2, 1024, false},
      {3, -4, true},
      {3, -3904, false},
      {3, 8, true},
      {3, 1024, true},
      {3, -1852, false} /* print only */,
      {3, -2872, true} /* modify */,
  };
  for (const Case& c : cases)
    EXPECT_EQ(ExtractionPermitted(c.r, c.p), c.permitted) << c.r << " " << c.p;
}

TEST(Permissions, EveryCombination) {
  const int32_t expected[16] = {-3904, -1852, -2872, -820, -3376, -1324, -2344, -292,
                                -3616, -1564, -2584, -532, -3088, -1036, -2056, -4};
  // Bit 1 print, 2 modify, 4 copy, 8 annotate.
  for (int choices = 0; choices < 16; ++choices) {
    const Permissions permitted{.print = (choices & 1) != 0,
                                .modify = (choices & 2) != 0,
                                .copy = (choices & 4) != 0,
                                .annotate = (choices & 8) != 0};
    EXPECT_EQ(PermissionValue(permitted), expected[choices]) << choices;
  }
  EXPECT_EQ(static_cast<uint32_t>(PermissionValue({})), 0xFFFFF0C0u);
  EXPECT_TRUE(ExtractionPermitted(3, PermissionValue({.modify = true})));
  EXPECT_FALSE(
      ExtractionPermitted(3, PermissionValue({.print = true, .copy = true, .annotate = true})));
}

// --- Entries computed here, checked here ---------------------------------------

struct PasswordCase {
  int r;
  int n;
  std::string user;
  std::string owner;
};

TEST(Entries, ComputedEntriesOpenWithTheirPasswords) {
  const std::string long_user = "0123456789abcdefghijklmnopqrstuvWXYZ";  // 36 bytes
  const std::string long_owner = "owner-password-longer-than-32-bytes!!";
  const PasswordCase cases[] = {
      {2, 5, "user", "owner"}, {3, 16, "", "x"}, {3, 16, "same", "same"},        {3, 16, "u", ""},
      {3, 7, "alpha", "beta"}, {2, 5, "", ""},   {3, 16, long_user, long_owner},
  };
  for (const PasswordCase& c : cases) {
    SCOPED_TRACE("R " + std::to_string(c.r) + " user '" + c.user + "' owner '" + c.owner + "'");
    const PasswordBlock o = ComputeOwnerEntry(c.owner, c.user, c.r, c.n);
    KeyInputs in;
    in.r = c.r;
    in.key_length = c.n;
    in.o = o;
    in.p = PermissionValue({.print = true, .copy = true});
    in.id = kIdBytes;
    FileKey key;
    PasswordBlock u;
    ComputeUserEntry(c.user, in, key, u);
    in.u = u;
    if (c.r == 3) {
      EXPECT_EQ(Hex(std::span(u.data() + 16, 16)), std::string(32, '0'));
    }
    for (size_t i = static_cast<size_t>(c.n); i < key.size(); ++i) EXPECT_EQ(key[i], 0);

    FileKey from_user{}, from_owner{};
    EXPECT_EQ(CheckUserPassword(c.user, in, from_user), 1);
    EXPECT_EQ(from_user, key);
    const std::string owner = c.owner.empty() ? c.user : c.owner;
    EXPECT_EQ(CheckOwnerPassword(owner, in, from_owner), 1);
    EXPECT_EQ(from_owner, key);

    FileKey untouched{};
    EXPECT_EQ(CheckUserPassword("wrong", in, untouched), 0);
    EXPECT_EQ(CheckOwnerPassword("wrong", in, untouched), 0);
    EXPECT_EQ(untouched, FileKey{});
    if (c.user != owner) {
      EXPECT_EQ(CheckUserPassword(owner, in, untouched), 0);
    }
    if (c.user.size() > 32) {
      // Only the first 32 bytes of a password count.
      EXPECT_EQ(CheckUserPassword(c.user.substr(0, 32), in, untouched), 1);
      EXPECT_EQ(CheckUserPassword(c.user.substr(0, 31), in, untouched), 0);
    }

    // P and the identifier enter the key.
    KeyInputs other_p = in;
    other_p.p ^= 4;
    EXPECT_EQ(CheckUserPassword(c.user, other_p, untouched), 0);
    std::array<unsigned char, 16> other_id;
    std::copy(std::begin(kIdBytes), std::end(kIdBytes), other_id.begin());
    other_id[15] ^= 1;
    KeyInputs changed_id = in;
    changed_id.id = other_id;
    EXPECT_EQ(CheckUserPassword(c.user, changed_id, untouched), 0);
  }
}

TEST(Entries, EncryptMetadataFalseChangesTheRevision3Key) {
  KeyInputs in;
  in.r = 3;
  in.key_length = 16;
  const PasswordBlock o = ComputeOwnerEntry("owner", "user", 3, 16);
  in.o = o;
  in.id = kIdBytes;
  in.p = -4;
  FileKey with_metadata = ComputeFileKey("user", in);
  in.encrypt_metadata = false;
  FileKey without_metadata = ComputeFileKey("user", in);
  EXPECT_NE(with_metadata, without_metadata);
  FileKey key;
  PasswordBlock u;
  ComputeUserEntry("user", in, key, u);
  EXPECT_EQ(key, without_metadata);
  in.u = u;
  FileKey checked;
  EXPECT_EQ(CheckOwnerPassword("owner", in, checked), 1);
  EXPECT_EQ(checked, without_metadata);
  // Revision 2 ignores the flag.
  in.r = 2;
  in.key_length = 5;
  FileKey r2_without = ComputeFileKey("user", in);
  in.encrypt_metadata = true;
  EXPECT_EQ(ComputeFileKey("user", in), r2_without);
}

// Entries too short for their revision never match, whatever the password.
TEST(Entries, ShortEntriesNeverMatch) {
  KeyInputs in;
  in.r = 2;
  in.key_length = 5;
  in.id = kIdBytes;
  FileKey key{};
  EXPECT_EQ(CheckUserPassword("", in, key), 0);   // U empty
  EXPECT_EQ(CheckOwnerPassword("", in, key), 0);  // O empty
  in.r = 3;
  const PasswordBlock o = ComputeOwnerEntry("", "", 3, 16);
  in.o = std::span(o.data(), 31);
  EXPECT_EQ(CheckOwnerPassword("", in, key), 0);
}

TEST(FileIdentifier, TimeDigitsTextNumberAndList) {
  EXPECT_EQ(Hex(MakeFileIdentifier("20240102030405", "", 0)), "ce843d05b3d118d770ee792dcffe6437");
  const std::string_view list[] = {"a", "", "bc"};
  EXPECT_EQ(Hex(MakeFileIdentifier("20240102030405", "name.pdf", -12, list)),
            "b6347323f13fc7c688c140af2fb42061");
  // The local time is read when the identifier is made.
  const std::string before = LocalTimeDigits();
  const FileIdentifier now = MakeFileIdentifier("", 0);
  const std::string after = LocalTimeDigits();
  EXPECT_TRUE(now == MakeFileIdentifier(before, "", 0) || now == MakeFileIdentifier(after, "", 0));
}

TEST(ObjectKey, LengthsAndLowOrderBytes) {
  FileKey key{};
  for (int i = 0; i < 16; ++i) key[i] = static_cast<unsigned char>(i + 1);
  // Only the 3 low bytes of the number and the 2 low bytes of the
  // generation are hashed.
  ObjectKey k5 = ComputeObjectKey(key, 5, 0x7F234567, 0x10002);
  EXPECT_EQ(k5.length, 10u);
  EXPECT_EQ(Hex(k5.span()), "001b01218b2d1362ba04");
  ObjectKey k16 = ComputeObjectKey(key, 16, 0x234567, 2);
  EXPECT_EQ(k16.length, 16u);
  EXPECT_EQ(Hex(k16.span()), "cd55345a8e8666fe2d25b0c5262492cf");
  EXPECT_EQ(ComputeObjectKey(key, 11, 1, 0).length, 16u);
  EXPECT_EQ(ComputeObjectKey(key, 7, 1, 0).length, 12u);
}

// --- Agreement with qpdf --------------------------------------------------------

bool QpdfAvailable() {
  static const bool available = std::system("qpdf --version > /dev/null 2>&1") == 0;
  return available;
}

class QpdfAgreementJudged : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!QpdfAvailable()) return;
    std::random_device random;
    dir_ = std::filesystem::temp_directory_path() /
           ("tavrix-security-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ / "plain.pdf", std::ios::binary) << BuildPdf(PlainObjects(), "");
  }
  static void TearDownTestSuite() {
    if (!dir_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(dir_, ignored);
    }
  }
  void SetUp() override {
    if (!QpdfAvailable()) GTEST_SKIP() << "qpdf is not installed";
  }

  struct Encrypted {
    LoadedPdf pdf;
    EncryptValues handler;
    FileKey qpdf_key{};  // the key qpdf reports, first n bytes
  };

  // Encrypts the plain document with qpdf and reads it back. Passwords are
  // plain words here, so simple quoting does.
  static std::optional<Encrypted> Make(const std::string& name, const std::string& user,
                                       const std::string& owner, int bits,
                                       const std::string& restrictions) {
    const std::filesystem::path out = dir_ / (name + ".pdf");
    const std::filesystem::path key_file = dir_ / (name + ".key");
    std::string command =
        "qpdf --allow-weak-crypto --object-streams=disable "
        "--compress-streams=n --encrypt '" +
        user + "' '" + owner + "' " + std::to_string(bits) + (bits == 128 ? " --use-aes=n " : " ") +
        restrictions + " -- '" + (dir_ / "plain.pdf").string() + "' '" + out.string() + "'";
    if (std::system(command.c_str()) != 0) return std::nullopt;
    command = "qpdf --show-encryption --show-encryption-key '--password=" + owner + "' '" +
              out.string() + "' > '" + key_file.string() + "'";
    if (std::system(command.c_str()) != 0) return std::nullopt;

    Encrypted e;
    std::ifstream report(key_file);
    std::string line;
    while (std::getline(report, line)) {
      const std::string label = "Encryption key = ";
      if (line.rfind(label, 0) != 0) continue;
      std::string hex = line.substr(label.size());
      for (size_t i = 0; i + 1 < hex.size() && i / 2 < e.qpdf_key.size(); i += 2) {
        e.qpdf_key[i / 2] = static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16));
      }
    }
    if (!LoadDocumentImage(out, e.pdf.image)) return std::nullopt;
    e.pdf.read = ReadCrossReference(e.pdf.image.begin(), e.pdf.image.end(), e.pdf.xref,
                                    e.pdf.trailer, nullptr);
    if (!e.pdf.read) return std::nullopt;
    if (ReadHandler(e.pdf, e.handler) != 0) return std::nullopt;
    return e;
  }

  // Decrypts every stream of the file with its object key; returns how many
  // of them give the plain content stream.
  static int StreamsDecryptingToContent(const LoadedPdf& pdf, const FileKey& key, int n) {
    const SourceView view{pdf.image.begin(), pdf.image.end(), &pdf.xref.table};
    int matches = 0;
    for (const XrefLine& line : pdf.xref.table.lines()) {
      if (line.type != 'n') continue;
      Cur body = LookupObject(view, line.number);
      if (body == nullptr || !StartsWith(body, view.end, "<<")) continue;
      Cur dict_end = FindDictionaryEnd(body + 2, view.end);
      if (dict_end == nullptr) continue;
      Cur p = dict_end + 2;
      if (!SkipSpace(p, view.end) || !StartsWith(p, view.end, "stream")) continue;
      p += 6;
      if (StartsWith(p, view.end, "\r\n")) {
        p += 2;
      } else if (StartsWith(p, view.end, "\n")) {
        ++p;
      }
      int64_t length = ReadStreamLength(body, p, view);
      if (length <= 0 || length > view.end - p) continue;
      std::string data(p, static_cast<size_t>(length));
      Rc4Crypt(ComputeObjectKey(key, n, line.number, line.generation).span(),
               std::span<char>(data));
      if (data == kContent) ++matches;
    }
    return matches;
  }

  static std::filesystem::path dir_;
};

std::filesystem::path QpdfAgreementJudged::dir_;

TEST_F(QpdfAgreementJudged, UserAndOwnerPasswordsOpenBothRevisions) {
  struct Case {
    const char* name;
    int bits;
    int r, v, n;
  };
  for (const Case& c : {Case{"r3", 128, 3, 2, 16}, Case{"r2", 40, 2, 1, 5}}) {
    SCOPED_TRACE(c.name);
    std::optional<Encrypted> e = Make(c.name, "user5", "owner7", c.bits, "");
    ASSERT_TRUE(e.has_value());
    const EncryptValues& h = e->handler;
    ASSERT_TRUE(IsSupportedHandler(h));
    EXPECT_EQ(h.r, c.r);
    EXPECT_EQ(h.v, c.v);
    EXPECT_EQ(h.key_length, c.n);
    EXPECT_EQ(h.id_length, 16u);
    EXPECT_TRUE(ExtractionPermitted(h.r, h.p));
    const KeyInputs in = KeyInputsOf(h);

    FileKey as_user{}, as_owner{}, untouched{};
    EXPECT_EQ(CheckUserPassword("user5", in, as_user), 1);
    EXPECT_EQ(CheckUserPassword("user", in, untouched), 0);
    EXPECT_EQ(CheckUserPassword("owner7", in, untouched), 0);
    EXPECT_EQ(CheckUserPassword("", in, untouched), 0);
    EXPECT_EQ(CheckOwnerPassword("owner7", in, as_owner), 1);
    EXPECT_EQ(CheckOwnerPassword("user5", in, untouched), 0);
    EXPECT_EQ(untouched, FileKey{});
    EXPECT_EQ(as_user, as_owner);
    EXPECT_EQ(as_user, e->qpdf_key);
    EXPECT_EQ(ComputeFileKey("user5", in), as_user);
    EXPECT_EQ(StreamsDecryptingToContent(e->pdf, as_user, c.n), 1);
  }
}

TEST_F(QpdfAgreementJudged, EmptyUserPasswordOpensWithoutAsking) {
  std::optional<Encrypted> e = Make("empty-user", "", "owner", 128, "");
  ASSERT_TRUE(e.has_value());
  ASSERT_TRUE(IsSupportedHandler(e->handler));
  const KeyInputs in = KeyInputsOf(e->handler);
  FileKey as_user{}, as_owner{};
  EXPECT_EQ(CheckUserPassword("", in, as_user), 1);
  EXPECT_EQ(CheckOwnerPassword("owner", in, as_owner), 1);
  EXPECT_EQ(CheckOwnerPassword("", in, as_owner), 0);
  EXPECT_EQ(as_user, e->qpdf_key);
  EXPECT_EQ(as_owner, e->qpdf_key);
}

// The values a new file gets from us equal those qpdf wrote for the same
// passwords, permissions and identifier (revision 3: the first 16 bytes of U
// are defined, the rest is arbitrary).
TEST_F(QpdfAgreementJudged, ComputedEntriesMatchQpdf) {
  struct Case {
    const char* name;
    const char* user;
    const char* owner;
    int bits;
    size_t u_defined;
  };
  for (const Case& c :
       {Case{"set-security", "", "x", 128, 16}, Case{"r2-entries", "u", "x", 40, 32},
        Case{"r3-entries", "user", "owner", 128, 16}}) {
    SCOPED_TRACE(c.name);
    std::optional<Encrypted> e = Make(c.name, c.user, c.owner, c.bits, "");
    ASSERT_TRUE(e.has_value());
    const EncryptValues& h = e->handler;
    EXPECT_EQ(Hex(ComputeOwnerEntry(c.owner, c.user, h.r, h.key_length)),
              Hex(std::span(h.o.data(), 32)));
    KeyInputs in = KeyInputsOf(h);
    in.u = {};
    FileKey key;
    PasswordBlock u;
    ComputeUserEntry(c.user, in, key, u);
    EXPECT_EQ(key, e->qpdf_key);
    EXPECT_EQ(Hex(std::span(u.data(), c.u_defined)), Hex(std::span(h.u.data(), c.u_defined)));
  }
}

TEST_F(QpdfAgreementJudged, RestrictedPermissions) {
  struct Case {
    const char* name;
    int bits;
    const char* restrictions;
  };
  for (const Case& c : {Case{"r3-restricted", 128, "--modify=none --extract=n"},
                        Case{"r2-restricted", 40, "--modify=n --extract=n"}}) {
    SCOPED_TRACE(c.name);
    std::optional<Encrypted> e = Make(c.name, "user", "owner", c.bits, c.restrictions);
    ASSERT_TRUE(e.has_value());
    const EncryptValues& h = e->handler;
    EXPECT_NE(h.p, -4);
    EXPECT_FALSE(ExtractionPermitted(h.r, h.p));
    const KeyInputs in = KeyInputsOf(h);
    FileKey as_user{}, as_owner{};
    EXPECT_EQ(CheckUserPassword("user", in, as_user), 1);
    EXPECT_EQ(CheckOwnerPassword("owner", in, as_owner), 1);
    EXPECT_EQ(as_user, e->qpdf_key);
  }
}

}  // namespace
}  // namespace tavrix
