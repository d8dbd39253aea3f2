#include "cli/options.h"

#include <algorithm>
#include <vector>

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
    {"--lang", nullptr, "jp|us", "Japanese or English texts", "日本語または英語で表示"},
    {"--quiet", "-q", nullptr, "no \"Done\" and no progress; failures are still told",
     "完了と進行状況を表示しない（失敗は表示します）"},
    {"--help", "-h", nullptr, "this text", "この説明"},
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

size_t DisplayWidth(std::string_view utf8) {
  size_t width = 0;
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char lead = static_cast<unsigned char>(utf8[i]);
    const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t c = length == 1 ? lead : lead & (0x3F >> (length - 1));
    for (size_t k = 1; k < length && i + k < utf8.size(); ++k) {
      c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    }
    i += length;
    // CJK, kana and the full-width forms; half-width katakana is narrow.
    const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
                      (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                      (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                      (c >= 0xFFE0 && c <= 0xFFE6) || c >= 0x20000;
    width += wide ? 2 : 1;
  }
  return width;
}

namespace {

constexpr size_t kColumn = 24;
constexpr size_t kWidth = 80;

// English words are filled anew into lines of at most kWidth columns.
std::vector<std::string> FilledLines(const std::string& help) {
  std::vector<std::string> lines(1);
  size_t start = 0;
  while (start < help.size()) {
    const size_t end = std::min(help.find_first_of(" \n", start), help.size());
    const std::string word = help.substr(start, end - start);
    start = end + 1;
    if (word.empty()) continue;
    std::string& line = lines.back();
    if (!line.empty() && kColumn + line.size() + 1 + word.size() > kWidth) {
      lines.push_back(word);
    } else {
      line += (line.empty() ? "" : " ") + word;
    }
  }
  return lines;
}

// Japanese has no spaces to break at: its lines are kept as written, and
// the default goes on a line of its own when it does not fit the last.
std::vector<std::string> JapaneseLines(const std::string& help, const std::string& shown) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= help.size()) {
    const size_t end = std::min(help.find('\n', start), help.size());
    lines.push_back(help.substr(start, end - start));
    start = end + 1;
  }
  if (shown.empty()) return lines;
  const std::string tail = "（既定: " + shown + "）";
  if (kColumn + DisplayWidth(lines.back()) + DisplayWidth(tail) > kWidth) {
    lines.push_back(tail);
  } else {
    lines.back() += tail;
  }
  return lines;
}

}  // namespace

std::string OptionsHelp(std::span<const Option> options,
                        const std::function<std::string(std::string_view)>& default_of,
                        UiLanguage lang) {
  const bool japanese = lang == UiLanguage::kJapanese;
  std::string text = japanese ? "オプション:\n" : "options:\n";
  auto add = [&](const Option& o) {
    const std::string names = Names(o);
    const std::string shown = default_of ? default_of(o.name) : std::string();
    std::vector<std::string> lines;
    if (japanese) {
      lines = JapaneseLines(o.help_jp, shown);
    } else {
      lines = FilledLines(std::string(o.help) + (shown.empty() ? "" : " (default: " + shown + ")"));
    }
    text += "  " + names;
    size_t at = 2 + names.size();
    if (at + 2 > kColumn) {
      text += '\n';
      at = 0;
    }
    for (const std::string& line : lines) {
      text += std::string(kColumn - at, ' ') + line + '\n';
      at = 0;
    }
  };
  for (const Option& o : options) add(o);
  for (const Option& o : kCommonOptions) add(o);
  return text;
}

}  // namespace tavrix::cli
