// File Setting: the display settings of new files and the outline options.
#include "win32/dialogs.h"

namespace tavrix::win32 {

// Not drawn yet: the dialog closes at once as if Cancel had been pressed.
void ShowFileSetting(const DialogContext&, FileSettingDialog& dialog) {
  dialog.Cancel();
}

}  // namespace tavrix::win32
