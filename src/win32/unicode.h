// Every text and path crosses the Windows API as UTF-16; inside the program
// texts are UTF-8. These two functions are the only conversions between them.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tavrix::win32 {

// UTF-8 to UTF-16. Bytes that are not UTF-8 become U+FFFD.
std::wstring Widen(std::string_view utf8);

// UTF-16 to UTF-8. A lone surrogate becomes U+FFFD.
std::string Narrow(std::wstring_view utf16);

// The form of `path` that the wide file functions accept at any length: the
// path itself when it is short, otherwise its full form behind "\\?\".
std::wstring ApiPath(const std::filesystem::path& path);

}  // namespace tavrix::win32
