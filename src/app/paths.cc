#include "app/paths.h"

#include <filesystem>

namespace tavrix {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

size_t LastSeparator(std::string_view path) { return path.find_last_of("\\/"); }

// ASCII letters compared without regard to case; UTF-8 bytes stay as they are.
bool EndsWithNoCase(std::string_view text, std::string_view tail) {
  if (text.size() < tail.size()) return false;
  text = text.substr(text.size() - tail.size());
  for (size_t i = 0; i < tail.size(); ++i) {
    char a = text[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != tail[i]) return false;
  }
  return true;
}

}  // namespace

std::string_view FileNamePart(std::string_view path) {
  // In UTF-8 no byte of a multi-byte character equals a separator, so the
  // plain search never lands inside a character.
  const size_t at = LastSeparator(path);
  return at == std::string_view::npos ? path : path.substr(at + 1);
}

std::string_view FolderPart(std::string_view path) {
  const size_t at = LastSeparator(path);
  return at == std::string_view::npos ? std::string_view() : path.substr(0, at);
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (!out.empty() && !IsSeparator(out.back())) {
    out += static_cast<char>(std::filesystem::path::preferred_separator);
  }
  out += name;
  return out;
}

std::string SecuredName(std::string_view name, std::string_view suffix) {
  std::string out(name);
  if (EndsWithNoCase(name, ".pdf")) out.resize(out.size() - 4);
  out += suffix;
  out += ".pdf";
  return out;
}

std::string SecuredOutputPath(std::string_view input, std::string_view folder,
                              std::string_view suffix) {
  const std::string name = SecuredName(FileNamePart(input), suffix);
  if (!folder.empty()) return JoinPath(folder, name);
  const size_t at = LastSeparator(input);
  if (at == std::string_view::npos) return name;
  return std::string(input.substr(0, at + 1)) + name;
}

}  // namespace tavrix
