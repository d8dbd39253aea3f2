// The open sequence the extract and merge jobs share for one source: read
// the classic tables; for an encrypted source unlock it first; then convert
// or repair and read again, twice at most.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "pdfread/document.h"
#include "pdfread/progress.h"
#include "security/unlock.h"

namespace tavrix {

class ProgressChannel;

enum class OpenStatus { kOpen, kCancelled, kPasswordCancelled, kNotPermitted, kFailed };

struct SourceOpening {
  // Phases and step of a conversion-or-repair pass.
  ProgressPhase converting;
  ProgressPhase repairing;
  int step = 5;
  // Called when the trailer names /Encrypt; kDone when it decrypted the
  // document in place.
  std::function<UnlockResult(Document&, TrailerInfo&)> unlock;
  // Called when the classic reading asked for conversion and found no
  // /Encrypt: true when the cross-reference streams name one.
  std::function<bool(Document&, TrailerInfo&)> detect_stream_encryption;
};

// What an unlock result means to the opening.
OpenStatus OpenStatusOf(UnlockResult result);

struct OpenOutcome {
  OpenStatus status = OpenStatus::kFailed;
  bool had_encrypt = false;  // the trailer named /Encrypt
  bool decrypted = false;    // and the source was unlocked
};

// The document's image must be loaded. On kOpen its table is read.
OpenOutcome OpenSource(Document& doc, TrailerInfo& trailer, const SourceOpening& opening,
                       ProgressChannel& progress);

// Rebuilds an opened document by an object scan and reads it again.
bool RebuildSource(Document& doc, TrailerInfo& trailer);

}  // namespace tavrix
