// Undo and redo of every change of the file list, up to 20 steps: before a
// command changes anything it saves a snapshot of the whole list, and when it
// did change something it commits the step under its command id. Undo puts the
// saved copy back. The step names show as the tooltips of the Undo and Redo
// buttons.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "app/file_list.h"
#include "app/platform.h"
#include "app/ui_language.h"
#include "base/job_common.h"

namespace tavrix {

struct UndoSnapshot {
  int command_id = 0;
  // Room kept for rows: starts at 200 and doubles whenever a snapshot needs
  // at least as many rows as it has.
  size_t capacity = 0;
  std::vector<FileEntry> rows;
  // The focused row, else the first selected row, else -1.
  int64_t focus_row = -1;
};

class UndoHistory {
 public:
  static constexpr int kSlots = 21;
  static constexpr int kMaxSteps = 20;

  // Sets up the 21 slots; on failure the history is unavailable for the run.
  void SetUp();
  bool available() const { return available_; }
  int undo_count() const { return undo_count_; }
  int redo_count() const { return redo_count_; }

  // Saves the whole list into the next slot under `command_id`; the counters
  // stay as they are.
  void Snapshot(const FileList& list, int command_id);
  // The command changed the list.
  void Commit(int command_id);
  // Put back the step before / after, with the Page texts in `lang`; false
  // when there is none (or the history is unavailable). The caller scrolls
  // the restored focus row into view (see ScrollForFocus) and refreshes the
  // status bar.
  bool Undo(FileList& list, UiLanguage lang);
  bool Redo(FileList& list, UiLanguage lang);
  // The focus row of the slot just restored, or -1.
  int64_t restored_focus_row() const { return restored_focus_; }

  // "Undo-" / "元に戻す-" and "Redo-" / "やり直し-" followed by the step names.
  std::string UndoTip(UiLanguage lang) const;
  std::string RedoTip(UiLanguage lang) const;

  // For tests: a slot by its index.
  const UndoSnapshot& slot(int index) const { return slots_.at(static_cast<size_t>(index)); }

 private:
  UndoSnapshot& SlotAt(int32_t position) { return slots_[static_cast<size_t>(position % kSlots)]; }
  void Restore(const UndoSnapshot& snapshot, FileList& list, UiLanguage lang);
  void Drop();

  std::array<UndoSnapshot, kSlots> slots_{};
  int32_t position_ = 0;
  int undo_count_ = 0;
  int redo_count_ = 0;
  bool available_ = false;
  int undo_tip_id_ = 0;  // command id the tips name; 0 names nothing ("X")
  int redo_tip_id_ = 0;
  int64_t restored_focus_ = -1;
};

// The rows to scroll by so that `row` comes into view: upward until it is the
// top row when it lies above; downward until it is the top row or the last row
// is fully visible when it lies below; 0 when it is visible.
int ScrollForFocus(int64_t row, const ListViewport& viewport, size_t row_count);

}  // namespace tavrix
