// The command line as a Unix user meets it, case by case through the real
// `tavrix`: what goes to standard output and standard error, the exit
// status, and the files left in the folder. Each case runs in a fresh
// folder of fixtures with relative paths, so the messages are exact.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "security/security_fixtures.h"
#include "support/pdf_builder.h"
#include "tavrix_run.h"

namespace tavrix {
namespace {

namespace fs = std::filesystem;
using test::Protection;

// An encrypted document whose crypt filter is AES (V 4, AESV2). Its bytes
// are never decrypted: the handler is refused before that.
std::string AesDocument() {
  test::PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Object(2, "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>");
  b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
  const std::string block(64, '0');
  b.Object(4,
           "<< /Filter /Standard /V 4 /R 4 /Length 128 /CF << /StdCF << /CFM /AESV2 "
           "/Length 16 /AuthEvent /DocOpen >> >> /StmF /StdCF /StrF /StdCF /P -4 /O <" +
               block + "> /U <" + block + "> >>");
  return b.Finish("/Root 1 0 R /Encrypt 4 0 R " + test::IdArray());
}

// The folder every case starts from.
std::map<std::string, std::string> Fixtures() {
  return {
      {"five.pdf", test::SimpleDocument(5)},
      {"one.pdf", test::SimpleDocument(1)},
      {"-x.pdf", test::SimpleDocument(3)},
      {"REPORT.PDF", test::SimpleDocument(2)},
      {"notes", test::SimpleDocument(2)},
      {"a.pdf", test::SimpleDocument(2)},
      {"a-s.pdf", test::SimpleDocument(2)},
      {"text.pdf", "Meeting notes, not a PDF file at all.\n"},
      {"aes.pdf", AesDocument()},
      {"locked.pdf", test::EncryptedClassicDocument(Protection{"user", "owner"}, 3)},
      {"open.pdf", test::EncryptedClassicDocument(Protection{"", ""}, 2)},
      {"pw-user", "user\n"},
      {"pw-owner", "owner\n"},
      {"pw-wrong", "nope\n"},
      {"pw-long", std::string(32, 'p') + "\n"},
      {"pw-empty", ""},
      {"streams.pdf", test::EncryptedXrefStreamDocument(Protection{"user", "owner"})},
      {"streams2.pdf", test::EncryptedXrefStreamDocument(Protection{"user", "owner"}, "", 2)},
      {"list.txt", "five.pdf\r\n\none.pdf\n"},
  };
}

// A case: the arguments (after "--lang us" unless they start with "--lang"),
// and what must come of them.
struct Case {
  const char* name;
  std::vector<std::string> args;
  int status = 0;
  std::string out = {};                   // exactly; "PDF:N" for a PDF file of N pages
  std::string err = {};                   // exactly
  std::vector<std::string> made = {};     // files there afterwards
  std::vector<std::string> absent = {};   // files not there afterwards
  std::map<std::string, int> pages = {};  // page counts of files afterwards
  std::vector<std::string> changed = {};  // fixtures the case may change
  std::string ini = {};                   // a Tavrix.ini in the folder
  bool unprivileged = false;
  std::vector<std::pair<std::string, std::string>> has = {};              // file, text it holds
  std::vector<std::pair<std::string, std::string>> lacks = {};            // file, text it lacks
  std::vector<std::tuple<std::string, std::string, size_t>> counts = {};  // file, text, times
  std::string input = {};                                                 // standard input
};

const char kIni[] =
    "[Processing]\r\nFileBackUp=On\r\n[File Setting]\r\nDispScale=W\r\nFileToOutline=On\r\n";

const std::vector<Case>& Cases() {
  const std::string taken = ": is an input file; --replace-input lets it be replaced\n";
  static const std::vector<Case> cases = {
      // Ranges that start with "-", and "--".
      {.name = "range -5",
       .args = {"extract", "five.pdf", "-5", "-o", "out.pdf"},
       .out = "Done\n",
       .pages = {{"out.pdf", 5}}},
      {.name = "range -2 after --",
       .args = {"extract", "-o", "out.pdf", "--", "five.pdf", "-2"},
       .out = "Done\n",
       .pages = {{"out.pdf", 2}}},
      {.name = "a file named -x.pdf after --",
       .args = {"pages", "--", "-x.pdf"},
       .out = "3\t-x.pdf\n"},
      {.name = "--name=value",
       .args = {"extract", "five.pdf", "3-", "--output=out.pdf", "--zoom=W"},
       .out = "Done\n",
       .pages = {{"out.pdf", 3}}},

      // Standard output.
      {.name = "extract -o -",
       .args = {"extract", "five.pdf", "2-3", "-o", "-"},
       .out = "PDF:2",
       .err = "Done\n"},
      {.name = "merge -o - --quiet",
       .args = {"merge", "five.pdf", "one.pdf", "-o", "-", "--quiet"},
       .out = "PDF:6"},
      {.name = "-o - sends nothing on failure",
       .args = {"extract", "text.pdf", "1-2", "-o", "-"},
       .status = 7,
       .err = "tavrix extract: text.pdf: Failure - Page Extract (not a PDF file)\n"},

      // An output that is an input.
      {.name = "output is the source",
       .args = {"extract", "five.pdf", "2", "-o", "five.pdf"},
       .status = 64,
       .err = "tavrix extract: five.pdf" + taken,
       .absent = {"five.bak"}},
      {.name = "output is an input through a link",
       .args = {"merge", "one.pdf", "five.pdf", "-o", "link.pdf"},
       .status = 64,
       .err = "tavrix merge: link.pdf" + taken},
      {.name = "--replace-input with a backup",
       .args = {"extract", "five.pdf", "2", "-o", "five.pdf", "--replace-input", "--backup"},
       .out = "Done\n",
       .pages = {{"five.pdf", 1}, {"five.bak", 5}},
       .changed = {"five.pdf"}},
      {.name = "a copy over another input",
       .args = {"encrypt", "a.pdf", "a-s.pdf", "--owner-password-file", "pw-owner"},
       .status = 64,
       .err = "tavrix encrypt: a-s.pdf" + taken,
       .absent = {"a-s-s.pdf"}},

      // Every failure: its text, its reason, its stream and its status.
      {.name = "missing source",
       .args = {"extract", "gone.pdf", "1-2", "-o", "out.pdf"},
       .status = 1,
       .err = "tavrix extract: gone.pdf: File Not Found (No such file or directory)\n",
       .absent = {"out.pdf"}},
      {.name = "missing source, open end",
       .args = {"extract", "gone.pdf", "2-", "-o", "out.pdf"},
       .status = 1,
       .err = "tavrix extract: gone.pdf: Failure (No such file or directory)\n"},
      {.name = "source is a folder",
       .args = {"extract", "folder", "1-2", "-o", "out.pdf"},
       .status = 1,
       .err = "tavrix extract: folder: Failure - Page Extract (is a directory)\n"},
      {.name = "source not readable",
       .args = {"extract", "secret.pdf", "1-2", "-o", "out.pdf"},
       .status = 1,
       .err = "tavrix extract: secret.pdf: cannot be read (Permission denied)\n",
       .unprivileged = true},
      {.name = "not a PDF file",
       .args = {"merge", "five.pdf", "text.pdf", "-o", "out.pdf"},
       .status = 7,
       .err = "tavrix merge: text.pdf: Failure - Merge (not a PDF file)\n",
       .absent = {"out.pdf"}},
      {.name = "page beyond the end",
       .args = {"extract", "five.pdf", "4-6", "-o", "out.pdf"},
       .status = 6,
       .err = "tavrix extract: five.pdf: Bad Page Input (page 6 of 5)\n",
       .absent = {"out.pdf"}},
      {.name = "page beyond the end, open end",
       .args = {"extract", "five.pdf", "9-", "-o", "out.pdf"},
       .status = 6,
       .err = "tavrix extract: five.pdf: Bad Page Input \"9-\" (page 9 of 5)\n"},
      {.name = "range syntax",
       .args = {"extract", "five.pdf", "1,,3", "-o", "out.pdf"},
       .status = 6,
       .err = "tavrix extract: five.pdf: Bad Page Input \"1,,3\"\n"},
      {.name = "range syntax quoted as typed",
       .args = {"extract", "five.pdf", " 1 ,, 3", "-o", "out.pdf"},
       .status = 6,
       .err = "tavrix extract: five.pdf: Bad Page Input \" 1 ,, 3\"\n"},
      {.name = "one page",
       .args = {"extract", "one.pdf", "1", "-o", "out.pdf"},
       .status = 6,
       .err = "tavrix extract: one.pdf: This File has only 1 Page\n"},
      {.name = "AES whose entries no password opens",
       .args = {"extract", "aes.pdf", "1-2", "-o", "out.pdf"},
       .status = 4,
       .err = "tavrix extract: aes.pdf: Failure - Page Extract (no password given)\n"},
      {.name = "AES, decrypt",
       .args = {"decrypt", "aes.pdf", "--password-file", "pw-owner"},
       .status = 4,
       .err = "tavrix decrypt: aes.pdf: Failure - Remove Security (wrong password)\n",
       .absent = {"aes-r.pdf"}},
      {.name = "wrong password",
       .args = {"extract", "locked.pdf", "1-2", "-o", "out.pdf", "--password-file", "pw-wrong"},
       .status = 4,
       .err = "tavrix extract: locked.pdf: Failure - Page Extract (wrong password)\n",
       .absent = {"out.pdf"}},
      {.name = "the password from a file",
       .args = {"extract", "locked.pdf", "2-", "-o", "out.pdf", "--password-file", "pw-user"},
       .out = "Done\n",
       .pages = {{"out.pdf", 2}}},
      // The count an open end needs is taken with the password.
      {.name = "an open range on locked streams, the password from a file",
       .args = {"extract", "streams2.pdf", "2-", "-o", "out.pdf", "--password-file", "pw-user"},
       .out = "Done\n",
       .pages = {{"out.pdf", 1}}},
      {.name = "wrong password, decrypt",
       .args = {"decrypt", "locked.pdf", "--password-file", "pw-user"},
       .status = 4,
       .err = "tavrix decrypt: locked.pdf: Failure - Remove Security (wrong password)\n",
       .absent = {"locked-r.pdf"}},
      {.name = "no password, no terminal",
       .args = {"extract", "locked.pdf", "1-2", "-o", "out.pdf"},
       .status = 4,
       .err = "tavrix extract: locked.pdf: Failure - Page Extract (no password given)\n"},
      {.name = "no owner password of its own",
       .args = {"decrypt", "open.pdf", "--password-file", "pw-user"},
       .status = 5,
       .err = "tavrix decrypt: open.pdf: File is Not Permitted (it has no owner password of its "
              "own)\n"},
      {.name = "not encrypted",
       .args = {"decrypt", "five.pdf", "--password-file", "pw-owner"},
       .status = 7,
       .err = "tavrix decrypt: five.pdf: File is Not Encrypted\n"},
      {.name = "cannot save",
       .args = {"extract", "five.pdf", "1-2", "-o", "nowhere/out.pdf"},
       .status = 2,
       .err = "tavrix extract: nowhere/out.pdf: Can't Save (The Output Folder does Not Exist)\n"},
      {.name = "cannot save: a name too long",
       .args = {"extract", "five.pdf", "1-2", "-o", std::string(252, 'x') + ".pdf"},
       .status = 2,
       .err = "tavrix extract: " + std::string(252, 'x') +
              ".pdf: Can't Save (The Output Name is Too Long)\n"},
      {.name = "cannot save: a loop of links",
       .args = {"merge", "five.pdf", "one.pdf", "-o", "loop-a"},
       .status = 2,
       .err = "tavrix merge: loop-a: Can't Save (The Output Links Lead in a Loop)\n"},
      {.name = "cannot save: a file for a folder",
       .args = {"extract", "five.pdf", "1-2", "-o", "notes/out.pdf"},
       .status = 2,
       .err = "tavrix extract: notes/out.pdf: Can't Save (A Folder of the Output Path is a "
              "File)\n"},
      {.name = "per-file failures on standard error",
       .args = {"encrypt", "five.pdf", "gone.pdf", "--owner-password-file", "pw-owner"},
       .status = 1,
       .err = "tavrix encrypt: gone.pdf: File Not Found (No such file or directory)\n"
              "tavrix encrypt: Some Files Not Found\n",
       .made = {"five-s.pdf"}},
      {.name = "pages of several files",
       .args = {"pages", "five.pdf", "text.pdf", "gone.pdf"},
       .status = 7,
       .out = "5\tfive.pdf\nX Not PDF?\ttext.pdf\nX Not Found\tgone.pdf\n",
       .err = "tavrix pages: text.pdf: X Not PDF? (not a PDF file)\n"
              "tavrix pages: gone.pdf: X Not Found (No such file or directory)\n"},
      {.name = "unknown option",
       .args = {"extract", "five.pdf", "1", "--frob", "-o", "out.pdf"},
       .status = 64,
       .err = "tavrix extract: unknown option --frob\n(see tavrix extract --help)\n"},
      {.name = "a value missing",
       .args = {"merge", "five.pdf", "one.pdf", "-o"},
       .status = 64,
       .err = "tavrix merge: --output needs a value (OUTPUT)\n(see tavrix merge --help)\n"},
      {.name = "Japanese",
       .args = {"--lang", "jp", "extract", "gone.pdf", "1-2", "-o", "out.pdf"},
       .status = 1,
       .err = "tavrix extract: gone.pdf: "
              "ファイルが見つかりません（ファイルまたはフォルダがありません）\n"},

      // Conventions of other PDF tools: input lists, NUL-ended lines, all
      // permissions, a password for a count.
      {.name = "merge @FILE",
       .args = {"merge", "@list.txt", "a.pdf", "-o", "out.pdf"},
       .out = "Done\n",
       .pages = {{"out.pdf", 8}}},
      {.name = "merge @- reads standard input",
       .args = {"merge", "@-", "-o", "out.pdf"},
       .out = "Done\n",
       .pages = {{"out.pdf", 6}},
       .input = "five.pdf\none.pdf\n"},
      {.name = "an input list that cannot be read",
       .args = {"merge", "@folder", "a.pdf", "-o", "out.pdf"},
       .status = 1,
       .err = "tavrix merge: folder: cannot read the input list (is a directory)\n",
       .absent = {"out.pdf"}},
      {.name = "an input list of one file",
       .args = {"merge", "@-", "-o", "out.pdf"},
       .status = 64,
       .err = "tavrix merge: needs at least two INPUT files\n(see tavrix merge --help)\n",
       .input = "five.pdf\n"},
      {.name = "pages --null",
       .args = {"pages", "-0", "five.pdf", "one.pdf"},
       .out = std::string("5\tfive.pdf\0", 11) + std::string("1\tone.pdf\0", 10)},
      {.name = "pages without the password of encrypted streams",
       .args = {"pages", "streams.pdf"},
       .status = 4,
       .out = "Encrypted\tstreams.pdf\n",
       .err = "tavrix pages: streams.pdf: Encrypted (no password given)\n"},
      {.name = "pages --password-file",
       .args = {"pages", "streams.pdf", "--password-file", "pw-user"},
       .out = "1 Encrypted\tstreams.pdf\n"},
      {.name = "encrypt --allow all",
       .args = {"encrypt", "five.pdf", "--owner-password-file", "pw-owner", "--allow", "all"},
       .out = "Done\n",
       .has = {{"five-s.pdf", "/P -4"}}},

      // Passwords.
      {.name = "encrypt without any password",
       .args = {"encrypt", "five.pdf"},
       .status = 4,
       .err = "tavrix encrypt: no password given: give --user-password-file F, "
              "--owner-password-file F or --empty-passwords, or run it from a terminal\n",
       .absent = {"five-s.pdf"}},
      {.name = "encrypt --empty-passwords",
       .args = {"encrypt", "five.pdf", "--empty-passwords"},
       .out = "Done\n",
       .made = {"five-s.pdf"}},
      {.name = "a password too long is refused",
       .args = {"encrypt", "five.pdf", "--owner-password-file", "pw-long"},
       .status = 4,
       .err = "tavrix encrypt: pw-long: the owner password is longer than 31 bytes\n",
       .absent = {"five-s.pdf"}},
      {.name = "a password file missing",
       .args = {"decrypt", "locked.pdf", "--password-file", "pw-gone"},
       .status = 4,
       .err = "tavrix decrypt: pw-gone: cannot read the owner password file (No such file or "
              "directory)\n"},
      {.name = "a folder as password file",
       .args = {"encrypt", "five.pdf", "--user-password-file", "pw-user", "--owner-password-file",
                "folder"},
       .status = 4,
       .err = "tavrix encrypt: folder: cannot read the owner password file (is a directory)\n",
       .absent = {"five-s.pdf"}},
      {.name = "empty password files",
       .args = {"encrypt", "five.pdf", "--user-password-file", "pw-empty", "--owner-password-file",
                "pw-empty"},
       .status = 4,
       .err = "tavrix encrypt: both passwords are empty: give --empty-passwords to encrypt without "
              "them\n",
       .absent = {"five-s.pdf"}},
      {.name = "empty password files and --empty-passwords",
       .args = {"encrypt", "five.pdf", "--user-password-file", "pw-empty", "--empty-passwords"},
       .out = "Done\n",
       .made = {"five-s.pdf"}},
      {.name = "decrypt without a password or a terminal",
       .args = {"decrypt", "locked.pdf"},
       .status = 4,
       .err = "tavrix decrypt: no password given: give --password-file F, or run it from a "
              "terminal\n"},

      // Names of the copies.
      {.name = "copies named from a .pdf ending only",
       .args = {"encrypt", "REPORT.PDF", "notes", "--owner-password-file", "pw-owner"},
       .out = "Done\n",
       .made = {"REPORT-s.pdf", "notes-s.pdf"},
       .absent = {"REPORT.PDF-s.pdf", "note-s.pdf"}},
      {.name = "a decrypted copy",
       .args = {"decrypt", "locked.pdf", "--password-file", "pw-owner"},
       .out = "Done\n",
       .pages = {{"locked-r.pdf", 3}}},

      // Settings: this Tavrix.ini turns on the backup, file outlines and a
      // zoom; the options turn them off again.
      {.name = "Tavrix.ini makes a backup",
       .args = {"extract", "five.pdf", "1-2", "-o", "old.pdf"},
       .out = "Done\n",
       .made = {"old.bak"},
       .ini = kIni},
      {.name = "--no-backup",
       .args = {"extract", "five.pdf", "1-2", "-o", "old.pdf", "--no-backup"},
       .out = "Done\n",
       .absent = {"old.bak"},
       .ini = kIni},
      {.name = "--no-settings, extract",
       .args = {"extract", "five.pdf", "1-2", "-o", "old.pdf", "--no-settings"},
       .out = "Done\n",
       .absent = {"old.bak"},
       .ini = kIni},
      {.name = "Tavrix.ini gives file outlines and a zoom",
       .args = {"merge", "five.pdf", "one.pdf", "-o", "out.pdf"},
       .out = "Done\n",
       .ini = kIni,
       .has = {{"out.pdf", "/Outlines"}, {"out.pdf", "/FitH"}}},
      {.name = "--no-file-outlines",
       .args = {"merge", "five.pdf", "one.pdf", "-o", "out.pdf", "--no-file-outlines"},
       .out = "Done\n",
       .ini = kIni,
       .has = {{"out.pdf", "/FitH"}},
       .lacks = {{"out.pdf", "/Outlines"}}},
      {.name = "--no-settings, merge",
       .args = {"merge", "five.pdf", "one.pdf", "-o", "out.pdf", "--no-settings"},
       .out = "Done\n",
       .ini = kIni,
       .lacks = {{"out.pdf", "/Outlines"}, {"out.pdf", "/FitH"}}},
      // A file merged with itself: its pages' contents once or twice.
      {.name = "Tavrix.ini stores identical resources once",
       .args = {"merge", "five.pdf", "five.pdf", "-o", "out.pdf"},
       .out = "Done\n",
       .pages = {{"out.pdf", 10}},
       .ini = "[File Setting]\r\nStoreOnceM=On\r\n",
       .counts = {{"out.pdf", "(Page 1)", 1}}},
      {.name = "--no-dedupe",
       .args = {"merge", "five.pdf", "five.pdf", "-o", "out.pdf", "--no-dedupe"},
       .out = "Done\n",
       .ini = "[File Setting]\r\nStoreOnceM=On\r\n",
       .counts = {{"out.pdf", "(Page 1)", 2}}},
      {.name = "--dedupe",
       .args = {"merge", "five.pdf", "five.pdf", "-o", "out.pdf", "--dedupe"},
       .out = "Done\n",
       .pages = {{"out.pdf", 10}},
       .counts = {{"out.pdf", "(Page 1)", 1}}},
      {.name = "no dedupe without the setting",
       .args = {"merge", "five.pdf", "five.pdf", "-o", "out.pdf"},
       .out = "Done\n",
       .ini = kIni,
       .counts = {{"out.pdf", "(Page 1)", 2}}},
  };
  return cases;
}

// The page count `tavrix pages` gives for a file.
int PageCount(const fs::path& file) {
  const test::TavrixResult r = test::RunTavrix({"--lang", "us", "pages", file.string()});
  return r.status == 0 ? std::stoi(r.out) : -1;
}

TEST(CommandLine, Cases) {
  std::vector<std::string> unreachable;
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::map<std::string, std::string> fixtures = Fixtures();
    for (const auto& [name, bytes] : fixtures) dir.Write(name, bytes);
    dir.Write("old.pdf", "an earlier output");
    dir.Write("secret.pdf", test::SimpleDocument(2));
    chmod((dir.path() / "secret.pdf").c_str(), 0);
    fs::create_directory(dir.path() / "folder");
    fs::create_symlink("five.pdf", dir.path() / "link.pdf");
    fs::create_symlink("loop-b", dir.path() / "loop-a");
    fs::create_symlink("loop-a", dir.path() / "loop-b");
    if (!c.ini.empty()) dir.Write("Tavrix.ini", c.ini);

    std::vector<std::string> args = c.args;
    if (args.front() != "--lang") args.insert(args.begin(), {"--lang", "us"});
    test::TavrixRun run;
    run.cwd = dir.path();
    run.env = {"LC_ALL=", "LANG=C", "TAVRIX_PROGRESS="};
    run.unprivileged = c.unprivileged;
    run.input = c.input;
    const test::TavrixResult r = test::RunTavrix(args, run);
    if (r.unreachable) {
      unreachable.push_back(c.name);
      continue;
    }

    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.err, c.err);
    if (c.out.rfind("PDF:", 0) == 0) {
      EXPECT_EQ(r.out.rfind("%PDF-", 0), 0u);
      const fs::path sent = dir.Write("sent.pdf", r.out);
      EXPECT_EQ(PageCount(sent), std::stoi(c.out.substr(4)));
    } else {
      EXPECT_EQ(r.out, c.out);
    }
    for (const std::string& name : c.made) EXPECT_TRUE(fs::exists(dir.path() / name)) << name;
    for (const std::string& name : c.absent) EXPECT_FALSE(fs::exists(dir.path() / name)) << name;
    for (const auto& [name, count] : c.pages)
      EXPECT_EQ(PageCount(dir.path() / name), count) << name;
    for (const auto& [name, text] : c.has) {
      EXPECT_NE(test::ReadFile(dir.path() / name).find(text), std::string::npos)
          << name << " " << text;
    }
    for (const auto& [name, text] : c.lacks) {
      EXPECT_EQ(test::ReadFile(dir.path() / name).find(text), std::string::npos)
          << name << " " << text;
    }
    for (const auto& [name, text, times] : c.counts) {
      const std::string file = test::ReadFile(dir.path() / name);
      size_t n = 0;
      for (size_t at = file.find(text); at != std::string::npos; at = file.find(text, at + 1)) ++n;
      EXPECT_EQ(n, times) << name << " " << text;
    }
    for (const auto& [name, bytes] : fixtures) {
      bool may_change = false;
      for (const std::string& changed : c.changed) may_change |= changed == name;
      if (!may_change) {
        EXPECT_EQ(test::ReadFile(dir.path() / name), bytes) << name;
      }
    }
    for (const auto& e : fs::directory_iterator(dir.path())) {
      EXPECT_EQ(e.path().filename().string().find(".tavrix-"), std::string::npos) << e.path();
    }
  }
  if (!unreachable.empty()) {
    GTEST_SKIP() << "the user nobody cannot reach the program, not even its copy under the "
                    "temporary folder, so these cases did not run: "
                 << testing::PrintToString(unreachable);
  }
}

}  // namespace
}  // namespace tavrix

