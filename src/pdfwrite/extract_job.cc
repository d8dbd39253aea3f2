#include <new>

#include "base/progress.h"
#include "pdfcopy/page_dict.h"
#include "pdfwrite/frame.h"
#include "pdfwrite/jobs.h"
#include "pdfwrite/secure_output.h"
#include "pdfwrite/writer.h"

namespace tavrix {
namespace {

JobStatus ExtractStatusOf(OpenStatus status) {
  switch (status) {
    case OpenStatus::kOpen:
      return kJobDone;
    case OpenStatus::kCancelled:
      return kJobCancelled;
    case OpenStatus::kPasswordCancelled:
      return kExtractPasswordCancelled;
    case OpenStatus::kNotPermitted:
      return kExtractNotPermitted;
    case OpenStatus::kNotFound:
      return kExtractSourceMissing;
    case OpenStatus::kNotLoaded:
    case OpenStatus::kEncrypted:
    case OpenStatus::kFailed:
      return kExtractFailed;
  }
  return kExtractFailed;
}

// The analysed source and what the writer needs of it.
struct Source {
  Document doc;
  TrailerInfo trailer;
  DocumentSecurity security;  // an encrypted source's, once unlocked
  DisplaySettings display;    // the job's, with what the source gives
  Analysis analysis;
  int64_t count = -1;
};

// Analysis of `doc` (the source as the opening accepts it, or rebuilt): true
// when it was analysed; a cancel ends it.
bool Analyse(const Document& doc, Source& source, const DisplaySettings& display,
             ProgressChannel& progress) {
  progress.Report(Phase::kAnalyzing, 6);
  if (progress.cancelled()) return false;
  source.display = display;
  AnalysisOptions options;
  options.display = &source.display;
  options.keep_outlines = source.display.keeps_outlines();
  options.collect_boxes = options.keep_outlines;
  options.progress = &progress;
  source.count = AnalyzeDocument(doc, options, source.analysis);
  return source.count >= 0;
}

// The page count against the selection; kJobDone when they fit.
JobStatus CheckSelection(const Source& source, const ExtractRequest& request) {
  if (source.count < 1) return kExtractFailed;
  if (source.count == 1) return kExtractOnePage;
  for (int32_t index : request.selection) {
    if (index < 0 || index >= source.count) return kExtractPageOutOfRange;
  }
  return kJobDone;
}

// Rewrites the pages and writes the output; true once it is saved,
// otherwise the outcome is in ReaderError() (or the cancel flag), and why
// the save failed in `saved`.
bool Write(Source& source, const ExtractRequest& request, bool encrypt, ProgressChannel& progress,
           const ReadFaultWatch& faults, SaveOutcome& saved) {
  RewrittenPages rewritten;
  if (!RewritePageDictionaries(source.doc, source.analysis.pages, source.count, &progress,
                               rewritten)) {
    return false;
  }
  if (progress.cancelled()) return false;
  WriterSource from;
  from.doc = &source.doc;
  from.analysis = &source.analysis;
  from.rewritten = &rewritten;
  from.selection = request.selection;
  WriterOptions writer;
  writer.display = &source.display;
  writer.stamp = &request.stamp;
  writer.encrypt = encrypt ? &source.security : nullptr;
  writer.progress = &progress;
  writer.save.progress = &progress;
  writer.save.faults = &faults;
  writer.save.backup = request.backup;
  writer.target = request.target;
  writer.block_bytes = request.output_block;
  int64_t failed_source = -1;
  return WriteOutput(std::span<const WriterSource>(&from, 1), writer, request.output, failed_source,
                     saved);
}

ExtractResult ExtractUnguarded(const ExtractRequest& request, const JobEnvironment& env) {
  ProgressChannel fallback;
  ProgressChannel& progress = env.progress != nullptr ? *env.progress : fallback;

  ExtractResult result;
  ReaderError() = 0;
  // A source that could not be read completely, or changed since it was
  // opened, explains any failure.
  ReadFaultWatch faults;
  DisplaySettings display = request.display;
  display.open_view_state = OpenViewState::kNotTaken;
  display.open_view = nullptr;
  if (!display.zoom.empty() && display.zoom[0] == 'O') display.area_autofit = false;

  auto finish = [&](JobStatus status) {
    const bool settled = status == kJobDone || status == kJobCancelled;
    if (!settled && !(faults.unchanged() && faults.clean())) {
      status = kExtractFailed;
      ReaderError() = kErrSourceChanged;
    }
    result.status = status;
    result.reader_error = ReaderError();
    return result;
  };
  // A missing source cannot be the backup's name: that refusal waits for a
  // source that is there.
  if (request.backup && BackupTakesAnInput(request.output, {&request.source, 1})) {
    result.save = SaveOutcome::kBackupIsInput;
    return finish(kExtractCannotSave);
  }

  Source source;
  OpeningHooks hooks =
      SourceOpening(env, progress, request.source, ProgressPhase{Phase::kConverting},
                    ProgressPhase{Phase::kRepairing}, 5, source.security);
  hooks.watch = &faults;
  hooks.found = [&progress] { progress.Report(Phase::kReading, 0); };
  hooks.loaded = [&progress] { progress.Report(Phase::kAnalyzing, 4); };
  hooks.accept = [&](Document& opened, TrailerInfo&) {
    return Analyse(opened, source, display, progress);
  };
  const OpenOutcome opened = OpenDocument(request.source, source.doc, source.trailer, hooks);
  if (opened.status == OpenStatus::kNotFound) return finish(kExtractSourceMissing);
  result.source_encrypted = opened.had_encrypt;
  result.output_encrypted = opened.decrypted;
  if (progress.cancelled()) return finish(kJobCancelled);
  if (opened.status != OpenStatus::kOpen) return finish(ExtractStatusOf(opened.status));

  // Once more on a rebuilt source when the copy meets objects that are not
  // where the table says.
  for (int attempt = 0;; ++attempt) {
    result.page_count = source.count;
    progress.Report(Phase::kAnalyzing, 8);
    if (JobStatus checked = CheckSelection(source, request); checked != kJobDone) {
      return finish(checked);
    }
    // A cancel that comes once the file is saved is too late to undo it.
    if (Write(source, request, result.output_encrypted, progress, faults, result.save)) {
      return finish(kJobDone);
    }
    if (progress.cancelled()) return finish(kJobCancelled);
    if (ReaderError() == kErrCannotCreateOutput) return finish(kExtractCannotSave);
    const bool retry = ReaderError() == kErrPageCopy && attempt == 0 && !source.doc.repaired &&
                       RebuildByObjectScan(source.doc, source.trailer, &progress);
    if (!retry) return finish(kExtractFailed);
    if (!Analyse(source.doc, source, display, progress)) {
      return finish(progress.cancelled() ? kJobCancelled : kExtractFailed);
    }
  }
}

}  // namespace

ExtractResult ExtractJob(const ExtractRequest& request, const JobEnvironment& env) {
  // The job boundary: whatever escapes the work is a failure, memory
  // exhaustion included.
  ExtractResult result;
  result.status = kExtractFailed;
  try {
    return ExtractUnguarded(request, env);
  } catch (const std::bad_alloc&) {
    result.reader_error = ReaderError() = kErrWriterAllocation;
  } catch (...) {
    result.reader_error = ReaderError() = kErrJobException;
  }
  return result;
}

}  // namespace tavrix
