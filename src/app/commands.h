// The command table: one row per command id with its handler, when its menu
// item is enabled, the name of its undo step, its menu and status-bar texts
// and when it may run. WM_COMMAND, the menus, the context menu, the toolbar
// and the undo tooltips all read these rows.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "app/command_ids.h"
#include "app/ui_language.h"
#include "base/job_common.h"

namespace tavrix {

class FileList;
class Shell;

// A plain survey of the list and of the run: everything enabling looks at.
struct CommandState {
  int64_t rows = 0;                // n
  int64_t unknown = 0;             // u: Page "?"
  int64_t usable = 0;              // c: other usable rows (Page not starting with "X" or "?")
  int64_t selected = 0;            // s
  int64_t selected_unknown = 0;    // us
  int64_t selected_usable = 0;     // cs
  int64_t selected_encrypted = 0;  // es: CountedEncrypted among the selected rows
  int64_t selected_locked = 0;     // Encrypted (no count) among the selected rows
  int64_t last_usable_count = 0;   // k: the count of the last usable selected row
  int undo_count = 0;
  int redo_count = 0;
  bool companion_available = false;
  int companion_version = -1;
  bool batch_running = false;
};

// Fills the list counts of a CommandState (the rest stays as it is).
void SurveyList(const FileList& list, CommandState& state);

// A text in both languages; null where there is none.
struct TextPair {
  const char* english = nullptr;
  const char* japanese = nullptr;
  const char* In(UiLanguage lang) const { return Pick(lang, english, japanese); }
  explicit operator bool() const { return english != nullptr; }
};

struct CommandRow {
  int id;
  // Null for ids that only name an undo step (drop, drag).
  void (Shell::*handler)(int64_t param);
  // When its menu item is enabled outside a companion batch; null: always.
  bool (*enabled)(const CommandState& state);
  TextPair step;       // the undo step's name; none: "X"
  TextPair help;       // the status bar text while its menu item is highlighted
  TextPair menu;       // the menu item's text
  TextPair tooltip;    // the toolbar button's tooltip (Undo and Redo: from the history)
  bool needs_selection;  // greyed without a selected row
  bool during_batch;     // runs and stays enabled while a companion batch runs
  bool gated;            // runs only while its menu item is enabled
};

// Every row, in id order.
std::span<const CommandRow> CommandTable();
// The row of `id`, or null.
const CommandRow* FindCommand(int id);

// Whether the menu item of `id` is enabled: the main menu and the context
// menu follow the same rules. The toolbar is never greyed.
bool CommandEnabled(int id, const CommandState& state);

// The status bar text while menu item `id` is highlighted; "" for any other
// menu position.
std::string MenuHelp(int id, UiLanguage lang);

// The name of the undo step of `id` ("Delete" / "削除"); "X" / "×" for ids
// that name no step.
std::string StepName(int id, UiLanguage lang);

}  // namespace tavrix