namespace tavrix {
namespace {

// The steps of "STEP<TAB>PHASE" progress lines.
std::vector<int> Steps(const std::string& err) {
  std::vector<int> steps;
  size_t start = 0;
  for (size_t nl; (nl = err.find('\n', start)) != std::string::npos; start = nl + 1) {
    const std::string line = err.substr(start, nl - start);
    if (line.find('\t') != std::string::npos) steps.push_back(std::stoi(line));
  }
  return steps;
}

// Each input of a merge, and each file of encrypt, starts its steps lower
// than the previous one ended; what is shown never goes back.
TEST(CommandLine, ProgressNeverGoesBack) {
  test::TempDir dir;
  std::vector<std::string> inputs;
  for (const char* name : {"a.pdf", "b.pdf", "c.pdf"}) {
    dir.Write(name, test::SimpleDocument(4));
    inputs.push_back(name);
  }
  test::TavrixRun run;
  run.cwd = dir.path();
  run.env = {"TAVRIX_PROGRESS=lines"};
  std::vector<std::string> merge = {"--lang", "us", "merge"};
  merge.insert(merge.end(), inputs.begin(), inputs.end());
  merge.insert(merge.end(), {"-o", "m.pdf"});
  std::vector<std::string> encrypt = {"--lang", "us", "encrypt", "--empty-passwords"};
  encrypt.insert(encrypt.end(), inputs.begin(), inputs.end());
  for (const auto& args : {merge, encrypt}) {
    SCOPED_TRACE(args[2]);
    const test::TavrixResult r = test::RunTavrix(args, run);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<int> steps = Steps(r.err);
    ASSERT_GT(steps.size(), 6u) << r.err;
    EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end())) << r.err;
    EXPECT_EQ(steps.back(), 100);
  }
  // --quiet shows no progress and no "Done".
  merge.push_back("--quiet");
  const test::TavrixResult r = test::RunTavrix(merge, run);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out + r.err, "");
}

