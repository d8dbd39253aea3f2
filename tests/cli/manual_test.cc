// What comes with the program: the version, the manual page and the bash
// completion, each held against what the program itself says in --help,
// so that none of them drifts from the options the parser takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/version.h"
#include "support/pdf_builder.h"
#include "tavrix_run.h"

namespace tavrix {
namespace {

namespace fs = std::filesystem;

// The order matters: the Japanese help test reaches single commands by their position here,
// shifted by one for the program's own help.
const char* const kCommands[] = {"pages", "extract", "merge", "encrypt", "decrypt"};

// English is forced because the callers compare option and status lines, and --no-settings is
// passed to keep the text independent of the user's settings.
std::string HelpOf(const std::string& command) {
  return test::RunTavrix({"--lang", "us", command, "--help", "--no-settings"}).out;
}

// The option names a help text lists: "-o, --output OUTPUT" gives -o and
// --output.
std::set<std::string> OptionsIn(const std::string& help) {
  std::set<std::string> names;
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) {
    // An option line has exactly two spaces before the dash; description lines indented further
    // have a space in that place and are skipped.
    if (line.rfind("  -", 0) != 0) continue;
    std::istringstream words(line);
    for (std::string word; words >> word && word[0] == '-';) {
      // A trailing comma says another name follows. For "-o, --output OUTPUT", "-o," loses its
      // comma and the loop goes on; "--output" has none, so it ends there and a dashed word in the
      // description is not taken for an option.
      const bool more = word.back() == ',';
      if (more) word.pop_back();
      names.insert(word);
      if (!more) break;
    }
  }
  return names;
}

// The exit status lines of a help text: "  4   no password, ...".
std::vector<std::string> ExitLines(const std::string& help) {
  std::vector<std::string> out;
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) {
    // The length is tested first, so line[2] exists when it is read. Only the line with the number
    // is kept, not lines that continue its description.
    if (line.size() > 6 && line.rfind("  ", 0) == 0 && line[2] >= '0' && line[2] <= '9') {
      out.push_back(line);
    }
  }
  return out;
}

// Turns each run of blanks and line breaks into one space and drops leading ones: "  4   no
// password" becomes "4 no password". Applied to both the page and the help line, it makes a search
// independent of where man wraps.
std::string Squeezed(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == ' ' || c == '\n' || c == '\t') {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

TEST(Shipped, VersionIsTheOneTheBuildStamps) {
  const test::TavrixResult r = test::RunTavrix({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string("Tavrix Ver ") + TAVRIX_PROJECT_VERSION + "\n");
  // Together with the line above, this ties the label to the project version: it has to read "Ver
  // " followed by that version.
  EXPECT_EQ(r.out, std::string("Tavrix ") + TAVRIX_VERSION_LABEL + "\n");
}

// Every help line fits a terminal of 80 columns, and so does the manual
// page there, without a value list broken over two lines.
TEST(Shipped, HelpAndManualPageFitEightyColumns) {
  std::vector<std::string> texts = {test::RunTavrix({"--help"}).out};
  for (const char* command : kCommands) texts.push_back(HelpOf(command));
  // Where man is missing, the help texts are still measured.
  if (test::HaveTool("man")) {
    std::string page;
    // The "./" makes man take the name as a file instead of searching its installed pages, and the
    // C locale keeps the output plain, so that bytes can be counted as columns below.
    test::RunCommand("cd '" + fs::path(TAVRIX_MANUAL).parent_path().string() +
                         "' && LC_ALL=C MANWIDTH=80 MANPAGER=cat man ./" +
                         fs::path(TAVRIX_MANUAL).filename().string() + " 2>/dev/null",
                     &page);
    texts.push_back(page);
  }
  for (const std::string& text : texts) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      EXPECT_LE(line.size(), 80u) << line;
      // A line that holds a "|" and ends in a hyphen directly after a character, such as "a|b-",
      // is a list that was hyphenated; a hyphen after a space is let through.
      EXPECT_FALSE(line.size() > 1 && line.back() == '-' && line[line.size() - 2] != ' ' &&
                   line.find('|') != std::string::npos)
          << "a value list broken: " << line;
    }
  }
}

