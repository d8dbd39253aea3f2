// The help pages shipped beside Tavrix.exe explain everything a user meets:
// every command of the menus in both languages has a heading of its own
// (id "cmdID") that carries the item's text as the menus show it, read from
// the program's own resources (and, for the companion's items, which the
// program adds at run time, from the command table it adds them from); and
// every message box text of the catalogue, every reason a save gives and
// every Page text appears in the page of its language. The Help command
// opens the page of the language from the start directory.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "app/command_ids.h"
#include "app/commands.h"
#include "app/menus.h"
#include "app/messages.h"
#include "e2e/driver.h"
#include "e2e/scenario.h"
#include "support/pdf_builder.h"

namespace tavrix::e2e {
namespace {

std::filesystem::path ProgramFolder() {
  wchar_t self[MAX_PATH * 4];
  GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
  return (std::filesystem::path(self).parent_path() / TAVRIX_GUI_FROM_TESTS)
      .lexically_normal()
      .parent_path();
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Text as a reader sees it: tags gone (a line break stays one), the
// entities decoded, blanks and line ends collapsed to single spaces.
std::string Visible(const std::string& html) {
  std::string text = std::regex_replace(html, std::regex("<br\\s*/?>"), "\n");
  text = std::regex_replace(text, std::regex("<[^>]*>"), "");
  static const std::pair<const char*, const char*> kEntities[] = {{"&lt;", "<"},    {"&gt;", ">"},
                                                                  {"&quot;", "\""}, {"&#39;", "'"},
                                                                  {"&nbsp;", " "},  {"&amp;", "&"}};
  for (const auto& [entity, character] : kEntities) {
    for (size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1)) {
      text.replace(at, std::strlen(entity), character);
    }
  }
  return std::regex_replace(text, std::regex("[ \\t\\r\\n]+"), " ");
}

struct Page {
  std::string html;
  std::string text;                             // Visible(html)
  std::map<std::string, std::string> headings;  // id -> visible text
  std::vector<std::string> titles;              // every heading's text
};

Page ReadPage(const std::filesystem::path& path) {
  Page page;
  page.html = ReadFile(path);
  page.text = Visible(page.html);
  static const std::regex kHeading("<h([1-6])([^>]*)>([\\s\\S]*?)</h\\1>");
  static const std::regex kId("id=\"([^\"]+)\"");
  for (std::sregex_iterator it(page.html.begin(), page.html.end(), kHeading), end; it != end;
       ++it) {
    const std::string title = Visible((*it)[3].str());
    page.titles.push_back(title);
    const std::string attributes = (*it)[2].str();
    std::smatch id;
    if (std::regex_search(attributes, id, kId)) page.headings[id[1].str()] = title;
  }
  return page;
}

// A menu item's text as the user reads it: no "(&X)" or "&", nor the
// shortcut after the tab.
std::string Readable(std::string text) {
  text = text.substr(0, text.find('\t'));
  text = std::regex_replace(text, std::regex("\\(&.\\)"), "");
  text.erase(std::remove(text.begin(), text.end(), '&'), text.end());
  return text;
}

struct Item {
  int id;  // 0 for a pop-up
  std::string text;
};

void CollectItems(std::span<const MenuEntry> entries, UiLanguage lang, std::vector<Item>& items) {
  for (const MenuEntry& e : entries) {
    if (e.separator()) continue;
    if (e.popup()) {
      items.push_back({0, e.title.In(lang)});
      CollectItems(e.items, lang, items);
    } else {
      items.push_back({e.id, ItemText(e.id, lang, true)});
    }
  }
}

// The menu bar and the context menu of `lang` as the window builds them,
// with the companion's items.
std::vector<Item> MenuItems(UiLanguage lang) {
  std::vector<Item> items;
  CollectItems(MenuBar(), lang, items);
  // The context menu's own pop-up is never shown: only its items count.
  CollectItems(ContextMenu().items, lang, items);
  for (int id : {TX_CMD_SPLIT_ALL_PAGES, TX_CMD_SPLIT_PAGE_INPUT, TX_CMD_COMPANION_SETTING}) {
    items.push_back({id, ItemText(id, lang, true)});
  }
  return items;
}

bool AnyTitleHolds(const Page& page, const std::string& text) {
  for (const std::string& title : page.titles) {
    if (title.find(text) != std::string::npos) return true;
  }
  return false;
}

// Every message box a user meets, the reasons after "Can't Save", and the
// Page texts of the list (those with a number stand for themselves).
std::vector<Msg> ExplainedTexts() {
  std::vector<Msg> texts;
  for (int i = 0; i < static_cast<int>(Msg::kCount); ++i) {
    const auto msg = static_cast<Msg>(i);
    if (*Caption(msg) != '\0') texts.push_back(msg);
  }
  for (Msg msg :
       {Msg::kSaveNotRegular, Msg::kSaveReadOnly, Msg::kSaveNoFolder, Msg::kSaveFolderNotWritable,
        Msg::kSaveNoSpace, Msg::kSaveBackupFailed, Msg::kSaveBackupIsInput, Msg::kSaveNameTaken,
        Msg::kSaveNameTooLong, Msg::kSaveLinkLoop, Msg::kSaveFolderIsFile, Msg::kSaveReservedName,
        Msg::kSaveHeldOpen, Msg::kPageUnknown, Msg::kPageEncrypted, Msg::kPageNotFound,
        Msg::kPageNotPdf, Msg::kPageTooLarge}) {
    texts.push_back(msg);
  }
  return texts;
}

class HelpTest : public testing::TestWithParam<UiLanguage> {
 protected:
  static const char* PageName(UiLanguage lang) {
    return lang == UiLanguage::kJapanese ? "Help.htm" : "HelpE.htm";
  }
};

TEST_P(HelpTest, PageIsUtf8AndSaysSo) {
  const std::string html = ReadFile(ProgramFolder() / PageName(GetParam()));
  ASSERT_FALSE(html.empty()) << PageName(GetParam()) << " is not beside Tavrix.exe";
  EXPECT_NE(html.find("<meta charset=\"utf-8\">"), std::string::npos);
  EXPECT_GT(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, html.data(),
                                static_cast<int>(html.size()), nullptr, 0),
            0)
      << "not valid UTF-8";
}

TEST_P(HelpTest, EveryMenuCommandHasItsHeading) {
  const UiLanguage lang = GetParam();
  const Page page = ReadPage(ProgramFolder() / PageName(lang));
  const std::vector<Item> items = MenuItems(lang);
  ASSERT_GT(items.size(), 40u);
  for (const Item& item : items) {
    const std::string text = Readable(item.text);
    if (item.id == 0) {
      EXPECT_TRUE(AnyTitleHolds(page, text)) << "no heading names the menu \"" << text << "\"";
      continue;
    }
    const auto heading = page.headings.find("cmd" + std::to_string(item.id));
    if (heading == page.headings.end()) {
      ADD_FAILURE() << "no heading for command " << item.id << " \"" << text << "\"";
    } else {
      EXPECT_NE(heading->second.find(text), std::string::npos)
          << "the heading of " << item.id << " is \"" << heading->second << "\", not \"" << text
          << "\"";
    }
  }
}

TEST_P(HelpTest, EveryMessageIsExplained) {
  const UiLanguage lang = GetParam();
  const Page page = ReadPage(ProgramFolder() / PageName(lang));
  for (Msg msg : ExplainedTexts()) {
    // Each line of a message, as the box shows it; the path or the range
    // text that follows some of them is the user's own.
    std::istringstream lines(Text(msg, lang));
    for (std::string line; std::getline(lines, line);) {
      line = Visible(line);
      while (!line.empty() && (line.front() == ' ' || line.front() == '"')) line.erase(0, 1);
      while (!line.empty() && (line.back() == ' ' || line.back() == '"')) line.pop_back();
      if (line.empty()) continue;
      EXPECT_NE(page.text.find(line), std::string::npos)
          << PageName(lang) << " does not explain \"" << line << "\" (message "
          << static_cast<int>(msg) << ")";
    }
  }
}

TEST(HelpCommandTest, OpensThePageOfTheLanguageFromTheStartDirectory) {
  const UiLanguage lang = LocaleLanguage();
  test::TempDir dir;
  for (const char* page : {"Help.htm", "HelpE.htm"}) {
    std::filesystem::copy_file(ProgramFolder() / page, dir.path() / page);
  }
  {
    std::unique_ptr<App> app = App::Start("", dir.path());
    ASSERT_NE(app, nullptr);
    app->PostCommand(TX_CMD_HELP);
    const std::filesystem::path page =
        dir.path() / (lang == UiLanguage::kJapanese ? "Help.htm" : "HelpE.htm");
    EXPECT_TRUE(WaitUntilOpened(page)) << "opened: " << OpenedFiles();
  }
  // Without its page English falls back on the Japanese one; without
  // either the message says so.
  std::filesystem::remove(dir.path() / "HelpE.htm");
  std::unique_ptr<App> app = App::Start("/us", dir.path());
  ASSERT_NE(app, nullptr);
  const size_t before = OpenedFiles().size();
  app->PostCommand(TX_CMD_HELP);
  EXPECT_TRUE(WaitFor([&] {
    return OpenedFiles().size() > before && WaitUntilOpened(dir.path() / "Help.htm");
  })) << "opened: "
      << OpenedFiles();
  std::filesystem::remove(dir.path() / "Help.htm");
  app->PostCommand(TX_CMD_HELP);
  ExpectMessage(*app, Msg::kHelpNotFound, UiLanguage::kEnglish);
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, HelpTest,
                         testing::Values(UiLanguage::kEnglish, UiLanguage::kJapanese),
                         [](const testing::TestParamInfo<UiLanguage>& info) {
                           return info.param == UiLanguage::kJapanese ? "Japanese" : "English";
                         });

}  // namespace
}  // namespace tavrix::e2e
