// A document held in memory: the file's bytes in one block, replaced whole by
// a converted, repaired, decrypted or encrypted image.
#pragma once

#include <filesystem>

#include "pdfread/buffer.h"
#include "pdfread/scanner.h"

namespace tavrix {

struct DocumentImage {
  Buffer bytes;
  Cur begin() const { return bytes.begin(); }
  Cur end() const { return bytes.end(); }
  size_t size() const { return bytes.size(); }
};

// Loads a whole file. Fails with ReaderError() -1 when it cannot be opened and
// -2 when it is shorter than 20 bytes, too large or unreadable.
bool LoadDocumentImage(const std::filesystem::path& path, DocumentImage& image);

// True when the file can be opened for reading.
bool CanOpenForReading(const std::filesystem::path& path);

// Writes `bytes` to `path` so that an existing file is only replaced once the
// new one is complete: the bytes go to a temporary file beside the target,
// which is then renamed over it. Returns false (and leaves no temporary file)
// when that fails.
bool WriteFileAtomically(const std::filesystem::path& path, const char* bytes, size_t size);

// Builds a path from UTF-8 text, on every platform.
std::filesystem::path PathFromUtf8(const std::string& text);
std::string PathToUtf8(const std::filesystem::path& path);

}  // namespace tavrix
