#include "pdfread/image.h"

#include <cstdio>
#include <fstream>
#include <system_error>

#include "base/limits.h"

namespace tavrix {

bool CanOpenForReading(const std::filesystem::path& path) {
  std::error_code ec;
  const std::filesystem::file_status st = std::filesystem::status(path, ec);
  if (!std::filesystem::exists(st)) return false;
  if (!std::filesystem::is_regular_file(st)) return true;
  std::ifstream in(path, std::ios::binary);
  return in.is_open();
}

bool LoadDocumentImage(const std::filesystem::path& path, DocumentImage& image) {
  ReaderError() = 0;
  image.bytes.Release();
  image.mapping.reset();
  std::error_code ec;
  const std::filesystem::file_status st = std::filesystem::status(path, ec);
  if (!std::filesystem::exists(st)) {
    ReaderError() = kErrCannotOpenFile;
    return false;
  }
  // Opening a FIFO would wait for a writer; a device has no length.
  if (!std::filesystem::is_regular_file(st)) {
    ReaderError() = kErrCannotLoadFile;
    return false;
  }
  auto length = std::filesystem::file_size(path, ec);
  if (!ec && length > static_cast<uintmax_t>(limits::kMaxImageBytes)) {
    ReaderError() = kErrFileTooLarge;
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) {
    ReaderError() = kErrCannotOpenFile;
    return false;
  }
  if (ec || length < 20) {
    ReaderError() = kErrCannotLoadFile;
    return false;
  }
  if (FileService* service = CurrentFileService()) {
    if (auto mapping = service->Map(path)) {
      if (mapping->size() == length) {
        image.mapping = std::move(mapping);
        return true;
      }
    }
  }
  try {
    image.bytes.Resize(static_cast<size_t>(length));
  } catch (const std::bad_alloc&) {
    ReaderError() = kErrCannotLoadFile;
    return false;
  }
  in.read(image.bytes.data(), static_cast<std::streamsize>(length));
  if (static_cast<uintmax_t>(in.gcount()) != length) {
    image.bytes.Release();
    ReaderError() = kErrCannotLoadFile;
    return false;
  }
  return true;
}

}  // namespace tavrix