std::string Help(const std::string& command, const fs::path& cwd,
                 const std::vector<std::string>& more = {}) {
  test::TavrixRun run;
  run.cwd = cwd;
  std::vector<std::string> args = {"--lang", "us", command, "--help"};
  args.insert(args.end(), more.begin(), more.end());
  const test::TavrixResult r = test::RunTavrix(args, run);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  return r.out;
}

// Whether `text` holds `part`, wherever its lines are broken.
bool Has(const std::string& text, const std::string& part) {
  auto squeezed = [](const std::string& t) {
    std::string out;
    for (char c : t) {
      const bool space = c == ' ' || c == '\n';
      if (!space || (!out.empty() && out.back() != ' ')) out += space ? ' ' : c;
    }
    return out;
  };
  return squeezed(text).find(squeezed(part)) != std::string::npos;
}

// Each command's help names the settings file it used and the defaults it
// leads to, and states the exit statuses.
TEST(CommandLine, HelpStatesTheSettingsAndTheDefaults) {
  test::TempDir dir;
  std::string help = Help("extract", dir.path());
  EXPECT_TRUE(Has(help, "Settings: there is no Tavrix.ini in the current folder")) << help;
  EXPECT_TRUE(Has(help, "(default: N)")) << help;
  EXPECT_TRUE(Has(help, "keep an existing OUTPUT as its backup (x.pdf: x.bak) (default: off)"))
      << help;

  dir.Write("Tavrix.ini", kIni);
  help = Help("merge", dir.path());
  EXPECT_TRUE(Has(help, "Settings: the defaults come from " + (dir.path() / "Tavrix.ini").string()))
      << help;
  EXPECT_TRUE(Has(help, "(default: W)")) << help;
  EXPECT_TRUE(Has(help, "titled with its file name (default: on)")) << help;
  EXPECT_TRUE(Has(help, "(x.pdf: x.bak) (default: on)")) << help;
  help = Help("merge", dir.path(), {"--no-settings"});
  EXPECT_TRUE(Has(help, "Tavrix.ini is ignored (--no-settings)")) << help;
  EXPECT_TRUE(Has(help, "(default: N)")) << help;
  // A settings file that cannot be read is told, never taken for none.
  fs::remove(dir.path() / "Tavrix.ini");
  fs::create_directory(dir.path() / "Tavrix.ini");
  help = Help("merge", dir.path());
  EXPECT_TRUE(
      Has(help, "Settings: " + (dir.path() / "Tavrix.ini").string() +
                    " cannot be read (is a directory); the defaults are the program's own."))
      << help;
  EXPECT_TRUE(Has(help, "(default: N)")) << help;
  fs::remove(dir.path() / "Tavrix.ini");
  // Help comes whatever else the line holds.
  EXPECT_TRUE(Has(Help("extract", dir.path(), {"--frob"}), "usage: tavrix extract"));

  for (const char* command : {"pages", "extract", "merge", "encrypt", "decrypt"}) {
    SCOPED_TRACE(command);
    help = Help(command, dir.path());
    EXPECT_TRUE(Has(help, "Settings: ")) << help;
    EXPECT_TRUE(Has(help, "  64  usage:")) << help;
    EXPECT_TRUE(Has(help, "-q, --quiet")) << help;
  }
}

}  // namespace
}  // namespace tavrix

