#include "app/utf8.h"

namespace tavrix {

std::string FirstCharacters(std::string_view text, size_t count) {
  size_t at = 0;
  for (size_t taken = 0; taken < count && at < text.size(); ++taken) {
    ++at;
    // Continuation bytes belong to the character before them.
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  }
  return std::string(text.substr(0, at));
}

void Utf8Check::Feed(std::string_view bytes) {
  for (char c : bytes) {
    if (!valid_) return;
    Step(static_cast<unsigned char>(c));
  }
}

void Utf8Check::Step(unsigned char b) {
  if (need_ > 0) {
    valid_ = b >= low_ && b <= high_;
    --need_;
    low_ = 0x80;
    high_ = 0xBF;
    return;
  }
  if (b < 0x80) return;
  // The second byte's range rules out overlong forms, surrogates and code
  // points above U+10FFFF.
  low_ = 0x80;
  high_ = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    need_ = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need_ = 2;
    if (b == 0xE0) low_ = 0xA0;
    if (b == 0xED) high_ = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    need_ = 3;
    if (b == 0xF0) low_ = 0x90;
    if (b == 0xF4) high_ = 0x8F;
  } else {
    valid_ = false;
  }
}

}  // namespace tavrix
