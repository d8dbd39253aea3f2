// What the user is told when a document operation has ended: the one
// mapping from each job's statuses (and the security jobs' per-file codes)
// to a message, for the shell's message boxes and the command line alike.
// Every message here is captioned "Tavrix". The command line also shows the
// file concerned and the reason; the message boxes show the text only.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/job_runner.h"
#include "app/messages.h"
#include "app/platform.h"
#include "app/ui_language.h"
#include "pdfcopy/probe.h"
#include "pdfwrite/jobs.h"
#include "pdfwrite/page_range.h"
#include "security/security_jobs.h"

namespace tavrix {

// What kind of failure an outcome reports, for front ends that tell them
// apart (the command line's exit statuses).
enum class Failure {
  kNone,          // done
  kNotFound,      // an input is missing or cannot be read
  kCannotSave,    // an output cannot be saved
  kCancelled,     // the job was cancelled
  kPassword,      // no password opened the document
  kNotPermitted,  // the document's security does not allow it
  kPages,         // a page the document does not have, or a document of one page
  kUnusable,      // not a PDF file, damaged, unsupported security, (not) encrypted already
};

struct Outcome {
  std::string text;  // as a message box shows it; empty: nothing is shown (cancelled)
  MessageIcon icon = MessageIcon::kInformation;
  // The catalogue text without the path a message box appends to it.
  std::string message;
  std::string file;    // the file concerned (UTF-8); empty when none is known
  std::string reason;  // why, in the outcome's language; empty when nothing more is known
  Failure failure = Failure::kNone;
  bool shown() const { return !text.empty(); }
  bool error() const { return icon == MessageIcon::kError; }
};

// The message on one line with its reason after it: "Bad Page Input "1,,3""
// or "File Not Found (No such file or directory)".
std::string MessageLine(const Outcome& outcome, UiLanguage lang);

// The text a message box shows: the outcome's text, its reason after it
// and, when the text does not end in it already, the file concerned on a
// line of its own.
std::string MessageBoxText(const Outcome& outcome, UiLanguage lang);

// What a front end knows about a run that its job's result does not hold.
// Everything may be left out (the message boxes need none of it).
struct OutcomeFacts {
  std::filesystem::path source;        // Extract: the source
  std::filesystem::path output;        // Extract, Merge: the output
  std::span<const int32_t> selection;  // Extract: the pages asked for
  // Extract: the range as typed, which the command line quotes instead of
  // the normalised text (the message box shows that one).
  std::string typed_range;
  std::optional<ProbeOutcome> probe;         // Extract: the open-end count, when it ran
  Reason password = Reason::kWrongPassword;  // why no password opened a source
};

// Why `path` cannot be read as the input of a job, as far as the file
// system tells: missing, a folder, not a regular file, not readable, too
// short or too large for a PDF file. Empty when none of these holds.
std::string InputReason(const std::filesystem::path& path, UiLanguage lang);

// The reason a job that failed on `path` with the reader's failure point
// `reader_error` gives: the input's own problem, what the code stands for,
// or whether the file is a PDF file at all.
std::string FailureReason(int reader_error, const std::filesystem::path& path, UiLanguage lang);

// The page text of a probe as the file list shows it, with the failure.
Outcome ProbeOutcomeOf(const ProbeOutcome& probe, const std::filesystem::path& path,
                       UiLanguage lang);

// The message of a page-range text that ends Extract before its job: Bad
// Page Input with the normalised text in quotation marks, a single page, a
// failed count, no memory. Nothing for a selection.
Outcome PageRangeMessage(const PageRangeResult& range, UiLanguage lang,
                         const OutcomeFacts& facts = {});

Outcome ExtractOutcome(const ExtractResult& result, UiLanguage lang,
                       const OutcomeFacts& facts = {});

// `inputs` are the paths handed to the job, in the same order; the message
// of a failing input ends in its path ("Error" when the job could not tell
// which input failed).
Outcome MergeOutcome(const MergeResult& result, const std::vector<std::filesystem::path>& inputs,
                     UiLanguage lang, const OutcomeFacts& facts = {});

// Set Security or Remove Security (by `kind`): "Canceled" when the job was
// cancelled, else by the overall status, in its one-file form when exactly
// one file was handed over and in its several-files form otherwise.
Outcome SecurityOutcome(JobKind kind, JobStatus status, bool cancelled, size_t file_count,
                        UiLanguage lang);

// The same, with the reason when the job refused before it handled any
// file (a backup, or a copy, whose name another file of the job has), and
// the file and reason of the first record that failed as the job did.
Outcome SecurityOutcome(JobKind kind, JobStatus status, bool cancelled,
                        std::span<const SecurityRecord> records, UiLanguage lang);

// The one-file text for a record's per-file code.
std::string SecurityFileText(JobKind kind, FileCode code, UiLanguage lang);

// One record's outcome: its one-file text, the file concerned and why.
Outcome SecurityFileOutcome(JobKind kind, const SecurityRecord& record, UiLanguage lang,
                            const OutcomeFacts& facts = {});

}  // namespace tavrix
