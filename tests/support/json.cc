/*
 * Parses JSON text by recursive descent into a Json tree. ParseJson runs one JsonParser over the
 * whole text; its methods share the position pos_, and a false from one of them travels up and
 * makes the result empty. The tree owns its strings, so it may outlive the text.
 */
#include "support/json.h"

#include <cstdint>

namespace tavrix::test {
namespace {

// Deep enough for any outline qpdf prints, shallow enough for the stack.
constexpr int kMaxJsonDepth = 2000;

// Keeps only a view of the text, which must live as long as the parser. pos_ never passes the end,
// which the substr calls rely on.
class JsonParser {
 public:
  explicit JsonParser(std::string_view text) : s_(text) {}

  std::optional<Json> Document() {
    Json value;
    if (!Value(value, 0)) return std::nullopt;
    SkipSpace();
    // Anything but white space after the value makes the whole text invalid.
    if (pos_ != s_.size()) return std::nullopt;
    return value;
  }

 private:
  void SkipSpace() {
    while (pos_ < s_.size() &&
           (s_[pos_] == ' ' || s_[pos_] == '\n' || s_[pos_] == '\r' || s_[pos_] == '\t'))
      ++pos_;
  }
  bool Literal(std::string_view word) {
    if (s_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }
  // U+00E9 takes the second branch: 0xC0 | 3 and 0x80 | 0x29 give the bytes C3 A9.
  static void AppendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  // Moves pos_ even when it fails, so a caller that wants to go on must restore it.
  bool Hex4(uint32_t& value) {
    if (pos_ + 4 > s_.size()) return false;
    value = 0;
    for (int i = 0; i < 4; ++i) {
      char c = s_[pos_++];
      value <<= 4;
      if (c >= '0' && c <= '9')
        value |= static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f')
        value |= static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        value |= static_cast<uint32_t>(c - 'A' + 10);
      else
        return false;
    }
    return true;
  }
  bool String(std::string& out) {
    if (pos_ >= s_.size() || s_[pos_] != '"') return false;
    ++pos_;
    while (pos_ < s_.size()) {
      char c = s_[pos_++];
      if (c == '"') return true;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= s_.size()) return false;
      char e = s_[pos_++];
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          uint32_t c1;
          if (!Hex4(c1)) return false;
          // Characters above U+FFFF come as two escapes: D83D and DE00 give 0x10000 + (0x3D << 10)
          // + 0x200 = 0x1F600.
          if (c1 >= 0xD800 && c1 < 0xDC00 && s_.substr(pos_, 2) == "\\u") {
            size_t back = pos_;
            pos_ += 2;
            uint32_t c2;
            if (Hex4(c2) && c2 >= 0xDC00 && c2 < 0xE000) {
              c1 = 0x10000 + ((c1 - 0xD800) << 10) + (c2 - 0xDC00);
            } else {
              // No low half follows, so the second escape is read again on its own. The lone half
              // is written as three bytes.
              pos_ = back;
            }
          }
          AppendUtf8(out, c1);
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }
  // Expects a fresh `v`: null sets nothing and false sets only the kind, both relying on the
  // defaults. The depth limit ends deep nesting with a failure before the recursion uses up the
  // stack.
  bool Value(Json& v, int depth) {
    if (depth > kMaxJsonDepth) return false;
    SkipSpace();
    if (pos_ >= s_.size()) return false;
    char c = s_[pos_];
    if (c == '{') {
      v.kind = Json::Kind::kObject;
      ++pos_;
      SkipSpace();
      // An empty object is handled up front, so the loop can demand a name after each comma and
      // "{"a":1,}" fails.
      if (pos_ < s_.size() && s_[pos_] == '}') {
        ++pos_;
        return true;
      }
      for (;;) {
        SkipSpace();
        std::string name;
        Json value;
        if (!String(name)) return false;
        SkipSpace();
        if (pos_ >= s_.size() || s_[pos_++] != ':') return false;
        if (!Value(value, depth + 1)) return false;
        // Name and value are added together; Find relies on the same index in both lists.
        v.names.push_back(std::move(name));
        v.values.push_back(std::move(value));
        SkipSpace();
        if (pos_ >= s_.size()) return false;
        char d = s_[pos_++];
        if (d == '}') return true;
        if (d != ',') return false;
      }
    }
    if (c == '[') {
      v.kind = Json::Kind::kArray;
      ++pos_;
      SkipSpace();
      if (pos_ < s_.size() && s_[pos_] == ']') {
        ++pos_;
        return true;
      }
      for (;;) {
        Json item;
        if (!Value(item, depth + 1)) return false;
        v.items.push_back(std::move(item));
        SkipSpace();
        if (pos_ >= s_.size()) return false;
        char d = s_[pos_++];
        if (d == ']') return true;
        if (d != ',') return false;
      }
    }
    if (c == '"') {
      v.kind = Json::Kind::kString;
      return String(v.text);
    }
    if (Literal("true")) {
      v.kind = Json::Kind::kBool;
      v.boolean = true;
      return true;
    }
    if (Literal("false")) {
      v.kind = Json::Kind::kBool;
      return true;
    }
    if (Literal("null")) return true;
    // Takes the longest run of characters that occur in numbers and keeps it as text, with no
    // conversion and so no rounding or overflow.
    size_t start = pos_;
    while (pos_ < s_.size() &&
           (std::string_view("+-.0123456789eE").find(s_[pos_]) != std::string_view::npos))
      ++pos_;
    if (pos_ == start) return false;
    v.kind = Json::Kind::kNumber;
    v.text = std::string(s_.substr(start, pos_ - start));
    return true;
  }

  std::string_view s_;
  size_t pos_ = 0;
};

}  // namespace

std::optional<Json> ParseJson(std::string_view text) {
  return JsonParser(text).Document();
}

}  // namespace tavrix::test
