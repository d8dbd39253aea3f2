// The texts of the jobs' phases, as the progress dialog and the terminal
// show them. The core reports a phase id and its counters; this table turns
// them into the text of the user's language.
#pragma once

#include <string>

#include "app/ui_language.h"
#include "base/job_common.h"
#include "base/progress.h"

namespace tavrix {

// The phase text with its counters ("Reading/Analyzing File:2/3",
// "Creating  Page:4/10", "書込中 1/2"); empty for Phase::kNone.
std::string PhaseText(const ProgressPhase& phase, UiLanguage lang);

}  // namespace tavrix
