#include "app/file_list.h"

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <utility>

#include "app/operations.h"
#include "app/paths.h"
#include "pdfread/image.h"

namespace tavrix {
namespace {

// The MS-DOS date field counts years from 1980 in seven bits.
constexpr int kFirstPackedYear = 1980;
constexpr int kLastPackedYear = 2107;

LocalTime ClampToPackedRange(const LocalTime& time) {
  if (time.year < kFirstPackedYear) return LocalTime{kFirstPackedYear, 1, 1, 0, 0, 0};
  if (time.year > kLastPackedYear) return LocalTime{kLastPackedYear, 12, 31, 23, 59, 58};
  return time;
}

// One row's key for a sort, computed once.
struct SortItem {
  size_t row;
  std::string text;  // path, name or date key
  int64_t number = 0;
};

int Compare(const SortItem& a, const SortItem& b, SortKey key) {
  switch (key) {
    case SortKey::kPath:
    case SortKey::kName:
      return CompareIgnoringAsciiCase(a.text, b.text);
    case SortKey::kDate:
      return a.text.compare(b.text);
    case SortKey::kPage:
      break;
  }
  return a.number < b.number ? -1 : a.number > b.number ? 1 : 0;
}

SortItem MakeItem(const FileEntry& entry, size_t row, SortKey key, UiLanguage lang) {
  SortItem item{row, std::string()};
  switch (key) {
    case SortKey::kPath:
      item.text = entry.path;
      break;
    case SortKey::kName:
      item.text = std::string(entry.name());
      break;
    case SortKey::kDate:
      item.text = DateSortKey(entry.date, lang);
      break;
    case SortKey::kPage:
      item.number = PageValue(entry.page);
      break;
  }
  return item;
}

// Rewrites the rows at `positions` from `moved` (the same rows in their new
// order), each normalised like a freshly written row.
void WriteBack(FileList& list, const std::vector<size_t>& positions, std::vector<FileEntry> moved,
               UiLanguage lang) {
  for (size_t i = 0; i < positions.size(); ++i) {
    NormalizeRow(moved[i], lang);
    list[positions[i]] = std::move(moved[i]);
  }
}

}  // namespace

std::string_view FileEntry::name() const {
  return FileNamePart(path);
}

std::string DateText(const LocalTime& time, UiLanguage lang) {
  const LocalTime t = ClampToPackedRange(time);
  // The packed time keeps two-second units.
  const int second = (t.second / 2) * 2;
  const int year = t.year % 100;
  char text[64];
  if (lang == UiLanguage::kJapanese) {
    std::snprintf(text, sizeof text, "%02d/%02d/%02d %02d:%02d:%02d", year, t.month, t.day, t.hour,
                  t.minute, second);
  } else {
    std::snprintf(text, sizeof text, "%02d/%02d/%02d %02d:%02d:%02d", t.month, t.day, year, t.hour,
                  t.minute, second);
  }
  return text;
}

std::string DateSortKey(std::string_view date, UiLanguage lang) {
  std::string key(date);
  // "MM/DD/YY rest" becomes "YY/MM/DD rest".
  if (lang == UiLanguage::kEnglish && date.size() >= 8) {
    key = std::string(date.substr(6, 2)) + "/" + std::string(date.substr(0, 2)) + "/" +
          std::string(date.substr(3, 2)) + std::string(date.substr(8));
  }
  if (!key.empty() && key[0] == '9') key[0] = '/';
  if (!key.empty() && key[0] == '8') key[0] = '.';
  return key;
}

ListIcon IconFor(FileStatus status) {
  switch (status) {
    case FileStatus::NotPdf:
      return ListIcon::kBad;
    case FileStatus::Encrypted:
    case FileStatus::CountedEncrypted:
      return ListIcon::kEncrypted;
    case FileStatus::NotFound:
      return ListIcon::kNotFound;
    case FileStatus::Unknown:
    case FileStatus::Counted:
      break;
  }
  return ListIcon::kPdf;
}

int64_t PageValue(std::string_view page) {
  switch (ClassifyPageText(page)) {
    case FileStatus::Unknown:
      return 0;
    case FileStatus::NotFound:
      return -1;
    case FileStatus::Encrypted:
      return -2;
    case FileStatus::NotPdf:
      return -3;
    case FileStatus::Counted:
    case FileStatus::CountedEncrypted:
      break;
  }
  return PageTextCount(page);
}

std::string PageTextFor(int64_t value, bool encrypted, UiLanguage lang) {
  switch (value) {
    case 0:
      return Text(Msg::kPageUnknown, lang);
    case -1:
      return Text(Msg::kPageNotFound, lang);
    case -2:
      return Text(Msg::kPageEncrypted, lang);
    case -3:
      return Text(Msg::kPageNotPdf, lang);
    default:
      break;
  }
  return PageCountText(value, encrypted, lang);
}

void NormalizeRow(FileEntry& row, UiLanguage lang) {
  const FileStatus status = row.status();
  row.icon = IconFor(status);
  row.page = PageTextFor(PageValue(row.page), status == FileStatus::CountedEncrypted, lang);
}

void FileList::Insert(size_t index, FileEntry entry) {
  rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(std::min(index, rows_.size())),
               std::move(entry));
}

