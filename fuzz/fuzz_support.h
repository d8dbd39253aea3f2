// What the fuzz targets share: a document filled from the fuzzer's bytes and
// opened through the one opening sequence, display settings that make the
// analysis run every catalog phase, a scratch file for the entry points that
// only take a path, and a check that aborts so libFuzzer records the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

#include "pdfcopy/analysis.h"
#include "pdfread/document.h"
#include "pdfread/scanner.h"

namespace tavrix::fuzz {

// A broken promise of the code under test: report it as a crash.
#define TAVRIX_FUZZ_CHECK(condition)                                                     \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)

// LoadDocumentImage refuses files shorter than this.
inline constexpr size_t kShortestImage = 20;

// Puts the bytes into the image in a block of exactly their size, as a load
// from a file does, so that AddressSanitizer sees any read past the end.
inline void LoadFromMemory(const uint8_t* data, size_t size, Document& doc) {
  doc.image.bytes.Reserve(size);
  doc.image.bytes.Append(data, size);
}

// The opening sequence over the bytes, as the jobs open a file.
inline OpenOutcome OpenFromMemory(const uint8_t* data, size_t size, Document& doc,
                                  TrailerInfo& trailer, const OpeningHooks& hooks) {
  ReaderError() = 0;
  if (size < kShortestImage) return OpenOutcome{};
  LoadFromMemory(data, size, doc);
  return OpenDocument(doc, trailer, hooks);
}

// Every code that says "take from the source", and outlines kept, so that
// the catalog phase reads the open action, layout, direction and page mode.
inline DisplaySettings SourceDisplay() {
  DisplaySettings display;
  display.zoom = "O";
  display.page_layout = 4;
  display.direction = 2;
  display.page_mode = 5;
  display.outline_keep = 1;
  return display;
}

// A path of our own under the temporary directory, made once per process and
// reused for every input; removed when the process ends normally.
class ScratchPath {
 public:
  explicit ScratchPath(const std::string& tag) {
    std::random_device random;
    char suffix[20];
    std::snprintf(suffix, sizeof suffix, "%08x%08x", random(), random());
    path_ = std::filesystem::temp_directory_path() / ("tavrix-fuzz-" + tag + "-" + suffix);
  }
  ~ScratchPath() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchPath(const ScratchPath&) = delete;
  ScratchPath& operator=(const ScratchPath&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Replaces the file at `path` by the bytes; false when it cannot be written.
inline bool WriteBytes(const std::filesystem::path& path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(out.flush());
}

}  // namespace tavrix::fuzz
