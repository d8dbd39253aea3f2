// The job copies of the user's settings: what the Extract and Merge jobs
// receive in their requests, so that the core never reads `Settings`.
#pragma once

#include <filesystem>

#include "app/settings.h"
#include "pdfcopy/analysis.h"
#include "pdfwrite/outline_write.h"

namespace tavrix {

DisplaySettings ExtractDisplay(const Settings& settings);
DisplaySettings MergeDisplay(const Settings& settings);
FileOutlineStyle MergeFileOutlines(const Settings& settings);

// The values of a first run that matter outside the shell.
Settings FirstRunSettings();

struct CommandSettings {
  Settings settings;
  std::filesystem::path file;  // the settings file that was read; empty when none was
  // A settings file that is there but could not be read; empty otherwise.
  std::filesystem::path unreadable;
};

// The settings a run outside the shell (the command line) works with:
// "Tavrix.ini" in `directory` when a readable one is there, else the values
// of a first run. The file is never created or replaced here.
CommandSettings SettingsWithoutWriting(const std::filesystem::path& directory);

}  // namespace tavrix
