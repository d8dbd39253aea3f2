// The command-line front end as users run it: exit statuses, messages, and
// what is left on disk.
#include <gtest/gtest.h>

#include <string>

#include "security/security_fixtures.h"
#include "support/pdf_builder.h"

namespace tavrix {
namespace {

std::string Quote(const std::string& s) {
  return "'" + s + "'";
}

int Tavrix(const std::string& args, std::string* out = nullptr) {
  return test::RunCommand(std::string(Quote(TAVRIX_CLI)) + " --lang us " + args + " 2>&1", out);
}

TEST(CliTest, HelpAndUsage) {
  std::string out;
  EXPECT_EQ(Tavrix("--help", &out), 0);
  EXPECT_NE(out.find("extract SOURCE RANGE"), std::string::npos);
  EXPECT_EQ(Tavrix("extract --help", &out), 0);
  EXPECT_NE(out.find("--outlines none|keep|top"), std::string::npos);
  EXPECT_EQ(Tavrix("pages --help", &out), 0);
  // Usage errors have their own status in every command, apart from the
  // job statuses (2 is "cannot save").
  EXPECT_EQ(Tavrix("frobnicate", &out), 64);
  EXPECT_EQ(Tavrix("extract only-one-argument -o x.pdf", &out), 64);
  EXPECT_EQ(Tavrix("pages", &out), 64);
  EXPECT_EQ(Tavrix("merge --zoom Q a.pdf -o x.pdf", &out), 64);
}

TEST(CliTest, PagesPrintsTheListTexts) {
  test::TempDir dir;
  std::filesystem::path good = dir.Write("good.pdf", test::SimpleDocument(12));
  std::filesystem::path bad = dir.Write("bad.pdf", "this is not a pdf file at all");
  std::string out;
  EXPECT_EQ(Tavrix("pages " + Quote(good.string()), &out), 0);
  EXPECT_EQ(out, "12\t" + good.string() + "\n");
  EXPECT_EQ(Tavrix("pages " + Quote(good.string()) + " " + Quote(bad.string()) + " " +
                       Quote((dir.path() / "gone.pdf").string()),
                   &out),
            7);
  EXPECT_NE(out.find("X Not PDF?\t" + bad.string()), std::string::npos);
  EXPECT_NE(out.find("X Not Found\t"), std::string::npos);
  // Encrypted cross-reference streams are counted when the empty password
  // opens them, as in the file list.
  std::filesystem::path locked =
      dir.Write("locked.pdf", test::EncryptedXrefStreamDocument(test::Protection{"", "o"}));
  EXPECT_EQ(Tavrix("pages " + Quote(locked.string()), &out), 0);
  EXPECT_EQ(out, "1 Encrypted\t" + locked.string() + "\n");
  std::string jp;
  test::RunCommand(std::string(Quote(TAVRIX_CLI)) + " pages --lang jp " + Quote(bad.string()), &jp);
  EXPECT_EQ(jp.substr(0, jp.find('\t')), "X 未対応");
}

TEST(CliTest, ExtractStatusesAndBackups) {
  test::TempDir dir;
  std::filesystem::path source = dir.Write("src.pdf", test::SimpleDocument(5));
  std::filesystem::path out = dir.path() / "out.pdf";
  std::string text;
  EXPECT_EQ(Tavrix("extract " + Quote(source.string()) + " 2-4 -o " + Quote(out.string()), &text),
            0);
  EXPECT_EQ(text, "Done\n");
  EXPECT_TRUE(std::filesystem::exists(out));

  // A bad range: the normalised text in quotes, nothing written.
  EXPECT_EQ(Tavrix("extract " + Quote(source.string()) + " '1,,3' -o " +
                       Quote((dir.path() / "x.pdf").string()),
                   &text),
            6);
  EXPECT_EQ(text, "tavrix extract: " + source.string() + ": Bad Page Input \"1,,3\"\n");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "x.pdf"));

  // A page beyond the end, found by the job.
  EXPECT_EQ(Tavrix("extract " + Quote(source.string()) + " 9 -o " +
                       Quote((dir.path() / "x.pdf").string()),
                   &text),
            6);
  EXPECT_EQ(text, "tavrix extract: " + source.string() + ": Bad Page Input (page 9 of 5)\n");

  // A missing source: status 1, and the backup of an existing output is put back.
  dir.Write("out.pdf", "previous");
  EXPECT_EQ(Tavrix("extract " + Quote((dir.path() / "gone.pdf").string()) + " 1-2 -o " +
                       Quote(out.string()) + " --backup",
                   &text),
            1);
  EXPECT_EQ(text, "tavrix extract: " + (dir.path() / "gone.pdf").string() +
                      ": File Not Found (No such file or directory)\n");
  EXPECT_EQ(test::ReadFile(out), "previous");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "out.bak"));

  // An output that cannot be created: status 2.
  EXPECT_EQ(Tavrix("extract " + Quote(source.string()) + " 1-2 -o " +
                       Quote((dir.path() / "no" / "dir.pdf").string()),
                   &text),
            2);
  EXPECT_EQ(text, "tavrix extract: " + (dir.path() / "no" / "dir.pdf").string() +
                      ": Can't Save (The Output Folder does Not Exist)\n");

  // Extracting onto the source itself, which it must be told, with a backup.
  EXPECT_EQ(Tavrix("extract " + Quote(source.string()) + " 3 -o " + Quote(source.string()) +
                       " --backup --replace-input",
                   &text),
            0)
      << text;
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "src.bak"));
  EXPECT_EQ(Tavrix("pages " + Quote(source.string()), &text), 0);
  EXPECT_EQ(text.substr(0, 2), "1\t");
}

TEST(CliTest, MergeNamesTheFailingInput) {
  test::TempDir dir;
  std::filesystem::path a = dir.Write("a.pdf", test::SimpleDocument(2));
  std::filesystem::path gone = dir.path() / "gone.pdf";
  std::filesystem::path out = dir.path() / "m.pdf";
  std::string text;
  EXPECT_EQ(Tavrix("merge " + Quote(a.string()) + " " + Quote(gone.string()) + " -o " +
                       Quote(out.string()),
                   &text),
            1);
  EXPECT_EQ(text,
            "tavrix merge: " + gone.string() + ": File Not Found (No such file or directory)\n");
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_EQ(
      Tavrix("merge " + Quote(a.string()) + " " + Quote(a.string()) + " -o " + Quote(out.string()),
             &text),
      0);
  EXPECT_EQ(Tavrix("pages " + Quote(out.string()), &text), 0);
  EXPECT_EQ(text.substr(0, 2), "4\t");
}

}  // namespace
}  // namespace tavrix
