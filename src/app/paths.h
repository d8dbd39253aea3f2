// Paths as the shell holds them: UTF-8 text. A separator is a backslash or
// a slash, so that the same rules hold on Windows and in the native tests.
#pragma once

#include <string>
#include <string_view>

namespace tavrix {

// The part after the last separator, or the whole text when it has none.
std::string_view FileNamePart(std::string_view path);

// The text up to its last separator (without it); empty when it has none.
std::string_view FolderPart(std::string_view path);

// `folder` and `name` with one separator between them: the system's own
// separator is added unless the folder already ends in a separator.
std::string JoinPath(std::string_view folder, std::string_view name);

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
