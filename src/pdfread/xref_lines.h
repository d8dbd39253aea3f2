// The one writer of classic cross-reference sections: the header, the head
// of the free list and the table lines. The conversion, the repair, the
// output frame and the secured writer all write their tables with it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/buffer.h"

namespace tavrix {

// Every line is "oooooooooo ggggg t \n": ten digits of offset, five of
// generation and the type byte.
inline constexpr size_t kXrefLineBytes = 20;

// Writes one line at `at` (room for kXrefLineBytes). An offset that does not
// fit ten decimal digits, or a generation that does not fit five (a negative
// value included), writes nothing and returns false: a line never holds
// anything but digits, whatever the caller computed.
bool PutXrefLine(char* at, int64_t offset, int64_t generation, char type);

// The same, appended to `out`.
bool AppendXrefLine(Buffer& out, int64_t offset, int64_t generation, char type);

// Appends "xref\n0 N\n" for `entries` lines and the line of object 0, the
// head of the free list ("0000000000 65535 f \n").
void AppendXrefHeader(Buffer& out, int64_t entries);

// The same written at `at`; returns the position after it. `at` has room
// for kMaxXrefHeaderBytes.
inline constexpr size_t kMaxXrefHeaderBytes = 8 + 20 + kXrefLineBytes;
char* PutXrefHeader(char* at, int64_t entries);

}  // namespace tavrix