// Columns a UTF-8 line takes, a CJK or full-width character two; -1 when
// the bytes are not UTF-8.
int Columns(const std::string& line) {
  int columns = 0;
  for (size_t i = 0; i < line.size();) {
    const unsigned char lead = static_cast<unsigned char>(line[i]);
    // The high bits of the first byte give the length: 0xE3 matches 0xE0 and means three bytes. A
    // continuation byte in this place gives 0, which is rejected next.
    const size_t length = lead < 0x80             ? 1
                          : (lead & 0xE0) == 0xC0 ? 2
                          : (lead & 0xF0) == 0xE0 ? 3
                          : (lead & 0xF8) == 0xF0 ? 4
                                                  : 0;
    // Checking the length against the end of the line here is what lets the inner loop read line[i
    // + k] without a test of its own.
    if (length == 0 || (length == 1 && lead >= 0x80) || i + length > line.size()) return -1;
    // The mask strips the length bits. For E3 81 97 it is 0x0F, leaving 3; the two following bytes
    // add six bits each and give U+3057, a character of two columns.
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(line[i + k]);
      if ((next & 0xC0) != 0x80) return -1;
      c = (c << 6) | (next & 0x3F);
    }
    i += length;
    // The second range stops at U+FF60 because half-width katakana start right after it and take
    // one column.
    columns += (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xFF00 && c <= 0xFF60) ? 2 : 1;
  }
  return columns;
}

// The Japanese help of the program and of each command: valid UTF-8, the
// English help's options and exit statuses, within 80 columns.
TEST(Shipped, JapaneseHelpHoldsTheSameOptionsAndFits) {
  std::vector<std::pair<std::string, std::string>> helps = {
      {test::RunTavrix({"--lang", "jp", "--help"}).out,
       test::RunTavrix({"--lang", "us", "--help"}).out}};
  for (const char* command : kCommands) {
    const test::TavrixResult jp =
        test::RunTavrix({"--lang", "jp", command, "--help", "--no-settings"});
    EXPECT_EQ(jp.status, 0) << command;
    helps.emplace_back(jp.out, HelpOf(command));
    // The pair was just appended, so back() is this command's English help. Options must match by
    // name, but exit status lines only in number, as their text is translated.
    EXPECT_EQ(OptionsIn(jp.out), OptionsIn(helps.back().second)) << command;
    EXPECT_EQ(ExitLines(jp.out).size(), ExitLines(helps.back().second).size()) << command;
  }
  for (const auto& [jp, us] : helps) {
    // Identical texts would mean that the English help was printed for both languages.
    EXPECT_NE(jp, us);
    std::istringstream lines(jp);
    for (std::string line; std::getline(lines, line);) {
      const int columns = Columns(line);
      EXPECT_GE(columns, 0) << "not UTF-8: " << line;
      EXPECT_LE(columns, 80) << line;
    }
  }
  // The defaults and the usage lines stay as the English has them.
  const std::string& merge = helps[3].first;
  EXPECT_NE(merge.find("usage: tavrix merge INPUT... -o OUTPUT [options]\n"), std::string::npos);
  EXPECT_NE(merge.find("\n  --bold                そのしおりを太字にする（既定: off）\n"),
            std::string::npos)
      << merge;
  EXPECT_NE(merge.find("\n  64  使い方の誤り: "), std::string::npos);
  EXPECT_NE(helps[1].first.find("\"12 暗号化\""), std::string::npos) << helps[1].first;
  EXPECT_NE(helps[5].first.find("（x-r.pdf なら x-r.bak）"), std::string::npos);
}

