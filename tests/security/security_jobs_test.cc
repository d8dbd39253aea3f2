#include "security/security_jobs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pdfread/document.h"
#include "security/md5.h"
#include "security/secure_image.h"
#include "security/unlock.h"
#include "security_fixtures.h"
#include "support/pdf_builder.h"

namespace tavrix {
namespace {

using test::Protection;
using test::ReadFile;
using test::RecordingProgress;
using test::ScriptedPrompt;
using test::TempDir;

const char kTime[] = "20240102030405";

struct JobRun {
  std::vector<SecurityRecord> records;
  RecordingProgress progress;
  JobPasswords passwords;
  JobStatus status = -99;
};

SecurityJobRequest RequestFor(JobRun& run, UiLanguage lang = UiLanguage::kEnglish) {
  SecurityJobRequest request;
  request.records = run.records;
  run.progress.lang = lang;
  request.progress = &run.progress;
  request.passwords = &run.passwords;
  request.options.stamp = [] { return OutputStamp{kTime, "\\376\\377\\0T"}; };
  request.time_digits = [] { return std::string(kTime); };
  return request;
}

void AddRecord(JobRun& run, const std::filesystem::path& input, const std::string& ending) {
  std::string name = input.filename().string();
  run.records.push_back({input, input.parent_path() / (name.substr(0, name.size() - 4) + ending)});
}

std::vector<int> Codes(const JobRun& run) {
  std::vector<int> codes;
  for (const SecurityRecord& r : run.records) codes.push_back(static_cast<int>(r.code));
  return codes;
}

// A plain document whose objects sit in an object stream, with a
// cross-reference stream.
std::string PlainXrefStreamDocument() {
  test::PdfBuilder b("%PDF-1.5\n%\xE2\xE3\xCF\xD3\n");
  b.Stream(4, "", test::PageContent(1));
  b.ObjectStream(5, {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                     {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                     {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] /Contents 4 0 R >>"}});
  std::vector<test::PdfBuilder::Row> rows = {
      {0, 0, 65535},       {2, 5, 0},           {2, 5, 1},       {2, 5, 2},
      {1, b.Offset(4), 0}, {1, b.Offset(5), 0}, {1, b.size(), 0}};
  int64_t xref = b.XrefStream(6, rows, "/Size 7 /Root 1 0 R");
  b.Raw("startxref\n" + std::to_string(xref) + "\n%%EOF\n");
  return b.bytes();
}

TEST(SetSecurityJob, PhasesStepsAndTheEncryptedCopies) {
  for (UiLanguage lang : {UiLanguage::kEnglish, UiLanguage::kJapanese}) {
    TempDir dir;
    JobRun run;
    AddRecord(run, dir.Write("a.pdf", test::SimpleDocument(2)), "-s.pdf");
    AddRecord(run, dir.Write("b.pdf", PlainXrefStreamDocument()), "-s.pdf");
    run.passwords.user_password = "user";
    run.passwords.job_password = "owner";
    run.passwords.permissions = {.print = true, .copy = true};
    SecurityJobRequest request = RequestFor(run, lang);
    EXPECT_EQ(SetSecurityJob(request), kJobDone);
    EXPECT_EQ(Codes(run), (std::vector<int>{0, 0}));
    const bool ja = lang == UiLanguage::kJapanese;
    const std::vector<std::pair<std::string, int>> expected = {
        {ja ? "読込中 1/2" : "Reading 1/2", 0},    {ja ? "解析中 1/2" : "Analyzing 1/2", 25},
        {ja ? "書込中 1/2" : "Writing 1/2", 50},   {ja ? "読込中 2/2" : "Reading 2/2", 50},
        {ja ? "解析中 2/2" : "Analyzing 2/2", 75}, {ja ? "書込中 2/2" : "Writing 2/2", 100}};
    EXPECT_EQ(run.progress.reports, expected);

    for (const SecurityRecord& record : run.records) {
      std::string out = ReadFile(record.output);
      // The identifier is the MD5 of the time digits and "0".
      Md5Digest id = Md5(std::string(kTime) + "0");
      std::string hex = test::HexOf(id);
      for (char& c : hex) c = static_cast<char>(c >= 'a' ? c - 'a' + 'A' : c);
      EXPECT_NE(out.find("/ID [<" + hex + "><" + hex + ">]\n"), std::string::npos);
      EXPECT_NE(out.find("/P -1324\n/V 2\n/R 3\n/Length 128\n"), std::string::npos);
      EXPECT_EQ(out.find("(Page 1"), std::string::npos);

      // The copy opens with the owner password and decrypts to the content.
      Document doc;
      ASSERT_TRUE(LoadDocumentImage(record.output, doc.image));
      TrailerInfo trailer;
      ASSERT_TRUE(ReadDocument(doc, trailer, nullptr));
      JobPasswords passwords;
      passwords.job_password = "owner";
      passwords.owner_password_required = true;
      DocumentSecurity security;
      ASSERT_EQ(
          UnlockDocument(record.output, doc, trailer, passwords, nullptr, "x-r.pdf", security),
          UnlockResult::kDone);
      EXPECT_NE(std::string(doc.image.bytes.view()).find("(Page 1"), std::string::npos);
    }
  }
}

TEST(SetSecurityJob, PermissionValues) {
  const std::vector<std::pair<Permissions, int32_t>> cases = {
      {{}, -3904},
      {{.print = true}, -1852},
      {{.modify = true, .copy = true}, -2344},
      {{.print = true, .modify = true, .copy = true, .annotate = true}, -4}};
  for (const auto& [choices, p] : cases) {
    TempDir dir;
    JobRun run;
    AddRecord(run, dir.Write("a.pdf", test::SimpleDocument(1)), "-s.pdf");
    run.passwords.permissions = choices;
    SecurityJobRequest request = RequestFor(run);
    ASSERT_EQ(SetSecurityJob(request), kJobDone);
    EXPECT_NE(ReadFile(run.records[0].output).find("/P " + std::to_string(p) + "\n"),
              std::string::npos)
        << p;
  }
}

TEST(SetSecurityJob, PerFileCodesAndTheFirstNonzeroStatus) {
  TempDir dir;
  JobRun run;
  AddRecord(run, dir.Write("good.pdf", test::SimpleDocument(1)), "-s.pdf");
  AddRecord(run, dir.path() / "missing.pdf", "-s.pdf");
  AddRecord(run, dir.Write("enc.pdf", test::EncryptedClassicDocument(Protection{"u", "o"})),
            "-s.pdf");
  AddRecord(run, dir.Write("xenc.pdf", test::EncryptedXrefStreamDocument(Protection{"u", "o"})),
            "-s.pdf");
  AddRecord(run, dir.Write("junk.pdf", std::string(64, 'j')), "-s.pdf");
  AddRecord(run, dir.Write("tiny.pdf", "%PDF-1.4"), "-s.pdf");
  AddRecord(run, dir.Write("c.pdf", test::SimpleDocument(1)), "-s.pdf");
  run.records.back().output = dir.path() / "no-such-dir" / "c-s.pdf";
  SecurityJobRequest request = RequestFor(run);
  EXPECT_EQ(SetSecurityJob(request), SecurityJobStatus(FileCode::kNotFound));
  EXPECT_EQ(Codes(run), (std::vector<int>{0, 7, 5, 5, 6, -1, 8}));
  EXPECT_TRUE(std::filesystem::exists(run.records[0].output));
  for (size_t i = 1; i < run.records.size(); ++i) {
    EXPECT_FALSE(std::filesystem::exists(run.records[i].output)) << i;
  }
}

TEST(SetSecurityJob, CancelRules) {
  struct Case {
    const char* cancel_at;
    std::vector<int> failing;  // records whose input is missing
    std::vector<int> codes;
    JobStatus status;
    int written;  // outputs that exist afterwards
  };
  const std::vector<Case> cases = {
      {"Reading 3/5", {}, {0, 0, -1000, -1000, -1000}, kJobCancelled, 2},
      {"Analyzing 3/5", {}, {0, 0, -1000, -1000, -1000}, kJobCancelled, 2},
      // The save polls the cancel too: a cancel seen while writing leaves
      // no output, so a reported cancel never comes with the file written.
      {"Writing 3/5", {}, {0, 0, -1000, -1000, -1000}, kJobCancelled, 2},
      {"Writing 5/5", {}, {0, 0, 0, 0, -1000}, kJobCancelled, 4},
      {"Writing 5/5", {1}, {0, 7, 0, 0, -1000}, kJobCancelled, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cancel_at);
    TempDir dir;
    JobRun run;
    for (int i = 0; i < 5; ++i) {
      std::string name = "f" + std::to_string(i) + ".pdf";
      bool missing = std::find(c.failing.begin(), c.failing.end(), i) != c.failing.end();
      AddRecord(run, missing ? dir.path() / name : dir.Write(name, test::SimpleDocument(1)),
                "-s.pdf");
    }
    run.progress.cancel_at = c.cancel_at;
    SecurityJobRequest request = RequestFor(run);
    EXPECT_EQ(SetSecurityJob(request), c.status);
    EXPECT_EQ(Codes(run), c.codes);
    int written = 0;
    for (const SecurityRecord& r : run.records) written += std::filesystem::exists(r.output);
    EXPECT_EQ(written, c.written);
  }
}

TEST(SetSecurityJob, BackupAndRestore) {
  struct Case {
    const char* name;
    bool backup;
    bool write_fails;
    int code;
    const char* output_after;  // nullptr: the new file
    bool bak_after;
  };
  const std::vector<Case> cases = {
      {"backup made", true, false, 0, nullptr, true},
      {"restored after a failed write", true, true, 8, "old", false},
      {"no backup, failed write leaves the old file", false, true, 8, "old", false},
      {"no backup, replaced", false, false, 0, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    JobRun run;
    AddRecord(run, dir.Write("a.pdf", test::SimpleDocument(1)), "-s.pdf");
    dir.Write("a-s.pdf", "old");
    SecurityJobRequest request = RequestFor(run);
    request.file_backup = c.backup;
    // A stream that takes nothing.
    struct Refusing : OutputTarget {
      SaveOutcome Write(std::span<const OutputPiece>) override { return SaveOutcome::kFailed; }
      SaveOutcome Restart() override { return SaveOutcome::kFailed; }
      uint64_t size() const override { return 0; }
    } refusing;
    if (c.write_fails) {
      request.write_to = [&refusing](const std::filesystem::path&) { return &refusing; };
    }
    EXPECT_EQ(SetSecurityJob(request), c.code);
    std::string out = ReadFile(dir.path() / "a-s.pdf");
    if (c.output_after != nullptr) {
      EXPECT_EQ(out, c.output_after);
    } else {
      EXPECT_EQ(out.rfind("%PDF-1.4", 0), 0u);
    }
    EXPECT_EQ(std::filesystem::exists(dir.path() / "a-s.bak"), c.bak_after);
    if (c.bak_after) {
      EXPECT_EQ(ReadFile(dir.path() / "a-s.bak"), "old");
    }
  }
}

TEST(RemoveSecurityJob, PerFileCodes) {
  TempDir dir;
  JobRun run;
  const Protection pr{"u", "owner"};
  AddRecord(run, dir.Write("a.pdf", test::EncryptedClassicDocument(pr, 2)), "-r.pdf");
  AddRecord(run, dir.Write("plain.pdf", test::SimpleDocument(1)), "-r.pdf");
  AddRecord(run, dir.Write("x.pdf", test::EncryptedXrefStreamDocument(pr)), "-r.pdf");
  AddRecord(run, dir.Write("open.pdf", test::EncryptedClassicDocument(Protection{"", ""})),
            "-r.pdf");
  AddRecord(run, dir.path() / "missing.pdf", "-r.pdf");
  AddRecord(run, dir.Write("other.pdf", test::EncryptedClassicDocument(Protection{"u", "zz"})),
            "-r.pdf");
  run.passwords.job_password = "owner";
  ScriptedPrompt prompt({"a", "b", "c"});
  SecurityJobRequest request = RequestFor(run);
  request.prompt = &prompt;
  EXPECT_EQ(RemoveSecurityJob(request), SecurityJobStatus(FileCode::kEncryptionMismatch));
  EXPECT_EQ(Codes(run), (std::vector<int>{0, 5, 0, 9, 7, 4}));
  // Only the last file asked, three times, in the Remove Security form.
  ASSERT_EQ(prompt.calls.size(), 3u);
  EXPECT_EQ(prompt.calls[0],
            std::make_pair(PasswordForm::kRemoveSecurity, std::string("other-r.pdf")));
  const std::vector<bool> written = {true, false, true, false, false, false};
  for (size_t i = 0; i < written.size(); ++i) {
    EXPECT_EQ(std::filesystem::exists(run.records[i].output), written[i]) << i;
  }
  for (size_t i : {0, 2}) {
    std::string out = ReadFile(run.records[i].output);
    EXPECT_NE(out.find(test::PageContent(1)), std::string::npos);
    EXPECT_EQ(out.find("/Encrypt", out.rfind("trailer")), std::string::npos);
  }
  EXPECT_EQ(run.progress.reports.front(), std::make_pair(std::string("Reading 1/6"), 0));
}

TEST(RemoveSecurityJob, AsksOnceForFilesWithTheSamePassword) {
  TempDir dir;
  JobRun run;
  const Protection pr{"u", "owner"};
  AddRecord(run, dir.Write("a.pdf", test::EncryptedClassicDocument(pr)), "-r.pdf");
  AddRecord(run, dir.Write("b.pdf", test::EncryptedClassicDocument(pr)), "-r.pdf");
  ScriptedPrompt prompt({"owner"});
  SecurityJobRequest request = RequestFor(run, UiLanguage::kJapanese);
  request.prompt = &prompt;
  EXPECT_EQ(RemoveSecurityJob(request), kJobDone);
  EXPECT_EQ(prompt.calls.size(), 1u);
  EXPECT_EQ(run.passwords.job_password, "owner");
  EXPECT_EQ(run.progress.reports[1], std::make_pair(std::string("解析中 1/2"), 25));
  EXPECT_EQ(run.progress.reports.back(), std::make_pair(std::string("書込中 2/2"), 100));
}

TEST(RemoveSecurityJob, CancelWhileWritingLeavesNoOutput) {
  TempDir dir;
  JobRun run;
  const Protection pr{"u", "owner"};
  for (const char* name : {"a.pdf", "b.pdf", "c.pdf"}) {
    AddRecord(run, dir.Write(name, test::EncryptedClassicDocument(pr)), "-r.pdf");
  }
  run.passwords.job_password = "owner";
  run.progress.cancel_at = "Writing 2/3";
  SecurityJobRequest request = RequestFor(run);
  EXPECT_EQ(RemoveSecurityJob(request), kJobCancelled);
  EXPECT_EQ(Codes(run), (std::vector<int>{0, -1000, -1000}));
  EXPECT_TRUE(std::filesystem::exists(run.records[0].output));
  EXPECT_FALSE(std::filesystem::exists(run.records[1].output));
  EXPECT_FALSE(std::filesystem::exists(run.records[2].output));
}

// Large documents of small objects are written in stretches side by side
// and saved as they are made; the saved file holds the bytes that the
// rewriting in memory gives.
TEST(SecurityJobs, StretchesSavedAsTheyAreMadeGiveTheBytesOfTheWholeImage) {
  TempDir dir;
  const std::string source = test::SimpleDocument(6000, "/Rotate 0");
  ASSERT_GT(source.size(), size_t{1} << 20);
  const std::filesystem::path input = dir.Write("big.pdf", source);
  for (bool encrypt : {true, false}) {
    SCOPED_TRACE(encrypt ? "Set Security" : "Remove Security");
    JobRun run;
    AddRecord(run, encrypt ? input : dir.path() / "big-s.pdf", encrypt ? "-s.pdf" : "-r.pdf");
    run.passwords.user_password = "user";
    run.passwords.job_password = "owner";
    SecurityJobRequest request = RequestFor(run);
    ASSERT_EQ(encrypt ? SetSecurityJob(request) : RemoveSecurityJob(request), kJobDone);
    const std::string saved = ReadFile(run.records[0].output);

    // The same rewriting in memory: with the security the job made,
    // or as Remove Security unlocks the file.
    DocumentImage image;
    TrailerInfo trailer;
    if (encrypt) {
      ASSERT_TRUE(LoadDocumentImage(input, image));
      const DocumentSecurity security = NewDocumentSecurity(run.passwords, kTime);
      ASSERT_EQ(SecureImage(SecureMode::kEncrypt, input, image, security, trailer, request.options),
                SecureResult::kDone);
    } else {
      Document doc;
      ASSERT_TRUE(LoadDocumentImage(run.records[0].input, doc.image));
      ReadDocument(doc, trailer, nullptr);
      JobPasswords owner;
      owner.job_password = "owner";
      owner.owner_password_required = true;
      DocumentSecurity security;
      ASSERT_EQ(UnlockDocument(run.records[0].input, doc, trailer, owner, nullptr, "big-r.pdf",
                               security, request.options),
                UnlockResult::kDone);
      image = std::move(doc.image);
    }
    EXPECT_EQ(saved.size(), image.size());
    EXPECT_TRUE(saved == std::string_view(image.begin(), image.size()));

    // An output handed to the caller's stream gets the same bytes.
    MemoryTarget handed;
    JobRun again;
    AddRecord(again, run.records[0].input, encrypt ? "-s.pdf" : "-r.pdf");
    again.passwords.user_password = "user";
    again.passwords.job_password = "owner";
    SecurityJobRequest to_caller = RequestFor(again);
    to_caller.write_to = [&handed](const std::filesystem::path&) { return &handed; };
    ASSERT_EQ(encrypt ? SetSecurityJob(to_caller) : RemoveSecurityJob(to_caller), kJobDone);
    EXPECT_TRUE(handed.bytes.view() == saved);
  }
}

}  // namespace
}  // namespace tavrix
