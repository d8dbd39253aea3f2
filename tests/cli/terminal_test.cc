// The terminal side of the command line, on a real pseudo-terminal: the
// password prompts (twice for a new password, three times at most, end of
// input, passwords too long), and texts in the terminal's character set
// under a Japanese locale that is not UTF-8.
#include <gtest/gtest.h>
#include <iconv.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "security/security_fixtures.h"
#include "support/pdf_builder.h"
#include "tavrix_run.h"

namespace tavrix {
namespace {

namespace fs = std::filesystem;
using test::Typed;

const std::string kLong(32, 'p');

class Prompts : public ::testing::Test {
 protected:
  test::TavrixResult Run(std::vector<std::string> args, std::vector<Typed> typed) {
    args.insert(args.begin(), {"--lang", "us"});
    test::TavrixRun run;
    run.cwd = dir_.path();
    run.terminal = true;
    run.typed = std::move(typed);
    run.env = {"TAVRIX_PROGRESS="};
    return test::RunTavrix(args, run);
  }
  // How often the terminal showed `prompt`.
  static size_t Shown(const test::TavrixResult& r, const std::string& prompt) {
    size_t n = 0;
    for (size_t at = r.screen.find(prompt); at != std::string::npos;
         at = r.screen.find(prompt, at + 1)) {
      ++n;
    }
    return n;
  }
  test::TempDir dir_;
};

TEST_F(Prompts, NewPasswordsAreAskedTwice) {
  dir_.Write("a.pdf", test::SimpleDocument(2));
  const auto r = Run({"encrypt", "a.pdf"}, {{"User password: ", "u\n"},
                                            {"User password again: ", "u\n"},
                                            {"Owner password: ", "o\n"},
                                            {"Owner password again: ", "o\n"}});
  ASSERT_EQ(r.status, 0) << r.err << r.screen;
  EXPECT_EQ(r.out, "Done\n");
  // Nothing typed is echoed.
  EXPECT_EQ(r.screen.find(": u"), std::string::npos) << r.screen;
  EXPECT_EQ(r.screen.find(": o"), std::string::npos) << r.screen;
  // The copy opens with the owner password typed, and refuses the user's.
  dir_.Write("o", "o\n");
  dir_.Write("u", "u\n");
  EXPECT_EQ(test::RunTavrix({"decrypt", (dir_.path() / "a-s.pdf").string(), "--password-file",
                             (dir_.path() / "u").string()})
                .status,
            4);
  EXPECT_EQ(test::RunTavrix({"decrypt", (dir_.path() / "a-s.pdf").string(), "--password-file",
                             (dir_.path() / "o").string()})
                .status,
            0);
}

TEST_F(Prompts, NewPasswordRefusals) {
  dir_.Write("a.pdf", test::SimpleDocument(2));
  const Typed first{"User password: ", "a\n"};
  const struct {
    const char* name;
    std::vector<Typed> typed;
    std::string err;
    size_t user_prompts;
  } cases[] = {
      {"three mismatches",
       {first, {"again: ", "b\n"}, first, {"again: ", "c\n"}, first, {"again: ", "d\n"}},
       "tavrix encrypt: the passwords typed did not match\n",
       3},
      {"too long three times",
       {{"User password: ", kLong + "\n"},
        {"User password: ", kLong + "\n"},
        {"User password: ", kLong + "\n"}},
       "tavrix encrypt: the password is longer than 31 bytes\n",
       3},
      {"end of input",
       {{"User password: ", "\x04"}},
       "tavrix encrypt: end of input at the password prompt\n",
       1},
      {"both empty",
       {{"User password: ", "\n"},
        {"again: ", "\n"},
        {"Owner password: ", "\n"},
        {"again: ", "\n"}},
       "tavrix encrypt: both passwords are empty: give --empty-passwords to encrypt without "
       "them\n",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = Run({"encrypt", "a.pdf"}, c.typed);
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.prompts, c.typed.size());
    EXPECT_EQ(Shown(r, "User password: "), c.user_prompts) << r.screen;
    // Each failed try but the last (told above) is told on the terminal.
    EXPECT_EQ(Shown(r, "the passwords did not match"),
              c.name == std::string("three mismatches") ? 2u : 0u);
    EXPECT_EQ(Shown(r, "longer than 31 bytes"),
              c.name == std::string("too long three times") ? 2u : 0u);
    EXPECT_FALSE(fs::exists(dir_.path() / "a-s.pdf"));
  }
  // A password refused as too long is asked again, within the three times.
  const auto r = Run({"encrypt", "a.pdf"}, {{"User password: ", kLong + "\n"},
                                            {"User password: ", "u\n"},
                                            {"again: ", "u\n"},
                                            {"Owner password: ", "o\n"},
                                            {"again: ", "o\n"}});
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(Prompts, OwnerPasswordIsAskedThreeTimesAtMost) {
  dir_.Write("locked.pdf", test::EncryptedClassicDocument(test::Protection{"user", "owner"}, 2));
  const std::string prompt = "Input Owner Password (locked.pdf): ";
  const struct {
    const char* name;
    std::vector<Typed> typed;
    int status;
    std::string err;
  } cases[] = {
      {"three wrong",
       {{prompt, "x\n"}, {prompt, "user\n"}, {prompt, "y\n"}},
       4,
       "tavrix decrypt: locked.pdf: Failure - Remove Security (wrong password)\n"},
      {"right at the second", {{prompt, "x\n"}, {prompt, "owner\n"}}, 0, ""},
      {"end of input",
       {{prompt, "\x04"}},
       4,
       "tavrix decrypt: locked.pdf: Failure - Remove Security (end of input at the password "
       "prompt)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir_.path() / "locked-r.pdf");
    const auto r = Run({"decrypt", "locked.pdf"}, c.typed);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(Shown(r, prompt), c.typed.size()) << r.screen;
    EXPECT_EQ(Shown(r, "wrong password\r\n" + prompt), c.typed.size() - 1) << r.screen;
    EXPECT_EQ(fs::exists(dir_.path() / "locked-r.pdf"), c.status == 0);
  }
  // A password one byte longer than the owner password of 31 bytes is
  // refused, never cut into it.
  dir_.Write("long.pdf", test::EncryptedClassicDocument(test::Protection{"user", kLong.substr(1)}));
  auto r = Run({"decrypt", "long.pdf"}, {{"Input Owner Password (long.pdf): ", kLong + "\n"}});
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.err,
            "tavrix decrypt: long.pdf: Failure - Remove Security (the password is longer than 31 "
            "bytes)\n");
  EXPECT_FALSE(fs::exists(dir_.path() / "long-r.pdf"));

  // Extract asks in its own form, and takes the user password.
  r = Run({"extract", "locked.pdf", "2", "-o", "x.pdf"},
          {{"Input Password (locked.pdf): ", "user\n"}});
  EXPECT_EQ(r.status, 0) << r.err << r.screen;
}

// A stop signal at any prompt cancels the command at once (status 3), ends
// the prompt's line and leaves no file, also while a job waits at it.
TEST_F(Prompts, StopSignalsAtAPromptCancel) {
  dir_.Write("a.pdf", test::SimpleDocument(2));
  dir_.Write("locked.pdf", test::EncryptedClassicDocument(test::Protection{"user", "owner"}, 2));
  const std::string asks = "Input Password (locked.pdf): ";
  const struct {
    std::vector<std::string> args;
    std::string prompt;
    int signal;
  } cases[] = {
      {{"encrypt", "a.pdf"}, "User password: ", SIGINT},
      {{"encrypt", "a.pdf"}, "User password again: ", SIGTERM},
      {{"decrypt", "locked.pdf"}, "Input Owner Password (locked.pdf): ", SIGTERM},
      {{"extract", "locked.pdf", "1", "-o", "x.pdf"}, asks, SIGHUP},
      {{"merge", "locked.pdf", "locked.pdf", "-o", "x.pdf"}, asks, SIGINT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front() + " " + std::to_string(c.signal));
    std::vector<Typed> typed;
    if (c.prompt.find("again") != std::string::npos) typed.push_back({"User password: ", "u\n"});
    typed.push_back({c.prompt, "", c.signal});
    const auto r = Run(c.args, typed);
    EXPECT_EQ(r.status, 3) << r.err << r.screen;
    EXPECT_NE(r.screen.find(c.prompt + "\r\n"), std::string::npos) << r.screen;
    for (const auto& e : fs::directory_iterator(dir_.path())) {
      const std::string name = e.path().filename().string();
      EXPECT_TRUE(name == "a.pdf" || name == "locked.pdf") << name;
    }
  }
}

// --- Character sets ------------------------------------------------------------

std::string Convert(const std::string& utf8, const char* to) {
  iconv_t cd = iconv_open(to, "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  std::string in = utf8, out(utf8.size() * 4, '\0');
  char* from = in.data();
  char* into = out.data();
  size_t left = in.size(), room = out.size();
  iconv(cd, &from, &left, &into, &room);
  iconv_close(cd);
  out.resize(out.size() - room);
  return out;
}

// The locales are made for the tests in a folder of their own, which
// LOCPATH points the program to.
class Charsets : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    locales_ = new test::TempDir;
    for (const auto& [name, charmap] :
         {std::pair{"ja_JP.eucJP", "EUC-JP"}, std::pair{"ja_JP.SJIS", "SHIFT_JIS"},
          std::pair{"ja_JP.UTF-8", "UTF-8"}}) {
      // SHIFT_JIS is not ASCII-compatible at 0x5C and 0x7E, which localedef
      // warns about; -c makes the locale nonetheless.
      test::RunCommand(std::string("localedef -c -i ja_JP -f ") + charmap + " '" +
                       (locales_->path() / name).string() + "' > /dev/null 2>&1");
    }
  }
  static void TearDownTestSuite() {
    delete locales_;
    locales_ = nullptr;
  }
  void SetUp() override {
    if (fs::exists(locales_->path() / "ja_JP.eucJP")) return;
    if (test::JudgesRequired()) FAIL() << "localedef made no locale (the locales package?)";
    GTEST_SKIP() << "localedef made no locale";
  }
  test::TavrixResult Run(const std::string& locale, const std::vector<std::string>& args) {
    test::TavrixRun run;
    run.cwd = dir_.path();
    run.env = {"LOCPATH=" + locales_->path().string(),
               "LC_ALL=", "LC_CTYPE=", "LC_MESSAGES=", "LANG=" + locale};
    return test::RunTavrix(args, run);
  }
  static test::TempDir* locales_;
  test::TempDir dir_;
};
test::TempDir* Charsets::locales_ = nullptr;

TEST_F(Charsets, JapaneseFollowsTheTerminalAndPathsStayAsGiven) {
  // A file name in EUC-JP bytes (あ.pdf) is printed as it was given.
  const std::string name = "\xa4\xa2.pdf";
  const std::string page = "X 不明";
  const std::string why = "ファイルが見つかりません（ファイルまたはフォルダがありません）";
  for (const auto& [locale, charset] :
       {std::pair{"ja_JP.eucJP", "EUC-JP"}, std::pair{"ja_JP.SJIS", "SHIFT_JIS"},
        std::pair{"ja_JP.UTF-8", "UTF-8"}}) {
    SCOPED_TRACE(locale);
    // The language comes from the locale too.
    auto r = Run(locale, {"pages", name});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, Convert(page, charset) + "\t" + name + "\n");
    EXPECT_EQ(r.err, "tavrix pages: " + name + ": " +
                         Convert("X 不明（ファイルまたはフォルダがありません）", charset) + "\n");
    r = Run(locale, {"extract", name, "1-2", "-o", "out.pdf"});
    EXPECT_EQ(r.err, "tavrix extract: " + name + ": " + Convert(why, charset) + "\n");
  }
  // English texts are the same bytes in every character set.
  const auto r = Run("ja_JP.eucJP", {"--lang", "us", "pages", "gone.pdf"});
  EXPECT_EQ(r.out, "X Not Found\tgone.pdf\n");
}

}  // namespace
}  // namespace tavrix
