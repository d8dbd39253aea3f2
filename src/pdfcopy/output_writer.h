// The output file being composed in memory: its bytes and the file offset of
// every object by number. The page copy and the writers add objects to it;
// the file is saved in one piece at the end.
#pragma once

#include <cstdint>
#include <vector>

#include "pdfread/buffer.h"

namespace tavrix {

struct OutputWriter {
  Buffer image;
  // offsets[k - 1] is the file offset of object k; 0 while unwritten.
  std::vector<int64_t> offsets;
  // The number the next new object gets; at the end the trailer's /Size.
  int64_t next_number = 1;

  // Starts object `number` at the current position: "N 0 obj\n".
  void BeginObject(int64_t number) {
    if (offsets.size() < static_cast<size_t>(number)) offsets.resize(static_cast<size_t>(number), 0);
    offsets[static_cast<size_t>(number) - 1] = static_cast<int64_t>(image.size());
    image.AppendObjHeader(number);
  }
  int64_t offset() const { return static_cast<int64_t>(image.size()); }
};

}  // namespace tavrix
