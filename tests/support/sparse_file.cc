/*
 * Writes test files from text parts and runs of zeros, either seeking over the zeros or writing
 * them out, and tells from the allocated blocks whether holes were really left.
 */
#include "support/sparse_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace tavrix::test {

void WriteParts(const std::filesystem::path& path, const std::vector<SparsePart>& parts,
                bool sparse) {
  // Counts text and zeros alike for the final resize, which runs once the inner block has closed
  // the stream.
  int64_t size = 0;
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const std::string zeros(size_t{1} << 20, '\0');
    for (const SparsePart& part : parts) {
      out.write(part.text.data(), static_cast<std::streamsize>(part.text.size()));
      size += static_cast<int64_t>(part.text.size()) + part.zeros;
      if (sparse) {
        out.seekp(part.zeros, std::ios::cur);
        continue;
      }
      for (int64_t left = part.zeros; left > 0;) {
        const int64_t n = std::min<int64_t>(left, static_cast<int64_t>(zeros.size()));
        out.write(zeros.data(), static_cast<std::streamsize>(n));
        left -= n;
      }
    }
    if (!out) throw std::runtime_error("cannot write " + path.string());
  }
  // Zeros at the end are a seek that nothing follows.
  std::filesystem::resize_file(path, static_cast<uintmax_t>(size));
}

bool IsSparse(const std::filesystem::path& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  // st_blocks counts units of 512 bytes: a file of 1,000,000 bytes passes with up to 195 blocks.
  // An empty file does not.
  return static_cast<int64_t>(st.st_blocks) * 512 < st.st_size / 10;
}

}  // namespace tavrix::test
