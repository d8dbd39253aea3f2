// The writer that re-writes a whole document encrypted or decrypted with the
// Standard security handler: every in-use object in ascending number order
// with its strings and stream data passed through RC4, an Encrypt dictionary
// when encrypting, a new classic cross-reference table and trailer. The
// Info object is replaced by a fresh one holding only the creation date and
// the producer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <vector>

#include "base/buffer.h"
#include "pdfread/convert.h"
#include "pdfread/document.h"
#include "pdfread/image.h"
#include "base/job_common.h"
#include "pdfread/objects.h"
#include "base/save_file.h"
#include "pdfread/xref.h"
#include "security/handler.h"

namespace tavrix {

class ProgressChannel;

enum class SecureMode { kEncrypt, kDecrypt };

// Results of SecureImage. The callers turn them into their own results
// (UnlockResultOf, FileCodeOf), never by their numbers.
enum class SecureResult {
  kDone,
  kEncrypted,   // already encrypted, or encrypted with xref streams
  kUnreadable,  // not readable, or the rewriting failed
  kCannotOpen,  // decrypt mode: the file does not open
  kCannotLoad,  // decrypt mode: the file cannot be loaded
};

// Supplies the creation time and producer of the replaced Info object.
using StampProvider = std::function<OutputStamp()>;

struct SecureOptions {
  StampProvider stamp;  // PrepareOutputStamp when empty
  ProgressChannel* progress = nullptr;  // polled by the reading and the writing
  // When given, the new document goes there as it is written, and the image
  // is left as it was read; otherwise the image holds the new document.
  OutputTarget* target = nullptr;
  // Called once the document is read, before its new form is written (the
  // writing then goes on as it is made).
  std::function<void()> writing;
  // SecuredWriteContext::object_runs and stretch_bytes; the bytes written
  // never depend on them.
  size_t object_runs = 0;
  size_t stretch_bytes = 0;
};

// Rewrites a document. Encrypt mode rewrites `image` (the source path is not
// used) with the security's O, U, P, V, R, file key and key length, and its
// identifier (values.id) as /ID. Decrypt mode loads `source` afresh,
// decrypts it with the file key, drops the Encrypt object
// (values.encrypt_number) and puts the result into `image`. The image is
// read with one conversion-or-repair pass at most; `trailer` describes the
// document read last. On failure `image` still holds the document (in
// encrypt mode possibly in its converted form).
SecureResult SecureImage(SecureMode mode, const std::filesystem::path& source, DocumentImage& image,
                         const DocumentSecurity& security, TrailerInfo& trailer,
                         const SecureOptions& options = {});

// What WriteSecuredImage needs beside the image and the table.
struct SecuredWriteContext {
  const EncryptValues* values = nullptr;  // Encrypt number; O, U, P, V, R and id
  int64_t info_number = 0;                   // 0: no Info object to replace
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

  // The Info and root of `doc` as read with `trailer`.
  void UseDocument(const Document& doc, const TrailerInfo& trailer) {
    info_number = trailer.info_number;
    info_generation = trailer.info_generation;
    root_number = doc.root_number;
    root_generation = doc.root_generation;
  }
};

// Failure points of WriteSecuredImage.
inline constexpr int kErrSecuredNoObject = -601;     // an object's header is missing
inline constexpr int kErrSecuredMalformed = -602;    // no "endobj", or a broken token
inline constexpr int kErrSecuredNoLength = -603;     // a stream without a usable /Length
inline constexpr int kErrSecuredStreamEnd = -604;    // stream data past the image end
inline constexpr int kErrSecuredInfoText = -605;     // the new Info text is too long
inline constexpr int kErrSecuredString = -606;       // an unterminated or too long string
inline constexpr int kErrSecuredTooLarge = -607;     // the output exceeds what a table can hold
inline constexpr int kErrSecuredOutOfMemory = -608;
inline constexpr int kErrSecuredCancelled = -609;
inline constexpr int kErrSecuredOutput = -610;  // the target took no more (its failure says why)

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

// --- Helpers, exposed for tests -------------------------------------------------

// Results of ScanObjectForStream.
inline constexpr int kScanNoStream = 0;
inline constexpr int kScanStream = 1;
inline constexpr int kScanXrefStream = 2;
inline constexpr int kScanNoLength = -1;
inline constexpr int kScanMalformed = -2;

struct ObjectScan {
  Cur endobj = nullptr;         // kScanNoStream, kScanXrefStream: the "endobj" keyword
  Cur data = nullptr;           // kScanStream, kScanNoLength: the first data byte
  int64_t length = -1;          // the resolved /Length, -1 when unknown
  Cur length_begin = nullptr;   // a direct /Length: its first digit
  Cur length_end = nullptr;     // and the byte after its last digit
  int64_t length_object = -1;   // an indirect /Length: the object that holds it
};

// Scans an object from its value to its "endobj", or to its first stream
// data byte, stepping over strings, names and comments and counting
// dictionary depth. /Length and /XRef count only at depth 1; an indirect
// length is resolved in `source`.
int ScanObjectForStream(Cur value, Cur end, const SourceView& source, ObjectScan& scan);

// From `p` up to `limit`: the next "(" or a "<" that does not begin "<<",
// outside comments; `limit` when there is none.
Cur FindNextString(Cur p, Cur limit);

// Copies the bytes from `from` to `to` to `out`, every string in them
// decoded, passed through RC4 under `object_key` and written again (literal
// strings with the escapes of EscapeLiteralBytes, hex strings in upper-case
// digits). `work` holds one decoded string and grows as needed, up to
// limits::kMaxStringBytes. Returns 0 or kErrSecuredString.
int CopyWithStringCrypt(Cur from, Cur to, std::span<const unsigned char> object_key, Buffer& out,
                        std::vector<unsigned char>& work);

// Writes bytes as the body of a literal string: "(", ")" and "\" get a
// backslash, LF becomes "\n" and CR "\r"; every other byte stays as it is.
void EscapeLiteralBytes(std::span<const unsigned char> bytes, Buffer& out);

}  // namespace tavrix
