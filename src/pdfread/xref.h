// Classic cross-reference reading: the object table and the trailer values.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "pdfread/scanner.h"

namespace tavrix {

class ProgressChannel;

struct XrefLine {
  int64_t offset = 0;
  uint32_t number = 0;
  uint16_t generation = 0;
  char type = 'n';  // 'n' in use, 'f' free
};

// One line per object number, ascending, without duplicates; free entries are
// kept. Lookups by number are binary searches.
class ObjectTable {
 public:
  ObjectTable() = default;
  explicit ObjectTable(std::vector<XrefLine> lines) : lines_(std::move(lines)) {}

  const std::vector<XrefLine>& lines() const { return lines_; }
  std::vector<XrefLine>& lines() { return lines_; }
  bool empty() const { return lines_.empty(); }
  size_t size() const { return lines_.size(); }
  const XrefLine* Find(int64_t number) const;
  // The number on the last line, -1 for an empty table.
  int64_t MaxNumber() const { return lines_.empty() ? int64_t{-1} : int64_t{lines_.back().number}; }

 private:
  std::vector<XrefLine> lines_;
};

// The keywords of a classic cross-reference section and the file's end.
inline constexpr std::string_view kXrefKeyword = "xref";
inline constexpr std::string_view kTrailerKeyword = "trailer";
inline constexpr std::string_view kStartxrefKeyword = "startxref";
inline constexpr std::string_view kEofMarker = "%%EOF";

// The key TrailerInfo::encrypt_key finds; its value follows kEncryptKey.size()
// bytes after that position.
inline constexpr std::string_view kEncryptKey = "/Encrypt";

struct TrailerInfo {
  Cur encrypt_key = nullptr;  // kEncryptKey in the newest trailer that has one
  int64_t info_number = 0;
  int64_t info_generation = 0;
  std::array<unsigned char, 100> id{};
  size_t id_length = 0;
  bool needs_conversion = false;
};

struct XrefResult {
  ObjectTable table;
  int64_t root_number = -1;
  int64_t root_generation = 0;
};

// Reads one classic section whose "xref" keyword is at `p`: its entries, in
// order, are appended to `entries` (numbers above the cap are left out) and
// the trailer dictionary's body and closing ">>" are returned.
bool ReadXrefSection(Cur p, Cur end, std::vector<XrefLine>& entries, Cur& dict, Cur& dict_end,
                     ProgressChannel* progress);

// Reads the classic sections from the last startxref along /Prev. Returns
// true when a table was built; sets trailer.needs_conversion when the file
// uses cross-reference streams. `progress` may be null.
bool ReadCrossReference(Cur begin, Cur end, XrefResult& out, TrailerInfo& trailer,
                        ProgressChannel* progress);

// Where "%PDF-" stands within the first 1024 bytes when bytes come before
// it, else 0. Readers count the offsets of such a file from its header.
int64_t HeaderShift(Cur begin, Cur end);

}  // namespace tavrix
