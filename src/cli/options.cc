#include "cli/options.h"

#include <algorithm>

namespace tavrix::cli {
namespace {

const Option* Find(std::span<const Option> options, std::string_view item) {
  for (const Option& o : options) {
    if (item == o.name || (o.alias != nullptr && item == o.alias)) return &o;
  }
  for (const Option& o : kCommonOptions) {
    if (item == o.name || (o.alias != nullptr && item == o.alias)) return &o;
  }
  return nullptr;
}

bool IsOperand(const std::string& item) {
  return item.size() < 2 || item[0] != '-' || (item[1] >= '0' && item[1] <= '9');
}

std::string Names(const Option& o) {
  std::string names = o.alias != nullptr ? std::string(o.alias) + ", " + o.name : o.name;
  if (o.value != nullptr) names += std::string(" ") + o.value;
  return names;
}

}  // namespace

const Option kCommonOptions[3] = {
    {"--lang", nullptr, "jp|us", "Japanese or English texts"},
    {"--quiet", "-q", nullptr, "no \"Done\" and no progress; failures are still told"},
    {"--help", "-h", nullptr, "this text"},
};

bool Parsed::Has(std::string_view name) const {
  return std::any_of(given.begin(), given.end(), [&](const auto& g) { return g.first == name; });
}

const std::string* Parsed::Value(std::string_view name) const {
  for (auto it = given.rbegin(); it != given.rend(); ++it) {
    if (it->first == name) return &it->second;
  }
  return nullptr;
}

bool Parsed::Flag(std::string_view on, std::string_view off, bool otherwise) const {
  for (auto it = given.rbegin(); it != given.rend(); ++it) {
    if (it->first == on) return true;
    if (it->first == off) return false;
  }
  return otherwise;
}

std::string ParseOptions(const std::vector<std::string>& items, std::span<const Option> options,
                         Parsed& out) {
  bool operands_only = false;
  for (size_t i = 0; i < items.size(); ++i) {
    const std::string& item = items[i];
    // "-5" is a page range, unless the command has an option of that name
    // ("pages -0").
    if (operands_only || (IsOperand(item) && Find(options, item) == nullptr)) {
      out.positional.push_back(item);
      continue;
    }
    if (item == "--") {
      operands_only = true;
      continue;
    }
    const size_t equals = item.rfind("--", 0) == 0 ? item.find('=') : std::string::npos;
    const std::string name = item.substr(0, equals);
    const Option* o = Find(options, name);
    if (o == nullptr) return "unknown option " + name;
    if (o->value == nullptr) {
      if (equals != std::string::npos) return std::string(o->name) + " takes no value";
      out.given.emplace_back(o->name, "");
      continue;
    }
    if (equals != std::string::npos) {
      out.given.emplace_back(o->name, item.substr(equals + 1));
      continue;
    }
    if (i + 1 >= items.size()) return std::string(o->name) + " needs a value (" + o->value + ")";
    out.given.emplace_back(o->name, items[++i]);
  }
  return {};
}

std::string OptionsHelp(std::span<const Option> options,
                        const std::function<std::string(std::string_view)>& default_of) {
  constexpr size_t kColumn = 24;
  constexpr size_t kWidth = 80;
  std::string text = "options:\n";
  auto add = [&](const Option& o) {
    const std::string names = Names(o);
    std::string help = o.help;
    const std::string shown = default_of ? default_of(o.name) : std::string();
    if (!shown.empty()) help += " (default: " + shown + ")";
    text += "  " + names;
    size_t at = 2 + names.size();
    if (at + 2 > kColumn) {
      text += '\n';
      at = 0;
    }
    // The words are filled anew into lines of at most kWidth columns.
    std::string line;
    auto put_line = [&] {
      text += std::string(kColumn - at, ' ') + line + '\n';
      at = 0;
      line.clear();
    };
    size_t start = 0;
    while (start < help.size()) {
      const size_t end = std::min(help.find_first_of(" \n", start), help.size());
      const std::string word = help.substr(start, end - start);
      start = end + 1;
      if (word.empty()) continue;
      if (!line.empty() && kColumn + line.size() + 1 + word.size() > kWidth) put_line();
      line += (line.empty() ? "" : " ") + word;
    }
    put_line();
  };
  for (const Option& o : options) add(o);
  for (const Option& o : kCommonOptions) add(o);
  return text;
}

}  // namespace tavrix::cli
