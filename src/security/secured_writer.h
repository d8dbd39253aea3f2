// The rewriting of a whole document's objects encrypted or decrypted: every
// in-use object in ascending number order with its strings and stream data
// passed through the cipher, an Encrypt dictionary when encrypting, a new
// classic cross-reference table and trailer.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>

#include "base/job_common.h"
#include "base/save_file.h"
#include "pdfread/convert.h"
#include "pdfread/document.h"
#include "pdfread/image.h"
#include "pdfread/xref.h"
#include "security/handler.h"

namespace tavrix {

class ProgressChannel;

enum class SecureMode { kEncrypt, kDecrypt };

// The leaves under each /Pages node, by the node's object number.
using PageCounts = std::unordered_map<int64_t, int64_t>;

// Supplies the creation time and producer of the replaced Info object.
using StampProvider = std::function<OutputStamp()>;

// What WriteSecuredImage needs beside the image and the table.
struct SecuredWriteContext {
  const EncryptValues* values = nullptr;  // Encrypt number; O, U, P, V, R and id
  int64_t info_number = 0;                // 0: no Info object to replace
  int64_t info_generation = 0;
  int64_t root_number = -1;
  int64_t root_generation = 0;  // used when the table has no line for the root
  // Decrypt mode: objects that came out of decrypted object streams and are
  // copied as they stand. May be null.
  const DecryptingConversion* plain = nullptr;
  StampProvider stamp;  // PrepareOutputStamp when empty
  // How many stretches of the table are written side by side; 0 lets the
  // document's size decide. The bytes written never depend on it.
  size_t object_runs = 0;
  // The most bytes a stretch holds before it hands them over (waiting for
  // its turn); 0: kStretchBytes. The bytes written never depend on it.
  size_t stretch_bytes = 0;
  OutputTarget* target = nullptr;  // as in SecureOptions
  // Polled between objects and at least every kCryptGrain bytes of stream
  // data; a raised cancel ends the writing with kErrSecuredCancelled.
  const ProgressChannel* progress = nullptr;
  // Written as the /Count of the nodes named there. May be null.
  const PageCounts* page_counts = nullptr;

  // The Info and root of `doc` as read with `trailer`.
  void UseDocument(const Document& doc, const TrailerInfo& trailer) {
    info_number = trailer.info_number;
    info_generation = trailer.info_generation;
    root_number = doc.root_number;
    root_generation = doc.root_generation;
  }
};

// What a stretch holds at most before its bytes go to the target.
inline constexpr size_t kStretchBytes = size_t{2} << 20;
// The most stream data transformed between two polls of the cancel.
inline constexpr size_t kCryptGrain = size_t{16} << 20;

// The rewriting itself. Returns 0 with `image` replaced by the new image
// (or, with context.target, the new image written there and `image` left
// as it was), or a negative code (also in ReaderError()) with `image`
// untouched; a target then holds a part of the output.
int WriteSecuredImage(DocumentImage& image, const ObjectTable& table, const FileKey& key,
                      int key_length, SecureMode mode, const SecuredWriteContext& context);

}  // namespace tavrix
