#include "app/paths.h"

#include <algorithm>
#include <filesystem>

namespace tavrix {
namespace {

constexpr char kSystemSeparator = static_cast<char>(std::filesystem::path::preferred_separator);

size_t LastSeparator(std::string_view path) {
  return path.find_last_of("\\/");
}

bool EndsWithNoCase(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() &&
         CompareIgnoringAsciiCase(text.substr(text.size() - tail.size()), tail) == 0;
}

}  // namespace

std::string_view FileNamePart(std::string_view path) {
  // In UTF-8 no byte of a multi-byte character equals a separator, so the
  // plain search never lands inside a character.
  const size_t at = LastSeparator(path);
  return at == std::string_view::npos ? path : path.substr(at + 1);
}

std::string FolderPart(std::string_view path) {
  const size_t at = LastSeparator(path);
  if (at == std::string_view::npos) return std::string();
  std::string folder(path.substr(0, at));
  const bool bare_drive = folder.size() == 2 && folder[1] == ':';
  if (bare_drive || folder.empty()) folder += path[at];
  return folder;
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (!out.empty() && !IsPathSeparator(out.back())) out += kSystemSeparator;
  out += name;
  return out;
}

std::string WithTrailingSeparator(std::string_view folder) {
  std::string out(folder);
  // Unlike in JoinPath, an empty folder gets a separator too.
  if (out.empty() || !IsPathSeparator(out.back())) out += kSystemSeparator;
  return out;
}

int CompareIgnoringAsciiCase(std::string_view a, std::string_view b) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    // Compared as unsigned, so UTF-8 bytes above 127 sort after ASCII even where char is signed.
    const auto x = static_cast<unsigned char>(AsciiUpper(a[i]));
    const auto y = static_cast<unsigned char>(AsciiUpper(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

constexpr std::string_view kPdfEnding = ".pdf";

bool HasPdfName(std::string_view path) {
  // A UTF-8 character takes at least one byte, so a name one byte longer
  // than the four ASCII characters has at least one character before them.
  return path.size() > kPdfEnding.size() && EndsWithNoCase(path, kPdfEnding);
}

std::string SecuredName(std::string_view name, std::string_view suffix) {
  std::string out(name);
  if (EndsWithNoCase(name, kPdfEnding)) out.resize(out.size() - kPdfEnding.size());
  out += suffix;
  out += kPdfEnding;
  return out;
}

std::string SecuredOutputPath(std::string_view input, std::string_view folder,
                              std::string_view suffix) {
  const std::string name = SecuredName(FileNamePart(input), suffix);
  if (!folder.empty()) return JoinPath(folder, name);
  const size_t at = LastSeparator(input);
  if (at == std::string_view::npos) return name;
  // Copies the input up to and including its own separator, so roots and bare drives need no
  // special case.
  return std::string(input.substr(0, at + 1)) + name;
}

}  // namespace tavrix
