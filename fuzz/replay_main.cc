// A plain main for the fuzz targets, so that they run in every build (any
// compiler, no libFuzzer): each argument is a file or a folder, and every
// file is passed once to LLVMFuzzerTestOneInput. A fault in the code under
// test crashes or aborts the program as it would under the fuzzer; ctest
// runs one such program per target over fuzz/regressions/<target>/.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

bool ReadWhole(const fs::path& path, std::vector<uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE_OR_FOLDER...\n", argv[0]);
    return 2;
  }
  std::vector<fs::path> files;
  for (int i = 1; i < argc; ++i) {
    const fs::path arg(argv[i]);
    std::error_code error;
    if (fs::is_directory(arg, error)) {
      for (const fs::directory_entry& entry : fs::recursive_directory_iterator(arg, error)) {
        if (entry.is_regular_file(error)) files.push_back(entry.path());
      }
    } else if (fs::is_regular_file(arg, error)) {
      files.push_back(arg);
    } else {
      std::fprintf(stderr, "%s: no such file or folder\n", argv[i]);
      return 2;
    }
  }
  std::sort(files.begin(), files.end());

  int unreadable = 0;
  std::vector<uint8_t> bytes;
  for (const fs::path& file : files) {
    if (!ReadWhole(file, bytes)) {
      std::fprintf(stderr, "%s: cannot be read\n", file.string().c_str());
      ++unreadable;
      continue;
    }
    const auto start = std::chrono::steady_clock::now();
    // Copied into a block of its own size, so that a sanitizer sees a read
    // past the end as the fuzzer would.
    std::vector<uint8_t> input(bytes.begin(), bytes.end());
    LLVMFuzzerTestOneInput(input.data(), input.size());
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    std::printf("%s: %zu bytes, %lld ms\n", file.string().c_str(), input.size(),
                static_cast<long long>(ms));
  }
  std::printf("%zu inputs replayed\n", files.size() - static_cast<size_t>(unreadable));
  return unreadable == 0 ? 0 : 1;
}
