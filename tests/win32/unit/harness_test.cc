// What the end-to-end tests rely on in every test prefix: documents and help
// files open with opened.exe, which records them instead of starting a
// viewer on the host.
#include <windows.h>
// The other system headers need windows.h first.
#include <gtest/gtest.h>
#include <shellapi.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "pdfread/image.h"
#include "support/pdf_builder.h"

namespace tavrix::win32 {
namespace {

std::string ReadLog(const std::filesystem::path& log) {
  std::ifstream in(log, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Whether `text` is in the log within the patience of a slow machine.
bool LogGets(const std::filesystem::path& log, const std::string& text) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (ReadLog(log).find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    Sleep(20);
  }
  return true;
}

TEST(HarnessTest, DocumentsOpenWithTheRecorder) {
  wchar_t log[MAX_PATH * 4] = {};
  if (GetEnvironmentVariableW(L"TAVRIX_OPENED_LOG", log, MAX_PATH * 4) == 0) {
    GTEST_SKIP() << "not run by the harness";
  }
  test::TempDir dir;
  for (const char* name : {"報告書.pdf", "HelpE.htm"}) {
    const std::filesystem::path file = dir.path() / PathFromUtf8(name);
    std::ofstream(file, std::ios::binary) << "content";
    const HINSTANCE result =
        ShellExecuteW(nullptr, L"open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    EXPECT_GT(reinterpret_cast<INT_PTR>(result), 32) << name;
    const std::string line = PathToUtf8(file) + "\n";
    EXPECT_TRUE(LogGets(log, line)) << name << " was not recorded; the log holds: " << ReadLog(log);
  }
}

}  // namespace
}  // namespace tavrix::win32
