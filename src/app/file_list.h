// The file list: the ordered rows the user works on (its order is the order
// in which Merge joins files), each with its Name, Path, Date, Page text,
// icon and selection state. The window draws these rows; every command reads
// and writes them here.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/messages.h"
#include "app/platform.h"
#include "pdfread/job_common.h"

namespace tavrix {

// The four small icons, in the order of the list view's image list.
enum class ListIcon { kPdf = 0, kNotFound = 1, kBad = 2, kEncrypted = 3 };

struct FileEntry {
  std::string path;  // full path, at most 259 characters
  std::string date;  // Date text, at most 17 characters
  std::string page;  // Page text; its status is ClassifyPageText(page)
  ListIcon icon = ListIcon::kPdf;
  bool selected = false;
  bool focused = false;

  // The part of the path after its last separator ('\\' or '/'), or the whole
  // path when it has none.
  std::string_view name() const;
  FileStatus status() const { return ClassifyPageText(page); }
  bool operator==(const FileEntry&) const = default;
};

// The Date text of a file time: "%02d/%02d/%02d %02d:%02d:%02d", year modulo
// 100 first in Japanese and third in English, seconds rounded down to even
// (the two-second field of the packed date).
std::string DateText(const LocalTime& time, UiLanguage lang);

// The icon that belongs to a status.
ListIcon IconFor(FileStatus status);

// The number a row sorts and snapshots by: the count for Counted and
// CountedEncrypted, 0 Unknown, -1 NotFound, -2 Encrypted, -3 NotPdf.
int64_t PageValue(std::string_view page);

// The Page text for a page value (with the encrypted flag for counts).
std::string PageTextFor(int64_t value, bool encrypted, UiLanguage lang);

class FileList {
 public:
  size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }
  FileEntry& operator[](size_t i) { return rows_.at(i); }
  const FileEntry& operator[](size_t i) const { return rows_.at(i); }
  const std::vector<FileEntry>& rows() const { return rows_; }
  std::vector<FileEntry>& rows() { return rows_; }

  void Insert(size_t index, FileEntry entry);
  void Erase(size_t index);

  size_t SelectedCount() const;
  std::optional<size_t> FirstSelected() const;
  std::optional<size_t> Focused() const;
  void DeselectAll();
  // Makes `index` the only selected row and gives it the focus.
  void SelectOnly(size_t index);

 private:
  std::vector<FileEntry> rows_;
};

// The eight sort toggles: path, file name, date, page, for all rows and for
// the selected rows. All false at start.
enum class SortKey { kPath, kName, kDate, kPage };
struct SortState {
  std::array<bool, 8> toggles{};
  void Clear() { toggles.fill(false); }
};

}  // namespace tavrix