namespace tavrix {
namespace {

// Standard error without the progress lines.
std::string Messages(const std::string& err) {
  std::string out;
  size_t start = 0;
  for (size_t nl; (nl = err.find('\n', start)) != std::string::npos; start = nl + 1) {
    const std::string line = err.substr(start, nl - start + 1);
    const size_t tab = line.find('\t');
    if (tab == std::string::npos || tab == 0 || line.find_first_not_of("0123456789") != tab) {
      out += line;
    }
  }
  return out;
}

// Ctrl-C in the middle of a job: one "Canceled" line in every command, and
// nothing written.
TEST(CommandLine, ACancelIsToldOnce) {
  const struct {
    std::vector<std::string> args;
    const char* phase;
    const char* absent;
  } cases[] = {
      {{"extract", "five.pdf", "2-4", "-o", "out.pdf"}, "Analyzing", "out.pdf"},
      {{"merge", "five.pdf", "five.pdf", "-o", "out.pdf"}, "Reading/Analyzing File:2/2", "out.pdf"},
      {{"encrypt", "five.pdf", "--empty-passwords"}, "Analyzing", "five-s.pdf"},
      {{"decrypt", "locked.pdf", "--password-file", "pw"}, "Analyzing", "locked-r.pdf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    test::TempDir dir;
    dir.Write("five.pdf", test::SimpleDocument(5));
    dir.Write("locked.pdf", test::EncryptedClassicDocument(Protection{"user", "owner"}, 3));
    dir.Write("pw", "owner\n");
    test::TavrixRun run;
    run.cwd = dir.path();
    run.interrupt_at = c.phase;
    std::vector<std::string> args = {"--lang", "us"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const test::TavrixResult r = test::RunTavrix(args, run);
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(Messages(r.err), "tavrix " + c.args[0] + ": Canceled\n") << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(dir.path() / c.absent));
  }
}

}  // namespace
}  // namespace tavrix

namespace tavrix {
namespace {

// Runs tavrix in `dir` with standard error into a pipe whose reader has
// gone; returns the exit status (128 + N after signal N).
int WithStderrClosed(const std::vector<std::string>& args, const fs::path& dir) {
  int err[2];
  if (pipe(err) != 0) return -1;
  close(err[0]);
  std::vector<std::string> argv = {test::TavrixProgram().string(), "--lang", "us"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> pointers;
  for (std::string& a : argv) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    dup2(err[1], 2);
    setenv("TAVRIX_PROGRESS", "lines", 1);
    signal(SIGPIPE, SIG_DFL);
    execv(pointers[0], pointers.data());
    _exit(127);
  }
  close(err[1]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// What a command prints must arrive: a full standard output fails the
// command with the reason, and a report that cannot be shown cancels the
// job, leaving nothing behind.
TEST(CommandLine, StreamsThatCannotBeWritten) {
  test::TempDir dir;
  dir.Write("five.pdf", test::SimpleDocument(5));
  const std::string program = "'" + test::TavrixProgram().string() + "' --lang us ";
  for (const char* args : {"pages five.pdf", "--version", "--help", "merge --help",
                           "extract five.pdf 1-2 -o out.pdf", "extract five.pdf 1-2 -o -"}) {
    SCOPED_TRACE(args);
    std::string err;
    const int status = test::RunCommand(
        "cd '" + dir.path().string() + "' && " + program + args + " 2>&1 >/dev/full", &err);
    EXPECT_EQ(status, 2) << err;
    EXPECT_NE(err.find("No space left on device"), std::string::npos) << err;
  }
  fs::remove(dir.path() / "out.pdf");
  EXPECT_EQ(WithStderrClosed({"merge", "five.pdf", "five.pdf", "-o", "out.pdf"}, dir.path()), 3);
  EXPECT_EQ(WithStderrClosed({"encrypt", "five.pdf", "--empty-passwords"}, dir.path()), 3);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir.path())) left.push_back(e.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"five.pdf"});
}

}  // namespace
}  // namespace tavrix
