// What the user is told when an Extract or Merge job has ended.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "pdfwrite/jobs.h"

namespace tavrix {

struct Outcome {
  std::string text;    // empty: nothing is shown (cancelled)
  bool error = false;  // an error message rather than information
};

Outcome ExtractOutcome(const ExtractResult& result, UiLanguage lang);

// `inputs` are the paths handed to the job, in the same order.
Outcome MergeOutcome(const MergeResult& result, const std::vector<std::filesystem::path>& inputs,
                     UiLanguage lang);

}  // namespace tavrix
