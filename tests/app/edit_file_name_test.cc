#include "app/edit_file_name.h"

#include <gtest/gtest.h>

#include "app/command_ids.h"
#include "app/paths.h"
#include "pdfread/image.h"
#include "shell_fixture.h"

namespace tavrix::test {
namespace {

using Strings = std::vector<std::string>;
using Rows = std::vector<size_t>;

TEST(FolderPart, KeepsTheSeparatorOfARoot) {
  const struct {
    const char* path;
    const char* folder;
  } cases[] = {
      {"C:\\Docs\\a.pdf", "C:\\Docs"},
      {"C:\\a.pdf", "C:\\"},
      {"/tmp/a.pdf", "/tmp"},
      {"/a.pdf", "/"},
      {"a.pdf", ""},
      {"\\\\server\\share\\a.pdf", "\\\\server\\share"},
  };
  for (const auto& c : cases) EXPECT_EQ(FolderPart(c.path), c.folder) << c.path;
}

class EditFileNameTest : public ShellTest {
 protected:
  void SetUp() override {
    StartShell(UiLanguage::kEnglish);
    Append(MakePdf("a.pdf"));
    Append(MakePdf("b.pdf"));
    Select({});
  }
  int Steps() const { return shell->history().undo_count(); }
};

TEST_F(EditFileNameTest, WithoutSelectionAddsARowAndAcceptsALowerCaseEnding) {
  const std::string path = MakePdf("new.pdf", 2);
  const int steps = Steps();
  std::string preset = "unset";
  platform.AnswerEditFileName([&](EditFileNameDialog& dialog) {
    preset = dialog.text();
    dialog.set_text(path);
    return true;
  });
  shell->Command(TX_CMD_EDIT_FILE_NAME);
  EXPECT_EQ(preset, "");
  EXPECT_EQ(Names(), (Strings{"a.pdf", "b.pdf", "new.pdf"}));
  EXPECT_EQ(Selected(), Rows{2});
  EXPECT_EQ(shell->list()[2].page, "?");
  EXPECT_EQ(Steps(), steps + 1);
  EXPECT_EQ(platform.tooltips[TX_CMD_UNDO], "Undo-Edit File Name");
}

// A path longer than 259 characters is taken as it was typed.
TEST_F(EditFileNameTest, TakesALongPath) {
  std::string folder =
      std::string(100, 'f') + "/" + std::string(100, 'g') + "/" + std::string(100, 'h');
  std::filesystem::create_directories(temp.path() / folder);
  const std::string path = MakePdf(folder + "/long.pdf", 2);
  ASSERT_GT(path.size(), 300u);
  platform.AnswerEditFileName(path);
  shell->Command(TX_CMD_EDIT_FILE_NAME);
  EXPECT_EQ(Names(), (Strings{"a.pdf", "b.pdf", "long.pdf"}));
  EXPECT_EQ(shell->list()[2].path, path);
}

TEST_F(EditFileNameTest, ReplacesTheSelectedRowAndRecordsOnlyANewPath) {
  shell->settings().page_disp = true;
  const std::string other = MakePdf("other.pdf", 3);
  Select({0});
  const std::string edited = shell->list()[0].path;
  std::string preset;
  platform.AnswerEditFileName([&](EditFileNameDialog& dialog) {
    preset = dialog.text();
    dialog.set_text(other);
    return true;
  });
  const int steps = Steps();
  shell->Command(TX_CMD_EDIT_FILE_NAME);
  EXPECT_EQ(preset, edited);
  EXPECT_EQ(Names(), (Strings{"other.pdf", "b.pdf"}));
  EXPECT_EQ(Pages(), (Strings{"3", "?"}));
  EXPECT_EQ(Steps(), steps + 1);

  // The same path in other letters is the same file on Windows: no step.
  const std::string upper = MakePdf("OTHER.PDF", 4);
  platform.AnswerEditFileName(upper);
  shell->Command(TX_CMD_EDIT_FILE_NAME);
  EXPECT_EQ(Names(), (Strings{"OTHER.PDF", "b.pdf"}));
  EXPECT_EQ(Pages(), (Strings{"4", "?"}));
  EXPECT_EQ(Steps(), steps + 1);
}

TEST_F(EditFileNameTest, RefusesANonPdfNameAndAMissingFile) {
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {MakeFile("notes.txt", "x"), "Not PDF File"},
      {".pdf", "Not PDF File"},
      // The path typed, and why it cannot be read.
      {dir() + "/missing.pdf", "No File\n  " + dir() + "/missing.pdf (No such file or directory)"},
  };
  Select({1});
  const int steps = Steps();
  for (const auto& c : cases) {
    platform.AnswerEditFileName(c.text);
    platform.ExpectMessage(c.message, MessageIcon::kError);
    shell->Command(TX_CMD_EDIT_FILE_NAME);
  }
  platform.AnswerEditFileName([](EditFileNameDialog& dialog) {
    dialog.set_text("whatever.pdf");
    return false;  // Cancel
  });
  shell->Command(TX_CMD_EDIT_FILE_NAME);
  EXPECT_EQ(Names(), (Strings{"a.pdf", "b.pdf"}));
  EXPECT_EQ(Selected(), Rows{1});
  EXPECT_EQ(Steps(), steps);

