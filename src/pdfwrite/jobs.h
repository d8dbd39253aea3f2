// The Extract and Merge jobs: from their inputs to the saved file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/job_common.h"
#include "base/platform_files.h"
#include "base/save_file.h"
#include "pdfcopy/analysis.h"
#include "pdfwrite/outline_write.h"

namespace tavrix {

class ProgressChannel;
struct JobPasswords;
class PasswordPrompt;

// Statuses of the Extract job.
inline constexpr JobStatus kExtractSourceMissing = 1;
inline constexpr JobStatus kExtractCannotSave = 2;
inline constexpr JobStatus kExtractPasswordCancelled = 4;
inline constexpr JobStatus kExtractNotPermitted = 9;
inline constexpr JobStatus kExtractFailed = -1;
inline constexpr JobStatus kExtractOnePage = -2;
inline constexpr JobStatus kExtractPageOutOfRange = -3;

// Statuses of the Merge job.
inline constexpr JobStatus kMergeInputMissing = 1;
inline constexpr JobStatus kMergeCannotSave = 2;
inline constexpr JobStatus kMergePasswordCancelled = 5;
inline constexpr JobStatus kMergeNotPermitted = 9;
inline constexpr JobStatus kMergeDifferentSecurity = 11;
inline constexpr JobStatus kMergeFailed = -1;

// What a job gets from the front end that runs it.
struct JobEnvironment {
  ProgressChannel* progress = nullptr;
  // The held passwords; needed for encrypted sources. A password typed for
  // a source is held afterwards.
  JobPasswords* passwords = nullptr;
  // Asks for a password when the held ones do not open a source; may be null.
  PasswordPrompt* prompt = nullptr;
};

struct ExtractRequest {
  std::filesystem::path source;
  std::filesystem::path output;
  // Keep a replaced output under its backup name (the "FileBackUp"
  // setting); a backup name that belongs to the source is refused.
  bool backup = false;
  std::vector<int32_t> selection;  // zero-based page indices in output order
  OutputStamp stamp;
  DisplaySettings display;  // zoom, layout, direction, PageModeE, OutlineKeepE
  // Where the file goes instead of a save as `output` (a stream the caller
  // owns); null: the save.
  OutputTarget* target = nullptr;
  // How many composed bytes wait before they go to the save
  // (WriterOptions::block_bytes); the bytes of the file never depend on it.
  size_t output_block = 0;
};

struct ExtractResult {
  JobStatus status = kExtractFailed;
  bool output_encrypted = false;
  bool source_encrypted = false;  // the source's trailer names /Encrypt
  int reader_error = 0;
  int64_t page_count = 0;                  // of the source, when it was analysed
  SaveOutcome save = SaveOutcome::kSaved;  // why the output could not be saved
};

ExtractResult ExtractJob(const ExtractRequest& request, const JobEnvironment& env);

struct MergeRequest {
  std::vector<std::filesystem::path> inputs;
  std::filesystem::path output;
  bool backup = false;  // as in ExtractRequest
  OutputStamp stamp;
  DisplaySettings display;  // zoom, layout, direction, PageModeM, OutlineKeepM
  FileOutlineStyle file_outlines;
  // Store objects that are the same once renumbered (images, fonts and
  // the like) only once.
  bool dedupe = false;
  OutputTarget* target = nullptr;  // as in ExtractRequest
  size_t output_block = 0;         // as in ExtractRequest
};

struct MergeResult {
  JobStatus status = kMergeFailed;
  // Per input: its page count once it was analysed, 0 otherwise (the shell
  // shows it with output_encrypted, as "12" or "12 Encrypted").
  std::vector<int64_t> page_counts;
  // The input a failure concerns (-1 when unknown); on success the page
  // count of the new file.
  int64_t failing_input = -1;
  bool output_encrypted = false;
  int reader_error = 0;
  SaveOutcome save = SaveOutcome::kSaved;  // why the output could not be saved
};

MergeResult MergeJob(const MergeRequest& request, const JobEnvironment& env);

}  // namespace tavrix
