// Conversion of cross-reference streams and object streams into a classic
// image that ReadCrossReference can read.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "pdfread/image.h"
#include "pdfread/xref.h"

namespace tavrix {

// Decrypts the data of an encrypted document's object streams. The reader
// knows nothing of security handlers; the security layer supplies this.
class ObjectStreamDecryptor {
 public:
  virtual ~ObjectStreamDecryptor() = default;
  // Transforms, in place, the raw stream data of the object stream
  // `number` `generation`. Returns the length of the plain data (at the start
  // of `data`; a cipher with padding shortens it), or -1 for damaged data.
  virtual int64_t Decrypt(int64_t number, int64_t generation, std::span<char> data) = 0;
};

// A conversion of an encrypted document. Its object streams are decrypted
// as a whole before they are inflated, so the objects they hold are written
// in plain text; every other object stays encrypted as it was.
struct DecryptingConversion {
  ObjectStreamDecryptor* decryptor = nullptr;
  // Filled by the conversion: true for each object number that was written
  // from an object stream.
  std::vector<bool> plain_objects;

  bool IsPlain(int64_t number) const {
    return number >= 0 && static_cast<uint64_t>(number) < plain_objects.size() &&
           plain_objects[static_cast<size_t>(number)];
  }
};

struct ConvertOptions {
  // When given, a dictionary with /Encrypt is not refused: the object streams
  // are decrypted first and `decrypting->plain_objects` tells which objects
  // came out of them. trailer.encrypt_key is cleared on success, since it
  // pointed into the old image.
  DecryptingConversion* decrypting = nullptr;
  // How many runs of object streams are decoded side by side; 0 lets the
  // compressed size decide. The bytes written never depend on it.
  size_t runs = 0;
};

// Rewrites `image` in place: every object stream is replaced by the objects it
// holds, and a classic table and trailer are appended. Returns 0, or the
// negative ReaderError() (kErrEncryptedXrefStream for an encrypted document)
// with the image untouched. Sets the trailer's Info values. An object stream
// whose header names another number than the table gives it is refused.
int ConvertXrefStreams(DocumentImage& image, TrailerInfo& trailer,
                       const ConvertOptions& options = {});

// Reads the cross-reference stream chain (with any classic sections on it)
// into a table of the in-use objects at their offsets in `begin`..`end`,
// without expanding anything: objects inside object streams are left out.
// Records the newest /Encrypt position, /Root, /Info and the first /ID string
// in `trailer` and `out`. This is how an encrypted document that uses
// cross-reference streams finds its /Encrypt dictionary, which never sits in
// an object stream. Returns true when a table was built.
bool ReadXrefStreamTable(Cur begin, Cur end, XrefResult& out, TrailerInfo& trailer);

}  // namespace tavrix
