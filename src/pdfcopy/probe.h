// The page-count probe behind the file list's Page column.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

#include "pdfread/document.h"

namespace tavrix {

// What a probe gives instead of a page count.
inline constexpr int64_t kProbeNotPdf = -1;  // not a readable PDF document
inline constexpr int64_t kProbeCannotOpen = -2;
inline constexpr int64_t kProbeOutOfMemory = -10;

struct ProbeOutcome {
  // The page count: the pages the page tree holds (1 or more, whatever its
  // /Count says), or one of the kProbe values.
  int64_t result = kProbeNotPdf;
  // The newest trailer names /Encrypt.
  bool encrypted = false;
  // An encrypted document that uses cross-reference streams.
  bool encrypted_xref_stream = false;
  // With -1: the file is larger than the reader takes.
  bool too_large = false;
};

// How the probe opens a document whose cross-reference streams are
// encrypted (its object streams, and so its page tree, cannot be read as
// they stand): the security layer finds the /Encrypt entry in the streams
// and decrypts the document without asking for a password, or says it
// cannot (OpenStatus::kEncrypted). Without them such a document is
// "Encrypted" without a count.
struct ProbeUnlocking {
  std::function<bool(Document&, TrailerInfo&)> find_stream_encryption;
  std::function<OpenStatus(const std::filesystem::path&, Document&, TrailerInfo&)> unlock;
};

ProbeOutcome ProbeDocument(const std::filesystem::path& path, const ProbeUnlocking& unlocking = {});

}  // namespace tavrix
