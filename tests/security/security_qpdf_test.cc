// qpdf and poppler judge what the security jobs write: the Set Security
// values and content, and Remove Security on files that qpdf encrypted.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "security/security_jobs.h"
#include "security_fixtures.h"
#include "security_judges.h"
#include "support/pdf_builder.h"

namespace tavrix {
namespace {

using test::Quote;
using test::RunCommand;
using test::TempDir;

class QpdfJudged : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  }
};

// A three-page document with strings in several places and no Info.
std::string Source() {
  return test::SimpleDocument(3, "/Annots [] /T (t\\)\\\\n\\r) /H <00ff28>",
                              "/Lang (en) /PageMode /UseNone");
}

struct SetSecurityRun {
  JobStatus status;
  std::filesystem::path output;
};

SetSecurityRun SetSecurity(const std::filesystem::path& input, const std::string& user,
                           const std::string& owner, Permissions choices,
                           NewCipher cipher = NewCipher::kRc4) {
  std::vector<SecurityRecord> records = {{input, input.parent_path() / "out-s.pdf"}};
  test::RecordingProgress progress;
  JobPasswords passwords;
  passwords.user_password = user;
  passwords.job_password = owner;
  passwords.permissions = choices;
  passwords.cipher = cipher;
  SecurityJobRequest request;
  request.records = records;
  request.progress = &progress;
  request.passwords = &passwords;
  return {SetSecurityJob(request), records[0].output};
}

JobStatus RemoveSecurity(const std::filesystem::path& input, const std::filesystem::path& output,
                         const std::string& held, test::ScriptedPrompt* prompt) {
  std::vector<SecurityRecord> records = {{input, output}};
  test::RecordingProgress progress;
  JobPasswords passwords;
  passwords.job_password = held;
  SecurityJobRequest request;
  request.records = records;
  request.progress = &progress;
  request.passwords = &passwords;
  request.prompt = prompt;
  JobStatus status = RemoveSecurityJob(request);
  EXPECT_EQ(FailingFileCode(status), records[0].code);
  return status;
}

// The qpdf view of a file: every object decrypted, in QDF form, streams
// as they are stored.
std::string QdfView(const std::filesystem::path& file, const std::string& password,
                    const TempDir& dir) {
  std::filesystem::path view = dir.path() / (file.filename().string() + ".qdf");
  std::string command =
      "qpdf --qdf --static-id --decode-level=none --object-streams=disable "
      "--decrypt " +
      Quote("--password=" + password) + " " + Quote(file.string()) + " " + Quote(view.string()) +
      " 2>&1";
  int rc = RunCommand(command);
  EXPECT_TRUE(rc == 0 || rc == 3) << command;
  std::string text = test::ReadFile(view);
  // The first identifier is the file's own (or qpdf's static one when it has
  // none); everything else must agree.
  size_t id = text.rfind("\n  /ID [");
  if (id != std::string::npos) text.erase(id, text.find('\n', id + 1) - id);
  return text;
}

::testing::AssertionResult SameView(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  size_t from = at > 80 ? at - 80 : 0;
  return ::testing::AssertionFailure()
         << "views differ at byte " << at << ":\n  got ..." << actual.substr(from, 160)
         << "\n  want ..." << expected.substr(from, 160);
}

