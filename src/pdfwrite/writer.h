// The extract and merge writers: compose a new file from analysed sources
// and hand it to the save as it is composed.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "base/job_common.h"
#include "base/platform_files.h"
#include "pdfcopy/analysis.h"
#include "pdfcopy/page_dict.h"
#include "pdfwrite/outline_write.h"

namespace tavrix {

class ProgressChannel;
struct DocumentSecurity;

// One source of the new file and the pages it gives, in output order.
struct WriterSource {
  const Document* doc = nullptr;
  const Analysis* analysis = nullptr;
  const RewrittenPages* rewritten = nullptr;
  int64_t rewritten_base = 0;      // index of its page 0 in `rewritten`
  std::vector<int32_t> selection;  // its page indices, in output order
  int64_t file = 0;                // its place among a merge's inputs, from 1
  int64_t files = 0;               // a merge's input count; 0 for extract
  int step_base = 10;
  int step_span = 90;
};

struct WriterOptions {
  const DisplaySettings* display = nullptr;
  const OutputStamp* stamp = nullptr;
  bool merge = false;
  FileOutlineStyle file_outlines;            // merge only
  std::vector<OutlineInput> outline_inputs;  // merge only
  // Write objects that are the same once renumbered only once, across the
  // sources and within each (merge only).
  bool dedupe = false;
  // Encrypt the result with the source's security and file key.
  const DocumentSecurity* encrypt = nullptr;
  ProgressChannel* progress = nullptr;
  // How the file is saved (the cancel it polls, the read faults it watches,
  // the backup).
  SaveOptions save;
  // Where the file goes instead of a save as the output path (a stream the
  // caller owns); null: the save.
  OutputTarget* target = nullptr;
  // OutputWriter::block_bytes; 0: its default. SIZE_MAX composes the whole
  // file before it is handed over.
  size_t block_bytes = 0;
};

// Composes and saves; returns true once the file is saved. Otherwise the
// outcome is in ReaderError(): kErrCannotCreateOutput when the file cannot
// be written (`saved` says why), kErrSourceChanged when a source could not
// be read completely, another negative code on failure; a cancel (checked
// until the file takes its name) leaves no code. `failed_source` is set to
// the source a failure concerns.
bool WriteOutput(std::span<const WriterSource> sources, const WriterOptions& options,
                 const std::filesystem::path& output, int64_t& failed_source, SaveOutcome& saved);

}  // namespace tavrix
