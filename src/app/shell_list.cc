// The list commands: they run no job and change only the file list.
#include "app/edit_file_name.h"
#include "app/paths.h"
#include "app/shell.h"

namespace tavrix {

void Shell::Open(int64_t) {
  for (const FileEntry& row : list_.rows()) {
    if (row.selected) platform_.OpenWithAssociation(row.path);
  }
}

void Shell::ListFromFolder(int64_t) {
  Snapshot(TX_CMD_LIST_FROM_FOLDER);
  const size_t end = list_.size();
  FolderDialogRequest request;
  request.title = Text(Msg::kListFromFolderTitle, language());
  request.no_network_below_domain = true;
  // It opens at the folder files were last taken from, and remembers this one.
  request.initial = settings_.input_folder;
  const std::optional<std::string> folder = platform_.ChooseFolder(request);
  if (!folder) return;
  settings_.input_folder = *folder;

  list_.DeselectAll();
  size_t added = 0;
  for (const std::string& path : platform_.ListPdfFiles(WithTrailingSeparator(*folder))) {
    AddRow(end + added, path).selected = true;
    ++added;
  }
  ListChanged();
  if (added > 0) Commit(TX_CMD_LIST_FROM_FOLDER);
  // Several new rows are put in name order within the same step.
  if (added > 1) SortNameSelectedQuietly(0);
  platform_.FocusList();
}

void Shell::Delete(int64_t) {
  Snapshot(TX_CMD_DELETE);
  std::optional<size_t> last_deleted;
  while (std::optional<size_t> first = list_.FirstSelected()) {
    list_.Erase(*first);
    last_deleted = first;
  }
  if (last_deleted) {
    // The row that moved up into the place of the last deleted one.
    if (*last_deleted < list_.size()) list_[*last_deleted].selected = true;
    ListChanged();
    Commit(TX_CMD_DELETE);
  }
  platform_.FocusList();
}

void Shell::SelectAll(int64_t) {
  for (FileEntry& row : list_.rows()) row.selected = true;
  ListChanged();
  platform_.FocusList();
}

void Shell::EditFileName(int64_t) {
  // The menu offers it for at most one selected row.
  if (list_.SelectedCount() > 1) return;
  Snapshot(TX_CMD_EDIT_FILE_NAME);
  const std::optional<size_t> target = list_.FirstSelected();
  const std::string old_path = target ? list_[*target].path : std::string();
  EditFileNameDialog dialog(platform_, settings_, language(), old_path);
  if (!platform_.ShowEditFileName(dialog)) return;

  const std::string path = dialog.text();
  if (!HasPdfName(path)) {
    Tell(Msg::kEditNameNotPdf, MessageIcon::kError);
    return;
  }
  if (!platform_.ReadFileInfo(path)) {
    // The path typed, and why it cannot be read.
    Tell(Msg::kEditNameNoFile, MessageIcon::kError,
         "  " + WithReason(path, InputReason(PathFromUtf8(path), language()), language()));
    return;
  }
  FileEntry entry = MakeEntry(platform_, path, language(), settings_.page_disp);
  entry.selected = true;
  if (target) {
    entry.focused = list_[*target].focused;
    list_[*target] = std::move(entry);
  } else {
    list_.Insert(list_.size(), std::move(entry));
  }
  ListChanged();
  if (CompareIgnoringAsciiCase(path, old_path) != 0) Commit(TX_CMD_EDIT_FILE_NAME);
  platform_.FocusList();
}

void Shell::AddFiles(int64_t) {
  Snapshot(TX_CMD_ADD_FILES);
  FileDialogRequest request;
  request.title = Text(Msg::kAddFilesTitle, language());
  request.filter_name = "pdf(*.pdf)";
  request.pattern = "*.pdf";
  request.default_extension = "pdf";
  request.folder = settings_.input_folder;
  request.must_exist = true;
  request.hide_read_only = true;
  const std::vector<std::string> files = platform_.ChooseOpenFiles(request);
  if (files.empty()) return;
  settings_.input_folder = FolderPart(files.front());

  const size_t end = list_.size();
  const size_t added = AddFilesAt(end, files, false);
  if (added > 0) {
    ScrollIntoView(static_cast<int64_t>(end));
    Commit(TX_CMD_ADD_FILES);
  }
  // Several new rows are put in name order within the same step, as a
  // folder's or a drop's are.
  if (added > 1) SortNameSelectedQuietly(0);
  platform_.FocusList();
}

void Shell::Sort(SortKey key, bool selected_only, std::optional<int> step) {
  if (step) Snapshot(*step);
  const size_t taking_part = selected_only ? list_.SelectedCount() : list_.size();
  if (taking_part < 2) return;
  // The quiet sort always runs ascending.
  if (!step) sort_.Clear();
  const bool ascending = sort_.Toggle(key, selected_only);
  const bool moved = SortRows(list_, key, selected_only, ascending, language());
  if (step) {
    // The column each key is shown in.
    constexpr int kColumnOf[] = {1, 0, 2, 3};
    sort_mark_ = SortMark{kColumnOf[static_cast<int>(key)], ascending};
  }
  // The header's arrow changes even when no row moved.
  ListChanged();
  if (moved && step) Commit(*step);
}

void Shell::SortPathAll(int64_t) {
  Sort(SortKey::kPath, false, TX_CMD_SORT_PATH_ALL);
}
void Shell::SortNameAll(int64_t) {
  Sort(SortKey::kName, false, TX_CMD_SORT_NAME_ALL);
}
void Shell::SortDateAll(int64_t) {
  Sort(SortKey::kDate, false, TX_CMD_SORT_DATE_ALL);
}
void Shell::SortPageAll(int64_t) {
  Sort(SortKey::kPage, false, TX_CMD_SORT_PAGE_ALL);
}
void Shell::SortPathSelected(int64_t) {
  Sort(SortKey::kPath, true, TX_CMD_SORT_PATH_SELECTED);
}
void Shell::SortNameSelected(int64_t) {
  Sort(SortKey::kName, true, TX_CMD_SORT_NAME_SELECTED);
}
void Shell::SortDateSelected(int64_t) {
  Sort(SortKey::kDate, true, TX_CMD_SORT_DATE_SELECTED);
}
void Shell::SortPageSelected(int64_t) {
  Sort(SortKey::kPage, true, TX_CMD_SORT_PAGE_SELECTED);
}
void Shell::SortNameSelectedQuietly(int64_t) {
  Sort(SortKey::kName, true, std::nullopt);
}

void Shell::Update(int64_t) {
  Snapshot(TX_CMD_UPDATE);
  bool changed = false;
  for (FileEntry& row : list_.rows()) {
    const std::optional<FileInfo> info = platform_.ReadFileInfo(row.path);
    if (!info) {
      // A file already marked missing is not counted again.
      if (row.status() == FileStatus::NotFound) continue;
      row.icon = ListIcon::kNotFound;
      row.page = Text(Msg::kPageNotFound, language());
      changed = true;
      continue;
    }
    std::string date = DateText(info->last_write, language());
    if (date != row.date) {
      row.date = std::move(date);
      changed = true;
    }
  }
  if (!changed) return;
  ListChanged();
  Commit(TX_CMD_UPDATE);
}

void Shell::ViewPage(bool selected_only, std::optional<int> snapshot_id, int commit_id) {
  if (snapshot_id) Snapshot(*snapshot_id);
  bool probed = false;
  for (size_t i = 0; i < list_.size(); ++i) {
    const FileEntry& row = list_[i];
    if ((selected_only && !row.selected) || row.status() != FileStatus::Unknown) continue;
    ProbeRow(i);
    ListChanged();
    probed = true;
  }
  if (probed) Commit(commit_id);
}

void Shell::ViewPageAll(int64_t) {
  ViewPage(false, TX_CMD_VIEW_PAGE_ALL, TX_CMD_VIEW_PAGE_ALL);
}
void Shell::ViewPageSelected(int64_t) {
  ViewPage(true, TX_CMD_VIEW_PAGE_SELECTED, TX_CMD_VIEW_PAGE_SELECTED);
}
// Extract counts the selected row's pages under its own snapshot.
void Shell::ViewPageForExtract(int64_t) {
  ViewPage(true, std::nullopt, TX_CMD_EXTRACT);
}

}  // namespace tavrix
