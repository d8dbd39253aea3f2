#include "pdfread/inflate.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace tavrix {

int InflateAppend(const char* source, size_t length, Buffer& out, size_t ceiling) {
  const size_t start = out.size();
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return -1;
  struct End {
    z_stream* z;
    ~End() { inflateEnd(z); }
  } end{&z};

  // The appended bytes may reach `ceiling`. A buffer that already has more
  // room than that never uses it.
  auto limit_of = [&] { return std::min(out.capacity(), start + ceiling); };
  // Start from a guess of 20 times the input (the usual ratio), grown as the
  // output needs it.
  size_t guess = length > ceiling / 20 ? ceiling : std::max<size_t>(length * 20, 4096);
  if (out.capacity() - start < guess) out.Reserve(start + guess);
  size_t consumed = 0;
  for (;;) {
    size_t limit = limit_of();
    if (out.size() >= limit) {
      if (out.size() - start >= ceiling) {
        out.Resize(start);
        return kInflateTooLarge;
      }
      size_t used = out.capacity() - start;
      size_t next = used > ceiling / 2 ? ceiling : used * 2;
      out.Reserve(start + next);
      limit = limit_of();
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
      out.Resize(start);
      return -5;
    }
    if (rc != Z_OK) {
      out.Resize(start);
      return -4;
    }
    // All input taken and room left, yet no end: one more call tells.
  }
}

int InflateBlock(const char* source, size_t length, Buffer& out, size_t ceiling) {
  out.Clear();
  return InflateAppend(source, length, out, ceiling);
}

}  // namespace tavrix
