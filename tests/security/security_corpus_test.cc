// The security jobs over the shared corpus of real files: Remove Security on
// every RC4 file whose owner password is known, AES files refused, and an
// encrypt-decrypt round trip of every unencrypted file.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "base/parallel.h"
#include "pdfread/document.h"
#include "pdfread/repair.h"
#include "security/secure_image.h"
#include "security/security_jobs.h"
#include "security_fixtures.h"
#include "security_judges.h"
#include "support/corpus.h"
#include "support/pdf_builder.h"

namespace tavrix {
namespace {

using test::CorpusFile;
using test::TempDir;

std::string Password(const std::string& manifest) {
  return manifest == "<empty>" ? "" : manifest;
}

// The manifest holds UTF-8; older writers hashed Latin-1 bytes.
std::string Latin1(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size()) {
      out += static_cast<char>(((c & 0x1F) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

struct Removal {
  FileCode code;
  size_t asked;
};

Removal Remove(const std::filesystem::path& input, const std::filesystem::path& output,
               const std::string& held, std::vector<std::optional<std::string>> answers) {
  std::vector<SecurityRecord> records = {{input, output}};
  test::RecordingProgress progress;
  JobPasswords passwords;
  passwords.job_password = held;
  test::ScriptedPrompt prompt(std::move(answers));
  SecurityJobRequest request;
  request.records = records;
  request.progress = &progress;
  request.passwords = &passwords;
  request.prompt = &prompt;
  RemoveSecurityJob(request);
  return {records[0].code, prompt.calls.size()};
}

std::vector<CorpusFile> CorpusOrSkip() {
  std::vector<CorpusFile> files = test::LoadCorpus();
  return files;
}

struct Exception {
  const char* path;
  FileCode code;
  const char* why;
};

const Exception kExceptions[] = {
    {"files/qpdf/leading-junk.pdf", FileCode::kUnreadable,
     "bytes before the header shift every offset; the classic reading does not repair them"},
    {"files/qpdf/bad-encryption-length.pdf", FileCode::kPasswordCancelled,
     "/Length is misspelt, so the key has the default 40 bits and no password matches"},
    {"files/pdfium/bug_424613308.pdf", FileCode::kUnreadable, "damaged beyond repair"},
    {"files/qpdf/enc-XI-R6_V5_U_attachment_encrypted-attachments.pdf", FileCode::kUnreadable,
     "embedded files have a crypt filter (/EFF) other than the streams'"},
    {"files/qpdf/nontrivial-crypt-filter.pdf", FileCode::kUnreadable,
     "only the embedded files are encrypted, under /EFF"},
};

TEST(SecurityCorpus, RemoveSecurityOnEncryptedFiles) {
  std::vector<CorpusFile> corpus = CorpusOrSkip();
  if (corpus.empty()) GTEST_SKIP() << "no corpus";
  const bool qpdf = test::HaveTool("qpdf");
  const bool render = test::HaveTool("pdftoppm");
  int removed = 0;
  for (const CorpusFile& c : corpus) {
    if (!(c.rc4() || c.aes()) || c.owner_password == "?" || c.user_password == "?") continue;
    SCOPED_TRACE(c.path);
    std::string owner = Password(c.owner_password);
    const std::string user = Password(c.user_password);
    FileCode expected = owner.empty() || owner == user ? FileCode::kNotPermitted : FileCode::kDone;
    // Only the first 31 characters of a password are ever held; AES-256
    // itself counts only the first 127 bytes.
    const bool r56 = c.Has("enc-R5-aes256") || c.Has("enc-R6-aes256");
    if (!r56 && owner.size() > kMaxJobPassword) expected = FileCode::kPasswordCancelled;
    for (const Exception& e : kExceptions) {
      if (c.path == e.path) expected = e.code;
    }
    TempDir dir;
    const std::filesystem::path output = dir.path() / "out-r.pdf";
    Removal r = Remove(c.full_path, output, owner, {});
    if (r.code == FileCode::kPasswordCancelled && Latin1(owner) != owner) {
      owner = Latin1(owner);
      r = Remove(c.full_path, output, owner, {});
    }
    EXPECT_EQ(r.code, expected);
    // The held password opens the file or the file is refused; the prompt
    // (which cancels) is reached only when it does not.
    EXPECT_EQ(r.asked, expected == FileCode::kPasswordCancelled ? 1u : 0u);
    EXPECT_EQ(std::filesystem::exists(output), r.code == FileCode::kDone);
    if (r.code != FileCode::kDone) continue;
    ++removed;
    if (qpdf) {
      EXPECT_TRUE(test::QpdfCheckAccepts(output));
      test::QpdfEncryption e = test::ShowEncryption(output, "");
      EXPECT_TRUE(e.opened);
      EXPECT_FALSE(e.encrypted);
    }
    if (render) {
      EXPECT_TRUE(test::RendersAlike(c.full_path, owner, output, dir.path()));
    }
    // The user password alone does not remove the security.
    if (!user.empty() && user != owner) {
      std::filesystem::remove(output);
      Removal u = Remove(c.full_path, output, user, {Latin1(user), user, user});
      EXPECT_EQ(u.code, FileCode::kPasswordCancelled);
      EXPECT_EQ(u.asked, 3u);
      EXPECT_FALSE(std::filesystem::exists(output));
    }
  }
  EXPECT_GE(removed, 10);
}

// --- Round trip ------------------------------------------------------------------

// One object as tokens: strings decoded (prefixed "S"), stream data as it
// stands ("D"), everything else as written but a direct /Length value;
// white space and comments dropped. Independent of the writer's own scanner.
bool Tokens(Cur p, Cur end, const SourceView& view, std::vector<std::string>& out) {
  int depth = 0;
  int64_t length = -1;
  std::vector<unsigned char> buf;
  for (;;) {
    while (p < end && (IsWhite(*p) || *p == '%')) {
      if (*p == '%') {
        while (p < end && !IsEol(*p)) ++p;
      } else {
        ++p;
      }
    }
    if (p >= end) return false;
    char c = *p;
    if (c == '(' || (c == '<' && !(end - p > 1 && p[1] == '<'))) {
      if (buf.empty()) buf.resize(4096);
      Cur q;
      int64_t n;
      for (;;) {
        q = p + 1;
        n = c == '(' ? ReadLiteralString(q, end, buf.data(), buf.size())
                     : ReadHexString(q, end, buf.data(), buf.size());
        if (n != -2) break;
        buf.resize(buf.size() * 2);
      }
      if (n < 0) return false;
      out.push_back("S" + std::string(reinterpret_cast<char*>(buf.data()), static_cast<size_t>(n)));
      p = q;
      continue;
    }
    Cur q = p + 1;
    if ((c == '<' || c == '>') && q < end && *q == c) {
      ++q;
      depth += c == '<' ? 1 : -1;
    } else if (c == '/') {
      while (q < end && !IsWhite(*q) && !IsDelimiter(*q)) ++q;
    } else if (!IsDelimiter(c)) {
      while (q < end && !IsWhite(*q) && !IsDelimiter(*q)) ++q;
    }
    std::string token(p, q);
    p = q;
    if (token == "endobj") return true;
    if (token == "stream") {
      if (p < end && *p == '\r') ++p;
      if (p < end && *p == '\n') ++p;
      // A /Length that does not reach "endstream" gives way to the first
      // "endstream" after the data, less the line end before it, as
      // readers recover such streams.
      std::string_view rest(p, static_cast<size_t>(end - p));
      bool fits = length >= 0 && length <= end - p;
      if (fits) {
        size_t e = static_cast<size_t>(length);
        while (e < rest.size() && IsWhite(rest[e])) ++e;
        fits = rest.substr(e, 9) == "endstream";
      }
      if (!fits) {
        size_t at = rest.find("endstream");
        if (at == std::string_view::npos) return false;
        if (at > 0 && rest[at - 1] == '\n') --at;
        if (at > 0 && rest[at - 1] == '\r') --at;
        length = static_cast<int64_t>(at);
      }
      out.push_back("D" + std::string(p, static_cast<size_t>(length)));
      return true;
    }
    if (depth == 1 && out.size() >= 1 && out.back() == "/Length" && IsDigit(token[0])) {
      Cur r = p;
      int64_t value = std::stoll(token);
      int64_t generation = ReadUnsignedInteger(r, end);
      if (generation >= 0 && SkipSpace(r, end) && *r == 'R') {
        Cur body = LookupObject(view, value);
        value = body != nullptr ? ReadUnsignedInteger(body, end) : -1;
      } else {
        // A direct value follows the data, which is compared instead.
        length = value;
        continue;
      }
      length = value;
    }
    out.push_back(token);
  }
}

// Files the writer may refuse (code 6): damaged ones, streams without a
// usable /Length, objects that are not where their table line says.
bool MayBeRefused(const CorpusFile& c) {
  static const char* const kWrongOwnRow[] = {
      // The cross-reference stream's row for itself points at another
      // object.
      "files/qpdf/good17.pdf",
      "files/qpdf/hybrid-xref.pdf",
  };
  for (const char* path : kWrongOwnRow) {
    if (c.path == path) return true;
  }
  return c.Has("damaged-xref") || c.Has("malformed") || c.Has("recoverable-errors");
}

struct RoundTrip {
  std::string problem;   // empty when every object came back
  bool skipped = false;  // the source could not be rewritten at all
};

RoundTrip EncryptAndDecrypt(const std::filesystem::path& path) {
  RoundTrip result;
  Document source;
  if (!LoadDocumentImage(path, source.image)) {
    result.skipped = true;
    return result;
  }
  // The source as the writer reads it (converted or repaired once).
  TrailerInfo source_trailer;
  DocumentImage original;
  original.bytes.Append(source.image.begin(), source.image.end());
  OpeningHooks once;
  once.passes = 1;
  bool read = OpenDocument(source, source_trailer, once).status == OpenStatus::kOpen;
  const bool reworked = source.converted || source.repaired;
  if (read && !reworked) {
    // A table that points beside its objects makes the writer rebuild it.
    const SourceView view = source.view();
    for (const XrefLine& line : source.table.lines()) {
      if (line.number == 0 || line.offset == 0 || line.type != 'n') continue;
      if (LookupObject(view, line.number) != nullptr) continue;
      RepairByObjectScan(source.image, source_trailer);
      read = ReadDocument(source, source_trailer, nullptr);
      break;
    }
  }
  if (!read) {
    result.skipped = true;
    return result;
  }

  DocumentSecurity h = test::SecurityFor({"user", "owner"});
  TrailerInfo trailer;
  SecureOptions options;
  options.stamp = [] { return OutputStamp{"20240102030405", "P"}; };
  DocumentImage image = std::move(original);
  SecureResult rc = SecureImage(SecureMode::kEncrypt, path, image, h, trailer, options);
  if (rc != SecureResult::kDone) {
    result.skipped = true;
    return result;
  }

  Document encrypted;
  encrypted.image = std::move(image);
  TrailerInfo enc_trailer;
  if (!ReadDocument(encrypted, enc_trailer, nullptr) || enc_trailer.needs_conversion) {
    result.problem = "the encrypted image does not read";
    return result;
  }
  h.values.encrypt_number = encrypted.table.MaxNumber();
  SecuredWriteContext context;
  context.values = &h.values;
  context.UseDocument(encrypted, enc_trailer);
  context.stamp = options.stamp;
  if (WriteSecuredImage(encrypted.image, encrypted.table, h.file_key, 16, SecureMode::kDecrypt,
                        context) != 0) {
    result.problem = "decrypting failed";
    return result;
  }
  Document back;
  back.image = std::move(encrypted.image);
  TrailerInfo back_trailer;
  if (!ReadDocument(back, back_trailer, nullptr)) {
    result.problem = "the decrypted image does not read";
    return result;
  }

  const SourceView sv = source.view();
  const SourceView bv = back.view();
  for (const XrefLine& line : source.table.lines()) {
    if (line.number == 0 || line.offset == 0 || line.type != 'n') continue;
    if (line.number == source_trailer.info_number) continue;
    Cur a = LookupObject(sv, line.number);
    // A line that points at another object's header holds nothing to copy.
    if (a == nullptr) continue;
    Cur b = LookupObject(bv, line.number);
    if (b == nullptr) {
      result.problem = "object " + std::to_string(line.number) + " missing";
      return result;
    }
    std::vector<std::string> ta, tb;
    bool ra = Tokens(a, sv.end, sv, ta);
    bool rb = Tokens(b, bv.end, bv, tb);
    if (!ra) continue;  // not something the test can read either
    // A bare number may be a stream's indirect /Length, which follows the
    // data it measures; the data is compared where it stands.
    if (ta.size() == 1 && IsDigit(ta[0][0])) continue;
    // A stream without /Length gets one for the data it has (Tokens keeps
    // the key, and the data in place of its value).
    if (rb && tb.size() == ta.size() + 1 && ta.size() > 1 && tb[0] == "<<" && tb[1] == "/Length" &&
        std::find(ta.begin(), ta.end(), "/Length") == ta.end()) {
      tb.erase(tb.begin() + 1);
    }
    // A /Length that is no integer (a string, a name) gets the length of
    // the data in place of its value, which Tokens leaves out.
    auto length_at = std::find(ta.begin(), ta.end(), "/Length");
    if (rb && length_at != ta.end() && length_at + 1 != ta.end() && tb.size() + 1 == ta.size()) {
      std::vector<std::string> without = ta;
      without.erase(without.begin() + (length_at - ta.begin()) + 1);
      if (without == tb) ta = std::move(without);
    }
    if (!rb || ta != tb) {
      result.problem = "object " + std::to_string(line.number) + " differs";
      return result;
    }
  }
  return result;
}

TEST(SecurityCorpus, EncryptThenDecryptGivesBackEveryStringAndStream) {
  std::vector<CorpusFile> corpus = CorpusOrSkip();
  if (corpus.empty()) GTEST_SKIP() << "no corpus";
  std::vector<const CorpusFile*> plain;
  for (const CorpusFile& c : corpus) {
    if (!c.encrypted()) plain.push_back(&c);
  }
  std::atomic<int> done{0};
  std::mutex mutex;
  std::vector<std::string> problems;
  ParallelFor(plain.size(), UsableCpus(), [&](size_t i) {
    RoundTrip r = EncryptAndDecrypt(plain[i]->full_path);
    if (!r.skipped && r.problem.empty()) ++done;
    if (r.skipped && !MayBeRefused(*plain[i])) {
      std::lock_guard<std::mutex> lock(mutex);
      problems.push_back(plain[i]->path + ": not rewritten");
    }
    if (!r.problem.empty()) {
      std::lock_guard<std::mutex> lock(mutex);
      problems.push_back(plain[i]->path + ": " + r.problem);
    }
  });
  for (const std::string& p : problems) ADD_FAILURE() << p;
  EXPECT_GE(done.load(), static_cast<int>(plain.size() * 8 / 10)) << plain.size();
}

// A few small files through the Set Security job, judged by qpdf and by
// their renders after Remove Security.
TEST(SecurityCorpus, SetSecuritySampleJudgedByQpdf) {
  std::vector<CorpusFile> corpus = CorpusOrSkip();
  if (corpus.empty()) GTEST_SKIP() << "no corpus";
  if (!test::HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  const bool render = test::HaveTool("pdftoppm");
  int judged = 0;
  for (const CorpusFile& c : corpus) {
    if (c.encrypted() || c.Has("malformed") || c.Has("damaged-xref") || c.agreed_pages() < 1 ||
        c.agreed_pages() > 8 || std::filesystem::file_size(c.full_path) > 400000)
      continue;
    if (judged >= 8) break;
    SCOPED_TRACE(c.path);
    TempDir dir;
    std::vector<SecurityRecord> records = {{c.full_path, dir.path() / "in-s.pdf"}};
    test::RecordingProgress progress;
    JobPasswords passwords;
    passwords.user_password = "user";
    passwords.job_password = "owner";
    SecurityJobRequest request;
    request.records = records;
    request.progress = &progress;
    request.passwords = &passwords;
    if (SetSecurityJob(request) != kJobDone) continue;
    ++judged;
    test::QpdfEncryption e = test::ShowEncryption(records[0].output, "user");
    EXPECT_TRUE(e.encrypted && e.user_matched && e.r == 3 && e.bits == 128);
    EXPECT_EQ(e.p, -3904);
    Removal r = Remove(records[0].output, dir.path() / "in-r.pdf", "owner", {});
    ASSERT_EQ(r.code, FileCode::kDone);
    EXPECT_TRUE(test::QpdfCheckAccepts(dir.path() / "in-r.pdf"));
    if (render) {
      EXPECT_TRUE(test::RendersAlike(c.full_path, "", dir.path() / "in-r.pdf", dir.path()));
    }
  }
  EXPECT_GE(judged, 4);
}

}  // namespace
}  // namespace tavrix
