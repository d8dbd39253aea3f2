#include "pdfread/image.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string_view>
#include <system_error>
#include <vector>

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

namespace {

// Whether the file starts with "%PDF-" within its first kilobyte, where
// readers look for it, or ends with "%%EOF" within its last.
bool LooksLikePdf(const MappedFile& file) {
  constexpr size_t kWindow = 1024;
  char window[kWindow];
  const size_t n = std::min(kWindow, file.file_size());
  file.ReadInto(0, n, window);
  if (std::string_view(window, n).find("%PDF-") != std::string_view::npos) return true;
  file.ReadInto(file.file_size() - n, n, window);
  return std::string_view(window, n).find("%%EOF") != std::string_view::npos;
}

// Searches the whole file for what a reading and a repair need, in pieces
// read from the file, so that neither its pages nor a copy fill memory.
void SearchWhole(const std::shared_ptr<const MappedFile>& file, DocumentImage& image) {
  constexpr size_t kPiece = size_t{1} << 20;
  constexpr size_t kKeep = 4;  // "%%EOF" across two pieces
  std::vector<char> piece(kKeep + kPiece);
  bool eof = false, object = false;
  size_t kept = 0;
  for (size_t at = 0; at < file->file_size() && !(eof && object);) {
    const size_t n = std::min(kPiece, file->file_size() - at);
    file->ReadInto(at, n, piece.data() + kept);
    const std::string_view text(piece.data(), kept + n);
    eof = eof || text.find("%%EOF") != std::string_view::npos;
    object = object || text.find("obj") != std::string_view::npos;
    kept = std::min(kKeep, text.size());
    std::memmove(piece.data(), text.data() + text.size() - kept, kept);
    at += n;
  }
  image.searched = file;
  image.holds_eof_marker = eof;
  image.holds_object = object;
}

}  // namespace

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
        if (!LooksLikePdf(*mapping)) SearchWhole(mapping, image);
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
