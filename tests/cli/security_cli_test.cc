// `tavrix encrypt` and `tavrix decrypt`, run as the user runs them. The
// program is the one this build made (TAVRIX_BIN in the environment
// overrides it); the tests skip when it has no security commands.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "security/security_fixtures.h"
#include "support/pdf_builder.h"

namespace tavrix {
namespace {

using test::ReadFile;
using test::RunCommand;
using test::TempDir;

std::string Quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::filesystem::path Program() {
  if (const char* bin = std::getenv("TAVRIX_BIN")) return bin;
#ifdef TAVRIX_CLI
  return TAVRIX_CLI;
#else
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return {};
  self[n] = '\0';
  // <build>/tests/cli_tests -> <build>/src/cli/tavrix
  return std::filesystem::path(self).parent_path().parent_path() / "src" / "cli" / "tavrix";
#endif
}

class SecurityCliJudged : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = Program();
    if (program_.empty() || !std::filesystem::exists(program_)) {
      GTEST_SKIP() << "no tavrix program at " << program_;
    }
    if (RunCommand(Quote(program_.string()) + " encrypt --help > /dev/null 2>&1") != 0) {
      GTEST_SKIP() << "tavrix has no encrypt command yet";
    }
  }

  // Runs tavrix with `args`, with no terminal to ask on; stdout and stderr
  // are captured apart.
  int Tavrix(const std::string& args, std::string* out = nullptr, std::string* err = nullptr) {
    std::filesystem::path err_file = dir_.path() / "stderr.txt";
    std::string command = "setsid -w " + Quote(program_.string()) + " " + args +
                          " < /dev/null 2> " + Quote(err_file.string());
    if (!test::HaveTool("setsid")) {
      command =
          Quote(program_.string()) + " " + args + " < /dev/null 2> " + Quote(err_file.string());
    }
    int rc = RunCommand(command, out);
    if (err != nullptr) *err = ReadFile(err_file);
    return rc;
  }

  std::string Path(const std::string& name) { return (dir_.path() / name).string(); }
  std::string Write(const std::string& name, const std::string& bytes) {
    return dir_.Write(name, bytes).string();
  }

  std::filesystem::path program_;
  TempDir dir_;
};

TEST_F(SecurityCliJudged, EncryptThenDecrypt) {
  std::string in = Write("report.pdf", test::SimpleDocument(2));
  std::string user = Write("user.txt", "user-secret\n");
  std::string owner = Write("owner.txt", "owner-secret\r\nignored\n");
  std::filesystem::create_directory(dir_.path() / "out");
  std::string out, err;
  ASSERT_EQ(Tavrix("encrypt " + Quote(in) + " --user-password-file " + Quote(user) +
                       " --owner-password-file=" + Quote(owner) + " --allow print,copy --out-dir " +
                       Quote(Path("out")),
                   &out, &err),
            0)
      << err;
  EXPECT_EQ(out, "Done\n");
  const std::string secured = Path("out/report-s.pdf");
  ASSERT_TRUE(std::filesystem::exists(secured));
  std::string bytes = ReadFile(secured);
  EXPECT_NE(bytes.find("/P -1324\n/V 2\n/R 3\n/Length 128\n"), std::string::npos);
  EXPECT_EQ(bytes.find("(Page 1)"), std::string::npos);
  if (test::HaveTool("qpdf")) {
    EXPECT_EQ(
        RunCommand("qpdf --check --password=user-secret " + Quote(secured) + " > /dev/null 2>&1"),
        0);
  }

  // The user password does not remove the security; the owner password
  // does, and the copy lands beside its input.
  ASSERT_EQ(Tavrix("decrypt " + Quote(secured) + " --password-file " + Quote(user), &out, &err), 4);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "tavrix decrypt: " + secured + ": Failure - Remove Security (wrong password)\n");
  EXPECT_FALSE(std::filesystem::exists(Path("out/report-s-r.pdf")));
  ASSERT_EQ(Tavrix("decrypt " + Quote(secured) + " --password-file " + Quote(owner), &out, &err), 0)
      << err;
  EXPECT_EQ(out, "Done\n");
  std::string plain = ReadFile(Path("out/report-s-r.pdf"));
  EXPECT_NE(plain.find("(Page 2)"), std::string::npos);
  // Passwords are never shown.
  for (const std::string& text : {out, err}) {
    EXPECT_EQ(text.find("secret"), std::string::npos);
  }
}

