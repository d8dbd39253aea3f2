// Files of gigabytes that take almost no disk: text parts, each followed by
// a run of zeros that a sparse file leaves as a hole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tavrix::test {

struct SparsePart {
  std::string text;
  int64_t zeros = 0;  // after the text
};

// Writes the parts in order; the zeros are seeked over when `sparse`, else
// written (the dense twin of the same bytes).
void WriteParts(const std::filesystem::path& path, const std::vector<SparsePart>& parts,
                bool sparse = true);

// Whether the file takes less disk than a tenth of its size: a file system
// without holes writes them out.
bool IsSparse(const std::filesystem::path& path);

}  // namespace tavrix::test
