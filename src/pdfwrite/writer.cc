#include "pdfwrite/writer.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "base/limits.h"
#include "base/parallel.h"
#include "base/progress.h"
#include "pdfcopy/annotations.h"
#include "pdfcopy/copy.h"
#include "pdfcopy/optional_content.h"
#include "pdfcopy/shared_objects.h"
#include "pdfread/image.h"
#include "pdfwrite/frame.h"
#include "pdfwrite/secure_output.h"

namespace tavrix {
namespace {

size_t InitialCapacity(std::span<const WriterSource> sources, bool merge, int64_t total_pages) {
  size_t sum = 0;
  for (const WriterSource& s : sources) sum += s.doc->image.size();
  if (merge || sources.empty()) return std::clamp<size_t>(sum, 32768, size_t{64} << 20);
  // Extract: twice the average page's share of the source, per chosen page.
  const WriterSource& s = sources.front();
  int64_t page_count = std::max<int64_t>(s.analysis->page_count, 1);
  double estimate = 2.0 * static_cast<double>(s.doc->image.size()) /
                    static_cast<double>(page_count) * static_cast<double>(total_pages);
  size_t capacity = estimate > static_cast<double>(s.doc->image.size())
                        ? s.doc->image.size()
                        : static_cast<size_t>(estimate);
  // Long stream data is not copied into the composition, so a few
  // megabytes go a long way.
  return std::clamp<size_t>(capacity, 32768, size_t{64} << 20);
}

// The form of the new file, gathered over its sources: the first source
// with a form gives /DR, /DA and /NeedAppearances.
struct OutputForm {
  std::vector<int64_t> fields;
  std::vector<std::string> resources;  // each source's /DR, in output numbers
  std::string appearance;
  bool need_appearances = false;
  bool found = false;

  void Add(const AnnotationPlan& plan, const CopiedForm& copied, std::string source_resources) {
    for (int64_t f : copied.fields) {
      if (f > 0) fields.push_back(f);
    }
    if (copied.fields.empty()) return;
    resources.push_back(std::move(source_resources));
    if (found) return;
    found = true;
    appearance = plan.appearance;
    need_appearances = plan.need_appearances;
  }

  // Writes the /AcroForm object; returns its number, 0 when there is none.
  int64_t Write(OutputWriter& writer) const {
    if (fields.empty()) return 0;
    const int64_t number = writer.next_number++;
    writer.BeginObject(number);
    Buffer& out = writer.image;
    out.Append("<<\n/Fields [");
    for (int64_t f : fields) {
      out.Push(' ');
      out.AppendRef(f);
    }
    out.Append(" ]\n");
    if (const std::string dr = CombineFormResources(resources); !dr.empty()) {
      out.Append("/DR ");
      out.Append(dr);
      out.Push('\n');
    }
    if (!appearance.empty()) {
      out.Append("/DA ");
      out.Append(appearance);
      out.Push('\n');
    }
    if (need_appearances) out.Append("/NeedAppearances true\n");
    out.Append(">>\nendobj\n");
    return number;
  }
};

// Where a save that ended with `saved` leaves the writer: true once saved;
// otherwise ReaderError() tells why (nothing for a cancel).
bool SavedAs(SaveOutcome saved) {
  switch (saved) {
    case SaveOutcome::kSaved:
      ReaderError() = 0;
      return true;
    case SaveOutcome::kCancelled:
      return false;
    case SaveOutcome::kSourceChanged:
      ReaderError() = kErrSourceChanged;
      return false;
    default:
      ReaderError() = kErrCannotCreateOutput;
      return false;
  }
}

// The steps of WriteOutput, over what they share: the save, the writer,
// the page tree's plan and what the kept annotations gather.
class OutputComposer {
 public:
  OutputComposer(std::span<const WriterSource> sources, const WriterOptions& options,
                 const std::filesystem::path& output, int64_t& failed_source, SaveOutcome& saved)
      : sources_(sources),
        options_(options),
        output_(output),
        failed_source_(failed_source),
        saved_(saved),
        progress_(options.progress),
        target_(options.target != nullptr ? options.target : &session_) {}

  bool Run();

 private:
  bool cancelled() const { return progress_ != nullptr && progress_->cancelled(); }
  // A save that cannot begin tells why at its end, after the writer's own
  // failures.
  void BeginSave() {
    if (target_ == &session_) session_.Begin(output_, options_.save);
  }
  // The output took no more: its failure is the writer's.
  bool OutputFailed() {
    if (writer_.ok()) return false;
    saved_ = writer_.outcome;
    return true;
  }

