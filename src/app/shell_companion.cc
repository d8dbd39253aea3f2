// The settings dialogs and the companion's commands as the main window
// starts them.
#include "app/settings_dialogs.h"
#include "app/shell.h"

namespace tavrix {

void Shell::ProbeCompanion() {
  companion_.Probe();
}

void Shell::GeneralSetting(int64_t) {
  GeneralSettingDialog dialog(settings_, platform_, language(), companion_);
  platform_.ShowGeneralSetting(dialog);
}

void Shell::FileSetting(int64_t) {
  const int version = settings_.kelmor.empty() ? -1 : CompanionVersion(platform_, settings_.kelmor);
  FileSettingDialog dialog(settings_, platform_, file_setting_memory_, version);
  platform_.ShowFileSetting(dialog);
}

void Shell::SplitAllPages(int64_t) {
  companion_.SplitAllPages(list_);
}
void Shell::SplitPageInput(int64_t) {
  companion_.SplitPageInput(list_);
}
void Shell::CompanionSetting(int64_t) {
  companion_.Setting();
}
void Shell::CompanionReport(int64_t result) {
  companion_.Report(list_, result);
}

}  // namespace tavrix
