#include "pdfread/image.h"

#include <cstdio>
#include <fstream>
#include <random>
#include <system_error>

#include "pdfread/limits.h"

namespace tavrix {

std::filesystem::path PathFromUtf8(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string PathToUtf8(const std::filesystem::path& path) {
  std::u8string s = path.u8string();
  return std::string(s.begin(), s.end());
}

bool CanOpenForReading(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return in.is_open();
}

namespace {
FileService* g_file_service = nullptr;
}  // namespace

void SetFileService(FileService* service) { g_file_service = service; }
FileService* CurrentFileService() { return g_file_service; }

bool LoadDocumentImage(const std::filesystem::path& path, DocumentImage& image) {
  ReaderError() = 0;
  image.bytes.Release();
  image.mapping.reset();
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) {
    ReaderError() = -1;
    return false;
  }
  std::error_code ec;
  auto length = std::filesystem::file_size(path, ec);
  if (ec || length < 20 || length > static_cast<uintmax_t>(limits::kMaxImageBytes)) {
    ReaderError() = -2;
    return false;
  }
  if (g_file_service != nullptr) {
    if (auto mapping = g_file_service->Map(path)) {
      if (mapping->size() == length) {
        image.mapping = std::move(mapping);
        return true;
      }
    }
  }
  try {
    image.bytes.Resize(static_cast<size_t>(length));
  } catch (const std::bad_alloc&) {
    ReaderError() = -2;
    return false;
  }
  in.read(image.bytes.data(), static_cast<std::streamsize>(length));
  if (static_cast<uintmax_t>(in.gcount()) != length) {
    image.bytes.Release();
    ReaderError() = -2;
    return false;
  }
  return true;
}

bool WriteFileAtomically(const std::filesystem::path& path, const char* bytes, size_t size) {
  OutputPiece piece{bytes, size, nullptr};
  return WriteFileAtomically(path, std::span<const OutputPiece>(&piece, 1));
}

bool WriteFileAtomically(const std::filesystem::path& path, std::span<const OutputPiece> pieces) {
  if (g_file_service != nullptr) return g_file_service->WriteAtomically(path, pieces);
  std::filesystem::path dir = path.parent_path();
  std::random_device seed;
  std::filesystem::path temp;
  std::ofstream out;
  for (int attempt = 0; attempt < 16 && !out.is_open(); ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned>(seed()));
    temp = path;
    temp += suffix;
    std::error_code ec;
    if (std::filesystem::exists(temp, ec)) continue;
    out.open(temp, std::ios::binary | std::ios::trunc);
  }
  if (!out.is_open()) return false;
  for (const OutputPiece& piece : pieces) {
    out.write(piece.data, static_cast<std::streamsize>(piece.size));
  }
  out.close();
  std::error_code ec;
  if (!out.good()) {
    std::filesystem::remove(temp, ec);
    return false;
  }
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    return false;
  }
  return true;
}

}  // namespace tavrix
