// The PNG predictor of cross-reference streams.
#pragma once

#include <cstddef>

#include "base/buffer.h"

namespace tavrix {

// Undoes PNG row filters in place (one byte per pixel); rows of `width`
// bytes each begin with their filter type.
void UndoPngRows(Buffer& data, size_t width);

}  // namespace tavrix
