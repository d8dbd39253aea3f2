// The secured writer: reads a document and re-writes it whole encrypted or
// decrypted with the Standard security handler (secured_writer.h). The
// Info object is replaced by a fresh one holding only the creation date and
// the producer.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>

#include "base/save_file.h"
#include "pdfread/image.h"
#include "pdfread/xref.h"
#include "security/handler.h"
#include "security/object_scan.h"
#include "security/secured_writer.h"
#include "security/string_crypt.h"

namespace tavrix {

class ProgressChannel;

// Results of SecureImage. The callers turn them into their own results
// (UnlockResultOf, FileCodeOf), never by their numbers.
enum class SecureResult {
  kDone,
  kEncrypted,   // already encrypted, or encrypted with xref streams
  kUnreadable,  // not readable, or the rewriting failed
  kCannotOpen,  // a source file that is missing or does not open
  kCannotLoad,  // a source file that cannot be loaded
};

struct Document;

struct SecureOptions {
  StampProvider stamp;                  // PrepareOutputStamp when empty
  ProgressChannel* progress = nullptr;  // polled by the reading and the writing
  // When given, the new document goes there as it is written, and the image
  // is left as it was read; otherwise the image holds the new document.
  OutputTarget* target = nullptr;
  // Shown a source file's identity as it is opened (ReadFaultWatch::Note).
  ReadFaultWatch* watch = nullptr;
  // Told the size of a source file once it is loaded.
  std::function<void(uint64_t size)> loaded;
  // Called once the document is read, before its new form is written (the
  // writing then goes on as it is made).
  std::function<void()> writing;
  // SecuredWriteContext::object_runs and stretch_bytes; the bytes written
  // never depend on them.
  size_t object_runs = 0;
  size_t stretch_bytes = 0;
  // Encrypt mode: the caller's word on the opened document after the check
  // for its catalog (the page analysis every other job opens with), so that
  // Set Security refuses what they refuse. Empty: the catalog check alone.
  std::function<bool(Document&)> accept;
  // Both modes: the leaves under each /Pages node of the document about to
  // be written, by object number (the page analysis' count), written as the
  // node's /Count in place of a wrong one. Empty: the /Count values as read.
  std::function<PageCounts(const Document&)> page_counts;
};

// Rewrites a document. Encrypt mode rewrites `image` (or, when it is empty,
// the file `source`) with the security's O, U, P, V, R, file key and key
// length, and its identifier (values.id) as /ID. Decrypt mode opens `source` afresh,
// decrypts it with the file key, drops the Encrypt object
// (values.encrypt_number) and puts the result into `image`. The image is
// read with the conversion-or-repair passes of every other job in encrypt
// mode, one at most in decrypt mode; `trailer` describes the
// document read last. On failure `image` still holds the document (in
// encrypt mode possibly in its converted form).
SecureResult SecureImage(SecureMode mode, const std::filesystem::path& source, DocumentImage& image,
                         const DocumentSecurity& security, TrailerInfo& trailer,
                         const SecureOptions& options = {});

}  // namespace tavrix
