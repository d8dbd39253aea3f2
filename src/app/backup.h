// The backup of an output file that a job is about to replace: the old file
// moves to the same name ending in "bak" and comes back when the job fails.
#pragma once

#include <filesystem>
#include <span>

namespace tavrix {

// The output path with its last three characters replaced by "bak".
std::filesystem::path BackupPath(const std::filesystem::path& output);

class OutputBackup {
 public:
  // Makes the backup when `enabled` and the output exists. When the output
  // is also one of the job's `inputs` the backup is a copy, so the job can
  // still read it.
  OutputBackup(const std::filesystem::path& output, bool enabled,
               std::span<const std::filesystem::path> inputs = {});
  bool made() const { return made_; }
  // Puts the old file back (the job failed or was cancelled).
  void Restore();

 private:
  std::filesystem::path output_;
  bool made_ = false;
};

}  // namespace tavrix
