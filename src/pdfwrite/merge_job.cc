#include <cstring>
#include <memory>
#include <new>

#include "base/progress.h"
#include "pdfcopy/page_dict.h"
#include "pdfwrite/frame.h"
#include "pdfwrite/jobs.h"
#include "pdfwrite/secure_output.h"
#include "pdfwrite/writer.h"
#include "security/handler.h"

namespace tavrix {
namespace {

// Why the opening of the inputs stopped.
enum class MergeStop {
  kNone,
  kCancelled,
  kMissing,
  kNotPermitted,
  kPasswordCancelled,
  kDifferentSecurity,
  kFailed
};

JobStatus MergeStatusOf(MergeStop stop) {
  switch (stop) {
    case MergeStop::kNone:
      return kJobDone;
    case MergeStop::kCancelled:
      return kJobCancelled;
    case MergeStop::kMissing:
      return kMergeInputMissing;
    case MergeStop::kNotPermitted:
      return kMergeNotPermitted;
    case MergeStop::kPasswordCancelled:
      return kMergePasswordCancelled;
    case MergeStop::kDifferentSecurity:
      return kMergeDifferentSecurity;
    case MergeStop::kFailed:
      return kMergeFailed;
  }
  return kMergeFailed;
}

// Same Standard security values as the first input.
bool SameSecurity(const EncryptValues& a, const EncryptValues& b) {
  return a.p == b.p && a.key_length == b.key_length && a.o_length == b.o_length &&
         a.u_length == b.u_length && a.id_length == b.id_length && a.filter == b.filter &&
         std::memcmp(a.o.data(), b.o.data(), std::min<size_t>(a.o_length, a.o.size())) == 0 &&
         std::memcmp(a.u.data(), b.u.data(), std::min<size_t>(a.u_length, a.u.size())) == 0 &&
         std::memcmp(a.id.data(), b.id.data(), a.id_length) == 0 && a.v == b.v && a.r == b.r &&
         a.stream_method == b.stream_method && a.string_method == b.string_method &&
         a.encrypt_metadata == b.encrypt_metadata && a.oe == b.oe && a.ue == b.ue &&
         a.perms == b.perms;
}

struct Input {
  Document doc;
  TrailerInfo trailer;
  Analysis analysis;
  int64_t first_page = 0;
};

// The merge of request.inputs, from opening each one to the saved file.
class Merger {
 public:
  Merger(const MergeRequest& request, const JobEnvironment& env, ProgressChannel& progress)
      : request_(request),
        env_(env),
        progress_(progress),
        n_(static_cast<int64_t>(request.inputs.size())) {
    result_.page_counts.assign(request.inputs.size(), 0);
    display_ = request.display;
    display_.open_view_state = OpenViewState::kNotTaken;
    display_.open_view = nullptr;
    if (!display_.zoom.empty() && display_.zoom[0] == 'O') display_.area_autofit = false;
  }

  MergeResult Run();

 private:
  MergeResult Finish(JobStatus status) {
    // A source that could not be read completely, or changed since it was
    // opened, explains any failure.
    const bool settled = status == kJobDone || status == kJobCancelled;
    if (!settled && !(faults_.unchanged() && faults_.clean())) {
      status = kMergeFailed;
      ReaderError() = kErrSourceChanged;
    }
    result_.status = status;
    result_.reader_error = ReaderError();
    return result_;
  }
  void StopAt(int64_t i, MergeStop why, int code) {
    result_.failing_input = i;
    stop_ = why;
    if (code != 0) ReaderError() = code;
  }
  // Opens and analyses input i, or stops the merge.
  void OpenInput(int64_t i);
  OpenStatus Unlock(int64_t i, Document& doc, TrailerInfo& trailer);
  bool Analyse(const Document& doc, Input& in, int64_t i, DisplaySettings& display);
  bool RebuildInput(int64_t i);
  // Rewrites every input's pages and writes the output; true once saved.
  // `failed_source` is the input a failure concerns, or -1.
  bool Write(int64_t& failed_source);

