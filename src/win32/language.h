// The language the user's Windows speaks, as the program and the command
// line both choose it.
#pragma once

#include "pdfread/job_common.h"

namespace tavrix::win32 {

// Japanese when the user's default language is 1041 (Japanese), else English.
UiLanguage SystemLanguage();

}  // namespace tavrix::win32
