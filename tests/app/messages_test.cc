/*
 * Pins the user-visible texts and the page column in both interface languages. The message tests
 * look up a text by message and language and compare it character by character, after a sweep over
 * the whole enum for gaps. The page tests run both ways: a probe outcome is turned into a row
 * text, and that text is parsed back into a status and a count. Wording and parsing therefore have
 * to change together.
 */
#include "app/messages.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "pdfcopy/probe.h"

namespace tavrix {
namespace {

constexpr UiLanguage kEn = UiLanguage::kEnglish;
constexpr UiLanguage kJa = UiLanguage::kJapanese;

TEST(Messages, EveryEntryHasItsTexts) {
  // Relies on the enum running without gaps from 0 up to kCount, which is the end marker and not a
  // message.
  for (int i = 0; i < static_cast<int>(Msg::kCount); ++i) {
    const Msg msg = static_cast<Msg>(i);
    ASSERT_NE(Text(msg, kEn), nullptr) << i;
    // A caption may be empty, as kKelmorBrowseTitle shows below, but not null.
    ASSERT_NE(Caption(msg), nullptr) << i;
    EXPECT_STRNE(Text(msg, kJa), "") << i;
  }
  // Only the two browse titles left to the system have no English text.
  EXPECT_STREQ(Text(Msg::kSaveDialogTitle, kEn), "");
  EXPECT_STREQ(Text(Msg::kEditNameBrowseTitle, kEn), "");
}

TEST(Messages, SuccessIsDoneInEnglishAndItsOwnTextInJapanese) {
  const Msg done[] = {Msg::kExtractDone, Msg::kMergeDone, Msg::kSetSecurityDone,
                      Msg::kRemoveSecurityDone};
  std::set<std::string> japanese;
  for (Msg msg : done) {
    EXPECT_STREQ(Text(msg, kEn), "Done");
    japanese.insert(Text(msg, kJa));
  }
  // The set drops duplicates, so 4 means that no two operations share a Japanese text; one shared
  // pair would give 3.
  EXPECT_EQ(japanese.size(), 4u);
  EXPECT_STREQ(Text(Msg::kMergeDone, kJa), "ファイル結合操作を完了しました");
}

TEST(Messages, SpotChecks) {
  // A merge input that cannot be read: one English text, two Japanese ones,
  // each followed by the path.
  EXPECT_STREQ(Text(Msg::kMergeInputUnreadable, kEn), "Failure - Merge\n  ");
  EXPECT_STREQ(Text(Msg::kMergeFailure, kEn), "Failure - Merge\n  ");
  EXPECT_STREQ(Text(Msg::kMergeInputUnreadable, kJa), "ファイル結合操作に失敗しました\n  ");
  EXPECT_STREQ(Text(Msg::kMergeFailure, kJa), "結合操作に失敗しました\n  ");

  // Full-width characters and the full stop of the one-file variant.
  EXPECT_STREQ(Text(Msg::kExtractOnePage, kJa), "\xEF\xBC\x91ページからなるファイルです");
  // The escapes spell U+FF30, U+FF24 and U+FF26, three UTF-8 bytes each, which are easily mistaken
  // for plain ASCII letters in an editor.
  EXPECT_STREQ(Text(Msg::kEditNameNotPdf, kJa),
               "\xEF\xBC\xB0\xEF\xBC\xA4\xEF\xBC\xA6ファイルではありません");
  EXPECT_STREQ(Text(Msg::kKelmorNotFound, kJa), "Kelmor.exeが見つかりません");
  EXPECT_STREQ(Text(Msg::kKelmorNotFoundOneFile, kJa), "Kelmor.exeが見つかりません.");
  EXPECT_STREQ(Text(Msg::kKelmorNotFoundOneFile, kEn), "Kelmor.exe Not Found");
  // The quotation mark stays open here: the finished message carries the typed range and a closing
  // mark, as in "1,,3".
  EXPECT_STREQ(Text(Msg::kExtractRangeSyntax, kEn), "Bad Page Input\n  \"");
  EXPECT_STREQ(Text(Msg::kStatusSelected, kJa), "    選 %d / 全 %d");
  EXPECT_STREQ(Text(Msg::kTitleRemoveSecurity, kEn), "Tavrix - Security Removine");

  EXPECT_STREQ(Caption(Msg::kKelmorBatchDone), "Kelmor");
  EXPECT_STREQ(Caption(Msg::kKelmorWrongName), "Tavrix");
  EXPECT_STREQ(Caption(Msg::kOutOfMemory), "Tavrix");
  EXPECT_STREQ(Caption(Msg::kKelmorBrowseTitle), "");
}

TEST(PageTexts, Classification) {
  struct Case {
    const char* text;
    FileStatus status;
    int64_t count;
  } const cases[] = {
      {"?", FileStatus::Unknown, 0},
      {"?7", FileStatus::Unknown, 0},
      {"12", FileStatus::Counted, 12},
      {"", FileStatus::Counted, 0},
      {"1 Encrypted", FileStatus::CountedEncrypted, 1},
      {"250 Encrypted", FileStatus::CountedEncrypted, 250},
      {"12Encrypted", FileStatus::CountedEncrypted, 12},  // length decides, not the blank
      {"1Encrypted", FileStatus::Counted, 1},
      {"1 暗号化", FileStatus::CountedEncrypted, 1},
      {"34 暗号化", FileStatus::CountedEncrypted, 34},
      {"1暗号化", FileStatus::Counted, 1},
      {"Encrypted", FileStatus::Encrypted, 0},
      {"暗号化", FileStatus::Encrypted, 0},
      {"X Not Found", FileStatus::NotFound, 0},
      {"X 不明", FileStatus::NotFound, 0},
      {"X Not PDF?", FileStatus::NotPdf, 0},
      {"X 未対応", FileStatus::NotPdf, 0},
      {"X", FileStatus::NotPdf, 0},
  };
  for (const Case& c : cases) {
    // Nine bytes follow the digits in either language, since each of the three kanji takes three
    // in UTF-8. "1Encrypted" is 10 bytes and counts as plain, while "12Encrypted" and "1
    // Encrypted" are 11 and count as encrypted.
    EXPECT_EQ(ClassifyPageText(c.text), c.status) << c.text;
    // Without a counted status the result is 0, even where digits are present, as in "?7".
    EXPECT_EQ(PageTextCount(c.text), c.count) << c.text;
  }
}

TEST(PageTexts, FromProbeOutcome) {
  struct Case {
    // Filled by position; rows that give three values leave the fourth, the too-large flag, at its
    // default.
    ProbeOutcome outcome;
    const char* english;
    const char* japanese;
    FileStatus status;
  } const cases[] = {
      {{5, false, false}, "5", "5", FileStatus::Counted},
      {{123, true, false}, "123 Encrypted", "123 暗号化", FileStatus::CountedEncrypted},
      {{-2, false, false}, "X Not Found", "X 不明", FileStatus::NotFound},
      {{-1, true, true}, "Encrypted", "暗号化", FileStatus::Encrypted},
      {{-1, false, false}, "X Not PDF?", "X 未対応", FileStatus::NotPdf},
      {{0, false, false}, "X Not PDF?", "X 未対応", FileStatus::NotPdf},
      // Too large for the reader: said so, and as unusable as a file that is no PDF.
      {{-1, false, false, true}, "X Too Large", "X サイズ超過", FileStatus::NotPdf},
  };
  for (const Case& c : cases) {
    const std::string en = PageText(c.outcome, kEn);
    const std::string ja = PageText(c.outcome, kJa);
    EXPECT_EQ(en, c.english);
    EXPECT_EQ(ja, c.japanese);
    // Texts of either language read back as the same status.
    EXPECT_EQ(ClassifyPageText(en), c.status) << en;
    EXPECT_EQ(ClassifyPageText(ja), c.status) << ja;
  }
  // 3000000000 exceeds 2147483647, so a signed 32-bit step on the way to the text would fail here.
  EXPECT_EQ(PageCountText(int64_t{3000000000}, false, kEn), "3000000000");
}

}  // namespace
}  // namespace tavrix