void FileList::Erase(size_t index) {
  if (index < rows_.size()) rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(index));
}

size_t FileList::SelectedCount() const {
  return static_cast<size_t>(
      std::count_if(rows_.begin(), rows_.end(), [](const FileEntry& e) { return e.selected; }));
}

std::optional<size_t> FileList::FirstSelected() const {
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].selected) return i;
  }
  return std::nullopt;
}

std::optional<size_t> FileList::Focused() const {
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].focused) return i;
  }
  return std::nullopt;
}

std::vector<size_t> FileList::SelectedRows() const {
  std::vector<size_t> rows;
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].selected) rows.push_back(i);
  }
  return rows;
}

void FileList::DeselectAll() {
  for (FileEntry& row : rows_) row.selected = false;
}

void FileList::SelectOnly(size_t index) {
  for (size_t i = 0; i < rows_.size(); ++i) {
    rows_[i].selected = i == index;
    rows_[i].focused = i == index;
  }
}

ProbeOutcome ProbeFile(Platform& platform, const std::string& path) {
  WaitCursor wait(platform);
  return CountPages(PathFromUtf8(path));
}

void ApplyProbe(FileEntry& row, const ProbeOutcome& outcome, UiLanguage lang) {
  row.page = PageText(outcome, lang);
  if (outcome.result >= 1) {
    if (outcome.encrypted) row.icon = ListIcon::kEncrypted;
  } else {
    row.icon = IconFor(ClassifyPageText(row.page));
  }
}

FileEntry MakeEntry(Platform& platform, const std::string& path, UiLanguage lang,
                    bool count_pages) {
  FileEntry entry;
  entry.path = path;
  if (std::optional<FileInfo> info = platform.ReadFileInfo(path)) {
    entry.date = DateText(info->last_write, lang);
  }
  if (count_pages) {
    ApplyProbe(entry, ProbeFile(platform, path), lang);
  } else {
    entry.page = Text(Msg::kPageUnknown, lang);
  }
  return entry;
}

bool SortState::Toggle(SortKey key, bool selected_only) {
  const size_t index = static_cast<size_t>(key) + (selected_only ? 4 : 0);
  const bool ascending = !toggles[index];
  Clear();
  toggles[index] = ascending;
  return ascending;
}

bool SortRows(FileList& list, SortKey key, bool selected_only, bool ascending, UiLanguage lang) {
  std::vector<SortItem> items;
  for (size_t i = 0; i < list.size(); ++i) {
    if (!selected_only || list[i].selected) items.push_back(MakeItem(list[i], i, key, lang));
  }
  if (items.size() < 2) return false;
  std::vector<size_t> positions;
  positions.reserve(items.size());
  for (const SortItem& item : items) positions.push_back(item.row);

  // Each position takes the least (or greatest) of the rows from there on,
  // by exchanges; rows with equal keys are never exchanged with each other.
  for (size_t f = 0; f + 1 < items.size(); ++f) {
    for (size_t g = f + 1; g < items.size(); ++g) {
      const int order = Compare(items[f], items[g], key);
      if (ascending ? order > 0 : order < 0) std::swap(items[f], items[g]);
    }
  }
  bool moved = false;
  for (size_t i = 0; i < items.size(); ++i) moved = moved || items[i].row != positions[i];
  if (!moved) return false;

  std::vector<FileEntry> rows;
  rows.reserve(items.size());
  for (const SortItem& item : items) rows.push_back(list[item.row]);
  WriteBack(list, positions, std::move(rows), lang);
  return true;
}

bool Reorder(FileList& list, const std::vector<size_t>& order, UiLanguage lang) {
  if (order.size() != list.size()) return false;
  std::vector<size_t> identity(order.size());
  std::iota(identity.begin(), identity.end(), size_t{0});
  if (order == identity) return false;
  std::vector<FileEntry> rows;
  rows.reserve(order.size());
  for (size_t from : order) rows.push_back(list[from]);
  WriteBack(list, identity, std::move(rows), lang);
  return true;
}

}  // namespace tavrix
