// Reading the dictionary and data of a stream the reader decodes itself
// (cross-reference and object streams).
#pragma once

#include <cstdint>
#include <string_view>

#include "pdfread/scanner.h"

namespace tavrix {

// Reads a direct integer after `key` inside [dict, dict_end); -1 when absent
// or not a plain integer.
int64_t DirectInteger(std::string_view key, Cur dict, Cur dict_end, Cur end, bool* present);

// The predictor of a stream: -1 unsupported filter, 0 none, 1 Flate, else the
// /Predictor of its /DecodeParms.
int64_t StreamPredictor(Cur dict, Cur dict_end, Cur end);

// Finds the stream data after a dictionary: "stream", one CR and/or one LF,
// /Length bytes, line ends and "endstream". Returns the data start, or
// nullptr; `after` is set past "endstream".
Cur StreamData(Cur dict_end, Cur end, int64_t length, Cur& after);

}  // namespace tavrix
