// The page-count probe behind the file list's Page column.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

#include "pdfread/document.h"

namespace tavrix {

struct ProbeOutcome {
  // The page count: the pages the page tree holds (1 or more, whatever its
  // /Count says); -1 when the file is not a readable PDF document; -2 when
  // it cannot be opened; -10 when memory ran out.
  int64_t result = -1;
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