  bool CountPages();
  void StartWriter();
  bool WriteHeader();
  bool CopySources();
  bool ListingsFit();
  void PlanSource(size_t l);
  void AwaitPlan(size_t l);
  bool CopySource(size_t l, size_t& position);
  bool WriteCatalogAndOutlines();
  bool HandOver();

  std::span<const WriterSource> sources_;
  const WriterOptions& options_;
  const std::filesystem::path& output_;
  int64_t& failed_source_;
  SaveOutcome& saved_;
  ProgressChannel* progress_;
  int64_t total_ = 0;
  SaveSession session_;
  OutputTarget* const target_;
  OutputWriter writer_;
  PageTreePlan plan_;
  SharedObjects shared_;
  // Kept annotations: their plans and the page texts that list them stay
  // until the file is handed over.
  std::vector<AnnotationPlan> plans_;
  std::vector<std::unordered_map<int64_t, std::string>> annotated_;
  std::vector<std::unordered_map<int64_t, std::string>> repeated_;  // by selection position
  // Each plan is made once, by whichever thread takes it first: a pool's
  // worker ahead of the copy, or the copy itself when it gets there first.
  enum : int { kPlanOpen, kPlanTaken, kPlanMade };
  std::unique_ptr<std::atomic<int>[]> plan_state_;
  std::vector<std::exception_ptr> plan_failure_;
  std::mutex plan_mutex_;
  std::condition_variable plan_made_;
  std::atomic<bool> plans_stop_{false};
  FieldNames field_names_;
  FormResources form_resources_;
  OutputForm form_;
  // Each source's optional-content configuration, and its parts rewritten
  // by the copy.
  std::vector<OptionalContent> optional_;
  std::vector<std::vector<std::string>> optional_out_;
};

bool OutputComposer::Run() {
  ReaderError() = 0;
  saved_ = SaveOutcome::kFailed;
  failed_source_ = -1;
  if (!CountPages()) return false;
  StartWriter();
  if (!WriteHeader()) return false;
  if (cancelled()) return false;

  AppendInfoObject(*options_.stamp, writer_);
  if (!AppendPageTree(total_, plan_, writer_)) return false;
  if (options_.display->keep_annotations) {
    plans_.resize(sources_.size());
    annotated_.resize(sources_.size());
    repeated_.resize(sources_.size());
  }
  optional_.resize(sources_.size());
  optional_out_.resize(sources_.size());
  if (!CopySources()) return false;
  if (cancelled()) return false;

  if (!WriteCatalogAndOutlines()) return false;
  if (progress_ != nullptr) progress_->Report(100);
  if (!AppendXrefAndTrailer(writer_)) return false;
  if (writer_.offset() > limits::kMaxOutputBytes) {
    ReaderError() = kErrTooLarge;
    return false;
  }
  return HandOver();
}

bool OutputComposer::CountPages() {
  if (sources_.empty()) {
    ReaderError() = kErrPageCopy;
    return false;
  }
  for (const WriterSource& s : sources_) total_ += static_cast<int64_t>(s.selection.size());
  if (total_ < 1 || total_ > limits::kMaxPages) {
    ReaderError() = kErrPageCopy;
    return false;
  }
  return true;
}

// The file goes to the save as it is composed. An encrypted one is composed
// whole and encrypted on its way to the save.
void OutputComposer::StartWriter() {
  if (options_.block_bytes > 0) writer_.block_bytes = options_.block_bytes;
  if (options_.encrypt == nullptr) {
    BeginSave();
    writer_.target = target_;
    writer_.image.Reserve(std::min(writer_.block_bytes, OutputWriter::kBlockBytes) + 65536);
  } else {
    writer_.image.Reserve(InitialCapacity(sources_, options_.merge, total_));
  }
}

bool OutputComposer::WriteHeader() {
  if (!options_.merge) {
    if (AppendSourceHeader(sources_[0].doc->image.begin(), sources_[0].doc->image.end(),
                           writer_.image))
      return true;
    failed_source_ = 0;
    return false;
  }
  std::vector<const Document*> docs;
  for (const WriterSource& s : sources_) docs.push_back(s.doc);
  for (size_t i = 0; i < docs.size(); ++i) {
    Buffer probe;
    if (!AppendSourceHeader(docs[i]->image.begin(), docs[i]->image.end(), probe)) {
      failed_source_ = static_cast<int64_t>(i);
      return false;
    }
  }
  return AppendMergeHeader(docs, writer_.image);
}

// Whether the sources' chosen pages list no more annotations in all than
// the limit, counted in input order before any plan is made. The source
// that passes it is to blame; a rebuilt table would list the same.
bool OutputComposer::ListingsFit() {
  int64_t total = 0;
  for (size_t l = 0; l < sources_.size(); ++l) {
    const WriterSource& s = sources_[l];
    total += CountAnnotationListings(*s.doc, s.analysis->pages, s.selection,
                                     limits::kMaxAnnotationListings - total);
    if (total > limits::kMaxAnnotationListings) {
      failed_source_ = static_cast<int64_t>(l);
      ReaderError() = kErrCopyTooManyAnnotations;
      return false;
    }
  }
  return true;
}

// Copies every source in turn. With annotations kept, the plans of later
// sources are made on the pool meanwhile: a plan reads only its source.
bool OutputComposer::CopySources() {
  size_t position = 0;
  if (options_.display->keep_annotations && !ListingsFit()) return false;
  if (!options_.display->keep_annotations || sources_.size() < 2) {
    for (size_t l = 0; l < sources_.size(); ++l) {
      if (!CopySource(l, position)) return false;
    }
    return true;
  }
  const size_t n = sources_.size();
  plan_state_ = std::make_unique<std::atomic<int>[]>(n);
  plan_failure_.assign(n, nullptr);
  bool copied = true;
  int error = 0;  // the copy's ReaderError(), which is its thread's
  ParallelFor(n + 1, std::min<size_t>(UsableCpus(), 3), [&](size_t i) {
    if (i > 0) {
      if (!plans_stop_.load()) PlanSource(i - 1);
      return;
    }
    // Plans not yet taken are left undone once the copy stops.
    struct Stop {
      std::atomic<bool>& stop;
      ~Stop() { stop.store(true); }
    } stop{plans_stop_};
    ReaderError() = 0;
    for (size_t l = 0; l < n && copied; ++l) copied = CopySource(l, position);
    error = ReaderError();
  });
  ReaderError() = error;
  return copied;
}

// Plans the annotations of source `l` unless another thread took it.
void OutputComposer::PlanSource(size_t l) {
  int open = kPlanOpen;
  if (!plan_state_[l].compare_exchange_strong(open, kPlanTaken)) return;
  try {
    const WriterSource& s = sources_[l];
    AnnotationPlan& kept = plans_[l];
    kept = PlanAnnotations(*s.doc, s.analysis->pages, s.selection);
    auto page = [&s](int64_t index) {
      return s.rewritten->page(static_cast<size_t>(s.rewritten_base + index));
    };
    auto& texts = annotated_[l];
    for (const auto& [index, annots] : kept.page_annots) {
      texts[index] = PageTextWithAnnots(page(index), annots);
    }
    auto& repeats = repeated_[l];
    for (const auto& [at, annots] : kept.occurrence_annots) {
      repeats[at] = PageTextWithAnnots(page(s.selection[static_cast<size_t>(at)]), annots);
    }
  } catch (...) {
    // The copy throws it again when it comes to this source.
    plan_failure_[l] = std::current_exception();
  }
  {
    std::lock_guard<std::mutex> lock(plan_mutex_);
    plan_state_[l].store(kPlanMade);
  }
  plan_made_.notify_all();
}

void OutputComposer::AwaitPlan(size_t l) {
  if (plan_state_ == nullptr) {
    plan_state_ = std::make_unique<std::atomic<int>[]>(sources_.size());
    plan_failure_.assign(sources_.size(), nullptr);
  }
  PlanSource(l);
  std::unique_lock<std::mutex> lock(plan_mutex_);
  plan_made_.wait(lock, [&] { return plan_state_[l].load() == kPlanMade; });
  lock.unlock();
  if (plan_failure_[l]) std::rethrow_exception(plan_failure_[l]);
}

// Copies the pages of source `l` and the objects they use; `position` is
// the place of its first page among the output's.
bool OutputComposer::CopySource(size_t l, size_t& position) {
  const WriterSource& s = sources_[l];
  const size_t n = s.selection.size();
  if (n == 0) return true;
  if (progress_ != nullptr) {
    progress_->SetPhase(ProgressPhase{Phase::kCreatingPages, s.file, s.files});
  }
  PageCopy copy;
  copy.doc = s.doc;
  copy.pages = &s.analysis->pages;
  const RewrittenPages* rewritten = s.rewritten;
  const int64_t base = s.rewritten_base;
  copy.page_text = [rewritten, base](int64_t index) {
    return rewritten->page(static_cast<size_t>(base + index));
  };
  CopiedForm copied;
  const bool keep_annotations = options_.display->keep_annotations;
  if (keep_annotations) {
    AwaitPlan(l);
    AnnotationPlan& kept = plans_[l];
    RenameFields(*s.doc, std::max<int64_t>(s.file, 1), field_names_, kept);
    MergeFormResources(*s.doc, std::max<int64_t>(s.file, 1), form_resources_, kept);
    auto& texts = annotated_[l];
    copy.page_text = [rewritten, base, &texts](int64_t index) -> std::string_view {
      if (auto it = texts.find(index); it != texts.end()) return it->second;
      return rewritten->page(static_cast<size_t>(base + index));
    };
    auto& repeats = repeated_[l];
    copy.occurrence_text = [&repeats](size_t position) -> std::string_view {
      auto it = repeats.find(static_cast<int64_t>(position));
      return it == repeats.end() ? std::string_view() : std::string_view(it->second);
    };
    copy.annotations = &kept;
    copy.form = &copied;
  }
  copy.selection = s.selection;
  copy.page_numbers = std::span<const int32_t>(plan_.page_numbers).subspan(position, n);
  copy.parent_numbers = std::span<const int32_t>(plan_.page_parents).subspan(position, n);
  if (options_.dedupe) copy.shared = &shared_;
  optional_[l] = ReadOptionalContent(*s.doc);
  copy.extra_texts = optional_[l].texts;
  copy.extra_out = &optional_out_[l];
  // The form's /DR goes with the texts the copy hands back renumbered: it
  // is joined with the other sources' into the output's form.
  std::vector<std::string> extra;
  if (keep_annotations && !plans_[l].resources.empty()) {
    extra = optional_[l].texts;
    extra.push_back(std::move(plans_[l].resources));
    plans_[l].resources.clear();
    copy.extra_texts = extra;
  }
  CopyProgress copy_progress{progress_, s.step_base, s.step_span};
  if (!CopyPageObjects(copy, writer_, copy_progress)) {
    if (cancelled()) return false;
    if (OutputFailed()) return SavedAs(saved_);
    // Too large for a table: no source is to blame, and none is rebuilt.
    if (ReaderError() == kErrCopyTooLarge) {
      ReaderError() = kErrTooLarge;
      return false;
    }
    failed_source_ = static_cast<int64_t>(l);
    ReaderError() = kErrPageCopy;
    return false;
  }
  if (keep_annotations) {
    std::string resources;
    if (!extra.empty() && !optional_out_[l].empty()) {
      resources = std::move(optional_out_[l].back());
      optional_out_[l].pop_back();
    }
    form_.Add(plans_[l], copied, std::move(resources));
  }
  position += n;
  return true;
}

bool OutputComposer::WriteCatalogAndOutlines() {
  const DisplaySettings& display = *options_.display;
  std::vector<OutlineEntry> entries;
  if (options_.merge) {
    entries =
        MergeOutlineEntries(options_.outline_inputs, display.outline_keep, options_.file_outlines);
  } else if (display.keeps_outlines()) {
    entries = ExtractOutlineEntries(sources_[0].analysis->outlines, sources_[0].selection);
  }
  const bool outlines_exist = entries.size() > 1;
  const int64_t acroform = form_.Write(writer_);
  const int64_t outline_root = outlines_exist ? writer_.next_number : 0;
  std::vector<std::string> more_entries;
  if (acroform > 0) more_entries.push_back("/AcroForm " + std::to_string(acroform) + " 0 R\n");
  if (std::string oc = ComposeOptionalContent(optional_, optional_out_); !oc.empty())
    more_entries.push_back(std::move(oc));
  if (!AppendCatalog(display, plan_.page_numbers.front(), sources_[0].doc->image.end(),
                     outlines_exist, outline_root, writer_, more_entries))
    return false;
  return !outlines_exist || WriteOutlines(entries, display.outline_keep, options_.file_outlines,
                                          options_.outline_inputs, plan_.page_numbers, writer_);
}

// The last bytes to the save (through the encryption when asked), and the
// file its name.
bool OutputComposer::HandOver() {
  if (options_.encrypt != nullptr) {
    writer_.Flatten();
    BeginSave();
    if (!EncryptOutput(*options_.encrypt, writer_.image, *target_, progress_)) {
      if (cancelled()) return false;
      if (ReaderError() == kErrSecuredOutput) {
        saved_ = target_ == &session_ ? session_.failure() : SaveOutcome::kFailed;
        return SavedAs(saved_);
      }
      if (ReaderError() >= 0) ReaderError() = kErrLateAllocation;
      return false;
    }
  } else {
    writer_.Drain(true);
    if (cancelled()) return false;
    if (OutputFailed()) return SavedAs(saved_);
  }
  if (cancelled()) return false;
  saved_ = target_ == &session_ ? session_.Finish() : SaveOutcome::kSaved;
  return SavedAs(saved_);
}

}  // namespace

bool WriteOutput(std::span<const WriterSource> sources, const WriterOptions& options,
                 const std::filesystem::path& output, int64_t& failed_source, SaveOutcome& saved) {
  OutputComposer composer(sources, options, output, failed_source, saved);
  return composer.Run();
}

}  // namespace tavrix