TEST_F(QpdfJudged, SetSecurityValuesAndContent) {
  const std::vector<std::pair<Permissions, int32_t>> cases = {
      {{}, -3904},
      {{.print = true}, -1852},
      {{.modify = true, .annotate = true}, -2584},
      {{.print = true, .copy = true}, -1324},
      {{.print = true, .modify = true, .copy = true, .annotate = true}, -4}};
  for (const auto& [choices, p] : cases) {
    SCOPED_TRACE(p);
    TempDir dir;
    auto input = dir.Write("in.pdf", Source());
    SetSecurityRun run = SetSecurity(input, "user", "owner", choices);
    ASSERT_EQ(run.status, kJobDone);

    test::QpdfEncryption as_user = test::ShowEncryption(run.output, "user");
    EXPECT_TRUE(as_user.encrypted);
    EXPECT_EQ(as_user.r, 3);
    EXPECT_EQ(as_user.v, 2);
    EXPECT_EQ(as_user.bits, 128);
    EXPECT_EQ(as_user.method, "RC4");
    EXPECT_EQ(as_user.p, p);
    EXPECT_TRUE(as_user.user_matched);
    EXPECT_FALSE(as_user.owner_matched);
    EXPECT_TRUE(test::ShowEncryption(run.output, "owner").owner_matched);
    EXPECT_FALSE(test::ShowEncryption(run.output, "wrong").user_matched);

    // Both passwords give back every object as it was.
    const std::string plain = QdfView(input, "", dir);
    ASSERT_FALSE(plain.empty());
    EXPECT_TRUE(SameView(QdfView(run.output, "user", dir), plain));
    EXPECT_TRUE(SameView(QdfView(run.output, "owner", dir), plain));
    EXPECT_EQ(RunCommand("qpdf --check --password=user " + Quote(run.output.string()) +
                         " > /dev/null 2>&1"),
              0);
  }
}

// AES-256: revision 6 with the chosen permissions in /P (and /Perms, which
// qpdf checks), both passwords, UTF-8 ones too, and every object as it was.
TEST_F(QpdfJudged, SetSecurityWithAes256) {
  const struct {
    std::string user, owner;
    Permissions choices;
    int32_t p;
  } cases[] = {
      {"user", "owner", {}, -3904},
      {"h\xC3\xB4tel", "\xC3\xA2ge", {.print = true, .copy = true}, -1324},
      {"", std::string(127, 'o'), {.modify = true}, -2872},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.p);
    TempDir dir;
    auto input = dir.Write("in.pdf", Source());
    SetSecurityRun run = SetSecurity(input, c.user, c.owner, c.choices, NewCipher::kAes256);
    ASSERT_EQ(run.status, kJobDone);
    test::QpdfEncryption as_user = test::ShowEncryption(run.output, c.user);
    EXPECT_EQ(as_user.r, 6);
    EXPECT_EQ(as_user.v, 5);
    EXPECT_EQ(as_user.p, c.p);
    EXPECT_TRUE(as_user.user_matched);
    EXPECT_TRUE(test::ShowEncryption(run.output, c.owner).owner_matched);
    const std::string plain = QdfView(input, "", dir);
    EXPECT_TRUE(SameView(QdfView(run.output, c.owner, dir), plain));
    EXPECT_EQ(RunCommand("qpdf --check " + Quote("--password=" + c.user) + " " +
                         Quote(run.output.string()) + " > /dev/null 2>&1"),
              0);
  }
}

TEST_F(QpdfJudged, EmptyOwnerPasswordMakesTheUserPasswordTheOwnerPassword) {
  TempDir dir;
  SetSecurityRun run = SetSecurity(dir.Write("in.pdf", Source()), "only", "", {});
  ASSERT_EQ(run.status, kJobDone);
  test::QpdfEncryption e = test::ShowEncryption(run.output, "only");
  EXPECT_TRUE(e.user_matched);
  EXPECT_TRUE(e.owner_matched);
  // And Remove Security refuses it: no owner password of its own.
  test::ScriptedPrompt prompt({"only"});
  EXPECT_EQ(FailingFileCode(RemoveSecurity(run.output, dir.path() / "out-r.pdf", "", &prompt)),
            FileCode::kNotPermitted);
}

struct QpdfMade {
  const char* name;
  std::string user, owner;
  std::string options;       // after --encrypt U O
  int expected;              // with the owner password held
  std::string general = "";  // after the encryption options
  bool short_u = false;      // /U cut to its first 16 bytes, as some writers give it
};

// Blanks the last 16 bytes of the hex /U that qpdf writes (the offsets stay).
void CutUserEntry(const TempDir& dir, const std::string& name) {
  std::string bytes = test::ReadFile(dir.path() / name);
  const size_t u = bytes.find("/U <");
  ASSERT_NE(u, std::string::npos);
  ASSERT_EQ(bytes[u + 4 + 64], '>');
  bytes.replace(u + 4 + 32, 32, std::string(32, ' '));
  dir.Write(name, bytes);
}

