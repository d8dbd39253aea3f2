// The page-count probe behind the file list's Page column.
#pragma once

#include <cstdint>
#include <filesystem>

namespace tavrix {

struct ProbeOutcome {
  // The page count (1 or more); 0 when the page tree states no /Count; -1
  // when the file is not a readable PDF document; -2 when it cannot be
  // opened; -10 when memory ran out.
  int64_t result = -1;
  // The newest trailer names /Encrypt.
  bool encrypted = false;
  // An encrypted document that uses cross-reference streams.
  bool encrypted_xref_stream = false;
  // With -1: the file is larger than the reader takes.
  bool too_large = false;
};

ProbeOutcome ProbeDocument(const std::filesystem::path& path);

}  // namespace tavrix
