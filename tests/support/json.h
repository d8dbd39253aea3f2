// A small JSON reader for what the judges print (qpdf --json): values as a
// tree, strings in UTF-8, numbers as written.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrix::test {

// A parsed JSON value; enough for what qpdf --json prints.
struct Json {
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };
  Kind kind = Kind::kNull;
  bool boolean = false;
  std::string text;  // a string's value (UTF-8), or a number as written
  std::vector<Json> items;
  // An object's members, names and values side by side (a pair would need
  // Json complete here).
  std::vector<std::string> names;
  std::vector<Json> values;

  const Json* Find(std::string_view key) const {
    for (size_t i = 0; i < names.size(); ++i) {
      if (names[i] == key) return &values[i];
    }
    return nullptr;
  }
  bool is_string() const { return kind == Kind::kString; }
};

// The value `text` holds, or nothing when it is not one JSON value.
std::optional<Json> ParseJson(std::string_view text);

}  // namespace tavrix::test
