// Limits of the dialogs' fields, counted in characters of UTF-8 text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavrix {

// The first `count` characters of `text`: a byte and the continuation bytes
// after it count as one character, so a UTF-8 sequence is never split.
std::string FirstCharacters(std::string_view text, size_t count);

}  // namespace tavrix
