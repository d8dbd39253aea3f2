// Finding an object of a source document and reading a stream's length.
#pragma once

#include <cstdint>

#include "pdfread/scanner.h"
#include "pdfread/xref.h"

namespace tavrix {

// The document whose objects are being read or copied.
struct SourceView {
  Cur begin = nullptr;
  Cur end = nullptr;
  const ObjectTable* table = nullptr;
};

// The offset recorded for `number`, or a negative value when it has no line.
int64_t FindObjectOffset(const ObjectTable& table, int64_t number);

// Checks the header "number G obj" at `offset` and returns the first byte of
// the object's value, or nullptr.
Cur LocateObjectBody(Cur begin, Cur end, int64_t offset, int64_t number);

// Looks `number` up and returns its value, or nullptr.
Cur LookupObject(const SourceView& source, int64_t number);

// The /Length of the stream whose dictionary starts at `value` (the object's
// value, "<<") and whose data starts at `data`. An indirect length is
// resolved in `source`. Returns the length or a negative value.
int64_t ReadStreamLength(Cur value, Cur data, const SourceView& source);

// The "endobj" that ends a stream whose "endstream" is damaged or missing:
// after the `length` data bytes from `data`, white space, at most one short
// word of letters ("enxstream") and white space, then "endobj". Neither
// keyword may occur in the data, nor "endstream" right after that "endobj":
// the length is then not the one to trust. Returns that "endobj", or
// nullptr.
Cur EndobjAfterDamagedStream(Cur data, int64_t length, Cur end);

}  // namespace tavrix
