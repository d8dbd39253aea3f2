#include "pdfread/inflate.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace tavrix {

int InflateBlock(const char* source, size_t length, Buffer& out, size_t ceiling) {
  out.Clear();
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return -1;
  struct End {
    z_stream* z;
    ~End() { inflateEnd(z); }
  } end{&z};

  // Start from a guess of 20 times the input (the usual ratio), grown as the
  // output needs it.
  size_t guess = length > ceiling / 20 ? ceiling : std::max<size_t>(length * 20, 4096);
  out.Reserve(std::min(guess, ceiling));
  size_t consumed = 0;
  for (;;) {
    // A reused buffer may hold more than the ceiling allows: never use it.
    size_t limit = std::min(out.capacity(), ceiling);
    if (out.size() >= limit) {
      if (limit >= ceiling) return kInflateTooLarge;
      size_t next = out.capacity() > ceiling / 2 ? ceiling : out.capacity() * 2;
      out.Reserve(next);
      limit = std::min(out.capacity(), ceiling);
    }
    size_t in_chunk = std::min<size_t>(length - consumed, UINT_MAX);
    size_t out_room = std::min<size_t>(limit - out.size(), UINT_MAX);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(source + consumed));
    z.avail_in = static_cast<uInt>(in_chunk);
    z.next_out = reinterpret_cast<Bytef*>(out.data() + out.size());
    z.avail_out = static_cast<uInt>(out_room);
    int rc = inflate(&z, Z_SYNC_FLUSH);
    consumed += in_chunk - z.avail_in;
    out.Resize(out.size() + (out_room - z.avail_out));
    if (rc == Z_STREAM_END) return 0;
    if (rc == Z_BUF_ERROR) {
      // No progress: either the output is full (grow and go on) or the input
      // ended before the stream did.
      if (z.avail_out == 0) continue;
      return -5;
    }
    if (rc != Z_OK) return -4;
    if (consumed == length && z.avail_out != 0) {
      // All input taken and room left, yet no end: one more call tells.
      continue;
    }
  }
}

}  // namespace tavrix
