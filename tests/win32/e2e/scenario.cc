/*
 * Drives the program through its windows and checks what comes out, for scenarios to share. UI
 * steps post a command or click, then wait for the visible result before going on, since the
 * program works in a process of its own. Other helpers write PDF files for it to work on, ask qpdf
 * on the host about the results, and read the log of opened files. Failures are recorded through
 * gtest; a failed ASSERT ends the helper, not the calling test.
 */
#include "e2e/scenario.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "app/command_ids.h"
#include "app/file_list.h"
#include "support/pdf_builder.h"

namespace tavrix::e2e {

UiLanguage LocaleLanguage() {
  const char* locale = std::getenv("TAVRIX_E2E_LOCALE");
  return locale != nullptr && std::string(locale) == "ja" ? UiLanguage::kJapanese
                                                          : UiLanguage::kEnglish;
}

std::string DateOf(const std::filesystem::path& file, UiLanguage language) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  EXPECT_TRUE(GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data));
  FILETIME local{};
  SYSTEMTIME t{};
  // The conversion to local time must come before the split into fields, as file times are kept in
  // UTC.
  FileTimeToLocalFileTime(&data.ftLastWriteTime, &local);
  FileTimeToSystemTime(&local, &t);
  return DateText({t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond}, language);
}

void ExpectMessage(App& app, Msg msg, UiLanguage language, const std::string& suffix, int button) {
  std::optional<MessageBoxContent> box = app.WaitForMessageBox();
  ASSERT_TRUE(box.has_value()) << "no message box for \"" << Text(msg, language) << "\"";
  EXPECT_EQ(box->caption, Caption(msg));
  EXPECT_EQ(box->text, Text(msg, language) + suffix);
  App::Click(box->window, button);
  // Waiting here keeps the next wait for a message box from finding this one again.
  EXPECT_TRUE(app.WaitUntilGone(box->window));
}

std::filesystem::path WritePdf(const std::filesystem::path& path, int pages) {
  // Binary mode keeps line ends as built, so byte offsets inside the PDF stay right. The temporary
  // stream closes at the end of the statement, so the file is complete on return.
  std::ofstream(path, std::ios::binary) << test::SimpleDocument(pages);
  return path;
}

void AddThroughEditFileName(App& app, const std::filesystem::path& file) {
  app.PostCommand(TX_CMD_EDIT_FILE_NAME);
  HWND dialog = app.WaitForDialog("Tavrix");
  ASSERT_NE(dialog, nullptr) << "no Edit File Name dialog";
  App::Click(dialog, TX_CTL_BROWSE);
  HWND open = app.WaitForFileDialog();
  ASSERT_NE(open, nullptr) << "no open-file dialog";
  App::ChooseFile(open, file);
  ASSERT_TRUE(app.WaitUntilGone(open));
  const std::string path = Utf8(file.native());
  EXPECT_TRUE(WaitFor([&] { return App::ControlText(dialog, TX_CTL_TEXT) == path; }))
      << App::ControlText(dialog, TX_CTL_TEXT);
  // Counted before OK is pressed; afterwards the new row might already be included.
  const int rows = app.RowCount();
  App::Click(dialog, IDOK);
  ASSERT_TRUE(app.WaitUntilGone(dialog));
  EXPECT_TRUE(WaitFor([&] { return app.RowCount() == rows + 1; }));
}

std::filesystem::path WriteLargePdf(const std::filesystem::path& path, int pages,
                                    size_t content_bytes) {
  test::PdfBuilder pdf;
  pdf.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  // Page i is object 3 + 2i and its content 4 + 2i, so two pages give the kids 3 and 5 with
  // contents 4 and 6.
  for (int i = 0; i < pages; ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
  pdf.Object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  // Whole lines of 18 bytes are added until the size is reached: 2000 asked for gives 112 lines,
  // 2016 bytes.
  std::string content;
  while (content.size() < content_bytes) content += "0 0 m 100 100 l S\n";
  for (int i = 0; i < pages; ++i) {
    pdf.Object(3 + 2 * i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
                              std::to_string(4 + 2 * i) + " 0 R >>");
    pdf.Stream(4 + 2 * i, "", content);
  }
  std::ofstream(path, std::ios::binary) << pdf.Finish("/Root 1 0 R");
  return path;
}

std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  // A quote inside the text closes the string, adds an escaped quote and opens it again: it's
  // becomes 'it'\''s'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

HostResult Qpdf(const std::string& arguments, const std::filesystem::path& file) {
  std::optional<HostResult> result =
      RunOnHost("qpdf " + arguments + " " + ShellQuoted(UnixPath(file)));
  EXPECT_TRUE(result.has_value()) << "qpdf did not run on the host";
  return result.value_or(HostResult{});
}

int QpdfPages(const std::filesystem::path& file, const std::string& password) {
  const HostResult result = Qpdf(
      "--show-npages" + (password.empty() ? "" : " --password=" + ShellQuoted(password)), file);
  if (result.status != 0) {
    ADD_FAILURE() << "qpdf: " << result.output;
    return -1;
  }
  return std::atoi(result.output.c_str());
}

std::string Undated(const std::filesystem::path& file) {
  std::string bytes = test::ReadFile(file);
  for (size_t at = bytes.find("(D:"); at != std::string::npos; at = bytes.find("(D:", at + 3)) {
    // Stops at the first character that is no digit, so a shorter date or a zone suffix is kept.
    // The length never changes, and offsets in the file still hold.
    for (size_t i = at + 3; i < at + 17 && i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9';
         ++i) {
      bytes[i] = '0';
    }
  }
  return bytes;
}

std::vector<std::string> Names(App& app) {
  std::vector<std::string> names;
  for (const auto& row : app.Rows()) names.push_back(row[0]);
  return names;
}

bool Centred(HWND window) {
  RECT desktop{}, own{};
  GetWindowRect(GetDesktopWindow(), &desktop);
  GetWindowRect(window, &own);
  // The match is exact, halves rounded down: a window 601 wide on a 1920 desktop must start at
  // 659.
  return own.left == (desktop.right - desktop.left - (own.right - own.left)) / 2 &&
         own.top == (desktop.bottom - desktop.top - (own.bottom - own.top)) / 2;
}

std::filesystem::path TestProgramFolder() {
  wchar_t self[MAX_PATH * 4];
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
  return std::filesystem::path(std::wstring(self, n)).parent_path();
}

std::string OpenedFiles() {
  wchar_t log[MAX_PATH * 4];
  const DWORD n = GetEnvironmentVariableW(L"TAVRIX_OPENED_LOG", log, MAX_PATH * 4);
  // Zero means the variable is unset or empty; a value of the buffer's size or more means the path
  // did not fit.
  if (n == 0 || n >= MAX_PATH * 4) return "";
  return test::ReadFile(std::filesystem::path(std::wstring(log, n)));
}

bool WaitUntilOpened(const std::filesystem::path& file) {
  // Paths on Windows are the same whatever the case of their letters.
  auto lower = [](std::wstring text) {
    CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
    return text;
  };
  // The line end is part of the search, so a longer path that merely begins with this one does not
  // match.
  const std::wstring line = lower(file.native()) + L"\n";
  return WaitFor([&] { return lower(Wide(OpenedFiles())).find(line) != std::wstring::npos; });
}

}  // namespace tavrix::e2e
