#include "app/backup.h"

#include <system_error>

#include "pdfread/image.h"

namespace tavrix {

std::filesystem::path BackupPath(const std::filesystem::path& output) {
  std::string text = PathToUtf8(output);
  if (text.size() >= 3) text.resize(text.size() - 3);
  return PathFromUtf8(text + "bak");
}

OutputBackup::OutputBackup(const std::filesystem::path& output, bool enabled,
                           std::span<const std::filesystem::path> inputs)
    : output_(output) {
  if (!enabled || !CanOpenForReading(output)) return;
  std::error_code ec;
  std::filesystem::path backup = BackupPath(output);
  std::filesystem::remove(backup, ec);
  bool is_input = false;
  for (const std::filesystem::path& input : inputs) {
    std::error_code same;
    if (std::filesystem::equivalent(input, output, same)) is_input = true;
  }
  if (is_input) {
    std::filesystem::copy_file(output, backup, ec);
  } else {
    std::filesystem::rename(output, backup, ec);
  }
  made_ = !ec;
}

void OutputBackup::Restore() {
  if (!made_) return;
  std::error_code ec;
  std::filesystem::remove(output_, ec);
  std::filesystem::rename(BackupPath(output_), output_, ec);
  made_ = false;
}

}  // namespace tavrix