// --cipher aes256: revision 6 with the permissions asked for, opened by
// qpdf with both passwords; a password of up to 127 bytes is taken, a
// longer one refused; an unknown cipher is a usage error.
TEST_F(SecurityCliJudged, EncryptWithAes256) {
  std::string in = Write("report.pdf", test::SimpleDocument(2));
  std::string user = Write("user.txt", "us\xC3\xA9r\n");
  std::string owner = Write("owner.txt", std::string(127, 'o') + "\n");
  std::string too_long = Write("long.txt", std::string(128, 'o') + "\n");
  std::string out, err;
  ASSERT_EQ(Tavrix("encrypt " + Quote(in) + " --cipher aes256 --user-password-file " + Quote(user) +
                       " --owner-password-file " + Quote(owner) + " --allow print,copy",
                   &out, &err),
            0)
      << err;
  const std::string secured = Path("report-s.pdf");
  const std::string bytes = ReadFile(secured);
  EXPECT_NE(bytes.find("/P -1324\n/V 5\n/R 6\n/Length 256\n"), std::string::npos);
  if (test::HaveTool("qpdf")) {
    std::string shown;
    RunCommand(
        "qpdf --show-encryption --password=" + Quote(std::string(127, 'o')) + " " + Quote(secured),
        &shown);
    EXPECT_NE(shown.find("Supplied password is owner password"), std::string::npos) << shown;
    EXPECT_NE(shown.find("print high resolution: allowed"), std::string::npos);
    EXPECT_NE(shown.find("modify anything: not allowed"), std::string::npos);
    EXPECT_EQ(
        RunCommand("qpdf --check --password=us\xC3\xA9r " + Quote(secured) + " > /dev/null 2>&1"),
        0);
  }
  std::filesystem::remove(secured);
  EXPECT_EQ(
      Tavrix("encrypt " + Quote(in) + " --cipher aes256 --owner-password-file " + Quote(too_long),
             &out, &err),
      4);
  EXPECT_EQ(err, "tavrix encrypt: " + too_long + ": the owner password is longer than 127 bytes\n");
  EXPECT_EQ(Tavrix("encrypt " + Quote(in) + " --cipher des --empty-passwords", &out, &err), 64);
  EXPECT_FALSE(std::filesystem::exists(secured));
}

