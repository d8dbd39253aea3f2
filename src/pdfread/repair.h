// Rebuilding a document whose classic cross-reference data is damaged, by
// scanning it for objects.
#pragma once

#include "pdfread/image.h"
#include "pdfread/xref.h"

namespace tavrix {

class ProgressChannel;

// Finds the next "N G obj" header from `start`; returns its first digit or
// nullptr.
Cur FindNextObjectHeader(Cur start, Cur end);

// Finds the end of the object whose header is at `header`: the position just
// after its "endobj", or nullptr. Sets `catalog` when the object holds the
// name /Catalog.
Cur FindObjectEnd(Cur header, Cur end, bool& catalog);

// Rebuilds `image` with a fresh table and trailer. Returns 0, or a negative
// code with the image untouched. Sets the trailer's Info values. Polls the
// cancel of `progress` (may be null) as it goes.
int RepairByObjectScan(DocumentImage& image, TrailerInfo& trailer,
                       const ProgressChannel* progress = nullptr);

// The same from the bytes [begin, end) into `out`, which is replaced only on
// success.
int RepairByObjectScan(Cur begin, Cur end, Buffer& out, TrailerInfo& trailer,
                       const ProgressChannel* progress = nullptr);

}  // namespace tavrix
