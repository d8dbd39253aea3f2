// The five operations end to end: real files, the real jobs on the worker
// thread, the scripted platform answering the dialogs. Each case checks the
// rows, the undo step and the exact message.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/command_ids.h"
#include "app/security_dialogs.h"
#include "security/security_fixtures.h"
#include "shell_fixture.h"

namespace tavrix {
namespace {

using test::Protection;

constexpr UiLanguage kEn = UiLanguage::kEnglish;
constexpr UiLanguage kJa = UiLanguage::kJapanese;
constexpr MessageIcon kError = MessageIcon::kError;
constexpr MessageIcon kInfo = MessageIcon::kInformation;

// The [Processing] section with the four settings that change what a run
// leaves in the list.
std::string Processing(bool org_delete, bool record, bool open = false, bool backup = false) {
  auto flag = [](bool on) { return on ? "On" : "Off"; };
  return std::string("[Processing]\r\nOrgFileDelete=") + flag(org_delete) +
         "\r\nNewFileRecord=" + flag(record) + "\r\nNewFileOpen=" + flag(open) +
         "\r\nFileBackUp=" + flag(backup) + "\r\nPageDisp=Off\r\n";
}

class OperationsTest : public test::ShellTest {
 protected:
  void Start(UiLanguage lang, const std::string& settings = Processing(true, true)) {
    StartShell(lang, settings);
  }
  // Puts the files into the list and selects the rows `selected`.
  void List(const std::vector<std::string>& paths, const std::vector<size_t>& selected) {
    for (const std::string& path : paths) Append(path);
    Select(selected);
  }
  std::string Write(const std::string& name, const std::string& bytes) {
    return PathToUtf8(temp.Write(name, bytes));
  }
  std::string Path(const std::string& name) const { return dir() + "/" + name; }
  bool Exists(const std::string& name) const {
    return std::filesystem::exists(PathFromUtf8(Path(name)));
  }
  // Removes what an earlier case wrote.
  void Remove(const std::vector<std::string>& names) {
    for (const std::string& name : names) std::filesystem::remove(PathFromUtf8(Path(name)));
  }

