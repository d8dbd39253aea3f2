#include <new>

#include "pdfcopy/page_dict.h"
#include "pdfread/progress.h"
#include "pdfwrite/frame.h"
#include "pdfwrite/jobs.h"
#include "pdfwrite/secure_output.h"
#include "pdfwrite/source_open.h"
#include "pdfwrite/writer.h"

namespace tavrix {
namespace {

ExtractResult RunExtract(const ExtractRequest& request, const JobEnvironment& env) {
  ProgressChannel fallback;
  ProgressChannel& progress = env.progress != nullptr ? *env.progress : fallback;

  ExtractResult result;
  ReaderError() = 0;
  DisplaySettings display = request.display;
  display.open_view_state = OpenViewState::kNotTaken;
  display.open_view = nullptr;
  if (!display.zoom.empty() && display.zoom[0] == 'O') display.area_autofit = false;

  auto finish = [&](JobStatus status) {
    result.status = status;
    result.reader_error = ReaderError();
    return result;
  };
  if (!CanOpenForReading(request.source)) return finish(kExtractSourceMissing);

  progress.Report(Phase::kReading, 0);
  Document doc;
  if (!LoadDocumentImage(request.source, doc.image)) {
    return finish(progress.cancelled() ? kJobCancelled : kExtractFailed);
  }
  if (progress.cancelled()) return finish(kJobCancelled);

  progress.Report(Phase::kAnalyzing, 4);
  TrailerInfo trailer;
  DocumentSecurity source_security;  // an encrypted source's, once unlocked
  SourceOpening opening;
  opening.converting = ProgressPhase{Phase::kConverting};
  opening.repairing = ProgressPhase{Phase::kRepairing};
  opening.step = 5;
  opening.unlock = [&](Document& d, TrailerInfo& t) {
    return UnlockSource(request.source, d, t, env, source_security);
  };
  opening.detect_stream_encryption = DetectStreamEncryption;
  OpenOutcome opened = OpenSource(doc, trailer, opening, progress);
  result.source_encrypted = opened.had_encrypt;
  result.output_encrypted = opened.decrypted;
  switch (opened.status) {
    case OpenStatus::kOpen: break;
    case OpenStatus::kCancelled: return finish(kJobCancelled);
    case OpenStatus::kPasswordCancelled: return finish(kExtractPasswordCancelled);
    case OpenStatus::kNotPermitted: return finish(kExtractNotPermitted);
    case OpenStatus::kFailed: return finish(kExtractFailed);
  }

  // Analysis, page dictionaries and the writer; run once more on a rebuilt
  // document when the copy meets objects that are not where the table says.
  for (int attempt = 0;; ++attempt) {
    progress.Report(Phase::kAnalyzing, 6);
    if (progress.cancelled()) return finish(kJobCancelled);
    DisplaySettings job_display = display;
    AnalysisOptions options;
    options.display = &job_display;
    options.keep_outlines = job_display.keeps_outlines();
    options.collect_boxes = options.keep_outlines;
    options.progress = &progress;
    Analysis analysis;
    int64_t count = AnalyzeOrRepair(doc, trailer, options, analysis);
    if (progress.cancelled()) return finish(kJobCancelled);
    result.page_count = count;

    progress.Report(Phase::kAnalyzing, 8);
    if (count < 1) return finish(kExtractFailed);
    if (count == 1) return finish(kExtractOnePage);
    for (int32_t index : request.selection) {
      if (index < 0 || index >= count) return finish(kExtractPageOutOfRange);
    }

    RewrittenPages rewritten;
    if (!RewritePageDictionaries(doc, analysis.pages, count, &progress, rewritten)) {
      return finish(progress.cancelled() ? kJobCancelled : kExtractFailed);
    }
    if (progress.cancelled()) return finish(kJobCancelled);

    WriterSource source;
    source.doc = &doc;
    source.analysis = &analysis;
    source.rewritten = &rewritten;
    source.selection = request.selection;
    WriterOptions writer;
    writer.display = &job_display;
    writer.stamp = &request.stamp;
    writer.encrypt = result.output_encrypted ? &source_security : nullptr;
    writer.progress = &progress;
    int64_t failed_source = -1;
    bool saved =
        WriteOutput(std::span<const WriterSource>(&source, 1), writer, request.output, failed_source);
    // A cancel that comes once the file is saved is too late to undo it.
    if (saved) return finish(kJobDone);

    if (progress.cancelled()) return finish(kJobCancelled);
    if (ReaderError() == kErrCannotCreateOutput) return finish(kExtractCannotSave);
    if (ReaderError() == kErrPageCopy && attempt == 0 && !doc.repaired && RebuildSource(doc, trailer)) {
      continue;
    }
    if (ReaderError() != 0) return finish(kExtractFailed);
    return finish(kJobDone);
  }
}

}  // namespace

ExtractResult ExtractJob(const ExtractRequest& request, const JobEnvironment& env) {
  // The job boundary: whatever escapes the work is a failure, memory
  // exhaustion included.
  ExtractResult result;
  result.status = kExtractFailed;
  try {
    return RunExtract(request, env);
  } catch (const std::bad_alloc&) {
    result.reader_error = ReaderError() = kErrWriterAllocation;
  } catch (...) {
    result.reader_error = ReaderError() = kErrJobException;
  }
  return result;
}

}  // namespace tavrix
