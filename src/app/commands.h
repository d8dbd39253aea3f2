// The command table: one row per command id with its handler, when its menu
// item is enabled, the name of its undo step, its menu and status-bar texts
// and when it may run. WM_COMMAND, the menus, the context menu, the toolbar
// and the undo tooltips all read these rows.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "app/command_ids.h"
#include "app/ui_language.h"
#include "base/job_common.h"

namespace tavrix {

struct FileEntry;
class FileList;
class Shell;

// The rows a document operation works on: one predicate per operation,
// which both its menu item's enabling and its handler read.
struct RowRule {
  bool (*takes)(const FileEntry& row) = nullptr;  // null: the command takes no rows
  bool selected_only = true;                      // among the selected rows, or all
  size_t at_least = 1;                            // fewer rows: the command has none
  bool single_selection = false;                  // exactly one row is selected
};

// Uncounted, or counted with more than one page (Extract, the companion).
bool Extractable(const FileEntry& row);
// Anything the reader may open: not a missing file, not one that is no PDF.
bool Openable(const FileEntry& row);
// Not yet secured: uncounted, counted, or encrypted without a count.
bool Securable(const FileEntry& row);
// Secured: uncounted, counted encrypted, or encrypted without a count (only
// the owner password opens such a file).
bool Unsecurable(const FileEntry& row);

// The rows of `list` that `rule` takes, in list order; none when the rule
// does not hold.
std::vector<size_t> RowsTakingPart(const RowRule& rule, const FileList& list);

// A plain survey of the list and of the run: everything enabling looks at.
struct CommandState {
  const FileList* list = nullptr;  // for the operations' row rules; null: an empty list
  int64_t rows = 0;                // n
  int64_t unknown = 0;             // u: Page "?"
  int64_t selected = 0;            // s
  int64_t selected_unknown = 0;    // us
  int undo_count = 0;
  int redo_count = 0;
  bool companion_available = false;
  int companion_version = -1;
  bool batch_running = false;
};

// Fills the list part of a CommandState (the rest stays as it is); the
// state then refers to `list`.
void SurveyList(const FileList& list, CommandState& state);

// A text in both languages; null where there is none.
struct TextPair {
  const char* english = nullptr;
  const char* japanese = nullptr;
  const char* In(UiLanguage lang) const { return Pick(lang, english, japanese); }
  explicit operator bool() const { return english != nullptr; }
};

struct CommandRow {
  int id = 0;
  // Null for ids that only name an undo step (drop, drag).
  void (Shell::*handler)(int64_t param) = nullptr;
  // When its menu item is enabled outside a companion batch (besides its
  // row rule); null: always.
  bool (*enabled)(const CommandState& state) = nullptr;
  TextPair step = {};            // the undo step's name; none: "X"
  TextPair help = {};            // the status bar text while its menu item is highlighted
  TextPair menu = {};            // the menu item's text
  TextPair tooltip = {};         // the toolbar button's tooltip (Undo and Redo: from the history)
  bool needs_selection = false;  // greyed without a selected row
  bool during_batch = false;     // runs and stays enabled while a companion batch runs
  bool gated = false;            // runs only while its menu item is enabled
  // The rows it works on; its menu item is enabled only when there are some.
  RowRule rows = {};
};

// Every row, in id order.
std::span<const CommandRow> CommandTable();
// The row of `id`, or null.
const CommandRow* FindCommand(int id);
// The rows command `id` works on now (its row rule over `list`).
std::vector<size_t> RowsTakingPart(int id, const FileList& list);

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