  // With two rows selected the command does not run at all.
  Select({0, 1});
  shell->Command(TX_CMD_EDIT_FILE_NAME);
}

TEST_F(EditFileNameTest, BrowseStartsInTheEditedFoldersAndRemembersTheChosenOne) {
  shell->settings().input_folder = dir();
  const std::filesystem::path sub = temp.path() / "sub";
  std::filesystem::create_directory(sub);
  const std::string chosen = PathToUtf8(sub / "c.pdf");
  Select({0});
  const std::string edited = shell->list()[0].path;

  std::string after_browse;
  platform.AnswerEditFileName([&](EditFileNameDialog& dialog) {
    dialog.Browse();
    after_browse = dialog.text();
    return false;
  });
  platform.AnswerOpenFile(chosen);
  shell->Command(TX_CMD_EDIT_FILE_NAME);
  ASSERT_EQ(platform.open_requests.size(), 1u);
  const FileDialogRequest& request = platform.open_requests[0];
  EXPECT_EQ(request.initial, edited);
  EXPECT_EQ(request.filter_name, "pdf(*.pdf)");
  EXPECT_EQ(request.pattern, "*.pdf");
  EXPECT_EQ(request.default_extension, "pdf");
  EXPECT_TRUE(request.must_exist);
  EXPECT_TRUE(request.hide_read_only);
  EXPECT_EQ(request.title, "");  // the system's own title in English
  // InputFolder, then the edited file's folder before the dialog; the new
  // InputFolder after it.
  EXPECT_EQ(platform.directory_changes, (Strings{dir(), dir(), PathToUtf8(sub)}));
  EXPECT_EQ(shell->settings().input_folder, PathToUtf8(sub));
  EXPECT_EQ(after_browse, chosen);
}

TEST(EditFileNameDialog, CancelledBrowseKeepsTheTextAndJapaneseHasItsOwnTitle) {
  FakePlatform platform;
  Settings settings;
  settings.input_folder = "/";
  EditFileNameDialog dialog(platform, settings, UiLanguage::kJapanese, "typed.pdf");
  platform.AnswerOpenFile(std::nullopt);
  dialog.Browse();
  EXPECT_EQ(dialog.text(), "typed.pdf");
  EXPECT_EQ(platform.open_requests[0].title, "ファイルを参照");
  EXPECT_EQ(platform.directory_changes, (Strings{"/", "/"}));  // the text has no folder
  EXPECT_STREQ(dialog.TextOf(Msg::kEditNamePrompt), "ファイル名を入力してください");

  // A path past 259 characters is kept whole; only one past the system's
  // longest is cut.
  dialog.set_text(std::string(300, 'x'));
  EXPECT_EQ(dialog.text().size(), 300u);
  dialog.set_text(std::string(40000, 'x'));
  EXPECT_EQ(dialog.text().size(), EditFileNameDialog::kMaxText);
}

// Add Files: several files from one open-file dialog, at the end, in name
// order, selected, as one undo step of their own; Edit File Name keeps its
// single choice.
TEST_F(EditFileNameTest, AddFilesAppendsSeveralInNameOrderAsOneStep) {
  shell->settings().input_folder = dir();
  Select({0});
  const int steps = Steps();
  platform.AnswerOpenFiles({MakePdf("c.pdf", 2), MakePdf("B2.pdf", 1), MakePdf("a2.pdf", 3)});
  shell->Command(TX_CMD_ADD_FILES);
  ASSERT_EQ(platform.open_requests.size(), 1u);
  const FileDialogRequest& request = platform.open_requests[0];
  EXPECT_EQ(request.title, "Add Files");
  EXPECT_EQ(request.pattern, "*.pdf");
  EXPECT_EQ(request.folder, dir());
  EXPECT_TRUE(request.must_exist);
  EXPECT_EQ(Names(), (Strings{"a.pdf", "b.pdf", "a2.pdf", "B2.pdf", "c.pdf"}));
  EXPECT_EQ(Selected(), (Rows{2, 3, 4}));
  EXPECT_EQ(Steps(), steps + 1);
  EXPECT_EQ(platform.tooltips[TX_CMD_UNDO], "Undo-Add Files");

  shell->Command(TX_CMD_UNDO);
  EXPECT_EQ(Names(), (Strings{"a.pdf", "b.pdf"}));
  EXPECT_EQ(Selected(), Rows{0});
  shell->Command(TX_CMD_REDO);
  EXPECT_EQ(Names(), (Strings{"a.pdf", "b.pdf", "a2.pdf", "B2.pdf", "c.pdf"}));
}

TEST_F(EditFileNameTest, AddFilesCancelledOrWithANonPdfName) {
  const int steps = Steps();
  platform.AnswerOpenFiles({});
  shell->Command(TX_CMD_ADD_FILES);
  EXPECT_EQ(Names(), (Strings{"a.pdf", "b.pdf"}));
  EXPECT_EQ(Steps(), steps);

  // The folder of the files becomes the one the next dialog opens in.
  const std::string note = MakeFile("note.txt", "text");
  platform.AnswerOpenFiles({note, MakePdf("d.pdf")});
  platform.ExpectMessage("Not PDF File!\n\n " + note, MessageIcon::kInformation);
  shell->Command(TX_CMD_ADD_FILES);
  EXPECT_EQ(Names(), (Strings{"a.pdf", "b.pdf", "d.pdf"}));
  EXPECT_EQ(Steps(), steps + 1);
  EXPECT_EQ(shell->settings().input_folder, FolderPart(note));

  // Japanese: its own title and step name.
  StartShell(UiLanguage::kJapanese);
  platform.AnswerOpenFiles({MakePdf("e.pdf")});
  shell->Command(TX_CMD_ADD_FILES);
  EXPECT_EQ(platform.open_requests.back().title, "ファイルの追加");
  EXPECT_EQ(platform.tooltips[TX_CMD_UNDO], "元に戻す-ファイルの追加");
}

}  // namespace
}  // namespace tavrix::test
