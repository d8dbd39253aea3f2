// AES-128 and AES-256: the library's primitives against published vectors,
// revision 6 passwords, and documents whose AES data or values are damaged.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "pdfread/document.h"
#include "pdfread/failure_points.h"
#include "security/crypto.h"
#include "security/handler.h"
#include "security/secure_image.h"
#include "security/security_jobs.h"
#include "security/unlock.h"
#include "security_fixtures.h"
#include "support/pdf_builder.h"

namespace tavrix {
namespace {

using Bytes = std::vector<unsigned char>;

// Takes two digits at a time, so an odd last digit would be dropped; std::stoi throws when it
// finds no digit to read in a pair.
Bytes FromHex(std::string_view hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(
        static_cast<unsigned char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

std::string ToHex(std::span<const unsigned char> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

TEST(Crypto, PublishedVectors) {
  // FIPS 180-2: SHA-256, SHA-384 and SHA-512 of "abc".
  const Bytes abc = {'a', 'b', 'c'};
  const struct {
    ShaKind kind;
    const char* digest;
  } hashes[] = {
      {ShaKind::k256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {ShaKind::k384,
       "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed"
       "8086072ba1e7cc2358baeca134c825a7"},
      {ShaKind::k512,
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
       "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
  };
  for (const auto& h : hashes) {
    // Only the first ShaSize bytes of the result are compared as the digest: 32, 48 and 64 of them
    // for the three kinds.
    Sha2 sha(h.kind);
    sha.Update(abc);
    const auto digest = sha.Final();
    EXPECT_EQ(ToHex(std::span(digest.data(), ShaSize(h.kind))), h.digest);
  }
  // SP 800-38A F.2.5: CBC-AES256, two blocks, passed in two calls.
  const Bytes key = FromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
  const Bytes iv = FromHex("000102030405060708090a0b0c0d0e0f");
  Bytes data = FromHex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");
  AesCbc encrypt(key, std::span<const unsigned char, kAesBlock>(iv.data(), kAesBlock), true);
  ASSERT_TRUE(encrypt.ok());
  // Transform works in place and has to carry the chain from call to call: the second block is
  // mixed with the first cipher block, and starting again from the IV would give other bytes than
  // the vector's.
  ASSERT_TRUE(encrypt.Transform(std::span(data.data(), 16)));
  ASSERT_TRUE(encrypt.Transform(std::span(data.data() + 16, 16)));
  EXPECT_EQ(ToHex(data), "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d");
  // A new object is needed to go back, since the chain has to begin at the IV again. Decryption
  // takes both blocks in one call, so the way the data is split must not matter.
  AesCbc decrypt(key, std::span<const unsigned char, kAesBlock>(iv.data(), kAesBlock), false);
  ASSERT_TRUE(decrypt.Transform(std::span<unsigned char>(data)));
  EXPECT_EQ(ToHex(data), "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");
  EXPECT_FALSE(decrypt.Transform(std::span(data.data(), 15)));  // no whole block
  EXPECT_FALSE(AesCbc(std::span(key.data(), 20),
                      std::span<const unsigned char, kAesBlock>(iv.data(), kAesBlock), true)
                   .ok());
}

// Two paths are covered. Valid text is mapped and then cut at 127 bytes without splitting a
// character; input that is not UTF-8 or holds a prohibited character comes back byte for byte,
// which is why the last case keeps its no-break space.
TEST(PreparePassword, SaslprepMappingAndTheCut) {
  const std::string long_ascii(130, 'p');
  std::string long_utf8;  // 43 three-byte characters: 129 bytes
  // 127 bytes hold 42 whole characters of three bytes, so the cut falls at 126.
  for (int i = 0; i < 43; ++i) long_utf8 += "\xE6\x97\xA5";
  // Some literals are split because a hex escape takes in every hex digit behind it: in "\xA0b"
  // the b would join the escape.
  const struct {
    const char* name;
    std::string in, out;
  } cases[] = {
      {"ASCII as it is", "secret", "secret"},
      {"non-ASCII text as it is", "h\xC3\xB4tel", "h\xC3\xB4tel"},
      {"no-break and ideographic spaces become spaces",
       "a\xC2\xA0"
       "b\xE3\x80\x80"
       "c",
       "a b c"},
      {"soft hyphen and zero width space go", "pa\xC2\xADss\xE2\x80\x8Bword", "password"},
      {"cut at 127 bytes", long_ascii, long_ascii.substr(0, 127)},
      {"cut before a split character", long_utf8, long_utf8.substr(0, 126)},
      {"not UTF-8: the bytes", "caf\xE9", "caf\xE9"},
      {"a prohibited control: the bytes",
       "a\x01"
       "b\xC2\xA0",
       "a\x01"
       "b\xC2\xA0"},
  };
  for (const auto& c : cases) EXPECT_EQ(PreparePassword(c.in), c.out) << c.name;
}

// ComputeAes256Entries fills v and key, and both passwords must then lead back to that same key.
// Neither password may pass as the other, and the permission value is checked apart from them.
TEST(Revision6, EntriesOpenWithEitherPasswordAndCheckPerms) {
  EncryptValues v;
  v.r = 6;
  v.v = 5;
  v.p = -3904;
  FileKey key{};
  ComputeAes256Entries("owner",
                       "us\xC2\xA0"
                       "er",
                       v.p, true, v, key);
  v.key_length = 32;
  const KeyInputs in = KeyInputsOf(v);
  FileKey found{};
  EXPECT_EQ(CheckUserPassword("us er", in, found), 1);  // the space SASLprep maps to
  EXPECT_EQ(found, key);
  found = {};
  EXPECT_EQ(CheckOwnerPassword("owner", in, found), 1);
  EXPECT_EQ(found, key);
  EXPECT_EQ(CheckUserPassword("owner", in, found), 0);
  EXPECT_EQ(CheckOwnerPassword("us er", in, found), 0);
  EXPECT_EQ(CheckPermissions(in, key), 1);
  // -3900 differs from -3904 in a single bit, which is enough to disagree with what /Perms holds.
  KeyInputs other = in;
  other.p = -3900;
  EXPECT_EQ(CheckPermissions(other, key), 0);
  other = in;
  other.perms = {};
  EXPECT_EQ(CheckPermissions(other, key), 0);  // revision 6 needs /Perms
  // An empty owner password takes the user password.
  ComputeAes256Entries("", "same", v.p, true, v, key);
  EXPECT_EQ(CheckOwnerPassword("same", KeyInputsOf(v), found), 1);
}

// A revision 6 document made here: catalog, page tree, a page with a
// content stream, an object with a string, and the Encrypt dictionary.
struct AesDocument {
  EncryptValues v;
  FileKey key{};
  std::string title;         // object 4's string, as written (hex)
  std::string content;       // object 5's data, as written
  std::string dict_changes;  // replaces the entries after /Filter /Standard

  // The user password is empty, and the entries are computed first because Encrypted needs the
  // key. Tests then overwrite title, content or dict_changes before File() is called.
  explicit AesDocument(std::string_view owner = "owner") {
    v.v = 5;
    v.r = 6;
    v.p = -3904;
    ComputeAes256Entries(owner, "", v.p, true, v, key);
    title = "<" + ToHex(Encrypted("Hello")) + ">";
    const Bytes data = Encrypted("BT /F1 12 Tf 72 720 Td (AES page) Tj ET");
    content.assign(data.begin(), data.end());
  }

  // IV and the text encrypted under the file key, with its padding.
  Bytes Encrypted(std::string_view text, int pad_override = -1) const {
    Bytes iv(kAesBlock, 0x5A);
    Bytes data(text.begin(), text.end());
    // The padding is 1 to 16 bytes, a whole block when the text already fills its last one.
    // "Hello" gets 11 bytes of value 11 and comes to 32 bytes with the IV. pad_override changes
    // the value written and not the number of bytes.
    const size_t pad = kAesBlock - data.size() % kAesBlock;
    data.insert(data.end(), pad,
                static_cast<unsigned char>(pad_override >= 0 ? pad_override : pad));
    AesCbc aes(std::span(key.data(), 32),
               std::span<const unsigned char, kAesBlock>(iv.data(), kAesBlock), true);
    aes.Transform(std::span<unsigned char>(data));
    // Growing iv can move its bytes, so this waits until the cipher that was given a span over
    // them has finished.
    iv.insert(iv.end(), data.begin(), data.end());
    return iv;
  }

  // A non-empty dict_changes replaces the whole dictionary. The damage cases rely on this order:
  // they take the text while dict_changes is still empty, store it there and then edit the copy.
  std::string EncryptDictionary() const {
    if (!dict_changes.empty()) return dict_changes;
    return "<< /Filter /Standard /V 5 /R 6 /Length 256 /CF << /StdCF << /CFM /AESV3 /Length 32 "
           ">> >> /StmF /StdCF /StrF /StdCF /P -3904 /O <" +
           ToHex(std::span(v.o.data(), 48)) + "> /U <" + ToHex(std::span(v.u.data(), 48)) +
           "> /OE <" + ToHex(v.oe) + "> /UE <" + ToHex(v.ue) + "> /Perms <" + ToHex(v.perms) +
           "> >>";
  }

  std::string File() const {
    test::PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 5 0 R >>");
    b.Object(4, "<< /Title " + title + " >>");
    b.Stream(5, "", content);
    b.Object(6, EncryptDictionary());
    return b.Finish("/Root 1 0 R /Encrypt 6 0 R " + test::IdArray());
  }
};

struct Unlocked {
  UnlockResult result;
  int error;
  std::string image;
};

// Runs one document through the path of a job: written to disk, loaded, read and unlocked. Its
// checks are EXPECT, so a failing step is reported and the run goes on.
Unlocked Unlock(const AesDocument& d, const std::string& password,
                std::function<std::string(const std::string&)> password_text = {}) {
  test::TempDir dir;
  auto path = dir.Write("in.pdf", d.File());
  Document doc;
  EXPECT_TRUE(LoadDocumentImage(path, doc.image));
  TrailerInfo trailer;
  EXPECT_TRUE(ReadDocument(doc, trailer, nullptr));
  JobPasswords passwords;
  passwords.job_password = password;
  passwords.owner_password_required = true;
  passwords.password_text = std::move(password_text);
  DocumentSecurity security;
  // The only answer the prompt has is a cancelled one, so a job password that does not open the
  // document ends as kCancelled.
  test::ScriptedPrompt prompt({std::nullopt});
  // Reset so that a code left by an earlier case cannot pass for this one's.
  ReaderError() = 0;
  UnlockResult r = UnlockDocument(path, doc, trailer, passwords, &prompt, "in-r.pdf", security);
  return {r, ReaderError(), std::string(doc.image.begin(), doc.image.end())};
}

// The dialogs give a password in the system code page; revision 6 hashes
// its text, which the shell's converter gives back.
TEST(AesDocuments, CodePagePasswordsAreHashedAsTheirText) {
  const AesDocument d("caf\xC3\xA9");
  auto latin1 = [](const std::string& bytes) {
    std::string text;
    for (unsigned char c : bytes) {
      if (c < 0x80) {
        text += static_cast<char>(c);
      } else {
        // Two UTF-8 bytes hold a code below 0x800: 0xE9 gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 =
        // 0xA9, the bytes used in the owner password above.
        text += static_cast<char>(0xC0 | (c >> 6));
        text += static_cast<char>(0x80 | (c & 0x3F));
      }
    }
    return text;
  };
  EXPECT_EQ(Unlock(d, "caf\xE9", latin1).result, UnlockResult::kDone);
  // Without the converter 0xE9 stays a lone byte that is not UTF-8, so other bytes are hashed and
  // the prompt is then cancelled.
  EXPECT_EQ(Unlock(d, "caf\xE9").result, UnlockResult::kCancelled);
  EXPECT_EQ(Unlock(d, "caf\xC3\xA9").result, UnlockResult::kDone);  // UTF-8 as it stands
}

TEST(AesDocuments, DecryptedOrRefusedWithTheirReason) {
  {
    AesDocument d;
    Unlocked u = Unlock(d, "owner");
    ASSERT_EQ(u.result, UnlockResult::kDone);
    EXPECT_NE(u.image.find("/Title <48656C6C6F>"), std::string::npos);  // "Hello"
    EXPECT_NE(u.image.find("stream\nBT /F1 12 Tf 72 720 Td (AES page) Tj ET\nendstream"),
              std::string::npos);
    // 64 encrypted bytes shrink to 39: the 16 of the IV and 9 of padding are gone, and /Length has
    // to follow.
    EXPECT_NE(u.image.find("/Length 39"), std::string::npos);
  }
  const Bytes iv_only(kAesBlock, 7);
  // Each case breaks one thing in a document that would open with the password given. The two
  // padding cases give ten bytes of text six padding bytes of value 0 or 17, outside the range 1
  // to 16.
  const struct {
    const char* name;
    std::function<void(AesDocument&)> damage;
    UnlockResult result;
    int error;
  } cases[] = {
      {"a string of its IV only", [&](AesDocument& d) { d.title = "<" + ToHex(iv_only) + ">"; },
       UnlockResult::kUnsupported, kErrSecuredCipher},
      {"a string not of whole blocks",
       [](AesDocument& d) { d.title = "<00112233445566778899aabbccddeeff0011>"; },
       UnlockResult::kUnsupported, kErrSecuredCipher},
      {"a stream padded with zero",
       [](AesDocument& d) {
         const Bytes bad = d.Encrypted("0123456789", 0);
         d.content.assign(bad.begin(), bad.end());
       },
       UnlockResult::kUnsupported, kErrSecuredCipher},
      {"a stream padded beyond a block",
       [](AesDocument& d) {
         const Bytes bad = d.Encrypted("0123456789", 17);
         d.content.assign(bad.begin(), bad.end());
       },
       UnlockResult::kUnsupported, kErrSecuredCipher},
      {"a stream shorter than a block", [](AesDocument& d) { d.content = "short"; },
       UnlockResult::kUnsupported, kErrSecuredCipher},
      {"/Perms that does not hold /P",
       [](AesDocument& d) {
         d.dict_changes = d.EncryptDictionary();
         d.dict_changes.replace(d.dict_changes.find("/P -3904"), 8, "/P -3900");
       },
       UnlockResult::kUnsupported, kErrDamagedSecurity},
      {"/UE of 16 bytes",
       [](AesDocument& d) {
         d.dict_changes = d.EncryptDictionary();
         // The offset skips the five characters of "/UE <"; erasing 32 digits leaves 16 of the 32
         // bytes.
         const size_t ue = d.dict_changes.find("/UE <") + 5;
         d.dict_changes.erase(ue, 32);
       },
       UnlockResult::kUnsupported, kErrAesHandler},
      {"revision 7",
       [](AesDocument& d) {
         d.dict_changes = d.EncryptDictionary();
         d.dict_changes.replace(d.dict_changes.find("/R 6"), 4, "/R 7");
       },
       UnlockResult::kUnsupported, kErrAesHandler},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AesDocument d;
    c.damage(d);
    Unlocked u = Unlock(d, "owner");
    EXPECT_EQ(u.result, c.result);
    EXPECT_EQ(u.error, c.error);
  }
}

// The data of each stream: the /Length bytes after "stream\n", and whether
// a line end of their own then stands before "endstream".
struct WrittenStream {
  std::string data;
  bool own_line_end = false;
};

// Looks for each direct /Length and takes the stream keyword that follows it. A /Length with none
// behind it is skipped, so one in a dictionary after the last stream adds no entry.
std::vector<WrittenStream> WrittenStreams(const std::string& file) {
  std::vector<WrittenStream> out;
  const std::string key = "/Length ";
  const std::string keyword = "stream\n";
  for (size_t key_at = file.find(key); key_at != std::string::npos;
       key_at = file.find(key, key_at + key.size())) {
    const size_t digits = key_at + key.size();
    size_t end = digits;
    while (end < file.size() && std::isdigit(static_cast<unsigned char>(file[end]))) ++end;
    const size_t keyword_at = file.find(keyword, end);
    if (end == digits || keyword_at == std::string::npos) continue;
    const size_t at = keyword_at + keyword.size();
    const size_t n = std::stoul(file.substr(digits, end - digits));
    WrittenStream s{file.substr(at, n)};
    // Ten characters are compared, the line end and the nine of the keyword. As the position is
    // counted from /Length, a line end that belongs to the data cannot be taken for this one.
    s.own_line_end = file.compare(at + n, 10, "\nendstream") == 0;
    out.push_back(s);
  }
  return out;
}

// Data that went through AES and ends in CR or LF still gets a line end
// before "endstream", in both directions; the lengths stay exact.
TEST(AesDocuments, EveryStreamHasALineEndBeforeEndstream) {
  for (const char* text : {"BT ET\n", "BT ET\r", "BT ET"}) {
    SCOPED_TRACE(text);
    AesDocument d;
    const Bytes data = d.Encrypted(text);
    d.content.assign(data.begin(), data.end());
    Unlocked u = Unlock(d, "owner");
    ASSERT_EQ(u.result, UnlockResult::kDone);
    const std::vector<WrittenStream> streams = WrittenStreams(u.image);
    ASSERT_EQ(streams.size(), 1u);
    // The added line end must not be counted in the length: "BT ET\n" stays 6 bytes and is
    // followed by one more line end.
    EXPECT_EQ(streams[0].data, text);
    EXPECT_TRUE(streams[0].own_line_end);
  }

  // Fresh IVs make every encrypted ending a chance: encrypt many streams
  // until some end in CR or LF.
  test::PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Object(2, "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>");
  b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
  for (int n = 4; n < 68; ++n) b.Stream(n, "", "q Q");
  const std::string plain = b.Finish("/Root 1 0 R");
  JobPasswords passwords;
  passwords.user_password = "user";
  passwords.job_password = "owner";
  passwords.cipher = NewCipher::kAes256;
  const DocumentSecurity security = NewDocumentSecurity(passwords, "20260101000000");
  bool ended_in_line_end = false;
  // Taking a last cipher byte as random, CR or LF comes up in 2 of 256. Over 64 streams that is
  // about 39 percent a round, so 200 rounds all but rule out a miss.
  for (int round = 0; round < 200 && !ended_in_line_end; ++round) {
    // SecureImage changes the image in place, so every round starts again from the plain text.
    DocumentImage image;
    image.bytes.Append(plain);
    TrailerInfo trailer;
    ASSERT_EQ(SecureImage(SecureMode::kEncrypt, {}, image, security, trailer), SecureResult::kDone);
    const std::vector<WrittenStream> streams = WrittenStreams(std::string(image.bytes.view()));
    ASSERT_EQ(streams.size(), 64u);
    for (const WrittenStream& s : streams) {
      // "q Q" is padded to one block, and the IV adds another.
      ASSERT_EQ(s.data.size(), 2 * kAesBlock);
      EXPECT_TRUE(s.own_line_end);
      ended_in_line_end |= s.data.back() == '\n' || s.data.back() == '\r';
    }
  }
  EXPECT_TRUE(ended_in_line_end);
}

}  // namespace
}  // namespace tavrix
