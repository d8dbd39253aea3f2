// UTF-8 rules: limits counted in characters, and checking that bytes are
// well-formed UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavrix {

// The first `count` characters of `text`: a byte and the continuation bytes
// after it count as one character, so a UTF-8 sequence is never split.
std::string FirstCharacters(std::string_view text, size_t count);

// Checks bytes for well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF), fed a piece at a time.
class Utf8Check {
 public:
  void Feed(std::string_view bytes);
  // True when everything fed so far is UTF-8 and ends with a whole character.
  bool valid() const { return valid_ && need_ == 0; }

 private:
  void Step(unsigned char b);

  bool valid_ = true;
  int need_ = 0;  // continuation bytes still to come
  unsigned char low_ = 0x80;
  unsigned char high_ = 0xBF;
};

}  // namespace tavrix
