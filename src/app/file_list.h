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
#include "app/ui_language.h"
#include "base/job_common.h"
#include "pdfcopy/probe.h"

namespace tavrix {

// The four small icons, in the order of the list view's image list ("IPDF",
// "INON", "IBAD", "IENC").
enum class ListIcon { kPdf = 0, kNotFound = 1, kBad = 2, kEncrypted = 3 };

struct FileEntry {
  std::string path;  // full path, never cut
  std::string date;  // Date text, at most 17 characters
  std::string page;  // Page text; its status is ClassifyPageText(page)
  ListIcon icon = ListIcon::kPdf;
  bool selected = false;
  bool focused = false;

  // The part of the path after its last separator, or the whole path.
  std::string_view name() const;
  FileStatus status() const { return ClassifyPageText(page); }
  bool operator==(const FileEntry&) const = default;
};

// The Date text of a file time: the time packed into the MS-DOS date and
// time fields (so the second is always even), then "%02d/%02d/%02d
// %02d:%02d:%02d" with the year modulo 100 first in Japanese and third in
// English. Years outside the packed range (1980 to 2107) are clamped to it.
std::string DateText(const LocalTime& time, UiLanguage lang);

// The byte string that orders Date texts of `lang`: year, month and day
// first, and a leading '9' or '8' of the year turned into '/' or '.' so that
// 1980 to 1999 come before 2000 to 2079.
std::string DateSortKey(std::string_view date, UiLanguage lang);

// The icon that belongs to a status.
ListIcon IconFor(FileStatus status);

// The number a row sorts and is saved by: the count for Counted and
// CountedEncrypted, 0 Unknown, -1 NotFound, -2 Encrypted, -3 NotPdf.
int64_t PageValue(std::string_view page);

// The Page text of a page value (with the encrypted flag for counts).
std::string PageTextFor(int64_t value, bool encrypted, UiLanguage lang);

// Writes the row's icon and Page text again from its status, in `lang`, as
// the sort, the row drag and undo do.
void NormalizeRow(FileEntry& row, UiLanguage lang);

class FileList {
 public:
  size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }
  FileEntry& operator[](size_t i) { return rows_.at(i); }
  const FileEntry& operator[](size_t i) const { return rows_.at(i); }
  const std::vector<FileEntry>& rows() const { return rows_; }
  std::vector<FileEntry>& rows() { return rows_; }

  // `index` may be size() (the end).
  void Insert(size_t index, FileEntry entry);
  void Erase(size_t index);

  size_t SelectedCount() const;
  std::optional<size_t> FirstSelected() const;
  std::optional<size_t> Focused() const;
  std::vector<size_t> SelectedRows() const;
  void DeselectAll();
  // Makes `index` the only selected row and gives it the focus.
  void SelectOnly(size_t index);

 private:
  std::vector<FileEntry> rows_;
};

// Counts the pages of a file (ProbeDocument) under the wait cursor.
ProbeOutcome ProbeFile(Platform& platform, const std::string& path);

// Sets the row's Page text and icon from a probe's outcome: a count keeps
// the icon unless the file is encrypted.
void ApplyProbe(FileEntry& row, const ProbeOutcome& outcome, UiLanguage lang);

// A new row for `path`: icon "IPDF", the Date of the file's last-write time
// (empty when it cannot be opened) and the Page counted when `count_pages`,
// else "?".
FileEntry MakeEntry(Platform& platform, const std::string& path, UiLanguage lang, bool count_pages);

// The eight sorts: path, file name, date and page, for all rows and for the
// selected rows. Each has a toggle in SortState; all are false at start.
enum class SortKey { kPath = 0, kName = 1, kDate = 2, kPage = 3 };

struct SortState {
  std::array<bool, 8> toggles{};
  void Clear() { toggles.fill(false); }
  // Flips the toggle of one sort and clears the other seven; true means the
  // sort is ascending this time.
  bool Toggle(SortKey key, bool selected_only);
};

// Sorts all rows or the selected ones (which keep the positions they hold)
// by `key`, and writes the moved rows back with their icon and Page text
// from their status. Returns false, leaving the rows untouched, when no row
// changed its position.
bool SortRows(FileList& list, SortKey key, bool selected_only, bool ascending, UiLanguage lang);

// Puts the rows in the order of `order` (a permutation of the row indices)
// and rewrites them like a sort. Returns false when the order is the present
// one.
bool Reorder(FileList& list, const std::vector<size_t>& order, UiLanguage lang);

}  // namespace tavrix
