// The job copies of the user's settings: what the Extract and Merge jobs
// receive in their requests, so that the core never reads `Settings`.
#pragma once

#include "app/settings.h"
#include "pdfcopy/analysis.h"
#include "pdfwrite/outline_write.h"

namespace tavrix {

DisplaySettings ExtractDisplay(const Settings& settings);
DisplaySettings MergeDisplay(const Settings& settings);
FileOutlineStyle MergeFileOutlines(const Settings& settings);

}  // namespace tavrix
