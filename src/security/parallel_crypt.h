// RC4 over many independent spans (the stream data of a document's objects,
// each under its own key), spread over the machine's cores.
#pragma once

#include <cstddef>
#include <span>

#include "security/handler.h"

namespace tavrix {

class ProgressChannel;

struct StreamCrypt {
  size_t at = 0;  // position of the data in the buffer
  size_t length = 0;
  ObjectKey key;
};

// The most bytes one span is transformed by between two polls of a cancel.
inline constexpr size_t kCryptGrain = size_t{16} << 20;

// Transforms one span of `data` in place; false when the cancel of
// `progress` (may be null) stopped it.
bool TransformStream(char* data, const StreamCrypt& span, const ProgressChannel* progress);

// Transforms every span of `data` in place; false when the cancel stopped
// it (the spans are then part done).
bool TransformStreams(char* data, std::span<const StreamCrypt> spans,
                      const ProgressChannel* progress = nullptr);

}  // namespace tavrix
