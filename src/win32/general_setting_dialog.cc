// General Setting: the five check boxes and the companion's path.
#include "win32/dialogs.h"

namespace tavrix::win32 {

// Not drawn yet: the dialog closes at once as if Cancel had been pressed.
void ShowGeneralSetting(const DialogContext&, GeneralSettingDialog& dialog) {
  dialog.Cancel();
}

}  // namespace tavrix::win32
