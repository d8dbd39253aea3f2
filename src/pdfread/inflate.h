// FlateDecode over zlib.
#pragma once

#include <cstddef>

#include "base/buffer.h"

namespace tavrix {

inline constexpr int kInflateTooLarge = -10;

// Inflates a zlib stream into `out` (replacing its content), growing it up to
// `ceiling` bytes. Data after the end of the compressed stream is ignored.
// Returns 0, -1 (zlib cannot start), -4/-5 (corrupt or truncated data) or
// kInflateTooLarge.
int InflateBlock(const char* source, size_t length, Buffer& out, size_t ceiling);

// The same, appending to what `out` holds; on failure `out` is as it was.
// `ceiling` bounds the appended bytes.
int InflateAppend(const char* source, size_t length, Buffer& out, size_t ceiling);

}  // namespace tavrix
