// What the user is told when a document operation has ended: the one
// mapping from each job's statuses (and the security jobs' per-file codes)
// to a message, for the shell's message boxes and the command line alike.
// Every message here is captioned "Tavrix".
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "app/job_runner.h"
#include "app/platform.h"
#include "pdfwrite/jobs.h"
#include "pdfwrite/page_range.h"
#include "security/security_jobs.h"

namespace tavrix {

struct Outcome {
  std::string text;  // empty: nothing is shown (cancelled)
  MessageIcon icon = MessageIcon::kInformation;
  bool shown() const { return !text.empty(); }
  bool error() const { return icon == MessageIcon::kError; }
};

// The message of a page-range text that ends Extract before its job: Bad
// Page Input with the normalised text in quotation marks, a single page, a
// failed count, no memory. Nothing for a selection.
Outcome PageRangeMessage(const PageRangeResult& range, UiLanguage lang);

Outcome ExtractOutcome(const ExtractResult& result, UiLanguage lang);

// `inputs` are the paths handed to the job, in the same order; the message
// of a failing input ends in its path ("Error" when the job could not tell
// which input failed).
Outcome MergeOutcome(const MergeResult& result, const std::vector<std::filesystem::path>& inputs,
                     UiLanguage lang);

// Set Security or Remove Security (by `kind`): "Canceled" when the job was
// cancelled, else by the overall status, in its one-file form when exactly
// one file was handed over and in its several-files form otherwise.
Outcome SecurityOutcome(JobKind kind, JobStatus status, bool cancelled, size_t file_count,
                        UiLanguage lang);

// The one-file text for a record's per-file code.
std::string SecurityFileText(JobKind kind, FileCode code, UiLanguage lang);

}  // namespace tavrix
