// Writing the outline (bookmarks) of a new file from the sources' outline
// items and, for a merge, one item per input file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/limits.h"
#include "pdfcopy/analysis.h"
#include "pdfcopy/output_writer.h"

namespace tavrix {

// Most entries an outline list may hold, empty items included: every entry
// becomes an object, and object numbers stop at limits::kMaxObjectNumber. A
// list that would grow past it is treated as memory that cannot be had
// (std::bad_alloc).
inline constexpr int64_t kMaxOutlineEntries = limits::kMaxObjectNumber;

// How file-name items of a merge look.
struct FileOutlineStyle {
  bool enabled = false;  // FileToOutline
  bool bold = false;     // OBold
  bool italic = false;   // OItalic
  int colour = 0;        // OColor, 0x00BBGGRR; 0 writes no /C
  bool lower = false;    // ODown: source items move one level down
  bool open = true;      // OOpen: with `lower`, Off writes file-name items closed
};

// One source of a merge, in list order.
struct OutlineInput {
  const OutlineTree* tree = nullptr;             // may be empty
  const std::vector<MediaBox>* boxes = nullptr;  // page boxes, when collected
  std::string path;                              // UTF-8; its name titles the file-name item
  int64_t first_output_page = 0;                 // output position of its first page
  int64_t page_count = 0;
};

enum class OutlineEntryKind { kRoot, kSource, kFileName, kEmpty };

struct OutlineEntry {
  OutlineEntryKind kind = OutlineEntryKind::kRoot;
  int level = 0;
  const OutlineRecord* record = nullptr;  // kSource
  int64_t input = -1;                     // kFileName (and kSource in a merge)
  int64_t position = -1;                  // output position of the destination page
};

// The entry lists (entry 0 is always the root).
std::vector<OutlineEntry> ExtractOutlineEntries(const OutlineTree& tree,
                                                std::span<const int32_t> selection);
std::vector<OutlineEntry> MergeOutlineEntries(std::span<const OutlineInput> inputs,
                                              int outline_keep, const FileOutlineStyle& style);

// Writes the outline objects as numbers writer.next_number and up (the root
// first) and advances writer.next_number; does nothing when `entries` holds
// only the root. `page_numbers` gives the object number of the page at each
// output position. Returns false (ReaderError() set) on failure.
bool WriteOutlines(const std::vector<OutlineEntry>& entries, int outline_keep,
                   const FileOutlineStyle& style, std::span<const OutlineInput> inputs,
                   std::span<const int32_t> page_numbers, OutputWriter& writer);

// The /Title bytes of a file-name item for `path`: the name after the last
// separator without its last four bytes (".pdf"), as UTF-16BE with a
// byte-order mark, escaped for a literal string, at most 522 bytes.
std::string FileNameTitle(const std::string& path);

}  // namespace tavrix
