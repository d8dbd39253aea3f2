// The unpacked package (tests/win32/acceptance/package.sh runs this with
// TAVRIX_E2E_PROGRAM naming its Tavrix.exe): the program starts from its
// own folder, as a double-click starts it, opens the help page of its
// language from there, shows its version, and the command line beside it
// runs. Started from elsewhere, General Setting's "Ref" looks for the
// companion beside the program.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/command_ids.h"
#include "base/version.h"
#include "e2e/driver.h"
#include "e2e/scenario.h"
#include "support/pdf_builder.h"

namespace tavrix::e2e {
namespace {

std::wstring Environment(const wchar_t* name) {
  wchar_t value[MAX_PATH * 4];
  const DWORD n = GetEnvironmentVariableW(name, value, MAX_PATH * 4);
  return n > 0 && n < MAX_PATH * 4 ? std::wstring(value, n) : std::wstring();
}

TEST(PackageTest, StartsFromItsFolderWithHelpVersionAndCommandLine) {
  const std::wstring program = Environment(L"TAVRIX_E2E_PROGRAM");
  if (program.empty()) GTEST_SKIP() << "run by tests/win32/acceptance/package.sh";
  const std::filesystem::path folder = std::filesystem::path(program).parent_path();

  for (const char* language : {"/us", "/jp"}) {
    SCOPED_TRACE(language);
    std::unique_ptr<App> app = App::Start(language, folder);
    ASSERT_NE(app, nullptr);
    app->PostCommand(TX_CMD_HELP);
    const std::filesystem::path page =
        folder / (std::string(language) == "/us" ? L"HelpE.htm" : L"Help.htm");
    EXPECT_TRUE(WaitUntilOpened(page))
        << "Help did not open " << Utf8(page.native()) << "; opened: " << OpenedFiles();

    app->PostCommand(TX_CMD_ABOUT);
    HWND about = app->WaitForDialog("Tavrix");
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(App::ControlText(about, TX_CTL_ABOUT_TEXT), "Tavrix " TAVRIX_VERSION_LABEL);
    App::Click(about, IDOK);
    EXPECT_TRUE(app->WaitUntilGone(about));
  }
  EXPECT_TRUE(std::filesystem::exists(folder / "Tavrix.ini")) << "the settings go beside it";

  // The command line in cli\ starts from there too.
  std::wstring command = L"\"" + (folder / L"cli" / L"tavrix.exe").native() + L"\" --help";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                             nullptr, folder.c_str(), &startup, &started));
  CloseHandle(started.hThread);
  ASSERT_EQ(WaitForSingleObject(started.hProcess, static_cast<DWORD>(kPatience.count())),
            WAIT_OBJECT_0);
  DWORD code = 1;
  GetExitCodeProcess(started.hProcess, &code);
  CloseHandle(started.hProcess);
  EXPECT_EQ(code, 0u);
}

TEST(PackageTest, RefLooksForTheCompanionBesideTheProgram) {
  const std::wstring program = Environment(L"TAVRIX_E2E_PROGRAM");
  if (program.empty()) GTEST_SKIP() << "run by tests/win32/acceptance/package.sh";
  const std::filesystem::path folder = std::filesystem::path(program).parent_path();
  test::TempDir elsewhere;
  std::unique_ptr<App> app = App::Start("/us", elsewhere.path());
  ASSERT_NE(app, nullptr);
  app->PostCommand(TX_CMD_GENERAL_SETTING);
  HWND dialog = app->WaitForDialog("General Setting");
  ASSERT_NE(dialog, nullptr);
  App::Click(dialog, TX_CTL_BROWSE);
  HWND open = app->WaitForFileDialog();
  ASSERT_NE(open, nullptr);
  App::ChooseFile(open, "Kelmor.exe");
  ASSERT_TRUE(app->WaitUntilGone(open));
  EXPECT_EQ(App::ControlText(dialog, TX_CTL_TEXT), Utf8((folder / L"Kelmor.exe").native()));
  App::Click(dialog, IDCANCEL);
  EXPECT_TRUE(app->WaitUntilGone(dialog));
}

}  // namespace
}  // namespace tavrix::e2e
