// Extract and merge of encrypted sources: the output keeps the source's
// security and opens with its passwords; inputs with different security are
// refused.
#include <gtest/gtest.h>

#include <string>

#include "pdfcopy/probe.h"
#include "pdfwrite/jobs.h"
#include "security/handler.h"
#include "security/security_fixtures.h"
#include "security/security_jobs.h"
#include "security/security_judges.h"
#include "security/unlock.h"
#include "support/pdf_builder.h"

namespace tavrix {
namespace {

using test::RunCommand;

// Runs the extract, merge and remove-security jobs on encrypted PDFs and judges what they write.
// The fixture writes one plain document, has qpdf encrypt copies of it, and the tests hand
// passwords to the jobs through a JobEnvironment that points at a JobPasswords. After a job
// succeeds, qpdf commands run through the shell tell whether the output opens, which security it
// shows and how many pages it holds; paths are put in single quotes so that each stays one shell
// word. The last test stands outside the fixture and counts pages with ProbeDocument instead.
std::string Quote(const std::filesystem::path& p) {
  return "'" + p.string() + "'";
}

// Each test gets a fresh fixture, so its files live in a temporary directory of its own and the
// fixed names used below cannot clash between tests.
class EncryptedSourcesJudged : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so no test here reaches a qpdf
    // command without the tool.
    if (!test::HaveTool("qpdf")) GTEST_SKIP() << "qpdf not installed";
    // The four pages are what later numbers rest on: selections use the indexes 0 to 3, and a
    // merge of two copies must have 8 pages.
    plain_ = dir_.Write("plain.pdf", test::SimpleDocument(4));
  }
  // qpdf encrypts `plain_` with RC4 (128 bits unless `bits` says 40).
  std::filesystem::path Encrypt(const std::string& name, const std::string& extra,
                                const std::string& bits = "128") {
    std::filesystem::path out = dir_.path() / name;
    // `extra` stands before the `--` that closes qpdf's encryption options, so it can only hold
    // options of that group, such as --print=none. The AES switch is left out for 40 bits, where
    // qpdf does not take it. The passwords are the literal words user and owner.
    std::string cmd = "qpdf --allow-weak-crypto --encrypt user owner " + bits + " " +
                      (bits == "128" ? "--use-aes=n " : "") + extra + " -- " + Quote(plain_) + " " +
                      Quote(out);
    EXPECT_EQ(RunCommand(cmd + " 2>&1"), 0) << cmd;
    return out;
  }
  std::string QpdfShow(const std::filesystem::path& file, const std::string& password) {
    std::string out;
    // The exit status is dropped and stderr is joined to the text, so a failure shows up in the
    // caller as a missing phrase.
    RunCommand("qpdf --show-encryption --password=" + password + " " + Quote(file) + " 2>&1", &out);
    return out;
  }

  test::TempDir dir_;
  std::filesystem::path plain_;
};

TEST_F(EncryptedSourcesJudged, ExtractKeepsTheSourcesSecurity) {
  std::filesystem::path source = Encrypt("enc.pdf", "");
  JobPasswords passwords;
  passwords.job_password = "user";
  JobEnvironment env;
  env.passwords = &passwords;
  ExtractRequest request;
  request.source = source;
  request.output = dir_.path() / "out.pdf";
  // Page indexes start at 0: this takes the last page, then the first, hence the count of 2 below.
  request.selection = {3, 0};
  ExtractResult result = ExtractJob(request, env);
  ASSERT_EQ(result.status, kJobDone);
  EXPECT_TRUE(result.output_encrypted);
  EXPECT_EQ(
      RunCommand("qpdf --check --password=user " + Quote(request.output) + " > /dev/null 2>&1"), 0);
  // The check above opened the file with the user password; this one proves that the owner
  // password survived as well, and still ranks as owner.
  EXPECT_NE(QpdfShow(request.output, "owner").find("Supplied password is owner password"),
            std::string::npos);
  std::string pages;
  RunCommand("qpdf --show-npages --password=user " + Quote(request.output), &pages);
  EXPECT_EQ(pages, "2\n");
}

TEST_F(EncryptedSourcesJudged, ExtractStatusesForPasswords) {
  // Extraction forbidden: the user password is not enough, the owner one is.
  std::filesystem::path locked = Encrypt("locked.pdf", "--extract=n --modify=none");
  JobPasswords passwords;
  passwords.job_password = "user";
  // The environment holds a pointer, so the change of job_password further down reaches the second
  // ExtractJob without setting env again.
  JobEnvironment env;
  env.passwords = &passwords;
  ExtractRequest request;
  request.source = locked;
  request.output = dir_.path() / "out.pdf";
  request.selection = {0, 1};
  // The user password does open this file; the status comes from the forbidden extraction, not
  // from a wrong password.
  EXPECT_EQ(ExtractJob(request, env).status, kExtractPasswordCancelled);
  EXPECT_FALSE(std::filesystem::exists(request.output));
  passwords.job_password = "owner";
  EXPECT_EQ(ExtractJob(request, env).status, kJobDone);
}

