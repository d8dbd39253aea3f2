// The POSIX file service: source files are mapped (a read past the end of a
// file that shrank reads zeros and counts as a read fault instead of ending
// the process), output spans that come from a mapped source are copied file
// to file by the kernel, and saves are flushed to the device and hold their
// temporary file with a lock while they run.
#pragma once

#include "base/platform_files.h"

namespace tavrix::posix {

class PosixFileService : public FileService {
 public:
  // Installs the handler that turns a fault in a mapping into a read fault.
  PosixFileService();

  std::shared_ptr<const MappedFile> Map(const std::filesystem::path& path) override;
  std::shared_ptr<MappedFile> MapWithRoom(const MappedFile& file, size_t room) override;
  void WillReadAll(const MappedFile& file) override;
  void WillFill(void* block, size_t size) override;
  SourceIdentity Identity(const std::filesystem::path& path) override;

  std::unique_ptr<NewFile> Create(const std::filesystem::path& path, SaveOutcome& failure) override;
  bool MayWrite(const std::filesystem::path& path) override;
  bool Held(const std::filesystem::path& path) override;
  void FlushFolder(const std::filesystem::path& folder) override;
};

}  // namespace tavrix::posix