  std::vector<std::string> Pages() const {
    std::vector<std::string> pages;
    for (const FileEntry& row : shell->list().rows()) pages.push_back(row.page);
    return pages;
  }
  std::vector<ListIcon> Icons() const {
    std::vector<ListIcon> icons;
    for (const FileEntry& row : shell->list().rows()) icons.push_back(row.icon);
    return icons;
  }
  std::string UndoTip() { return platform.tooltips[TX_CMD_UNDO]; }
  // The page text `tavrix pages` would give the file.
  std::string Probe(const std::string& name) {
    return PageText(ProbeFile(platform, Path(name)), UiLanguage::kEnglish);
  }
  // Runs an Extract of the one selected row with `range` into `output`,
  // answering the password dialogs with `passwords`; `message` (with its
  // icon) is the one expected at the end, none when empty.
  void Extract(const std::string& range, const std::string& output, const std::string& message,
               MessageIcon icon, const std::vector<std::optional<std::string>>& passwords = {}) {
    platform.AnswerPageRange(range);
    platform.AnswerSaveFile(Path(output));
    for (const std::optional<std::string>& password : passwords) platform.AnswerPassword(password);
    if (!message.empty()) platform.ExpectMessage(message, icon);
    shell->Command(TX_CMD_EXTRACT);
  }
};

// --- Extract Pages ---------------------------------------------------------------

TEST_F(OperationsTest, ExtractListsTheNewFileAsTheSettingsSay) {
  struct Case {
    bool org_delete, record, open;
    std::vector<std::string> names;
    std::vector<size_t> selected;
    const char* tip;
  } cases[] = {
      {true, true, false, {"new.pdf"}, {0}, "Undo-(Extract)"},
      {true, false, false, {}, {}, "Undo-(Extract)"},
      {false, true, false, {"src.pdf", "new.pdf"}, {1}, "Undo-(Extract)"},
      {false, false, false, {"src.pdf"}, {0}, "Undo-Drop"},
      {false, false, true, {"src.pdf"}, {0}, "Undo-Drop"},
  };
  for (const Case& c : cases) {
    platform.opened.clear();
    Start(kEn, Processing(c.org_delete, c.record, c.open));
    List({MakePdf("src.pdf", 5)}, {0});
    Extract("2-4", "new.pdf", c.open ? "" : "Done", kInfo);
    EXPECT_EQ(Names(), c.names);
    EXPECT_EQ(Selected(), c.selected);
    EXPECT_EQ(UndoTip(), c.tip);
    EXPECT_EQ(Probe("new.pdf"), "3");
    if (c.record) {
      EXPECT_EQ(Pages().back(), "3");
    }
    EXPECT_EQ(platform.opened,
              c.open ? std::vector<std::string>{Path("new.pdf")} : std::vector<std::string>{});
  }
  // The save dialog asks before replacing a file, and the folder stays.
  ASSERT_FALSE(platform.save_requests.empty());
  EXPECT_TRUE(platform.save_requests.back().confirm_overwrite);
  EXPECT_EQ(platform.save_requests.back().filter_name, "pdf(*.pdf)");
  EXPECT_EQ(shell->settings().output_folder, dir());
  // Undo brings the source row back.
  Start(kEn);
  List({MakePdf("src.pdf", 5)}, {0});
  Extract("1", "one.pdf", "Done", kInfo);
  shell->Command(TX_CMD_UNDO);
  EXPECT_EQ(Names(), std::vector<std::string>{"src.pdf"});
}

TEST_F(OperationsTest, ExtractInJapanese) {
  Start(kJa);
  List({MakePdf("src.pdf", 5)}, {0});
  Extract("5-1", "rev.pdf", "ページ抽出操作を完了しました", kInfo);
  EXPECT_EQ(Pages(), std::vector<std::string>{"5"});
  EXPECT_EQ(platform.save_requests.back().title, "保存ファイル名を入力");
  EXPECT_EQ(platform.jobs.back().title, "Tavrix ページ抽出");
  EXPECT_EQ(UndoTip(), "元に戻す-(抽出)");

  // A file gone since it was listed is named, with the reason, before any
  // question.
  const std::string missing = MakePdf("gone.pdf", 3);
  Append(missing);
  Select({1});
  std::filesystem::remove(PathFromUtf8(missing));
  platform.ExpectMessage(
      "ファイルが見つかりません（ファイルまたはフォルダがありません）\n  " + missing, kError);
  shell->Command(TX_CMD_EXTRACT);
  EXPECT_EQ(Pages().back(), "X 不明");
  EXPECT_EQ(UndoTip(), "元に戻す-(抽出)");
}

TEST_F(OperationsTest, ExtractFailuresMarkTheSource) {
  struct Case {
    std::string bytes;  // empty: the file is missing
    std::string range;
    std::string message;
    std::string page;
    ListIcon icon;
    const char* tip;
  } cases[] = {
      // The page count is found by the job; the row shows it afterwards.
      {test::SimpleDocument(5), "9", "Bad Page Input (page 9 of 5)", "5", ListIcon::kPdf,
       "Undo-(Extract)"},
      {test::SimpleDocument(1), "1", "This File has only 1 Page", "1", ListIcon::kPdf,
       "Undo-(Extract)"},
      {"not a pdf at all, just some text", "1-2", "Failure - Page Extract (not a PDF file)", "?",
       ListIcon::kPdf, "Undo-Drop"},
      // The password dialog is cancelled (no answer is scripted for it).
      {test::EncryptedXrefStreamDocument(Protection{"user", "owner"}), "1",
       "Failure - Page Extract", "?", ListIcon::kPdf, "Undo-Drop"},
  };
  for (const Case& c : cases) {
    Start(kEn, Processing(true, true, false, true));
    const std::string source = Write("src.pdf", c.bytes);
    // An existing output comes back whatever went wrong, and no backup stays.
    Write("out.pdf", "previous");
    List({source}, {0});
    const bool locked = c.bytes.find("/Encrypt") != std::string::npos;
    // Each message names the source.
    Extract(c.range, "out.pdf", c.message + "\n  " + source, kError,
            locked ? std::vector<std::optional<std::string>>{std::nullopt}
                   : std::vector<std::optional<std::string>>{});
    EXPECT_EQ(Pages(), std::vector<std::string>{c.page}) << c.message;
    EXPECT_EQ(Icons(), std::vector<ListIcon>{c.icon}) << c.message;
    EXPECT_EQ(UndoTip(), c.tip) << c.message;
    EXPECT_EQ(test::ReadFile(PathFromUtf8(Path("out.pdf"))), "previous") << c.message;
    EXPECT_FALSE(Exists("out.bak")) << c.message;
    std::filesystem::remove(PathFromUtf8(Path("src.pdf")));
  }
}

TEST_F(OperationsTest, ExtractRangeProblemsEndBeforeTheJob) {
  Start(kEn);
  List({MakePdf("one.pdf", 1), MakePdf("five.pdf", 5)}, {1});
  // A syntax error names the normalised text.
  platform.AnswerPageRange("1 ,,3");
  platform.ExpectMessage("Bad Page Input\n  \"1,,3\"\n  " + Path("five.pdf"), kError);
  shell->Command(TX_CMD_EXTRACT);
  // An empty text or Cancel ends silently.
  platform.AnswerPageRange("");
  shell->Command(TX_CMD_EXTRACT);
  platform.AnswerPageRange(std::nullopt);
  shell->Command(TX_CMD_EXTRACT);
  EXPECT_TRUE(platform.jobs.empty());
  EXPECT_EQ(UndoTip(), "Undo-Drop");

  // An open end counts the pages first: a file of one page goes no further,
  // and the count it found stays in the list as a step.
  Select({0});
  platform.AnswerPageRange("2-");
  platform.ExpectMessage("This File has only 1 Page\n  " + Path("one.pdf"), kError);
  shell->Command(TX_CMD_EXTRACT);
  EXPECT_TRUE(platform.jobs.empty());
  EXPECT_EQ(Pages(), (std::vector<std::string>{"1", "?"}));
  EXPECT_EQ(UndoTip(), "Undo-(Extract)");
  // Extract is not offered for it any more.
  EXPECT_FALSE(shell->Enabled(TX_CMD_EXTRACT));

  // With the count known, a page past the end is refused at once.
  Select({1});
  platform.AnswerPageRange("3-");
  platform.AnswerSaveFile(std::nullopt);  // the count is shown even so
  shell->Command(TX_CMD_EXTRACT);
  EXPECT_EQ(Pages()[1], "5");
  platform.AnswerPageRange("4-6");
  // The count is said after the text.
  platform.ExpectMessage("Bad Page Input\n  \"4-6\" (page 6 of 5)\n  " + Path("five.pdf"), kError);
  shell->Command(TX_CMD_EXTRACT);
  EXPECT_TRUE(platform.jobs.empty());
}

TEST_F(OperationsTest, ExtractOpenRangeOfARowThatNeedsThePasswordToCount) {
  // Cross-reference streams and a user password: the rows not yet counted,
  // "2-" needs the count, which the file gives only with the password. It is
  // asked for once, counts the pages and opens the file for the job, as
  // --password-file does on the command line.
  Start(kEn);
  const std::string locked = test::EncryptedXrefStreamDocument(Protection{"user", "owner"}, "", 2);
  List({Write("x.pdf", locked), Write("y.pdf", locked), Write("z.pdf", locked)}, {0});
  platform.AnswerPageRange("2-");
  platform.AnswerPassword("user");
  platform.AnswerSaveFile(Path("out.pdf"));
  platform.ExpectMessage("Done", kInfo);
  shell->Command(TX_CMD_EXTRACT);
  ASSERT_EQ(platform.password_requests.size(), 1u);
  EXPECT_EQ(platform.password_requests[0].file_name_line, "x.pdf");
  ASSERT_EQ(platform.jobs.size(), 1u);
  EXPECT_TRUE(Exists("out.pdf"));
  auto row = [&](const std::string& name) {
    const std::vector<std::string> names = Names();
    return static_cast<size_t>(std::find(names.begin(), names.end(), name) - names.begin());
  };

  // Cancel, or wrong passwords: Extract ends with the reason, no job runs.
  // (The held password opens neither: they need another.)
  const std::string other = test::EncryptedXrefStreamDocument(Protection{"other", "owner"}, "", 2);
  Write("y.pdf", other);
  Write("z.pdf", other);
  Select({row("y.pdf")});
  platform.AnswerPageRange("2-");
  platform.AnswerPassword(std::nullopt);
  platform.ExpectMessage("Failure (no password given)\n  " + Path("y.pdf"), kError);
  shell->Command(TX_CMD_EXTRACT);
  Select({row("z.pdf")});
  platform.AnswerPageRange("2-");
  for (const char* wrong : {"a", "b", "c"}) platform.AnswerPassword(wrong);
  platform.ExpectMessage("Failure (wrong password)\n  " + Path("z.pdf"), kError);
  shell->Command(TX_CMD_EXTRACT);
  EXPECT_EQ(platform.password_requests.back().file_name_line, "z.pdf (wrong password)");
  EXPECT_EQ(platform.jobs.size(), 1u);
}

TEST_F(OperationsTest, ExtractCancelledLeavesNothing) {
  Start(kEn, Processing(true, true, false, true));
  List({MakePdf("src.pdf", 30)}, {0});
  Write("out.pdf", "previous");
  platform.CancelNextJobAtStep(10);
  Extract("1-30", "out.pdf", "", kInfo);
  ASSERT_EQ(platform.jobs.size(), 1u);
  EXPECT_TRUE(platform.jobs[0].cancel_pressed);
  EXPECT_EQ(platform.jobs[0].status, kJobCancelled);
  EXPECT_TRUE(platform.messages.empty());
  EXPECT_EQ(test::ReadFile(PathFromUtf8(Path("out.pdf"))), "previous");
  EXPECT_FALSE(Exists("out.bak"));
  EXPECT_EQ(Names(), std::vector<std::string>{"src.pdf"});
  EXPECT_EQ(UndoTip(), "Undo-Drop");
}

TEST_F(OperationsTest, ExtractOfEncryptedSources) {
  Start(kEn);
  // The empty user password opens it without a question; the copy keeps the
  // security and is listed as encrypted.
  List({Write("open.pdf", test::EncryptedClassicDocument(Protection{"", "owner"}, 3))}, {0});
  Extract("1-2", "open-part.pdf", "Done", kInfo);
  EXPECT_EQ(Pages(), std::vector<std::string>{"2 Encrypted"});
  EXPECT_EQ(Icons(), std::vector<ListIcon>{ListIcon::kEncrypted});
  EXPECT_TRUE(platform.password_requests.empty());

  // A user password is asked in the extract form, from the job's thread.
  shell->Command(TX_CMD_DELETE);
  List({Write("locked.pdf", test::EncryptedClassicDocument(Protection{"user", "owner"}, 3))}, {0});
  Extract("3", "locked-3.pdf", "Done", kInfo, {"wrong", "user"});
  ASSERT_EQ(platform.password_requests.size(), 2u);
  EXPECT_EQ(platform.password_requests[0].form, PasswordForm::kExtractMerge);
  EXPECT_EQ(platform.password_requests[0].owner, PasswordOwner::kProgressDialog);
  EXPECT_EQ(platform.password_requests[0].file_name_line, "locked.pdf");
  // The next question says the password typed was wrong.
  EXPECT_EQ(platform.password_requests[1].file_name_line, "locked.pdf (wrong password)");
  EXPECT_EQ(Pages(), std::vector<std::string>{"1 Encrypted"});

  // Three wrong passwords fail the job and leave the row as it was.
  shell->Command(TX_CMD_DELETE);
  List({Write("other.pdf", test::EncryptedClassicDocument(Protection{"zz", "yy"}, 3))}, {0});
  Extract("1", "other-1.pdf", "Failure - Page Extract\n  " + Path("other.pdf"), kError,
          {"bad", "bad", "bad"});
  // The held password did not open it either, and the first question says so.
  ASSERT_EQ(platform.password_requests.size(), 5u);
  EXPECT_EQ(platform.password_requests[2].file_name_line, "other.pdf (wrong password)");
  EXPECT_EQ(Pages(), std::vector<std::string>{"?"});
  EXPECT_FALSE(Exists("other-1.pdf"));

  // A file that does not permit extraction and has no owner password of its
  // own is refused; the row shows it encrypted with its count.
  Protection closed{"", ""};
  closed.p = -3904;
  List({Write("closed.pdf", test::EncryptedClassicDocument(closed, 2))}, {1});
  Extract("1", "closed-1.pdf",
          "Extract is Not Permitted (it has no owner password of its own)\n  " + Path("closed.pdf"),
          kError);
  EXPECT_EQ(Pages()[1], "2 Encrypted");
  EXPECT_EQ(Icons()[1], ListIcon::kEncrypted);
  EXPECT_EQ(UndoTip(), "Undo-(Extract)");
}

// --- Merge-All Files and Merge-Selected Files ---------------------------------------

TEST_F(OperationsTest, MergeJoinsTheRowsInListOrder) {
  struct Case {
    bool org_delete, record;
    UiLanguage lang;
    std::vector<std::string> pages;
    const char* message;
    const char* tip;
  } cases[] = {
      {true, true, kEn, {"X Not Found", "11"}, "Done", "Undo-(Merge(All))"},
      // The counts the job found show in rows that had none.
      {false, false, kEn, {"3", "8", "X Not Found"}, "Done", "Undo-(Merge(All))"},
      {false,
       true,
       kJa,
       {"3", "8", "X 不明", "11"},
       "ファイル結合操作を完了しました",
       "元に戻す-(結合(全))"},
  };
  for (const Case& c : cases) {
    Start(c.lang, Processing(c.org_delete, c.record));
    List({MakePdf("a.pdf", 3), MakePdf("b.pdf", 8), Path("gone.pdf")}, {});
    // The missing file is known as missing; it takes no part.
    shell->Command(TX_CMD_UPDATE);
    platform.AnswerSaveFile(Path("all.pdf"));
    platform.ExpectMessage(c.message, kInfo);
    shell->Command(TX_CMD_MERGE_ALL);
    EXPECT_EQ(Pages(), c.pages);
    EXPECT_EQ(UndoTip(), c.tip);
    EXPECT_EQ(Probe("all.pdf"), "11");
  }
  // Merge-All asks before replacing a file, as the other two do.
  EXPECT_TRUE(platform.save_requests.back().confirm_overwrite);
  EXPECT_EQ(platform.jobs.back().title, "Tavrix ファイル結合");
  EXPECT_EQ(Selected(), std::vector<size_t>{3});
  EXPECT_EQ(shell->list().Focused(), 3u);
}

TEST_F(OperationsTest, MergeSelectedNeedsTwoUsableRows) {
  Start(kEn);
  List({MakePdf("a.pdf", 2), Path("gone.pdf"), MakePdf("b.pdf", 3), MakePdf("c.pdf", 4)}, {0, 1});
  shell->Command(TX_CMD_VIEW_PAGE_SELECTED);
  // One usable and one missing row: nothing happens.
  shell->Command(TX_CMD_MERGE_SELECTED);
  EXPECT_TRUE(platform.save_requests.empty());

  Select({1, 2, 3});
  platform.AnswerSaveFile(Path("sel.pdf"));
  platform.ExpectMessage("Done", kInfo);
  shell->Command(TX_CMD_MERGE_SELECTED);
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.pdf", "gone.pdf", "sel.pdf"}));
  EXPECT_EQ(Selected(), std::vector<size_t>{2});
  EXPECT_EQ(Probe("sel.pdf"), "7");
  EXPECT_EQ(UndoTip(), "Undo-(Merge(Select))");
  EXPECT_EQ(platform.jobs.back().title, "Tavrix - Merge(Selected)");
  EXPECT_TRUE(platform.save_requests.back().confirm_overwrite);
}

TEST_F(OperationsTest, MergeFailuresSelectTheFailingRow) {
  const std::string plain = test::SimpleDocument(2);
  const std::string locked = test::EncryptedClassicDocument(Protection{"", "owner"}, 2);
  struct Case {
    std::vector<std::string> files;  // "" for a file that goes away
    std::vector<std::optional<std::string>> passwords;
    size_t failing;
    std::string message;
    std::string page;
    ListIcon icon;
    bool counted = true;      // the pages were counted before
    std::string reason = "";  // after the path
  } cases[] = {
      {{plain, "", plain},
       {},
       1,
       "File Not Found\n  ",
       "X Not Found",
       ListIcon::kNotFound,
       true,
       " (No such file or directory)"},
      {{locked, plain}, {}, 1, "Some Files have Different Security\n  ", "2", ListIcon::kPdf},
      {{plain, locked},
       {},
       1,
       "Some Files have Different Security\n  ",
       "2 Encrypted",
       ListIcon::kEncrypted},
      {{test::EncryptedClassicDocument(Protection{"u", "o"}, 2), plain},
       {std::nullopt},
       0,
       "Failure - Merge\n  ",
       "2 Encrypted",
       ListIcon::kEncrypted},
      {{plain, "this is no PDF file, only words"},
       {},
       1,
       "Failure - Merge\n  ",
       "?",
       ListIcon::kPdf,
       false,
       " (not a PDF file)"},
  };
  for (const Case& c : cases) {
    Start(kEn, Processing(true, true, false, true));
    Write("out.pdf", "previous");
    std::vector<std::string> paths;
    for (size_t i = 0; i < c.files.size(); ++i) {
      const std::string name = "in" + std::to_string(i) + ".pdf";
      paths.push_back(Write(name, c.files[i].empty() ? plain : c.files[i]));
    }
    List(paths, {});
    if (c.counted) shell->Command(TX_CMD_VIEW_PAGE_ALL);
    for (size_t i = 0; i < c.files.size(); ++i) {
      if (c.files[i].empty()) std::filesystem::remove(PathFromUtf8(paths[i]));
    }
    platform.AnswerSaveFile(Path("out.pdf"));
    for (const auto& password : c.passwords) platform.AnswerPassword(password);
    platform.ExpectMessage(c.message + paths[c.failing] + c.reason, kError);
    shell->Command(TX_CMD_MERGE_ALL);
    EXPECT_EQ(Selected(), std::vector<size_t>{c.failing}) << c.message;
    EXPECT_EQ(shell->list().Focused(), c.failing) << c.message;
    EXPECT_EQ(Pages()[c.failing], c.page) << c.message;
    EXPECT_EQ(Icons()[c.failing], c.icon) << c.message;
    EXPECT_EQ(test::ReadFile(PathFromUtf8(Path("out.pdf"))), "previous") << c.message;
    EXPECT_FALSE(Exists("out.bak")) << c.message;
  }
}

TEST_F(OperationsTest, MergeOfEncryptedInputs) {
  Start(kJa, Processing(false, true));
  const Protection same{"", "owner"};
  List({Write("a.pdf", test::EncryptedClassicDocument(same, 2)),
        Write("b.pdf", test::EncryptedClassicDocument(same, 3))},
       {});
  platform.AnswerSaveFile(Path("both.pdf"));
  platform.ExpectMessage("ファイル結合操作を完了しました", kInfo);
  shell->Command(TX_CMD_MERGE_ALL);
  EXPECT_EQ(Pages(), (std::vector<std::string>{"2 暗号化", "3 暗号化", "5 暗号化"}));
  EXPECT_EQ(Icons(), std::vector<ListIcon>(3, ListIcon::kEncrypted));
  EXPECT_EQ(Probe("both.pdf"), "5 Encrypted");

  // Cancelled: no message, nothing listed, the step is not taken.
  platform.AnswerSaveFile(Path("again.pdf"));
  platform.CancelNextJobAtStep(0);
  shell->Command(TX_CMD_MERGE_ALL);
  EXPECT_EQ(shell->list().size(), 3u);
  EXPECT_FALSE(Exists("again.pdf"));
  EXPECT_EQ(UndoTip(), "元に戻す-(結合(全))");
  // Cancel in the save dialog ends the command.
  platform.AnswerSaveFile(std::nullopt);
  shell->Command(TX_CMD_MERGE_ALL);
  EXPECT_EQ(platform.jobs.size(), 2u);
}

// --- Set Security and Remove Security ------------------------------------------------

// Answers the Security Setting dialog with passwords and permissions.
std::function<bool(SecuritySettingDialog&)> Secure(std::string user, std::string owner,
                                                   bool print = false, bool copy = false) {
  return [=](SecuritySettingDialog& dialog) {
    dialog.user_password = user;
    dialog.owner_password = owner;
    dialog.print = print;
    dialog.copy = copy;
    dialog.Ok();
    return true;
  };
}

TEST_F(OperationsTest, SetSecurityOnRowsOfWhichOneIsEncrypted) {
  struct Case {
    bool org_delete, record;
    std::vector<std::string> names;
    std::vector<std::string> pages;
  } cases[] = {
      // Each input is replaced by its copy in place.
      {true,
       true,
       {"a-s.pdf", "enc.pdf", "c-s.pdf"},
       {"2 Encrypted", "1 Encrypted", "3 Encrypted"}},
      {false,
       true,
       {"a.pdf", "enc.pdf", "c.pdf", "a-s.pdf", "c-s.pdf"},
       {"2", "1 Encrypted", "3", "2 Encrypted", "3 Encrypted"}},
      {true, false, {"enc.pdf"}, {"1 Encrypted"}},
  };
  for (const Case& c : cases) {
    Start(kEn, Processing(c.org_delete, c.record));
    Remove({"a-s.pdf", "c-s.pdf"});
    List(
        {MakePdf("a.pdf", 2), Write("enc.pdf", test::EncryptedClassicDocument(Protection{"", "x"})),
         MakePdf("c.pdf", 3)},
        {0, 1, 2});
    platform.AnswerSecuritySetting(Secure("user", "owner", true, true));
    // The first file that failed is named.
    platform.ExpectMessage("Some Files are Encrypted\n  " + Path("enc.pdf"), kError);
    shell->Command(TX_CMD_SET_SECURITY);
    EXPECT_EQ(Names(), c.names);
    EXPECT_EQ(Pages(), c.pages);
    EXPECT_EQ(UndoTip(), "Undo-Set Security");
    const std::string secured = test::ReadFile(PathFromUtf8(Path("a-s.pdf")));
    EXPECT_NE(secured.find("/P -1324"), std::string::npos);
    EXPECT_FALSE(Exists("enc-s.pdf"));
    EXPECT_EQ(shell->settings().b_print, 1);
  }
  EXPECT_EQ(platform.jobs.back().title, "Tavrix - Security Setting");
}

TEST_F(OperationsTest, SetSecurityDialogAndItsQuestion) {
  Start(kJa, Processing(false, false));
  std::filesystem::create_directory(PathFromUtf8(Path("out")));
  List({MakePdf("a.pdf", 1)}, {0});
  // Cancel ends it.
  platform.AnswerSecuritySetting([](SecuritySettingDialog&) { return false; });
  shell->Command(TX_CMD_SET_SECURITY);
  // The same two passwords are questioned: No opens the dialog again with
  // what was typed, Yes goes on.
  platform.AnswerSecuritySetting(Secure("twin", "twin"));
  platform.ExpectMessage(
      "ユーザーパスワードと同じオーナーパスワードを入力すると、\nオーナーパスワード未設定とみなされ"
      "ます\n"
      "よろしいですか",
      MessageIcon::kQuestion, MessageAnswer::kNo);
  platform.AnswerSecuritySetting([&](SecuritySettingDialog& dialog) {
    EXPECT_EQ(dialog.user_password, "twin");
    EXPECT_EQ(dialog.owner_password, "twin");
    dialog.owner_password = "other";
    dialog.choose_folder = true;
    dialog.folder = Path("out");
    dialog.Ok();
    return true;
  });
  platform.ExpectMessage("セキュリティ設定を完了しました", kInfo);
  shell->Command(TX_CMD_SET_SECURITY);
  EXPECT_TRUE(Exists("out/a-s.pdf"));
  EXPECT_FALSE(Exists("a-s.pdf"));
  EXPECT_EQ(platform.messages[0].request.buttons, MessageButtons::kYesNoDefaultNo);
  // Neither option is on: the input stays, counted anew.
  EXPECT_EQ(Pages(), std::vector<std::string>{"1"});
  EXPECT_EQ(UndoTip(), "元に戻す-セキュリティ設定");
}

TEST_F(OperationsTest, SecurityJobsReportMissingFilesAndCancel) {
  Start(kEn);
  List({Path("gone.pdf")}, {0});
  platform.AnswerSecuritySetting(Secure("", ""));
  platform.ExpectMessage("File Not Found (No such file or directory)\n  " + Path("gone.pdf"),
                         kError);
  shell->Command(TX_CMD_SET_SECURITY);
  EXPECT_EQ(Pages(), std::vector<std::string>{"X Not Found"});
  EXPECT_EQ(Icons(), std::vector<ListIcon>{ListIcon::kNotFound});

  shell->Command(TX_CMD_DELETE);
  List({MakePdf("a.pdf", 40), MakePdf("b.pdf", 40)}, {0, 1});
  platform.AnswerSecuritySetting(Secure("", ""));
  platform.CancelNextJobAtStep(0);
  platform.ExpectMessage("Canceled", kInfo);
  shell->Command(TX_CMD_SET_SECURITY);
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.pdf", "b.pdf"}));
  EXPECT_FALSE(Exists("b-s.pdf"));
}

TEST_F(OperationsTest, RemoveSecurityAsksForThePasswordOnce) {
  Start(kEn);
  const Protection pr{"user", "owner"};
  List({Write("a.pdf", test::EncryptedClassicDocument(pr, 2)),
        Write("b.pdf", test::EncryptedClassicDocument(pr, 3))},
       {0});
  // The first run asks before the job; the user password counts as wrong
  // inside it, and the owner password opens it.
  platform.AnswerPassword("user");
  platform.AnswerPassword("owner");
  platform.ExpectMessage("Done", kInfo);
  shell->Command(TX_CMD_REMOVE_SECURITY);
  ASSERT_EQ(platform.password_requests.size(), 2u);
  EXPECT_EQ(platform.password_requests[0].form, PasswordForm::kRemoveSecurity);
  EXPECT_EQ(platform.password_requests[0].owner, PasswordOwner::kMainWindow);
  EXPECT_EQ(platform.password_requests[0].file_name_line, "a.pdf");
  EXPECT_EQ(platform.password_requests[1].owner, PasswordOwner::kProgressDialog);
  EXPECT_EQ(platform.password_requests[1].file_name_line, "a.pdf (wrong password)");
  EXPECT_EQ(Names(), (std::vector<std::string>{"a-r.pdf", "b.pdf"}));
  EXPECT_EQ(Pages()[0], "2");
  EXPECT_EQ(Icons()[0], ListIcon::kPdf);
  EXPECT_EQ(Probe("a-r.pdf"), "2");
  EXPECT_EQ(UndoTip(), "Undo-Remove Security");

  // The second run takes the held password without a question.
  Select({1});
  platform.ExpectMessage("Done", kInfo);
  shell->Command(TX_CMD_REMOVE_SECURITY);
  EXPECT_EQ(platform.password_requests.size(), 2u);
  EXPECT_EQ(Names(), (std::vector<std::string>{"a-r.pdf", "b-r.pdf"}));

  // The password typed here never fills Security Setting's owner field.
  platform.AnswerSecuritySetting([](SecuritySettingDialog& dialog) {
    EXPECT_EQ(dialog.owner_password, "");
    return false;
  });
  shell->Command(TX_CMD_SET_SECURITY);
}

TEST_F(OperationsTest, RemoveSecurityOfARowThatStaysEncrypted) {
  // Cross-reference streams and a user password: the count is not known
  // without the password, and the owner password removes the security.
  Start(kEn);
  List({Write("x.pdf", test::EncryptedXrefStreamDocument(Protection{"user", "owner"}))}, {0});
  shell->Command(TX_CMD_VIEW_PAGE_SELECTED);
  ASSERT_EQ(Pages(), std::vector<std::string>{"Encrypted"});
  EXPECT_TRUE(shell->Enabled(TX_CMD_REMOVE_SECURITY));
  platform.AnswerPassword("owner");
  platform.ExpectMessage("Done", kInfo);
  shell->Command(TX_CMD_REMOVE_SECURITY);
  EXPECT_EQ(Names(), std::vector<std::string>{"x-r.pdf"});
  EXPECT_EQ(Pages(), std::vector<std::string>{"1"});
}

TEST_F(OperationsTest, RemoveSecurityRefusals) {
  struct Case {
    std::string bytes;
    std::vector<std::optional<std::string>> passwords;  // in the job
    bool org_delete, record;
    const char* message;
    std::string page;
    ListIcon icon;
  } cases[] = {
      {test::SimpleDocument(2), {}, true, true, "File is Not Encrypted", "2", ListIcon::kPdf},
      // No owner password of its own, and it says so.
      {test::EncryptedClassicDocument(Protection{"", ""}, 2),
       {},
       true,
       true,
       "File is Not Permitted (it has no owner password of its own)",
       "2 Encrypted",
       ListIcon::kEncrypted},
      // Three wrong passwords: the row stays in place, or is counted again.
      {test::EncryptedClassicDocument(Protection{"u", "o"}, 2),
       {"x", "y", "z"},
       true,
       true,
       "Failure - Remove Security",
       "?",
       ListIcon::kPdf},
      {test::EncryptedClassicDocument(Protection{"u", "o"}, 2),
       {"x", "y", "z"},
       false,
       true,
       "Failure - Remove Security",
       "2 Encrypted",
       ListIcon::kEncrypted},
  };
  for (const Case& c : cases) {
    Start(kEn, Processing(c.org_delete, c.record));
    List({Write("a.pdf", c.bytes)}, {0});
    platform.AnswerPassword("held");
    for (const auto& password : c.passwords) platform.AnswerPassword(password);
    platform.ExpectMessage(c.message + ("\n  " + Path("a.pdf")), kError);
    shell->Command(TX_CMD_REMOVE_SECURITY);
    EXPECT_EQ(Pages(), std::vector<std::string>{c.page}) << c.message;
    EXPECT_EQ(Icons(), std::vector<ListIcon>{c.icon}) << c.message;
    EXPECT_FALSE(Exists("a-r.pdf")) << c.message;
  }

  // Cancel in the first password dialog ends the command before any job.
  Start(kJa);
  List({Write("a.pdf", test::EncryptedClassicDocument(Protection{"u", "o"}, 2))}, {0});
  platform.AnswerPassword(std::nullopt);
  platform.ExpectMessage("セキュリティ解除に失敗しました", kInfo);
  shell->Command(TX_CMD_REMOVE_SECURITY);
  EXPECT_TRUE(platform.jobs.empty() || platform.jobs.back().title != "Tavrix セキュリティ解除");
}

// --- Replacing a file ----------------------------------------------------------------

// An output that is one of the job's inputs is written only when the user
// says yes to replacing that input, named in the question.
TEST_F(OperationsTest, PageJobsAskBeforeAnOutputReplacesAnInput) {
  struct Case {
    int command;
    MessageAnswer answer;
    const char* a_pages;  // what a.pdf holds afterwards
  } cases[] = {
      {TX_CMD_MERGE_ALL, MessageAnswer::kNo, "3"},
      {TX_CMD_MERGE_ALL, MessageAnswer::kYes, "5"},
      {TX_CMD_MERGE_SELECTED, MessageAnswer::kNo, "3"},
      {TX_CMD_EXTRACT, MessageAnswer::kNo, "3"},
      {TX_CMD_EXTRACT, MessageAnswer::kYes, "2"},
  };
  for (const Case& c : cases) {
    Start(kEn, Processing(false, false));
    List({MakePdf("a.pdf", 3), MakePdf("b.pdf", 2)},
         c.command == TX_CMD_EXTRACT ? std::vector<size_t>{0} : std::vector<size_t>{0, 1});
    if (c.command == TX_CMD_EXTRACT) platform.AnswerPageRange("2-3");
    platform.AnswerSaveFile(Path("a.pdf"));
    platform.ExpectMessage("The Output is an Input File. Replace it?\n  " + Path("a.pdf"),
                           MessageIcon::kQuestion, c.answer);
    if (c.answer == MessageAnswer::kYes) platform.ExpectMessage("Done", kInfo);
    const size_t jobs = platform.jobs.size();
    shell->Command(c.command);
    EXPECT_EQ(platform.messages.front().request.buttons, MessageButtons::kYesNoDefaultNo);
    EXPECT_EQ(platform.jobs.size(), jobs + (c.answer == MessageAnswer::kYes ? 1 : 0));
    EXPECT_EQ(Probe("a.pdf"), c.a_pages) << c.command;
    EXPECT_TRUE(platform.save_requests.back().confirm_overwrite);
    platform.messages.clear();
  }
  // In Japanese.
  Start(kJa, Processing(false, false));
  List({MakePdf("a.pdf", 3), MakePdf("b.pdf", 2)}, {});
  platform.AnswerSaveFile(Path("b.pdf"));
  platform.ExpectMessage("保存先は入力ファイルです。置き換えますか？\n  " + Path("b.pdf"),
                         MessageIcon::kQuestion, MessageAnswer::kNo);
  shell->Command(TX_CMD_MERGE_ALL);
  EXPECT_EQ(Probe("b.pdf"), "2");
}

// Set Security and Remove Security ask before each copy replaces a file.
TEST_F(OperationsTest, SecurityJobsAskBeforeReplacingACopy) {
  const std::string old_copy = test::SimpleDocument(7);
  struct Case {
    std::vector<MessageAnswer> answers;  // for a-s.pdf, then b-s.pdf
    bool backup;
    const char* message;  // none when empty
    bool a_replaced, b_replaced, c_written;
  } cases[] = {
      {{MessageAnswer::kNo, MessageAnswer::kYes}, false, "Done", false, true, true},
      // Asked once for all.
      {{MessageAnswer::kYesToAll}, true, "Done", true, true, true},
      {{MessageAnswer::kYes, MessageAnswer::kCancel}, false, "", false, false, false},
      {{MessageAnswer::kNo, MessageAnswer::kNo}, false, "Done", false, false, true},
  };
  for (const Case& c : cases) {
    Start(kEn, Processing(false, false, false, c.backup));
    Remove({"c-s.pdf", "a-s.bak", "b-s.bak"});
    Write("a-s.pdf", old_copy);
    Write("b-s.pdf", old_copy);
    List({MakePdf("a.pdf", 2), MakePdf("b.pdf", 2), MakePdf("c.pdf", 2)}, {0, 1, 2});
    platform.AnswerSecuritySetting(Secure("", "owner"));
    platform.ExpectMessage("The File already Exists. Replace it?\n  " + Path("a-s.pdf"),
                           MessageIcon::kQuestion, c.answers[0]);
    if (c.answers.size() > 1) {
      platform.ExpectMessage("The File already Exists. Replace it?\n  " + Path("b-s.pdf"),
                             MessageIcon::kQuestion, c.answers[1]);
    }
    if (*c.message != '\0') platform.ExpectMessage(c.message, kInfo);
    shell->Command(TX_CMD_SET_SECURITY);
    EXPECT_EQ(platform.messages.front().request.buttons, MessageButtons::kYesToAllNoCancel);
    auto replaced = [&](const char* name) {
      return test::ReadFile(PathFromUtf8(Path(name))) != old_copy;
    };
    EXPECT_EQ(replaced("a-s.pdf"), c.a_replaced);
    EXPECT_EQ(replaced("b-s.pdf"), c.b_replaced);
    EXPECT_EQ(Exists("c-s.pdf"), c.c_written);
    // The backup is kept as before.
    EXPECT_EQ(Exists("a-s.bak"), c.backup);
    if (c.backup) {
      EXPECT_EQ(test::ReadFile(PathFromUtf8(Path("a-s.bak"))), old_copy);
    }
    // A row whose copy was kept is left as it was.
    EXPECT_EQ(Pages()[0], c.a_replaced ? "2" : "?");
    platform.messages.clear();
  }

  // Remove Security, in Japanese.
  Start(kJa);
  Write("a-r.pdf", old_copy);
  List({Write("a.pdf", test::EncryptedClassicDocument(Protection{"u", "o"}, 2))}, {0});
  platform.ExpectMessage("同じ名前のファイルがあります。置き換えますか？\n  " + Path("a-r.pdf"),
                         MessageIcon::kQuestion, MessageAnswer::kCancel);
  shell->Command(TX_CMD_REMOVE_SECURITY);
  EXPECT_TRUE(platform.password_requests.empty());
  EXPECT_EQ(test::ReadFile(PathFromUtf8(Path("a-r.pdf"))), old_copy);
}

// A copy that would be written over another input of the same run is
// asked for by that input's name. Yes replaces that input before its own
// turn, which then finds it encrypted.
TEST_F(OperationsTest, SecurityCopyOverAnInputIsAskedForByName) {
  for (MessageAnswer answer : {MessageAnswer::kNo, MessageAnswer::kYes}) {
    const bool yes = answer == MessageAnswer::kYes;
    Start(kEn, Processing(false, false));
    Remove({"a-s-s.pdf"});
    List({MakePdf("a.pdf", 2), MakePdf("a-s.pdf", 4)}, {0, 1});
    platform.AnswerSecuritySetting(Secure("", "owner"));
    platform.ExpectMessage("The Output is an Input File. Replace it?\n  " + Path("a-s.pdf"),
                           MessageIcon::kQuestion, answer);
    platform.ExpectMessage(yes ? "Some Files are Encrypted\n  " + Path("a-s.pdf") : "Done",
                           yes ? kError : kInfo);
    shell->Command(TX_CMD_SET_SECURITY);
    EXPECT_EQ(platform.messages.front().request.buttons, MessageButtons::kYesNoCancel);
    EXPECT_EQ(Exists("a-s-s.pdf"), !yes);
    EXPECT_EQ(Probe("a-s.pdf"), yes ? "2 Encrypted" : "4");
    platform.messages.clear();
  }
}

// The save dialog proposes a name: the source's with the pages for
// Extract, the first input's with "-merged" for the merges.
TEST_F(OperationsTest, SaveDialogProposesAName) {
  Start(kEn, Processing(false, false));
  List({MakePdf("report.PDF", 30), MakePdf("b.pdf", 2), MakePdf("c.pdf", 2)}, {0});
  const struct {
    const char* range;
    const char* proposed;
  } ranges[] = {
      {"1-5", "report-p1-5.pdf"},
      // An open end is filled with the count.
      {" 3, 1 -2,20-", "report-p3,1-2,20-30.pdf"},
      // A long range keeps its first pages, cut where a part ends.
      {"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15", "report-p1,2,3,4,5,6,7,8,9,10,11,12,13.pdf"},
  };
  for (const auto& r : ranges) {
    platform.AnswerPageRange(r.range);
    platform.AnswerSaveFile(std::nullopt);
    shell->Command(TX_CMD_EXTRACT);
    EXPECT_EQ(platform.save_requests.back().initial, r.proposed);
  }
  Select({1, 2});
  platform.AnswerSaveFile(std::nullopt);
  shell->Command(TX_CMD_MERGE_SELECTED);
  EXPECT_EQ(platform.save_requests.back().initial, "b-merged.pdf");

  Start(kJa, Processing(false, false));
  List({Path("report.PDF"), Path("b.pdf")}, {});
  platform.AnswerSaveFile(std::nullopt);
  shell->Command(TX_CMD_MERGE_ALL);
  EXPECT_EQ(platform.save_requests.back().initial, "report-結合.pdf");
}

}  // namespace
}  // namespace tavrix
