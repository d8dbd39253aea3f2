// Paths as the shell holds them: UTF-8 text. A separator is a backslash or
// a slash, so that the same rules hold on Windows and in the native tests.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavrix {

inline bool IsPathSeparator(char c) {
  return c == '\\' || c == '/';
}

// The longest path the system takes, in characters. Every field that holds
// a path takes that much, since the program reads and writes long paths;
// a path is never cut, as a shorter one names another file or folder.
inline constexpr size_t kLongestPath = 32767;

// The part after the last separator, or the whole text when it has none.
std::string_view FileNamePart(std::string_view path);

// The folder of a path: the text before its last separator, keeping the
// separator of a drive root ("C:\") and of the file-system root ("/"), since
// without it the text names the drive's current folder or nothing; empty
// when the path has no separator.
std::string FolderPart(std::string_view path);

// `folder` and `name` with one separator between them: the system's own
// separator is added unless the folder already ends in a separator.
std::string JoinPath(std::string_view folder, std::string_view name);

// The folder with the system's separator at its end unless it has one.
std::string WithTrailingSeparator(std::string_view folder);

// ASCII letters a-z taken as A-Z; every other byte stands for itself.
inline char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Byte-wise comparison with ASCII letters compared without regard to case:
// negative, zero or positive.
int CompareIgnoringAsciiCase(std::string_view a, std::string_view b);

// A name the shell takes for a PDF file: at least five characters, the last
// four ".pdf" in any case.
bool HasPdfName(std::string_view path);

// The name of a secured copy: `name` with its ".pdf" ending (in any case)
// replaced by `suffix` and ".pdf" ("report.PDF" with "-s" gives
// "report-s.pdf"), or with `suffix` and ".pdf" appended when it has no such
// ending, so that no other part of a name is ever cut off.
std::string SecuredName(std::string_view name, std::string_view suffix);

// The output of a security job for `input`: the secured name in `folder`,
// or beside the input when `folder` is empty.
std::string SecuredOutputPath(std::string_view input, std::string_view folder,
                              std::string_view suffix);

// The suffixes of Set Security and Remove Security.
inline constexpr std::string_view kSetSecuritySuffix = "-s";
inline constexpr std::string_view kRemoveSecuritySuffix = "-r";

}  // namespace tavrix