// A password file gives up to 127 bytes to open AES-256 files (a 100-byte
// owner password, made by qpdf, for decrypt, extract and merge); an RC4
// file refuses a password longer than 31 bytes with that reason, never cut.
TEST_F(SecurityCliJudged, LongPasswordFilesOpenAes256Only) {
  if (!test::HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  const std::string plain = Write("plain.pdf", test::SimpleDocument(2));
  std::string owner(60, 'p');  // and 20 two-byte characters: 100 bytes
  for (int i = 0; i < 20; ++i) owner += "\xC3\xBC";
  const std::string rc4_owner(40, 'r');
  const std::string aes = Path("aes.pdf"), rc4 = Path("rc4.pdf");
  ASSERT_EQ(
      RunCommand("qpdf --encrypt u " + Quote(owner) + " 256 -- " + Quote(plain) + " " + Quote(aes)),
      0);
  ASSERT_EQ(RunCommand("qpdf --allow-weak-crypto --encrypt u " + Quote(rc4_owner) +
                       " 128 --use-aes=n -- " + Quote(plain) + " " + Quote(rc4)),
            0);
  const std::string aes_file = Write("aes.txt", owner + "\n");
  const std::string rc4_file = Write("rc4.txt", rc4_owner + "\n");
  std::string out, err;
  ASSERT_EQ(Tavrix("decrypt " + Quote(aes) + " --password-file " + Quote(aes_file), &out, &err), 0)
      << err;
  EXPECT_EQ(ReadFile(Path("aes-r.pdf")).find("/Encrypt"), std::string::npos);
  EXPECT_EQ(RunCommand("qpdf --check " + Quote(Path("aes-r.pdf")) + " > /dev/null 2>&1"), 0);
  ASSERT_EQ(Tavrix("extract " + Quote(aes) + " 2 -o " + Quote(Path("e.pdf")) + " --password-file " +
                       Quote(aes_file),
                   &out, &err),
            0)
      << err;
  ASSERT_EQ(Tavrix("merge " + Quote(aes) + " " + Quote(aes) + " -o " + Quote(Path("m.pdf")) +
                       " --password-file " + Quote(aes_file),
                   &out, &err),
            0)
      << err;
  for (const std::string& made : {Path("e.pdf"), Path("m.pdf")}) {
    EXPECT_EQ(RunCommand("qpdf --check --password=" + Quote(owner) + " " + Quote(made) +
                         " > /dev/null 2>&1"),
              0)
        << made;
  }

  EXPECT_EQ(Tavrix("decrypt " + Quote(rc4) + " --password-file " + Quote(rc4_file), &out, &err), 4);
  EXPECT_EQ(err, "tavrix decrypt: " + rc4 +
                     ": Failure - Remove Security (the password is longer than 31 bytes)\n");
  EXPECT_EQ(Tavrix("extract " + Quote(rc4) + " 1 -o " + Quote(Path("e4.pdf")) +
                       " --password-file " + Quote(rc4_file),
                   &out, &err),
            4);
  EXPECT_EQ(err, "tavrix extract: " + rc4 +
                     ": Failure - Page Extract (the password is longer than 31 bytes)\n");
  EXPECT_FALSE(std::filesystem::exists(Path("rc4-r.pdf")));
  EXPECT_FALSE(std::filesystem::exists(Path("e4.pdf")));
  const std::string too_long = Write("long.txt", std::string(128, 'o') + "\n");
  EXPECT_EQ(Tavrix("decrypt " + Quote(aes) + " --password-file " + Quote(too_long), &out, &err), 4);
  EXPECT_EQ(err, "tavrix decrypt: " + too_long + ": the owner password is longer than 127 bytes\n");
}

// /Encrypt written as a dictionary in the trailer, for RC4 (built here) and
// AES-256 (qpdf's file with its Encrypt object moved into the trailer): the
// security is removed, and an extract keeps it with an Encrypt object qpdf
// opens with the owner password.
TEST_F(SecurityCliJudged, EncryptDictionaryInTheTrailer) {
  if (!test::HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  const std::string rc4 =
      Write("rc4.pdf", test::EncryptedClassicDocument(test::Protection{"u", "owner"}, 2, true));
  const std::string plain = Write("plain.pdf", test::SimpleDocument(2));
  const std::string referenced = Path("ref.pdf");
  ASSERT_EQ(RunCommand("qpdf --object-streams=disable --encrypt u owner 256 -- " + Quote(plain) +
                       " " + Quote(referenced)),
            0);
  // Moves object N's dictionary into the trailer, leaving "null" padded to
  // its length so that no offset moves.
  std::string bytes = ReadFile(referenced);
  const size_t trailer = bytes.rfind("trailer");
  const size_t key = bytes.find("/Encrypt ", trailer);
  ASSERT_NE(key, std::string::npos);
  const size_t ref_end = bytes.find('R', key) + 1;
  const std::string number = bytes.substr(key + 9, bytes.find(' ', key + 9) - key - 9);
  const size_t object = bytes.find("\n" + number + " 0 obj");
  const size_t open = bytes.find("<<", object), close = bytes.find("endobj", open);
  const size_t dict_end = bytes.rfind(">>", close) + 2;
  const std::string dict = bytes.substr(open, dict_end - open);
  bytes.replace(key, ref_end - key, "/Encrypt " + dict);
  bytes.replace(open, dict.size(), "null" + std::string(dict.size() - 4, ' '));
  const std::string aes = Write("aes.pdf", bytes);
  ASSERT_EQ(RunCommand("qpdf --check --password=owner " + Quote(aes) + " > /dev/null 2>&1"), 0);

  const std::string owner = Write("owner.txt", "owner\n");
  std::string out, err;
  for (const std::string& name : {std::string("rc4"), std::string("aes")}) {
    SCOPED_TRACE(name);
    const std::string in = Path(name + ".pdf");
    ASSERT_EQ(Tavrix("decrypt " + Quote(in) + " --password-file " + Quote(owner), &out, &err), 0)
        << err;
    const std::string removed = ReadFile(Path(name + "-r.pdf"));
    EXPECT_EQ(removed.find("/Encrypt"), std::string::npos);
    EXPECT_EQ(RunCommand("qpdf --check " + Quote(Path(name + "-r.pdf")) + " > /dev/null 2>&1"), 0);
    const std::string kept = Path(name + "-e.pdf");
    ASSERT_EQ(
        Tavrix("extract " + Quote(in) + " 2 -o " + Quote(kept) + " --password-file " + Quote(owner),
               &out, &err),
        0)
        << err;
    std::string shown;
    RunCommand("qpdf --show-encryption --password=owner " + Quote(kept), &shown);
    EXPECT_NE(shown.find("Supplied password is owner password"), std::string::npos) << shown;
    EXPECT_EQ(RunCommand("qpdf --check --password=owner " + Quote(kept) + " > /dev/null 2>&1"), 0);
  }
  EXPECT_NE(ReadFile(Path("rc4-r.pdf")).find(test::PageContent(2)), std::string::npos);
}

TEST_F(SecurityCliJudged, MessagesForFailures) {
  std::string good = Write("good.pdf", test::SimpleDocument(1));
  std::string missing = Path("missing.pdf");
  std::string out, err;
  const std::string empty = " --empty-passwords";
  EXPECT_EQ(Tavrix("encrypt " + Quote(missing) + empty, &out, &err), 1);
  EXPECT_EQ(err, "tavrix encrypt: " + missing + ": File Not Found (No such file or directory)\n");
  EXPECT_EQ(Tavrix("encrypt " + Quote(good) + " " + Quote(missing) + empty, &out, &err), 1);
  EXPECT_EQ(err, "tavrix encrypt: " + missing +
                     ": File Not Found (No such file or directory)\ntavrix encrypt: Some Files Not "
                     "Found\n");
  EXPECT_EQ(out, "");

  // The good file is now encrypted: encrypting it again is refused, and a
  // plain file cannot be decrypted.
  std::string secured = Path("good-s.pdf");
  EXPECT_EQ(Tavrix("encrypt " + Quote(secured) + empty, &out, &err), 7);
  EXPECT_EQ(err, "tavrix encrypt: " + secured + ": File is Encrypted\n");
  std::string pw = Write("pw.txt", "x");
  EXPECT_EQ(Tavrix("decrypt " + Quote(good) + " --password-file " + Quote(pw), &out, &err), 7);
  EXPECT_EQ(err, "tavrix decrypt: " + good + ": File is Not Encrypted\n");
  // It was encrypted with empty passwords: it has no owner password of its
  // own.
  EXPECT_EQ(Tavrix("decrypt " + Quote(secured) + " --password-file " + Quote(pw), &out, &err), 5);
  EXPECT_EQ(err, "tavrix decrypt: " + secured +
                     ": File is Not Permitted (it has no owner password of its own)\n");

  EXPECT_EQ(Tavrix("--lang jp encrypt " + Quote(missing) + empty, &out, &err), 1);
  EXPECT_EQ(err, "tavrix encrypt: " + missing +
                     ": ファイルが見つかりません（ファイルまたはフォルダがありません）\n");
}

TEST_F(SecurityCliJudged, CopiesAreNamedFromThePdfEndingOnly) {
  // Only a ".pdf" ending, in any case, is replaced; any other name keeps
  // every character and gets the ending appended.
  std::string upper = Write("UPPER.PDF", test::SimpleDocument(1));
  std::string plain = Write("notes", test::SimpleDocument(1));
  std::string out, err;
  ASSERT_EQ(
      Tavrix("encrypt " + Quote(upper) + " " + Quote(plain) + " --empty-passwords", &out, &err), 0)
      << err;
  EXPECT_TRUE(std::filesystem::exists(Path("UPPER-s.pdf")));
  EXPECT_TRUE(std::filesystem::exists(Path("notes-s.pdf")));
  EXPECT_FALSE(std::filesystem::exists(Path("-s.pdf")));
}

TEST_F(SecurityCliJudged, PasswordsAndOptions) {
  std::string in = Write("a.pdf", test::SimpleDocument(1));
  std::string same = Write("same.txt", "twin");
  std::string out, err;
  // The same user and owner password: a warning, and the job goes on.
  ASSERT_EQ(Tavrix("encrypt " + Quote(in) + " --user-password-file " + Quote(same) +
                       " --owner-password-file " + Quote(same),
                   &out, &err),
            0);
  EXPECT_NE(err.find("If Owner Password is the same as User Password,\nOwner Password is Not "
                     "setting."),
            std::string::npos);
  EXPECT_EQ(err.find("twin"), std::string::npos);

  // --backup keeps the previous output.
  std::string first = ReadFile(Path("a-s.pdf"));
  ASSERT_EQ(Tavrix("encrypt " + Quote(in) + " --backup --empty-passwords", &out, &err), 0) << err;
  EXPECT_EQ(ReadFile(Path("a-s.bak")), first);

  // Decrypting without a password file and without a terminal fails
  // before any file is touched.
  EXPECT_EQ(Tavrix("decrypt " + Quote(Path("a-s.pdf")), &out, &err), 4);
  EXPECT_NE(err.find("--password-file"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(Path("a-s-r.pdf")));

  // Usage errors.
  EXPECT_EQ(Tavrix("encrypt", &out, &err), 64);
  EXPECT_EQ(Tavrix("encrypt " + Quote(in) + " --allow everything", &out, &err), 64);
  EXPECT_EQ(Tavrix("encrypt " + Quote(in) + " --user-password secret", &out, &err), 64);
  EXPECT_EQ(Tavrix("decrypt " + Quote(in) + " --password-file", &out, &err), 64);
}

// A password file is read no further than the longest password the handler
// takes and one character more: a file without a line end cannot make the
// command read without bound, and a longer password is refused rather than
// cut into another one.
TEST_F(SecurityCliJudged, PasswordFilesAreReadWithinTheLongestPassword) {
  std::string in = Write("a.pdf", test::SimpleDocument(2));
  const std::string longest(31, 'p');
  std::string exact = Write("exact.txt", longest);  // no line end
  std::string longer = Write("longer.txt", longest + "q\n");
  std::string out, err;
  EXPECT_EQ(Tavrix("encrypt " + Quote(in) + " --owner-password-file " + Quote(longer), &out, &err),
            4);
  EXPECT_NE(err.find("longer than 31 bytes"), std::string::npos) << err;
  EXPECT_EQ(err.find(longest), std::string::npos);
  EXPECT_EQ(Tavrix("encrypt " + Quote(in) + " --user-password-file /dev/zero", &out, &err), 4);
  EXPECT_NE(err.find("longer than 31 bytes"), std::string::npos) << err;
  EXPECT_EQ(Tavrix("decrypt " + Quote(in) + " --password-file /dev/zero", &out, &err), 4);
  EXPECT_EQ(Tavrix("extract " + Quote(in) + " 1-2 -o " + Quote(Path("x.pdf")) +
                       " --password-file /dev/zero",
                   &out, &err),
            4);
  EXPECT_FALSE(std::filesystem::exists(Path("a-s.pdf")));
  EXPECT_FALSE(std::filesystem::exists(Path("x.pdf")));

  // The longest password, without a line end, is the password.
  ASSERT_EQ(Tavrix("encrypt " + Quote(in) + " --owner-password-file " + Quote(exact), &out, &err),
            0)
      << err;
  EXPECT_EQ(
      Tavrix("decrypt " + Quote(Path("a-s.pdf")) + " --password-file " + Quote(exact), &out, &err),
      0)
      << out;
}

}  // namespace
}  // namespace tavrix
