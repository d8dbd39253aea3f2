#include <cstring>
#include <memory>
#include <new>

#include "pdfcopy/page_dict.h"
#include "pdfread/progress.h"
#include "pdfwrite/frame.h"
#include "pdfwrite/jobs.h"
#include "pdfwrite/secure_output.h"
#include "pdfwrite/source_open.h"
#include "pdfwrite/writer.h"
#include "security/handler.h"

namespace tavrix {
namespace {

// Failure points of the merge job (ReaderError(), for diagnosis).
constexpr int kErrDifferentSecurity = -3001;
constexpr int kErrCannotLoad = -12345;
constexpr int kErrCannotOpen = -12346;
constexpr int kErrNoPages = -12347;

// Why the opening of the inputs stopped.
enum class MergeStop { kNone, kCancelled, kNotPermitted, kPasswordCancelled, kDifferentSecurity, kFailed };

JobStatus MergeStatusOf(MergeStop stop) {
  switch (stop) {
    case MergeStop::kNone: return kJobDone;
    case MergeStop::kCancelled: return kJobCancelled;
    case MergeStop::kNotPermitted: return kMergeNotPermitted;
    case MergeStop::kPasswordCancelled: return kMergePasswordCancelled;
    case MergeStop::kDifferentSecurity: return kMergeDifferentSecurity;
    case MergeStop::kFailed: return kMergeFailed;
  }
  return kMergeFailed;
}

// Same Standard security values as the first input.
bool SameSecurity(const EncryptValues& a, const EncryptValues& b) {
  return a.p == b.p && a.key_length == b.key_length && a.o_length == b.o_length &&
         a.u_length == b.u_length && a.id_length == b.id_length && a.filter == b.filter &&
         std::memcmp(a.o.data(), b.o.data(), std::min<size_t>(a.o_length, a.o.size())) == 0 &&
         std::memcmp(a.u.data(), b.u.data(), std::min<size_t>(a.u_length, a.u.size())) == 0 &&
         std::memcmp(a.id.data(), b.id.data(), a.id_length) == 0 && a.v == b.v && a.r == b.r;
}

struct Input {
  Document doc;
  TrailerInfo trailer;
  Analysis analysis;
  int64_t first_page = 0;
};

// Rebuilds one analysed input by an object scan and analyses it again; true
// when it still has the same pages.
bool RebuildInput(Input& in, bool first, DisplaySettings& display, bool keep,
                  const MergeRequest& request, ProgressChannel& progress) {
  if (in.doc.repaired) return false;
  const int64_t pages = in.analysis.page_count;
  if (!RebuildSource(in.doc, in.trailer)) return false;
  // The first input's opening view pointed into the image just replaced:
  // take it again from the new one. No other code is left to take.
  DisplaySettings settled = display;
  if (first && settled.open_view_state != OpenViewState::kNotTaken) {
    settled.open_view_state = OpenViewState::kNotTaken;
    settled.open_view = nullptr;
    settled.area_autofit = false;
  }
  AnalysisOptions options;
  options.display = &settled;
  options.keep_outlines = keep;
  options.collect_boxes = keep || request.file_outlines.enabled;
  options.progress = &progress;
  Analysis again;
  if (AnalyzeDocument(in.doc, options, again) != pages) return false;
  in.analysis = std::move(again);
  display = settled;
  ReaderError() = 0;
  return true;
}

MergeResult RunMerge(const MergeRequest& request, const JobEnvironment& env) {
  ProgressChannel fallback;
  ProgressChannel& progress = env.progress != nullptr ? *env.progress : fallback;
  const int64_t n = static_cast<int64_t>(request.inputs.size());

  MergeResult result;
  result.page_counts.assign(request.inputs.size(), 0);
  ReaderError() = 0;
  auto finish = [&](JobStatus status) {
    result.status = status;
    result.reader_error = ReaderError();
    return result;
  };
  DisplaySettings display = request.display;
  display.open_view_state = OpenViewState::kNotTaken;
  display.open_view = nullptr;
  if (!display.zoom.empty() && display.zoom[0] == 'O') display.area_autofit = false;

  for (int64_t i = 0; i < n; ++i) {
    if (!CanOpenForReading(request.inputs[static_cast<size_t>(i)])) {
      result.failing_input = i;
      return finish(kMergeInputMissing);
    }
  }
  if (n < 1) return finish(kMergeFailed);

  std::vector<std::unique_ptr<Input>> inputs;
  // The first input's security, once unlocked; the output is encrypted
  // with it.
  std::unique_ptr<DocumentSecurity> remembered;
  int64_t total = 0;
  const bool keep = display.keeps_outlines();
  // An encrypted input: the first one is unlocked and its security
  // remembered; every later one must have the same security values.
  bool security_differs = false;
  auto unlock_input = [&](int64_t i, const std::filesystem::path& path, Document& doc,
                          TrailerInfo& trailer) -> UnlockResult {
    if (i == 0) {
      result.output_encrypted = true;
    } else {
      security_differs = !remembered;
      if (security_differs) return UnlockResult::kUnsupported;
      EncryptValues probe;
      if (ReadEncryptDictionary(doc.image.begin(), doc.image.end(), doc.table, trailer, probe) != 0)
        return UnlockResult::kUnsupported;
      if (probe.key_length == 0) probe.key_length = 5;
      security_differs = !SameSecurity(probe, remembered->values);
      if (security_differs) return UnlockResult::kUnsupported;
    }
    DocumentSecurity security;
    UnlockResult rc = UnlockSource(path, doc, trailer, env, security);
    if (rc == UnlockResult::kDone && i == 0) {
      remembered = std::make_unique<DocumentSecurity>(security);
    }
    return rc;
  };
  MergeStop stop = MergeStop::kNone;
  auto stop_at = [&](int64_t i, MergeStop why, int code) {
    result.failing_input = i;
    stop = why;
    if (code != 0) ReaderError() = code;
  };
  for (int64_t i = 0; i < n && stop == MergeStop::kNone; ++i) {
    const std::filesystem::path& path = request.inputs[static_cast<size_t>(i)];
    const ProgressPhase reading{Phase::kReadingFile, i + 1, n};
    progress.Report(reading, static_cast<int>(8 * i / n));
    inputs.push_back(std::make_unique<Input>());
    Input& in = *inputs.back();
    if (!LoadDocumentImage(path, in.doc.image)) {
      stop_at(i, MergeStop::kFailed, kErrCannotLoad);
      break;
    }
    if (progress.cancelled()) break;
    progress.Report(reading, static_cast<int>((8 * i + 4) / n));

    SourceOpening opening;
    opening.converting = ProgressPhase{Phase::kConvertingFile, i + 1, n};
    opening.repairing = ProgressPhase{Phase::kRepairingFile, i + 1, n};
    opening.step = static_cast<int>(8 * i / n);
    security_differs = false;
    opening.unlock = [&](Document& doc, TrailerInfo& trailer) {
      return unlock_input(i, path, doc, trailer);
    };
    opening.detect_stream_encryption = DetectStreamEncryption;
    OpenOutcome opened = OpenSource(in.doc, in.trailer, opening, progress);
    if (opened.status == OpenStatus::kCancelled) break;
    security_differs = security_differs || (!opened.had_encrypt && remembered && i > 0);
    if (security_differs) {
      stop_at(i, MergeStop::kDifferentSecurity, kErrDifferentSecurity);
      break;
    }
    switch (opened.status) {
      case OpenStatus::kOpen: break;
      case OpenStatus::kNotPermitted: stop_at(i, MergeStop::kNotPermitted, 0); break;
      case OpenStatus::kPasswordCancelled: stop_at(i, MergeStop::kPasswordCancelled, 0); break;
      default: stop_at(i, MergeStop::kFailed, ReaderError() == 0 ? kErrCannotOpen : 0); break;
    }
    if (stop != MergeStop::kNone || progress.cancelled()) break;
    in.first_page = total;
    progress.Report(static_cast<int>(2 * i / n + 6));
    AnalysisOptions options;
    options.display = &display;
    options.keep_outlines = keep;
    options.collect_boxes = keep || request.file_outlines.enabled;
    options.progress = &progress;
      options.input_index = static_cast<int>(i + 1);
    options.input_count = static_cast<int>(n);
    int64_t count = AnalyzeOrRepair(in.doc, in.trailer, options, in.analysis);
    if (progress.cancelled()) break;
    if (count < 1) {
      stop_at(i, MergeStop::kFailed, kErrNoPages);
      break;
    }
    result.page_counts[static_cast<size_t>(i)] = count;
    total += count;
  }
  if (progress.cancelled()) return finish(kJobCancelled);
  if (stop != MergeStop::kNone) return finish(MergeStatusOf(stop));

  // Rewriting, then writing; once more after an input whose objects are
  // not where its table says has been rebuilt by an object scan.
  for (int attempt = 0;; ++attempt) {
    RewrittenPages rewritten;
    progress.SetPhase(ProgressPhase{Phase::kAnalyzing});
    for (int64_t j = 0; j < n; ++j) {
      progress.Report(static_cast<int>(2 * j / n + 8));
      Input& in = *inputs[static_cast<size_t>(j)];
      if (!RewritePageDictionaries(in.doc, in.analysis.pages, in.analysis.page_count, &progress,
                                   rewritten)) {
        if (!progress.cancelled()) {
          result.failing_input = j;
          ReaderError() = kErrNoPages;
        }
        break;
      }
      if (progress.cancelled()) break;
    }
    if (progress.cancelled()) return finish(kJobCancelled);
    if (ReaderError() != 0) return finish(kMergeFailed);

    std::vector<WriterSource> sources;
    WriterOptions writer;
    for (int64_t l = 0; l < n; ++l) {
      Input& in = *inputs[static_cast<size_t>(l)];
      WriterSource s;
      s.doc = &in.doc;
      s.analysis = &in.analysis;
      s.rewritten = &rewritten;
      s.rewritten_base = in.first_page;
      s.selection.resize(static_cast<size_t>(in.analysis.page_count));
      for (int64_t a = 0; a < in.analysis.page_count; ++a) s.selection[static_cast<size_t>(a)] = static_cast<int32_t>(a);
      s.file = l + 1;
      s.files = n;
      s.step_base = static_cast<int>(10 + in.first_page * 90 / total);
      s.step_span = static_cast<int>(in.analysis.page_count * 90 / total);
      sources.push_back(std::move(s));
      OutlineInput oi;
      oi.tree = &in.analysis.outlines;
      oi.boxes = &in.analysis.boxes;
      oi.path = PathToUtf8(request.inputs[static_cast<size_t>(l)]);
      oi.first_output_page = in.first_page;
      oi.page_count = in.analysis.page_count;
      writer.outline_inputs.push_back(std::move(oi));
    }
    writer.display = &display;
    writer.stamp = &request.stamp;
    writer.merge = true;
    writer.file_outlines = request.file_outlines;
    writer.encrypt = result.output_encrypted ? remembered.get() : nullptr;
    writer.progress = &progress;
    int64_t failed_source = -1;
    bool saved = WriteOutput(sources, writer, request.output, failed_source);
    if (failed_source >= 0) result.failing_input = failed_source;
    if (saved) {
      // A cancel that comes once the file is saved is too late to undo it.
      result.failing_input = total;
      return finish(kJobDone);
    }
    if (progress.cancelled()) return finish(kJobCancelled);
    if (ReaderError() == kErrCannotCreateOutput) return finish(kMergeCannotSave);
    if (ReaderError() == kErrPageCopy && attempt <= n && failed_source >= 0 &&
        RebuildInput(*inputs[static_cast<size_t>(failed_source)], failed_source == 0, display, keep,
                     request, progress)) {
      continue;
    }
    if (ReaderError() != 0) return finish(kMergeFailed);
    result.failing_input = total;
    return finish(kJobDone);
  }
}

}  // namespace

MergeResult MergeJob(const MergeRequest& request, const JobEnvironment& env) {
  // The job boundary: whatever escapes the work is a failure, memory
  // exhaustion included.
  MergeResult result;
  result.page_counts.assign(request.inputs.size(), 0);
  result.status = kMergeFailed;
  try {
    return RunMerge(request, env);
  } catch (const std::bad_alloc&) {
    result.reader_error = ReaderError() = kErrWriterAllocation;
  } catch (...) {
    result.reader_error = ReaderError() = kErrJobException;
  }
  return result;
}

}  // namespace tavrix
