// Scanning one object of a document for its stream: where its data starts,
// its /Length, whether it is a cross-reference stream.
#pragma once

#include <cstdint>

#include "pdfread/objects.h"
#include "pdfread/scanner.h"

namespace tavrix {

// Results of ScanObjectForStream.
inline constexpr int kScanNoStream = 0;
inline constexpr int kScanStream = 1;
inline constexpr int kScanXrefStream = 2;
inline constexpr int kScanNoLength = -1;
inline constexpr int kScanMalformed = -2;

struct ObjectScan {
  Cur endobj = nullptr;        // kScanNoStream, kScanXrefStream: the "endobj" keyword
  Cur data = nullptr;          // kScanStream, kScanNoLength: the first data byte
  int64_t length = -1;         // the resolved /Length, -1 when unknown
  Cur length_begin = nullptr;  // a direct /Length: its first digit (or its
  Cur length_end = nullptr;    // text when unusable), and the byte after
  int64_t length_object = -1;  // an indirect /Length: the object that holds it
  Cur ref_begin = nullptr;     // and its "N G R" text, to the byte after "R"
  Cur ref_end = nullptr;
  bool metadata = false;    // /Type /Metadata at depth 1
  bool length_key = false;  // a /Length at depth 1, usable or not
};

// Scans an object from its value to its "endobj", or to its first stream
// data byte, stepping over strings, names and comments and counting
// dictionary depth. /Length and /XRef count only at depth 1; an indirect
// length is resolved in `source`.
int ScanObjectForStream(Cur value, Cur end, const SourceView& source, ObjectScan& scan);

// From `p` up to `limit`: the next "(" or a "<" that does not begin "<<",
// outside comments; `limit` when there is none.
Cur FindNextString(Cur p, Cur limit);

// Whether `length` bytes of data from `data` end where "endstream" follows
// (after white space).
bool EndsAtEndstream(Cur data, int64_t length, Cur end);

}  // namespace tavrix
