// A document held in memory: the file's bytes in one block, replaced whole by
// a converted, repaired, decrypted or encrypted image.
#pragma once

#include <filesystem>
#include <memory>
#include <span>

#include "base/buffer.h"
#include "base/platform_files.h"
#include "base/save_file.h"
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

  // What one search through a file that neither starts nor ends like a PDF
  // file found missing (LoadDocumentImage makes it): a reading need not
  // look through gigabytes for it. True only while that mapping is the
  // image.
  bool lacks_eof_marker() const { return searched_this() && !holds_eof_marker; }
  bool lacks_object() const { return searched_this() && !holds_object; }

  std::weak_ptr<const MappedFile> searched;
  bool holds_eof_marker = true;  // "%%EOF"
  bool holds_object = true;      // "obj"

 private:
  bool searched_this() const {
    return mapped() && !searched.expired() && !searched.owner_before(mapping) &&
           !mapping.owner_before(searched);
  }
};

// Loads a whole file. Fails with ReaderError() kErrCannotOpenFile,
// kErrCannotLoadFile (shorter than 20 bytes, unreadable, not a regular
// file, no memory) or kErrFileTooLarge. Never opens what is not a regular
// file, so a FIFO cannot hold it up.
bool LoadDocumentImage(const std::filesystem::path& path, DocumentImage& image);

// True when the file exists and, if it is a regular file, can be opened for
// reading. Anything else that exists (a folder, a FIFO) is left to
// LoadDocumentImage to refuse.
bool CanOpenForReading(const std::filesystem::path& path);

}  // namespace tavrix
