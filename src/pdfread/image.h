// A document held in memory: the file's bytes in one block, replaced whole by
// a converted, repaired, decrypted or encrypted image.
#pragma once

#include <filesystem>
#include <memory>
#include <span>

#include "pdfread/buffer.h"
#include "pdfread/platform_files.h"
#include "pdfread/scanner.h"

namespace tavrix {

// The image is either `bytes` or, when `bytes` is empty, a mapping of the
// source file. Every rewritten image (converted, repaired, decrypted) goes
// into `bytes` and so takes the place of the mapping.
struct DocumentImage {
  Buffer bytes;
  std::shared_ptr<const MappedFile> mapping;

  bool mapped() const { return bytes.empty() && mapping != nullptr; }
  Cur begin() const { return mapped() ? mapping->data() : bytes.begin(); }
  Cur end() const { return mapped() ? mapping->data() + mapping->size() : bytes.end(); }
  size_t size() const { return mapped() ? mapping->size() : bytes.size(); }
  // The mapping the bytes at `p` belong to, if any.
  const MappedFile* file_of(Cur p) const {
    return mapped() && p >= begin() && p < begin() + mapping->file_size() ? mapping.get() : nullptr;
  }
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
bool WriteFileAtomically(const std::filesystem::path& path, std::span<const OutputPiece> pieces);

// Builds a path from UTF-8 text, on every platform.
std::filesystem::path PathFromUtf8(const std::string& text);
std::string PathToUtf8(const std::filesystem::path& path);

}  // namespace tavrix
