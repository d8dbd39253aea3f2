#include "win32/unicode.h"

#include <windows.h>

#include <climits>

namespace tavrix::win32 {

std::wstring Widen(std::string_view utf8) {
  if (utf8.empty() || utf8.size() > INT_MAX) return {};
  const int in = static_cast<int>(utf8.size());
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), in, nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), in, out.data(), n);
  return out;
}

std::string Narrow(std::wstring_view utf16) {
  if (utf16.empty() || utf16.size() > INT_MAX) return {};
  const int in = static_cast<int>(utf16.size());
  int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), in, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), in, out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring ApiPath(const std::filesystem::path& path) {
  const std::wstring& native = path.native();
  // Below this length every function takes the path as it is (directories
  // are limited to MAX_PATH less room for an 8.3 name).
  if (native.size() < MAX_PATH - 12 || native.starts_with(L"\\\\?\\")) return native;
  DWORD n = GetFullPathNameW(native.c_str(), 0, nullptr, nullptr);
  if (n == 0) return native;
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(native.c_str(), n, full.data(), nullptr);
  full.resize(n);
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

}  // namespace tavrix::win32
