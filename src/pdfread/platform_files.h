// File services a front end may provide to the core: mapping a source file
// into memory instead of reading it, and writing an output composed of the
// writer's own bytes and spans of mapped sources. Without them the core
// reads and writes with the standard library. The core includes no system
// header; the implementations live with the front ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

namespace tavrix {

// A read-only view of a whole file.
class MappedFile {
 public:
  virtual ~MappedFile() = default;
  const char* data() const { return data_; }
  // The bytes in use: the file's, and those written into the room after it.
  size_t size() const { return size_; }
  // The bytes that come from the file.
  size_t file_size() const { return file_size_; }
  // A mapping made with room has writable bytes right after the file's.
  char* room() const { return room_; }
  size_t room_size() const { return room_size_; }
  // Marks `used` bytes of the room as part of the mapping.
  void UseRoom(size_t used) { size_ = file_size_ + (used < room_size_ ? used : room_size_); }

 protected:
  const char* data_ = nullptr;
  size_t size_ = 0;
  size_t file_size_ = 0;
  char* room_ = nullptr;
  size_t room_size_ = 0;
};

// One piece of an output file: bytes in memory, which may lie inside a
// mapped source (then `file` names it, so the bytes can be copied from file
// to file without passing through the program).
struct OutputPiece {
  const char* data = nullptr;
  size_t size = 0;
  const MappedFile* file = nullptr;
};

class FileService {
 public:
  virtual ~FileService() = default;
  // A mapping of the file, or null to read it into memory instead.
  virtual std::shared_ptr<const MappedFile> Map(const std::filesystem::path& path) = 0;
  // Writes the pieces, in order, to a temporary file beside `path` and
  // renames it over `path`; false (and no file left) when that fails.
  virtual bool WriteAtomically(const std::filesystem::path& path,
                               std::span<const OutputPiece> pieces) = 0;
  // A mapping of the same file with `room` writable bytes after its bytes,
  // or null when that cannot be had.
  virtual std::shared_ptr<MappedFile> MapWithRoom(const MappedFile& /*file*/, size_t /*room*/) {
    return nullptr;
  }
  // Hints: the whole mapping is about to be read in order; a large block
  // of working memory is about to be filled.
  virtual void WillReadAll(const MappedFile& /*file*/) {}
  virtual void WillFill(void* /*block*/, size_t /*size*/) {}
};

// Installs the front end's service (null: the standard library).
void SetFileService(FileService* service);
FileService* CurrentFileService();

}  // namespace tavrix
