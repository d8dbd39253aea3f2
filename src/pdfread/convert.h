// Conversion of cross-reference streams and object streams into a classic
// image that ReadCrossReference can read.
#pragma once

#include "pdfread/image.h"
#include "pdfread/xref.h"


namespace tavrix {

// Rewrites `image` in place: every object stream is replaced by the objects it
// holds, and a classic table and trailer are appended. Returns 0, or the
// negative ReaderError() (kErrEncryptedXrefStream for an encrypted document)
// with the image untouched. Sets the trailer's Info values.
int ConvertXrefStreams(DocumentImage& image, TrailerInfo& trailer);

}  // namespace tavrix
