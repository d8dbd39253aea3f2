// tavrix.exe as a console program: arguments in any script reach the jobs,
// and what it prints is UTF-8 (here into a pipe, as a script reads it).
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <string>

#include "pdfread/image.h"
#include "support/pdf_builder.h"
#include "win32/unicode.h"

namespace tavrix::win32 {
namespace {

struct CliRun {
  DWORD status = 0;
  std::string output;
};

// Runs tavrix.exe (found beside the tests' folder) with `arguments`.
CliRun RunCli(const std::wstring& arguments) {
  wchar_t self[MAX_PATH * 4];
  GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
  const std::filesystem::path exe =
      (std::filesystem::path(self).parent_path() / TAVRIX_CLI_FROM_TESTS).lexically_normal();
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read = nullptr, write = nullptr;
  EXPECT_TRUE(CreatePipe(&read, &write, &inherit, 0));
  SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = write;
  startup.hStdError = write;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  std::wstring command = L"\"" + exe.native() + L"\" " + arguments;
  PROCESS_INFORMATION process{};
  CliRun run;
  if (!CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process)) {
    ADD_FAILURE() << "cannot start tavrix.exe";
    return run;
  }
  CloseHandle(write);
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(read, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    run.output.append(buffer, got);
  }
  CloseHandle(read);
  WaitForSingleObject(process.hProcess, INFINITE);
  GetExitCodeProcess(process.hProcess, &run.status);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return run;
}

TEST(ConsoleTest, ArgumentsAndOutputInAnyScript) {
  test::TempDir dir;
  const std::filesystem::path counted = dir.path() / PathFromUtf8("日本語 😀.pdf");
  std::ofstream(counted, std::ios::binary) << test::SimpleDocument(3);
  const std::filesystem::path missing = dir.path() / PathFromUtf8("ない.pdf");
  CliRun run =
      RunCli(L"--lang jp pages \"" + counted.native() + L"\" \"" + missing.native() + L"\"");
  EXPECT_EQ(run.status, 1u);
  // The list text on standard output, the failure with its reason on
  // standard error (here the same pipe).
  EXPECT_EQ(run.output, "3\t" + PathToUtf8(counted) + "\r\nX 不明\t" + PathToUtf8(missing) +
                            "\r\ntavrix pages: " + PathToUtf8(missing) +
                            ": X 不明（ファイルまたはフォルダがありません）\r\n");
}

// Runs tavrix.exe in `dir` as a command prompt would, with the arguments as
// typed.
CliRun RunCliIn(const std::filesystem::path& dir, const std::wstring& arguments) {
  wchar_t saved[MAX_PATH * 4];
  GetCurrentDirectoryW(MAX_PATH * 4, saved);
  SetCurrentDirectoryW(dir.c_str());
  CliRun run = RunCli(arguments);
  SetCurrentDirectoryW(saved);
  return run;
}

// What a Windows user types: wildcards that the program expands itself, /?
// for the help, and names that differ only in case, which name one file.
TEST(ConsoleTest, WildcardsHelpAndCaseAsWindowsHasThem) {
  test::TempDir dir;
  std::ofstream(dir.path() / "a.pdf", std::ios::binary) << test::SimpleDocument(2);
  std::ofstream(dir.path() / "b.pdf", std::ios::binary) << test::SimpleDocument(3);
  CliRun run = RunCliIn(dir.path(), L"--lang us merge *.pdf -o all.pdf");
  EXPECT_EQ(run.status, 0u) << run.output;
  EXPECT_EQ(RunCliIn(dir.path(), L"pages all.pdf").output, "5\tall.pdf\r\n");
  run = RunCliIn(dir.path(), L"--lang us pages \"*.txt\"");
  EXPECT_EQ(run.status, 1u) << run.output;

  for (const wchar_t* help : {L"/?", L"merge /?"}) {
    run = RunCliIn(dir.path(), help);
    EXPECT_EQ(run.status, 0u) << run.output;
    EXPECT_NE(run.output.find("usage: tavrix"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("SIGTERM"), std::string::npos) << run.output;
  }

  std::filesystem::create_directory(dir.path() / "other");
  std::filesystem::create_directory(dir.path() / "out");
  std::ofstream(dir.path() / "other" / "A.pdf", std::ios::binary) << test::SimpleDocument(2);
  run =
      RunCliIn(dir.path(), L"--lang us encrypt a.pdf other\\A.pdf --out-dir out --empty-passwords");
  EXPECT_EQ(run.status, 2u) << run.output;
  EXPECT_NE(run.output.find("The Copy of Another Input has this Name"), std::string::npos)
      << run.output;
  EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "out"));

  for (const wchar_t* reserved : {L"NUL", L"com1", L"aux.pdf"}) {
    run = RunCliIn(dir.path(), std::wstring(L"--lang us merge a.pdf b.pdf -o ") + reserved);
    EXPECT_EQ(run.status, 2u) << run.output;
    EXPECT_NE(run.output.find("(The Output Name is Reserved by Windows)"), std::string::npos)
        << run.output;
  }
}

// A target another program holds open without sharing cannot be replaced,
// and the message says so; the file stays as that program has it.
TEST(ConsoleTest, ATargetHeldOpenElsewhereIsToldAsTheReason) {
  test::TempDir dir;
  std::ofstream(dir.path() / "a.pdf", std::ios::binary) << test::SimpleDocument(2);
  std::ofstream(dir.path() / "b.pdf", std::ios::binary) << test::SimpleDocument(3);
  std::ofstream(dir.path() / "held.pdf", std::ios::binary) << "old";
  HANDLE held = CreateFileW((dir.path() / "held.pdf").c_str(), GENERIC_READ, 0, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const CliRun us = RunCliIn(dir.path(), L"--lang us merge a.pdf b.pdf -o held.pdf");
  const CliRun jp = RunCliIn(dir.path(), L"--lang jp merge a.pdf b.pdf -o held.pdf");
  CloseHandle(held);
  EXPECT_EQ(us.status, 2u) << us.output;
  EXPECT_NE(us.output.find("Can't Save (The Output is Open in Another Program)"), std::string::npos)
      << us.output;
  EXPECT_NE(jp.output.find("（保存先のファイルは他のプログラムが開いています）"), std::string::npos)
      << jp.output;
  std::ifstream kept(dir.path() / "held.pdf", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "old");
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_EQ(entry.path().filename().string().find(".tavrix-"), std::string::npos) << entry.path();
  }
}

}  // namespace
}  // namespace tavrix::win32
