#include "app/undo.h"

#include <algorithm>
#include <new>

#include "app/commands.h"
#include "app/messages.h"

namespace tavrix {
namespace {

constexpr size_t kFirstCapacity = 200;

// The focused row, else the first selected row, else -1.
int64_t FocusRowOf(const FileList& list) {
  if (std::optional<size_t> focused = list.Focused()) return static_cast<int64_t>(*focused);
  if (std::optional<size_t> selected = list.FirstSelected()) return static_cast<int64_t>(*selected);
  return -1;
}

}  // namespace

void UndoHistory::SetUp() {
  try {
    for (UndoSnapshot& slot : slots_) {
      slot = UndoSnapshot{};
      slot.capacity = kFirstCapacity;
      slot.rows.reserve(kFirstCapacity);
    }
    available_ = true;
  } catch (const std::bad_alloc&) {
    Drop();
  }
  position_ = 0;
  undo_count_ = 0;
  redo_count_ = 0;
  undo_tip_id_ = 0;
  redo_tip_id_ = 0;
  restored_focus_ = -1;
}

void UndoHistory::Drop() {
  for (UndoSnapshot& slot : slots_) slot = UndoSnapshot{};
  available_ = false;
}

void UndoHistory::Snapshot(const FileList& list, int command_id) {
  if (!available_) return;
  UndoSnapshot& slot = SlotAt(position_);
  try {
    while (slot.capacity <= list.size()) slot.capacity *= 2;
    slot.rows.reserve(slot.capacity);
    slot.rows.assign(list.rows().begin(), list.rows().end());
  } catch (const std::bad_alloc&) {
    // Without room for the list there is no history for the rest of the
    // run; the list commands go on working.
    Drop();
    return;
  }
  slot.command_id = command_id;
  slot.focus_row = FocusRowOf(list);
}

void UndoHistory::Commit(int command_id) {
  if (!available_) return;
  undo_count_ = std::min(undo_count_ + 1, kMaxSteps);
  ++position_;
  redo_count_ = 0;
  undo_tip_id_ = command_id;
  redo_tip_id_ = 0;
}

void UndoHistory::Restore(const UndoSnapshot& snapshot, FileList& list, UiLanguage lang) {
  list.rows().assign(snapshot.rows.begin(), snapshot.rows.end());
  for (FileEntry& row : list.rows()) NormalizeRow(row, lang);
  restored_focus_ = snapshot.focus_row;
}

bool UndoHistory::Undo(FileList& list, UiLanguage lang) {
  if (!available_ || undo_count_ == 0) return false;
  // The present state becomes the step to redo.
  if (redo_count_ == 0) {
    Snapshot(list, TX_CMD_UNDO);
    if (!available_) return false;
  }
  --position_;
  --undo_count_;
  ++redo_count_;
  const UndoSnapshot& restored = SlotAt(position_);
  Restore(restored, list, lang);
  redo_tip_id_ = restored.command_id;
  undo_tip_id_ = undo_count_ >= 1 ? SlotAt(position_ - 1).command_id : 0;
  return true;
}

bool UndoHistory::Redo(FileList& list, UiLanguage lang) {
  if (!available_ || redo_count_ == 0) return false;
  ++position_;
  ++undo_count_;
  --redo_count_;
  Restore(SlotAt(position_), list, lang);
  undo_tip_id_ = SlotAt(position_ - 1).command_id;
  redo_tip_id_ = redo_count_ >= 1 ? SlotAt(position_).command_id : 0;
  return true;
}

std::string UndoHistory::UndoTip(UiLanguage lang) const {
  return std::string(Text(Msg::kUndoTipPrefix, lang)) + StepName(undo_tip_id_, lang);
}

std::string UndoHistory::RedoTip(UiLanguage lang) const {
  return std::string(Text(Msg::kRedoTipPrefix, lang)) + StepName(redo_tip_id_, lang);
}

int ScrollForFocus(int64_t row, const ListViewport& viewport, size_t row_count) {
  if (row < 0) return 0;
  const int64_t top = viewport.top;
  if (row < top) return static_cast<int>(row - top);
  if (row < top + viewport.per_page) return 0;
  // Down until the row is the top row or the last row is fully visible.
  const int64_t last_top =
      std::max<int64_t>(0, static_cast<int64_t>(row_count) - viewport.per_page);
  return static_cast<int>(std::max<int64_t>(0, std::min(row, last_top) - top));
}

}  // namespace tavrix
