// One loaded source document and the one sequence that opens it: find and
// load the file; read the classic tables; unlock an encrypted document; when
// the reading fails or asks for it, convert cross-reference streams or
// repair by an object scan, and read again; let the caller accept what was
// opened, and rebuild once by an object scan what it refuses. The probe, every job and the secured
// writer open their documents with it and differ only in their hooks.
#pragma once

#include <filesystem>
#include <functional>

#include "pdfread/image.h"
#include "pdfread/objects.h"
#include "pdfread/xref.h"

namespace tavrix {

class ProgressChannel;

struct Document {
  DocumentImage image;
  ObjectTable table;
  int64_t root_number = -1;
  int64_t root_generation = 0;
  bool converted = false;  // the image was converted from cross-reference streams
  bool repaired = false;   // the image was rebuilt by an object scan

  SourceView view() const { return SourceView{image.begin(), image.end(), &table}; }
};

// ReadCrossReference over the document's image into its table and root.
bool ReadDocument(Document& doc, TrailerInfo& trailer, ProgressChannel* progress);

// How an opening ended.
enum class OpenStatus {
  kOpen,
  kNotFound,   // the file does not exist or cannot be opened for reading
  kNotLoaded,  // it cannot be loaded; ReaderError() tells why
  kCancelled,
  kPasswordCancelled,  // from the unlock hook
  kNotPermitted,       // from the unlock hook
  kEncrypted,          // refused as encrypted; with ReaderError() kErrEncryptedXrefStream when the
                       // cross-reference streams are encrypted and no hook decrypts them
  kFailed,             // ReaderError() tells the failing step
};

// What a caller adds to the sequence; every hook may be left empty.
struct OpeningHooks {
  // Polled by the readings and between the steps; a raised flag ends the
  // opening with kCancelled.
  ProgressChannel* progress = nullptr;
  // Shown the file's identity once it is found, so that the job's save can
  // tell a source changed since.
  ReadFaultWatch* watch = nullptr;
  // Told once the file is found, and once it is loaded, before it is read.
  std::function<void()> found;
  std::function<void()> loaded;
  // Conversion-or-repair passes after the first reading. The last allowed
  // reading decides, whatever it says about conversion.
  int passes = 2;
  // Told before each pass whether it converts (else it repairs).
  std::function<void(bool converting)> before_pass;
  // When the document names /Encrypt (in its trailer, in its
  // cross-reference streams when find_stream_encryption finds it there, or
  // in the trailer a repair rebuilt from a damaged table):
  // with refuse_encrypted the opening ends with kEncrypted; with `unlock`
  // the document is decrypted in place (kOpen goes on with the decrypted
  // image, which is read like any other: converted or repaired only when
  // its reading asks for it; any other status ends the opening); otherwise
  // it is opened as it stands. With unlock_ends the unlock is the last
  // step: its kOpen ends the opening too (the unlock wrote what it made).
  bool refuse_encrypted = false;
  std::function<OpenStatus(Document&, TrailerInfo&)> unlock;
  bool unlock_ends = false;
  std::function<bool(Document&, TrailerInfo&)> find_stream_encryption;
  // The conversion in place of ConvertXrefStreams (0 or a negative code).
  std::function<int(DocumentImage&, TrailerInfo&)> convert;
  // Accepts the opened document (the analysis, a check for the catalog).
  // A document it refuses is rebuilt by an object scan and asked again,
  // once, when may_rebuild allows it (by default: it was not rebuilt yet).
  std::function<bool(Document&, TrailerInfo&)> accept;
  std::function<bool(const Document&)> may_rebuild;
};

struct OpenOutcome {
  OpenStatus status = OpenStatus::kFailed;
  bool had_encrypt = false;  // the document names /Encrypt
  bool decrypted = false;    // and the unlock hook decrypted it
};

// Opens a document whose image is loaded.
OpenOutcome OpenDocument(Document& doc, TrailerInfo& trailer, const OpeningHooks& hooks = {});

// Finds and loads the file first: kNotFound when it is missing or cannot be
// opened for reading, kNotLoaded when the load fails, kCancelled when the
// cancel is raised during the load. Every job opens its sources this way.
OpenOutcome OpenDocument(const std::filesystem::path& path, Document& doc, TrailerInfo& trailer,
                         const OpeningHooks& hooks = {});

// Rebuilds a copy of an opened document by an object scan and reads it;
// on success it replaces `doc` and `trailer`, else both stay as they were.
// A copy whose trailer names /Encrypt that `trailer` did not is refused: its
// objects are ciphertext.
bool RebuildByObjectScan(Document& doc, TrailerInfo& trailer, ProgressChannel* progress);

}  // namespace tavrix