TEST_F(QpdfJudged, RemoveSecurityOnFilesQpdfEncrypted) {
  const bool render = test::HaveTool("pdftoppm");
  const std::vector<QpdfMade> cases = {
      {"R2 40-bit", "user", "owner", "40 --extract=n", 0},
      {"R3 128-bit", "user", "owner", "128 --use-aes=n --extract=n --print=none", 0},
      {"R3 empty user", "", "owner", "128 --use-aes=n", 0},
      {"R3 with object streams", "user", "owner", "128 --use-aes=n", 0,
       "--object-streams=generate"},
      {"R2 with object streams", "", "owner", "40", 0, "--object-streams=generate"},
      {"user equals owner", "same", "same", "128 --use-aes=n", 9},
      {"AES 128", "user", "owner", "128 --use-aes=y", 0},
      {"AES 128 with object streams", "", "owner", "128 --use-aes=y", 0,
       "--object-streams=generate"},
      {"AES 128, metadata in clear", "user", "owner", "128 --use-aes=y --cleartext-metadata", 0},
      {"V 4 with RC4", "user", "owner", "128 --force-V4 --use-aes=n", 0},
      {"AES 256", "user", "owner", "256", 0},
      {"AES 256 restricted", "user", "owner", "256 --extract=n --print=none --modify=none", 0},
      {"AES 256, object streams", "", "owner", "256", 0, "--object-streams=generate"},
      {"AES 256 without object streams", "user", "owner", "256", 0, "--object-streams=disable"},
      {"AES 256, non-ASCII passwords", "h\xC3\xB4tel", "\xC3\xA2ge", "256", 0},
      {"AES 256, R 5", "user", "owner", "256 --force-R5", 0},
      {"AES 256, metadata in clear", "user", "owner", "256 --cleartext-metadata", 0},
      {"AES 256, user equals owner", "same", "same", "256", 9},
      {"AES 128, U of 16 bytes", "user", "owner", "128 --use-aes=y", 0, "", true},
      {"R3, U of 16 bytes", "", "owner", "128 --use-aes=n", 0, "", true},
  };
  for (const QpdfMade& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto plain = dir.Write("plain.pdf", Source());
    auto input = dir.path() / "in.pdf";
    std::string command = "qpdf --allow-weak-crypto --encrypt " + Quote(c.user) + " " +
                          Quote(c.owner) + " " + c.options + " -- " + c.general + " " +
                          Quote(plain.string()) + " " + Quote(input.string()) + " 2>&1";
    ASSERT_EQ(RunCommand(command), 0) << command;
    if (c.short_u) {
      CutUserEntry(dir, "in.pdf");
      ASSERT_TRUE(test::ShowEncryption(input, c.user).user_matched);  // qpdf still opens it
    }
    auto output = dir.path() / "in-r.pdf";

    test::ScriptedPrompt cancel({std::nullopt});
    EXPECT_EQ(RemoveSecurity(input, output, c.owner, &cancel), c.expected);
    EXPECT_TRUE(cancel.calls.empty());
    if (c.expected != 0) {
      EXPECT_FALSE(std::filesystem::exists(output));
      continue;
    }
    EXPECT_TRUE(test::QpdfCheckAccepts(output));
    EXPECT_FALSE(test::ShowEncryption(output, "").encrypted);
    // Every object as qpdf decrypts it itself.
    const std::string expected = QdfView(input, c.owner, dir);
    ASSERT_FALSE(expected.empty());
    EXPECT_TRUE(SameView(QdfView(output, "", dir), expected));
    if (render) {
      EXPECT_TRUE(test::RendersAlike(input, c.owner, output, dir.path()));
    }

    // The user password alone never removes the security.
    std::filesystem::remove(output);
    if (!c.user.empty()) {
      test::ScriptedPrompt user_again({c.user, c.user, c.user});
      EXPECT_EQ(FailingFileCode(RemoveSecurity(input, output, c.user, &user_again)),
                FileCode::kPasswordCancelled);
      EXPECT_EQ(user_again.calls.size(), 3u);
      EXPECT_FALSE(std::filesystem::exists(output));
    }
  }
}

}  // namespace
}  // namespace tavrix
