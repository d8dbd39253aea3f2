// Stands in for the program that opens a document or a help file in the test
// prefixes: it adds one line with its arguments to the file that
// TAVRIX_OPENED_LOG names (UTF-8) and ends.
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv) {
  wchar_t log[MAX_PATH * 4];
  DWORD n = GetEnvironmentVariableW(L"TAVRIX_OPENED_LOG", log, MAX_PATH * 4);
  if (n == 0 || n >= MAX_PATH * 4) return 1;
  std::wstring line;
  for (int i = 1; i < argc; ++i) line += (i > 1 ? L" " : L"") + std::wstring(argv[i]);
  line += L"\n";
  int bytes = WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), nullptr,
                                  0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), utf8.data(), bytes,
                      nullptr, nullptr);
  HANDLE file = CreateFileW(log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  WriteFile(file, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
  CloseHandle(file);
  return 0;
}
