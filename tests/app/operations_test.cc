// The pieces the shell and the command line share: output naming and the
// messages of the security jobs.
#include "app/operations.h"

#include <gtest/gtest.h>

#include <string>

#include "app/messages.h"
#include "app/outcome.h"
#include "app/paths.h"
#include "pdfread/failure_points.h"
#include "security/security_fixtures.h"
#include "support/pdf_builder.h"

namespace tavrix {
namespace {

constexpr UiLanguage kEn = UiLanguage::kEnglish;
constexpr UiLanguage kJa = UiLanguage::kJapanese;

TEST(OutputNaming, SecuredNamesReplaceOnlyAPdfEnding) {
  struct Case {
    const char* name;
    const char* secured;
  } cases[] = {
      {"report.pdf", "report-s.pdf"},
      {"REPORT.PDF", "REPORT-s.pdf"},
      {"a.Pdf", "a-s.pdf"},
      // Without the ending nothing of the name is cut off.
      {"notes", "notes-s.pdf"},
      {"ab", "ab-s.pdf"},
      {"x.pdf.txt", "x.pdf.txt-s.pdf"},
      {".pdf", "-s.pdf"},
      {"報告書.pdf", "報告書-s.pdf"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SecuredName(c.name, kSetSecuritySuffix), c.secured) << c.name;
  EXPECT_EQ(SecuredName("a.pdf", kRemoveSecuritySuffix), "a-r.pdf");
}

TEST(OutputNaming, FolderOrBesideTheInput) {
  const std::string sep(1, static_cast<char>(std::filesystem::path::preferred_separator));
  EXPECT_EQ(SecuredOutputPath("C:\\in\\a.pdf", "", "-s"), "C:\\in\\a-s.pdf");
  EXPECT_EQ(SecuredOutputPath("/in/a.pdf", "", "-r"), "/in/a-r.pdf");
  EXPECT_EQ(SecuredOutputPath("a.pdf", "", "-s"), "a-s.pdf");
  EXPECT_EQ(SecuredOutputPath("/in/a.pdf", "/out", "-s"), "/out" + sep + "a-s.pdf");
  EXPECT_EQ(SecuredOutputPath("C:\\in\\a.pdf", "D:\\out\\", "-s"), "D:\\out\\a-s.pdf");
  // A bare drive gets its separator, so the copy lands in the drive's root.
  EXPECT_EQ(SecuredOutputPath("C:\\in\\a.pdf", "D:", "-s"), "D:" + sep + "a-s.pdf");

  Settings settings;
  settings.output_folder = "/chosen";
  EXPECT_EQ(SecurityOutputFolder(settings, "/start"), "");
  settings.b_sec_folder = 1;
  EXPECT_EQ(SecurityOutputFolder(settings, "/start"), "/chosen");
  settings.output_folder.clear();
  EXPECT_EQ(SecurityOutputFolder(settings, "/start"), "/start");

  std::vector<SecurityRecord> records =
      MakeSecurityRecords({"/in/a.pdf", "/in/b.PDF"}, "/out", JobKind::kRemoveSecurity);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].input, std::filesystem::path("/in/b.PDF"));
  EXPECT_EQ(records[1].output, std::filesystem::path("/out" + sep + "b-r.pdf"));
}

TEST(SecurityMessages, OneOrSeveralFilesByTheOverallStatus) {
  struct Case {
    JobKind kind;
    FileCode code;
    bool cancelled;
    size_t files;
    const char* text;
    MessageIcon icon;
  } cases[] = {
      {JobKind::kSetSecurity, FileCode::kDone, false, 3, "Done", MessageIcon::kInformation},
      {JobKind::kSetSecurity, FileCode::kEncryptionMismatch, false, 1, "File is Encrypted",
       MessageIcon::kError},
      {JobKind::kSetSecurity, FileCode::kEncryptionMismatch, false, 3, "Some Files are Encrypted",
       MessageIcon::kError},
      {JobKind::kSetSecurity, FileCode::kNotFound, false, 2, "Some Files Not Found",
       MessageIcon::kError},
      {JobKind::kSetSecurity, FileCode::kCannotSave, false, 1, "File can't be Saved",
       MessageIcon::kError},
      {JobKind::kSetSecurity, FileCode::kUnreadable, false, 2,
       "Failure (Some Files) - Set Security", MessageIcon::kError},
      // Cancel wins over whatever the files said.
      {JobKind::kSetSecurity, FileCode::kDone, true, 2, "Canceled", MessageIcon::kInformation},
      {JobKind::kSetSecurity, FileCode::kNotFound, true, 2, "Canceled", MessageIcon::kInformation},
      {JobKind::kRemoveSecurity, FileCode::kEncryptionMismatch, false, 1, "File is Not Encrypted",
       MessageIcon::kError},
      {JobKind::kRemoveSecurity, FileCode::kNotPermitted, false, 2, "Some Files are Not Permitted",
       MessageIcon::kError},
      // A cancelled password prompt is a failure.
      {JobKind::kRemoveSecurity, FileCode::kPasswordCancelled, false, 1,
       "Failure - Remove Security", MessageIcon::kError},
      {JobKind::kRemoveSecurity, FileCode::kCannotLoad, false, 2,
       "Failure (Some Files) - Remove Security", MessageIcon::kError},
  };
  for (const Case& c : cases) {
    const JobStatus status = c.code == FileCode::kDone ? kJobDone : SecurityJobStatus(c.code);
    const Outcome outcome =
        SecurityOutcome(c.kind, c.cancelled ? kJobCancelled : status, c.cancelled, c.files, kEn);
    EXPECT_EQ(outcome.text, c.text) << static_cast<int>(c.code) << " " << c.files;
    EXPECT_EQ(outcome.icon, c.icon) << static_cast<int>(c.code) << " " << c.files;
  }
  EXPECT_EQ(SecurityOutcome(JobKind::kRemoveSecurity, kJobDone, false, 1, kJa).text,
            "セキュリティ解除を完了しました");
  EXPECT_EQ(SecurityOutcome(JobKind::kSetSecurity, kJobCancelled, true, 1, kJa).text,
            "セキュリティ設定操作がキャンセルされました");
  EXPECT_EQ(SecurityFileText(JobKind::kSetSecurity, FileCode::kNotFound, kJa),
            "ファイルが見つかりません");
  EXPECT_EQ(SecurityFileText(JobKind::kSetSecurity, FileCode::kDone, kEn), "");
}

// The message boxes keep their texts; the command line gets the same
// message on one line, the file concerned, the reason and the kind of
// failure.
TEST(Outcomes, BoxTextsStayAndTheLineAddsFileAndReason) {
  test::TempDir dir;
  const std::filesystem::path text = dir.Write("notes.pdf", "Meeting notes, not a PDF file.");
  const std::filesystem::path gone = dir.path() / "gone.pdf";
  const std::filesystem::path good = dir.Write("good.pdf", test::SimpleDocument(3));

  MergeResult merge;
  merge.status = kMergeFailed;
  merge.failing_input = 1;
  Outcome o = MergeOutcome(merge, {good, text}, kEn);
  EXPECT_EQ(o.text, "Failure - Merge\n  " + text.string());
  EXPECT_EQ(o.file, text.string());
  EXPECT_EQ(MessageLine(o, kEn), "Failure - Merge (not a PDF file)");
  EXPECT_EQ(o.failure, Failure::kUnusable);
  merge.status = kMergeInputMissing;
  o = MergeOutcome(merge, {good, gone}, kJa);
  EXPECT_EQ(o.text, "ファイルが見つかりません\n  " + gone.string());
  EXPECT_EQ(MessageLine(o, kJa), "ファイルが見つかりません（ファイルまたはフォルダがありません）");
  EXPECT_EQ(o.failure, Failure::kNotFound);

  ExtractResult extract;
  extract.status = kExtractPageOutOfRange;
  extract.page_count = 3;
  const std::vector<int32_t> selection = {0, 2, 4, 3};
  OutcomeFacts facts;
  facts.source = good;
  facts.selection = selection;
  o = ExtractOutcome(extract, kEn, facts);
  EXPECT_EQ(o.text, "Bad Page Input");
  EXPECT_EQ(MessageLine(o, kEn), "Bad Page Input (page 5 of 3)");
  EXPECT_EQ(o.failure, Failure::kPages);
  EXPECT_EQ(MessageLine(ExtractOutcome(extract, kJa, facts), kJa),
            "ページの指定方法に誤りがあります（全 3 ページ中の 5 ページ目）");

  // A cancel shows no box, and the line says so.
  extract.status = kJobCancelled;
  o = ExtractOutcome(extract, kEn, facts);
  EXPECT_FALSE(o.shown());
  EXPECT_EQ(MessageLine(o, kEn), "Canceled");
  EXPECT_EQ(o.failure, Failure::kCancelled);

  // A range syntax error keeps its quoted text on the line.
  PageRangeResult range = ParsePageRange("1,,3", 0, nullptr);
  o = PageRangeMessage(range, kEn, facts);
  EXPECT_EQ(o.text, "Bad Page Input\n  \"1,,3\"");
  EXPECT_EQ(MessageLine(o, kEn), "Bad Page Input \"1,,3\"");

  EXPECT_EQ(InputReason(dir.path(), kEn), "is a directory");
  EXPECT_EQ(InputReason(gone, kEn), "No such file or directory");
  EXPECT_EQ(InputReason(good, kEn), "");
}

// A job that stopped in the reading tells the input as damaged (or as no
// PDF file); only the steps that stand for a reason of their own say more.
TEST(Outcomes, AReadingThatStoppedIsToldByItsInput) {
  test::TempDir dir;
  std::string cut = test::SimpleDocument(2);
  cut.resize(cut.size() / 2);
  const std::filesystem::path damaged = dir.Write("damaged.pdf", cut);
  const std::filesystem::path text = dir.Write("notes.pdf", "Meeting notes, not a PDF file.");
  struct Case {
    int reader_error;
    const char* on_damaged;
    const char* on_text;
  } cases[] = {
      {kErrNumberAtEnd, "damaged beyond repair", "not a PDF file"},
      {kErrSpaceRunsOff, "damaged beyond repair", "not a PDF file"},
      {kErrRepairNoObject, "damaged beyond repair", "not a PDF file"},
      {kErrNoEofMarker, "damaged beyond repair", "not a PDF file"},
      {kErrFileTooLarge, "larger than the program reads", "larger than the program reads"},
      {kErrDamagedSecurity, "its encryption is damaged", "its encryption is damaged"},
  };
  ExtractResult extract;
  extract.status = kExtractFailed;
  OutcomeFacts facts;
  for (const Case& c : cases) {
    extract.reader_error = c.reader_error;
    facts.source = damaged;
    EXPECT_EQ(MessageLine(ExtractOutcome(extract, kEn, facts), kEn),
              std::string("Failure - Page Extract (") + c.on_damaged + ")")
        << c.reader_error;
    facts.source = text;
    EXPECT_EQ(MessageLine(ExtractOutcome(extract, kEn, facts), kEn),
              std::string("Failure - Page Extract (") + c.on_text + ")")
        << c.reader_error;
  }
}

TEST(CountPages, EncryptedStreamsOpenWithTheEmptyUserPassword) {
  using test::Protection;
  Protection closed{"", "owner"};
  closed.p = -3904;  // no permission to extract: counting needs only the user password
  struct Case {
    std::string bytes;
    const char* page;
  } cases[] = {
      {test::EncryptedXrefStreamDocument(Protection{"", "owner"}), "1 Encrypted"},
      {test::EncryptedXrefStreamDocument(closed), "1 Encrypted"},
      // Another user password: never asked, the row stays without a count.
      {test::EncryptedXrefStreamDocument(Protection{"user", "owner"}), "Encrypted"},
      // Classic tables are counted as they stand, whatever the password.
      {test::EncryptedClassicDocument(Protection{"user", "owner"}, 3), "3 Encrypted"},
      {test::SimpleDocument(2), "2"},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    const std::filesystem::path file = dir.Write("x.pdf", c.bytes);
    EXPECT_EQ(PageText(CountPages(file), kEn), c.page);
    // The file itself is left as it was.
    EXPECT_EQ(test::ReadFile(file), c.bytes);
  }
}

}  // namespace
}  // namespace tavrix