TEST(Shipped, ManualPageRendersAndHoldsEveryOptionAndStatus) {
  if (!test::HaveTool("man")) GTEST_SKIP() << "needs man";
  const fs::path page = TAVRIX_MANUAL;
  ASSERT_TRUE(fs::exists(page));
  test::TempDir dir;
  const fs::path warnings = dir.path() / "warnings.txt";
  std::string rendered;
  // Warnings go to a file of their own, apart from the rendered page, since man can succeed and
  // still complain; the file has to stay empty.
  ASSERT_EQ(test::RunCommand("cd '" + page.parent_path().string() +
                                 "' && LC_ALL=C MANWIDTH=100 MANPAGER=cat man --warnings ./" +
                                 page.filename().string() + " 2> '" + warnings.string() + "'",
                             &rendered),
            0);
  EXPECT_EQ(test::ReadFile(warnings), "");
  EXPECT_NE(rendered.find(std::string("Tavrix ") + TAVRIX_PROJECT_VERSION), std::string::npos);
  const std::string text = Squeezed(rendered);
  for (const char* command : kCommands) {
    SCOPED_TRACE(command);
    const std::string help = HelpOf(command);
    for (const std::string& option : OptionsIn(help)) {
      EXPECT_NE(text.find(option), std::string::npos) << option;
    }
    // The page must repeat each status line word for word; only the spacing may differ.
    for (const std::string& line : ExitLines(help)) {
      EXPECT_NE(text.find(Squeezed(line)), std::string::npos) << line;
    }
  }
}

// Asks the completion what it offers after `words` (the last one is the
// word being completed).
std::set<std::string> Completions(const std::vector<std::string>& words) {
  std::string array;
  // The quotes keep an empty last word as an argument, which is how a test asks what is offered
  // before anything is typed. The words themselves must hold no single quote.
  for (const std::string& w : words) array += " '" + w + "'";
  std::string out;
  // The script is $0 and the command line is $@, with the name tavrix in front. For {"--lang", ""}
  // that makes three words, so COMP_CWORD is 2, the empty one. The variables must be set before
  // _tavrix runs, because it reads them and leaves its answer in COMPREPLY.
  test::RunCommand(
      "bash -c 'source \"$0\"; COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); _tavrix; "
      "printf \"%s\\n\" \"${COMPREPLY[@]}\"' '" +
          std::string(TAVRIX_COMPLETION) + "' tavrix" + array,
      &out);
  std::set<std::string> offered;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    // With an empty COMPREPLY printf still prints one blank line; skipping it makes "nothing
    // offered" an empty set.
    if (!line.empty()) offered.insert(line);
  }
  return offered;
}

TEST(Shipped, CompletionOffersCommandsOptionsAndValues) {
  if (!test::HaveTool("bash")) GTEST_SKIP() << "needs bash";
  EXPECT_EQ(Completions({""}),
            (std::set<std::string>{"pages", "extract", "merge", "encrypt", "decrypt"}));
  // The value of --lang stands before the command and must not be mistaken for it.
  EXPECT_EQ(Completions({"--lang", "jp", "en"}), (std::set<std::string>{"encrypt"}));
  EXPECT_EQ(Completions({"--lang", ""}), (std::set<std::string>{"jp", "us"}));
  for (const char* command : kCommands) {
    SCOPED_TRACE(command);
    // Equality holds in both directions: an option missing from the completion fails, and so does
    // one the help does not list.
    EXPECT_EQ(Completions({command, "-"}), OptionsIn(HelpOf(command)));
  }
  EXPECT_EQ(Completions({"extract", "a.pdf", "--outlines", ""}),
            (std::set<std::string>{"none", "keep", "top"}));
  EXPECT_EQ(Completions({"merge", "--direction", "r"}), (std::set<std::string>{"r2l"}));
  // In a comma list only the part after the last comma is completed, but the offer has to repeat
  // "print," because bash replaces the whole word.
  EXPECT_EQ(Completions({"encrypt", "--allow", "print,c"}), (std::set<std::string>{"print,copy"}));
  EXPECT_EQ(Completions({"encrypt", "--allow", "a"}), (std::set<std::string>{"annotate", "all"}));
}

}  // namespace
}  // namespace tavrix
