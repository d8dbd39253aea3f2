// The options of a command, as one table per command: what the parser
// accepts, what --help lists and what the shell completion offers.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/ui_language.h"

namespace tavrix::cli {

struct Option {
  const char* name;     // "--zoom"
  const char* alias;    // "-o", or nullptr
  const char* value;    // the value's placeholder ("FILE"), nullptr for a flag
  const char* help;     // its lines, separated by "\n"; filled anew to fit
  const char* help_jp;  // the same in Japanese, broken into lines as shown
};

// The options every command takes.
extern const Option kCommonOptions[3];  // --lang, --quiet, --help

struct Parsed {
  std::vector<std::string> positional;
  // Options in the order given, by their long name, with their values.
  std::vector<std::pair<std::string, std::string>> given;

  bool Has(std::string_view name) const;
  // The value given last, or null.
  const std::string* Value(std::string_view name) const;
  // Which of a pair of flags was given last; `otherwise` when neither was.
  bool Flag(std::string_view on, std::string_view off, bool otherwise) const;
};

// Reads `items` against `options` (and kCommonOptions). "--" ends the
// options; "-" and what starts with "-" and a digit (a page range such as
// "-5") are operands, since no option starts with a digit. Values are given
// as "--name VALUE", "--name=VALUE" or "-o VALUE". Returns an error text,
// empty when the items are well formed.
std::string ParseOptions(const std::vector<std::string>& items, std::span<const Option> options,
                         Parsed& out);

// The "options:" part of a command's help: one entry per option, with the
// default that `default_of` gives for its long name (empty: none shown),
// in `lang`.
std::string OptionsHelp(std::span<const Option> options,
                        const std::function<std::string(std::string_view)>& default_of,
                        UiLanguage lang = UiLanguage::kEnglish);

// How many terminal columns a UTF-8 text takes: East Asian wide
// characters take two.
size_t DisplayWidth(std::string_view utf8);

}  // namespace tavrix::cli