TEST_F(EncryptedSourcesJudged, MergeNeedsTheSameSecurityEverywhere) {
  std::filesystem::path a = Encrypt("a.pdf", "");
  // Same passwords and cipher as a.pdf; only the print permission differs, and that alone must
  // count as different security.
  std::filesystem::path b = Encrypt("b.pdf", "--print=none");
  JobPasswords passwords;
  passwords.job_password = "owner";
  JobEnvironment env;
  env.passwords = &passwords;
  MergeRequest request;
  request.output = dir_.path() / "out.pdf";

  request.inputs = {a, b};
  MergeResult different = MergeJob(request, env);
  EXPECT_EQ(different.status, kMergeDifferentSecurity);
  // Inputs are counted from 0, so 1 is the second file.
  EXPECT_EQ(different.failing_input, 1);
  request.inputs = {a, plain_};
  EXPECT_EQ(MergeJob(request, env).status, kMergeDifferentSecurity);
  // With the plain file first, the encrypted one is now the odd one out: the second input is
  // blamed whichever of the two is encrypted.
  request.inputs = {plain_, a};
  MergeResult reverse = MergeJob(request, env);
  EXPECT_EQ(reverse.status, kMergeDifferentSecurity);
  EXPECT_EQ(reverse.failing_input, 1);
  // Covers all three refusals at once, and has to come before the merge below, which writes to
  // this same path.
  EXPECT_FALSE(std::filesystem::exists(request.output));

  // The same file twice has the same security: the output keeps it.
  request.inputs = {a, a};
  MergeResult same = MergeJob(request, env);
  ASSERT_EQ(same.status, kJobDone);
  EXPECT_EQ(same.page_counts, (std::vector<int64_t>{4, 4}));
  EXPECT_TRUE(same.output_encrypted);
  EXPECT_EQ(
      RunCommand("qpdf --check --password=user " + Quote(request.output) + " > /dev/null 2>&1"), 0);
  std::string pages;
  RunCommand("qpdf --show-npages --password=user " + Quote(request.output), &pages);
  EXPECT_EQ(pages, "8\n");
}