  const MergeRequest& request_;
  const JobEnvironment& env_;
  ProgressChannel& progress_;
  const int64_t n_;
  MergeResult result_;
  ReadFaultWatch faults_;
  DisplaySettings display_;
  std::vector<std::unique_ptr<Input>> inputs_;
  // The first input's security, once unlocked: every later input must have
  // the same values, and the output is encrypted with it.
  std::unique_ptr<DocumentSecurity> remembered_;
  bool security_differs_ = false;
  int64_t total_ = 0;
  MergeStop stop_ = MergeStop::kNone;
};

OpenStatus Merger::Unlock(int64_t i, Document& doc, TrailerInfo& trailer) {
  if (i == 0) {
    result_.output_encrypted = true;
  } else {
    security_differs_ = !remembered_;
    if (security_differs_) return OpenStatus::kFailed;
    EncryptValues probe;
    if (ReadEncryptDictionary(doc.image.begin(), doc.image.end(), doc.table, trailer, probe) != 0)
      return OpenStatus::kFailed;
    if (probe.key_length == 0) probe.key_length = 5;
    security_differs_ = !SameSecurity(probe, remembered_->values);
    if (security_differs_) return OpenStatus::kFailed;
  }
  DocumentSecurity security;
  const UnlockResult rc =
      UnlockSource(request_.inputs[static_cast<size_t>(i)], doc, trailer, env_, security);
  if (rc == UnlockResult::kDone && i == 0)
    remembered_ = std::make_unique<DocumentSecurity>(security);
  return OpenStatusOf(rc);
}

bool Merger::Analyse(const Document& doc, Input& in, int64_t i, DisplaySettings& display) {
  const bool keep = display_.keeps_outlines();
  AnalysisOptions options;
  options.display = &display;
  options.keep_outlines = keep;
  options.collect_boxes = keep || request_.file_outlines.enabled;
  options.progress = &progress_;
  options.input_index = static_cast<int>(i + 1);
  options.input_count = static_cast<int>(n_);
  return AnalyzeDocument(doc, options, in.analysis) >= 0;
}

void Merger::OpenInput(int64_t i) {
  const std::filesystem::path& path = request_.inputs[static_cast<size_t>(i)];
  const ProgressPhase reading{Phase::kReadingFile, i + 1, n_};
  progress_.Report(reading, static_cast<int>(8 * i / n_));
  inputs_.push_back(std::make_unique<Input>());
  Input& in = *inputs_.back();

  DocumentSecurity unused;
  OpeningHooks hooks = SourceOpening(
      env_, progress_, path, ProgressPhase{Phase::kConvertingFile, i + 1, n_},
      ProgressPhase{Phase::kRepairingFile, i + 1, n_}, static_cast<int>(8 * i / n_), unused);
  hooks.watch = &faults_;
  hooks.loaded = [&] { progress_.Report(reading, static_cast<int>((8 * i + 4) / n_)); };
  security_differs_ = false;
  hooks.unlock = [&](Document& doc, TrailerInfo& trailer) { return Unlock(i, doc, trailer); };
  in.first_page = total_;
  // The analysis fills a copy of the display values (only the first input
  // gives any), taken afresh for a rebuilt input.
  DisplaySettings display;
  bool analysed = false;
  hooks.accept = [&](Document& opened, TrailerInfo&) {
    progress_.Report(static_cast<int>(2 * i / n_ + 6));
    display = display_;
    analysed = true;
    return Analyse(opened, in, i, display);
  };
  const OpenOutcome opened = OpenDocument(path, in.doc, in.trailer, hooks);
  // An input that went since the merge began is missing, not damaged.
  if (opened.status == OpenStatus::kNotFound) return StopAt(i, MergeStop::kMissing, 0);
  if (opened.status == OpenStatus::kNotLoaded) {
    return StopAt(i, MergeStop::kFailed, kErrMergeCannotLoad);
  }
  if (progress_.cancelled()) return;
  if (security_differs_ || (!opened.had_encrypt && remembered_ && i > 0)) {
    return StopAt(i, MergeStop::kDifferentSecurity, kErrDifferentSecurity);
  }
  switch (opened.status) {
    case OpenStatus::kOpen:
      break;
    case OpenStatus::kNotPermitted:
      return StopAt(i, MergeStop::kNotPermitted, 0);
    case OpenStatus::kPasswordCancelled:
      return StopAt(i, MergeStop::kPasswordCancelled, 0);
    default:
      return StopAt(i, MergeStop::kFailed,
                    analysed             ? kErrMergeNoPages
                    : ReaderError() == 0 ? kErrMergeCannotOpen
                                         : 0);
  }
  const int64_t count = in.analysis.page_count;
  if (count < 1) return StopAt(i, MergeStop::kFailed, kErrMergeNoPages);
  display_ = display;
  result_.page_counts[static_cast<size_t>(i)] = count;
  total_ += count;
}

// Rebuilds one analysed input by an object scan and analyses it again; true
// when it still has the same pages.
bool Merger::RebuildInput(int64_t i) {
  Input& in = *inputs_[static_cast<size_t>(i)];
  if (in.doc.repaired) return false;
  const int64_t pages = in.analysis.page_count;
  if (!RebuildByObjectScan(in.doc, in.trailer, &progress_)) return false;
  // The first input's opening view pointed into the image just replaced:
  // take it again from the new one. No other code is left to take.
  DisplaySettings settled = display_;
  if (i == 0 && settled.open_view_state != OpenViewState::kNotTaken) {
    settled.open_view_state = OpenViewState::kNotTaken;
    settled.open_view = nullptr;
    settled.area_autofit = false;
  }
  Analysis before = std::move(in.analysis);
  if (!Analyse(in.doc, in, i, settled) || in.analysis.page_count != pages) {
    in.analysis = std::move(before);
    return false;
  }
  display_ = settled;
  ReaderError() = 0;
  return true;
}

bool Merger::Write(int64_t& failed_source) {
  failed_source = -1;
  RewrittenPages rewritten;
  progress_.SetPhase(ProgressPhase{Phase::kAnalyzing});
  for (int64_t j = 0; j < n_; ++j) {
    progress_.Report(static_cast<int>(2 * j / n_ + 8));
    Input& in = *inputs_[static_cast<size_t>(j)];
    if (!RewritePageDictionaries(in.doc, in.analysis.pages, in.analysis.page_count, &progress_,
                                 rewritten)) {
      if (!progress_.cancelled()) StopAt(j, MergeStop::kFailed, kErrMergeNoPages);
      return false;
    }
    if (progress_.cancelled()) return false;
  }
  std::vector<WriterSource> sources;
  WriterOptions writer;
  for (int64_t l = 0; l < n_; ++l) {
    Input& in = *inputs_[static_cast<size_t>(l)];
    WriterSource s;
    s.doc = &in.doc;
    s.analysis = &in.analysis;
    s.rewritten = &rewritten;
    s.rewritten_base = in.first_page;
    s.selection.resize(static_cast<size_t>(in.analysis.page_count));
    for (int64_t a = 0; a < in.analysis.page_count; ++a) {
      s.selection[static_cast<size_t>(a)] = static_cast<int32_t>(a);
    }
    s.file = l + 1;
    s.files = n_;
    s.step_base = static_cast<int>(10 + in.first_page * 90 / total_);
    s.step_span = static_cast<int>(in.analysis.page_count * 90 / total_);
    sources.push_back(std::move(s));
    OutlineInput oi;
    oi.tree = &in.analysis.outlines;
    oi.boxes = &in.analysis.boxes;
    oi.path = PathToUtf8(request_.inputs[static_cast<size_t>(l)]);
    oi.first_output_page = in.first_page;
    oi.page_count = in.analysis.page_count;
    writer.outline_inputs.push_back(std::move(oi));
  }
  writer.display = &display_;
  writer.stamp = &request_.stamp;
  writer.merge = true;
  writer.file_outlines = request_.file_outlines;
  writer.dedupe = request_.dedupe;
  writer.encrypt = result_.output_encrypted ? remembered_.get() : nullptr;
  writer.progress = &progress_;
  writer.save.progress = &progress_;
  writer.save.faults = &faults_;
  writer.save.backup = request_.backup;
  // The inputs' pages make up the new file.
  for (const auto& in : inputs_) writer.save.expected_size += in->doc.image.size();
  writer.target = request_.target;
  writer.block_bytes = request_.output_block;
  const bool saved = WriteOutput(sources, writer, request_.output, failed_source, result_.save);
  if (failed_source >= 0) result_.failing_input = failed_source;
  return saved;
}

MergeResult Merger::Run() {
  ReaderError() = 0;
  // Every missing input is named before any is read.
  for (int64_t i = 0; i < n_; ++i) {
    if (!CanOpenForReading(request_.inputs[static_cast<size_t>(i)])) {
      result_.failing_input = i;
      return Finish(kMergeInputMissing);
    }
  }
  if (n_ < 1) return Finish(kMergeFailed);
  if (request_.backup && BackupTakesAnInput(request_.output, request_.inputs)) {
    result_.save = SaveOutcome::kBackupIsInput;
    return Finish(kMergeCannotSave);
  }
  for (int64_t i = 0; i < n_ && stop_ == MergeStop::kNone && !progress_.cancelled(); ++i) {
    OpenInput(i);
  }
  if (progress_.cancelled()) return Finish(kJobCancelled);
  if (stop_ != MergeStop::kNone) return Finish(MergeStatusOf(stop_));

  // Once more after an input whose objects are not where its table says has
  // been rebuilt by an object scan.
  for (int attempt = 0;; ++attempt) {
    // A cancel that comes once the file is saved is too late to undo it.
    int64_t failed = -1;
    if (Write(failed)) {
      result_.failing_input = total_;
      return Finish(kJobDone);
    }
    if (progress_.cancelled()) return Finish(kJobCancelled);
    if (ReaderError() == kErrCannotCreateOutput) return Finish(kMergeCannotSave);
    if (ReaderError() != kErrPageCopy || attempt > n_ || failed < 0 || !RebuildInput(failed)) {
      return Finish(kMergeFailed);
    }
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
    ProgressChannel fallback;
    Merger merger(request, env, env.progress != nullptr ? *env.progress : fallback);
    return merger.Run();
  } catch (const std::bad_alloc&) {
    result.reader_error = ReaderError() = kErrWriterAllocation;
  } catch (...) {
    result.reader_error = ReaderError() = kErrJobException;
  }
  return result;
}

}  // namespace tavrix
