// RC4 over many independent spans (the stream data of a document's objects,
// each under its own key), spread over the machine's cores.
#pragma once

#include <cstddef>
#include <span>

#include "security/handler.h"

namespace tavrix {

struct StreamCrypt {
  size_t at = 0;  // position of the data in the buffer
  size_t length = 0;
  ObjectKey key;
};

// Transforms every span of `data` in place.
void TransformStreams(char* data, std::span<const StreamCrypt> spans);

}  // namespace tavrix