// AES sources as qpdf writes them: the probe counts the pages when the user
// password is empty; Extract and Merge keep the source's security (qpdf
// opens the outputs with the same passwords and shows the same revision),
// and the pages look as the source's.
TEST_F(EncryptedSourcesJudged, AesSourcesKeepTheirSecurity) {
  // Rendering is an extra: without pdftoppm the other checks still run.
  const bool render = test::HaveTool("pdftoppm");
  const struct {
    const char* name;
    // `options` follows the passwords inside qpdf's encryption group, starting with the key
    // length; `general` goes after the closing `--`, where --object-streams belongs. `revision` is
    // text to find in what qpdf shows.
    std::string user, options, general, revision;
    bool short_u = false;  // /U cut to the 16 bytes revision 4 checks, as some writers give it
  } cases[] = {
      {"AES-128", "user", "128 --use-aes=y", "", "R = 4"},
      {"AES-128, empty user password", "", "128 --use-aes=y", "", "R = 4"},
      {"AES-128, metadata in clear", "user", "128 --use-aes=y --cleartext-metadata", "", "R = 4"},
      {"V 4 with RC4", "user", "128 --force-V4 --use-aes=n", "", "R = 4"},
      {"AES-256", "user", "256", "", "R = 6"},
      {"AES-256, object streams, empty user", "", "256", "--object-streams=generate", "R = 6"},
      {"AES-256, non-ASCII user password", "h\xC3\xB4tel", "256 --print=none", "", "R = 6"},
      {"AES-256, R 5", "user", "256 --force-R5", "", "R = 5"},
      {"AES-128, U of 16 bytes", "user", "128 --use-aes=y", "", "R = 4", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path source = dir_.path() / "aes.pdf";
    // The user password needs its quotes even when empty: otherwise the shell would drop the
    // argument and `owner` would slide into its place.
    std::string cmd = "qpdf --allow-weak-crypto --encrypt " + test::Quote(c.user) + " owner " +
                      c.options + " -- " + c.general + " " + Quote(plain_) + " " + Quote(source) +
                      " 2>&1";
    ASSERT_EQ(RunCommand(cmd), 0) << cmd;
    if (c.short_u) {
      // Spaces in place of the last 32 hex digits keep every offset.
      std::string bytes = test::ReadFile(source);
      const size_t u = bytes.find("/U <");
      ASSERT_NE(u, std::string::npos);
      // Skips the 4 characters of "/U <" and the 32 hex digits of the first 16 bytes, then blanks
      // the next 32. White space inside a hex string is ignored, so a reader sees 16 bytes.
      bytes.replace(u + 4 + 32, 32, std::string(32, ' '));
      dir_.Write("aes.pdf", bytes);
    }
    ProbeOutcome probe = ProbeDocument(source, {FindStreamEncryption, OpenWithEmptyUserPassword});
    EXPECT_TRUE(probe.encrypted);
    // Only an empty user password lets the probe open the file unaided, so the page count is
    // checked in those cases alone.
    if (c.user.empty()) {
      EXPECT_EQ(probe.result, 4);
    }

    JobPasswords passwords;
    passwords.job_password = "owner";
    JobEnvironment env;
    env.passwords = &passwords;
    ExtractRequest extract;
    extract.source = source;
    extract.output = dir_.path() / "extract.pdf";
    // All four pages, but out of order, so the extract keeps the count of 4 while its first page
    // is the source's last.
    extract.selection = {3, 0, 1, 2};
    ExtractResult extracted = ExtractJob(extract, env);
    ASSERT_EQ(extracted.status, kJobDone);
    EXPECT_TRUE(extracted.output_encrypted);
    MergeRequest merge;
    merge.inputs = {source, source};
    merge.output = dir_.path() / "merge.pdf";
    MergeResult merged = MergeJob(merge, env);
    ASSERT_EQ(merged.status, kJobDone);
    // The first element names std::pair so that the list has a type; the second braces convert to
    // it.
    for (const auto& [output, pages] : {std::pair{extract.output, "4\n"}, {merge.output, "8\n"}}) {
      const std::string user = "--password=" + test::Quote(c.user) + " ";
      EXPECT_EQ(RunCommand("qpdf --check " + user + Quote(output) + " > /dev/null 2>&1"), 0);
      // Opens with the owner password, while the check and the page count use the user one, so
      // both passwords are tried on each output.
      const std::string shown = QpdfShow(output, "owner");
      EXPECT_NE(shown.find("Supplied password is owner password"), std::string::npos) << shown;
      EXPECT_NE(shown.find(c.revision), std::string::npos) << shown;
      std::string counted;
      RunCommand("qpdf --show-npages " + user + Quote(output), &counted);
      EXPECT_EQ(counted, pages);
    }
    if (render) {
      // The merge's first four pages are the source's.
      const std::filesystem::path plain = dir_.path() / "merge-plain.pdf";
      // Pages 1-4 of the eight are the first copy of the source, in its own order, which the
      // reordered extract could not offer for comparison.
      ASSERT_EQ(RunCommand("qpdf --password=owner --decrypt --pages " + Quote(merge.output) +
                           " 1-4 -- " + Quote(merge.output) + " " + Quote(plain) + " 2>&1"),
                0);
      EXPECT_TRUE(test::RendersAlike(source, "owner", plain, dir_.path()));
    }
  }
}

// An RC4 file with cross-reference streams whose decrypted objects hold text
// an object scan takes for a catalog: extract and merge open it as Remove
// Security does, from the decrypted image as it reads.
TEST(EncryptedXrefStreams, ExtractAndMergeOpenThemAsRemoveSecurityDoes) {
  test::TempDir dir;
  const std::filesystem::path source = dir.Write(
      "xs.pdf", test::EncryptedXrefStreamDocument({"u", "o"}, " /Alt (the /Catalog page)", 2));
  JobPasswords passwords;
  passwords.job_password = "u";
  JobEnvironment env;
  env.passwords = &passwords;

  ExtractRequest extract;
  extract.source = source;
  extract.output = dir.path() / "x.pdf";
  // Both pages, swapped.
  extract.selection = {1, 0};
  const ExtractResult extracted = ExtractJob(extract, env);
  EXPECT_EQ(extracted.status, kJobDone);
  EXPECT_TRUE(extracted.output_encrypted);
  // No unlocking functions are passed here, unlike in the AES test, yet the probe must still count
  // the pages of an output that is encrypted.
  EXPECT_EQ(ProbeDocument(extract.output).result, 2);

  MergeRequest merge;
  merge.inputs = {source, source};
  merge.output = dir.path() / "m.pdf";
  EXPECT_EQ(MergeJob(merge, env).status, kJobDone);
  EXPECT_EQ(ProbeDocument(merge.output).result, 4);

  std::vector<SecurityRecord> records = {{source, dir.path() / "xs-r.pdf"}};
  // The jobs above worked with the user password; removing security is given the owner one, in a
  // separate JobPasswords.
  JobPasswords owner;
  owner.job_password = "o";
  ProgressChannel progress;
  SecurityJobRequest remove;
  remove.records = records;
  remove.progress = &progress;
  remove.passwords = &owner;
  EXPECT_EQ(RemoveSecurityJob(remove), kJobDone);
  // The same two pages must be found once security is removed, so all three jobs agree on what the
  // source holds.
  EXPECT_EQ(ProbeDocument(records[0].output).result, 2);
}

}  // namespace
}  // namespace tavrix
