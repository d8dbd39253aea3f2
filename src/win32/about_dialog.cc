// About: the program's name and version beside its large icon.
#include "win32/dialogs.h"

namespace tavrix::win32 {

// Not drawn yet: the dialog closes at once as if Close had been pressed.
void ShowAbout(const DialogContext&, const std::string&) {}

}  // namespace tavrix::win32
