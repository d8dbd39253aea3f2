// The POSIX file service: source files are mapped, and output spans that
// come from a mapped source are copied file to file by the kernel.
#pragma once

#include "pdfread/platform_files.h"

namespace tavrix::cli {

class PosixFileService : public FileService {
 public:
  std::shared_ptr<const MappedFile> Map(const std::filesystem::path& path) override;
  bool WriteAtomically(const std::filesystem::path& path,
                       std::span<const OutputPiece> pieces) override;
  std::shared_ptr<MappedFile> MapWithRoom(const MappedFile& file, size_t room) override;
  void WillReadAll(const MappedFile& file) override;
  void WillFill(void* block, size_t size) override;
};

}  // namespace tavrix::cli
