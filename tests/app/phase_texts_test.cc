#include "app/phase_texts.h"

#include <gtest/gtest.h>

namespace tavrix {
namespace {

TEST(PhaseTextsTest, EveryPhaseInBothLanguages) {
  struct Case {
    ProgressPhase phase;
    const char* english;
    const char* japanese;
  };
  const Case cases[] = {
      {{Phase::kNone}, "", ""},
      {{Phase::kReading}, "Reading", "読み込み中"},
      {{Phase::kAnalyzing}, "Analyzing", "構造解析中"},
      {{Phase::kConverting}, "Converting", "変換中"},
      {{Phase::kRepairing}, "Repairing", "修復中"},
      {{Phase::kReadingFile, 2, 3}, "Reading/Analyzing File:2/3", "読み込み/構造解析中 File:2/3"},
      {{Phase::kConvertingFile, 1, 2}, "Convert/Analyzing File:1/2", "変換/構造解析中 File:1/2"},
      {{Phase::kRepairingFile, 12, 12},
       "Repair/Analyzing File:12/12",
       "修復/構造解析中 File:12/12"},
      // The page copy: before its first page, then with the page counter.
      {{Phase::kCreatingPages}, "Creating  Page:", "ページ作成中  Page:"},
      {{Phase::kCollectingPages, 0, 0, 2, 5}, "Analyzing Page:2/5", "ページ解析中  Page:2/5"},
      {{Phase::kCreatingPages, 0, 0, 2, 5}, "Creating  Page:2/5", "ページ作成中  Page:2/5"},
      {{Phase::kCollectingPages, 2, 3, 1, 8},
       "Analyzing File:2/3 Page:1/8",
       "ページ解析中  File:2/3 Page:1/8"},
      {{Phase::kCreatingPages, 2, 3, 8, 8},
       "Creating  File:2/3 Page:8/8",
       "ページ作成中  File:2/3 Page:8/8"},
      {{Phase::kAnalyzingOutline}, "Analyzing Outline", "しおり構造解析中"},
      {{Phase::kAnalyzingOutlineAlternate}, "Analyzing", "しおり構造"},
      {{Phase::kSecurityReading, 3, 5}, "Reading 3/5", "読込中 3/5"},
      {{Phase::kSecurityAnalyzing, 1, 1}, "Analyzing 1/1", "解析中 1/1"},
      {{Phase::kSecurityWriting, 2, 2}, "Writing 2/2", "書込中 2/2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.english);
    EXPECT_EQ(PhaseText(c.phase, UiLanguage::kEnglish), c.english);
    EXPECT_EQ(PhaseText(c.phase, UiLanguage::kJapanese), c.japanese);
  }
}

}  // namespace
}  // namespace tavrix
