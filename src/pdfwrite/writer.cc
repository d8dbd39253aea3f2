#include "pdfwrite/writer.h"

#include <algorithm>
#include <unordered_map>

#include "pdfcopy/annotations.h"

#include "pdfcopy/copy.h"
#include "pdfcopy/shared_objects.h"
#include "pdfread/image.h"
#include "base/limits.h"
#include "base/progress.h"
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
  double estimate = 2.0 * static_cast<double>(s.doc->image.size()) / static_cast<double>(page_count) *
                    static_cast<double>(total_pages);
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
  int64_t resources = 0;
  std::string appearance;
  bool need_appearances = false;
  bool found = false;

  void Add(const AnnotationPlan& plan, const CopiedForm& copied) {
    for (int64_t f : copied.fields) {
      if (f > 0) fields.push_back(f);
    }
    if (found || copied.fields.empty()) return;
    found = true;
    resources = copied.resources;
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
    if (resources > 0) {
      out.Append("/DR ");
      out.AppendRef(resources);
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
    case SaveOutcome::kSaved: ReaderError() = 0; return true;
    case SaveOutcome::kCancelled: return false;
    case SaveOutcome::kSourceChanged: ReaderError() = kErrSourceChanged; return false;
    default: ReaderError() = kErrCannotCreateOutput; return false;
  }
}

}  // namespace

bool WriteOutput(std::span<const WriterSource> sources, const WriterOptions& options,
                 const std::filesystem::path& output, int64_t& failed_source, SaveOutcome& saved) {
  ReaderError() = 0;
  saved = SaveOutcome::kFailed;
  failed_source = -1;
  ProgressChannel* progress = options.progress;
  auto cancelled = [&] { return progress != nullptr && progress->cancelled(); };
  if (sources.empty()) {
    ReaderError() = kErrPageCopy;
    return false;
  }
  int64_t total = 0;
  for (const WriterSource& s : sources) total += static_cast<int64_t>(s.selection.size());
  if (total < 1 || total > limits::kMaxPages) {
    ReaderError() = kErrPageCopy;
    return false;
  }

  // The file goes to the save as it is composed. An encrypted one is
  // composed whole and encrypted on its way to the save.
  SaveSession session;
  OutputTarget* const target = options.target != nullptr ? options.target : &session;
  auto begin_save = [&] {
    // A save that cannot begin tells why at its end, after the writer's
    // own failures.
    if (target == &session) session.Begin(output, options.save);
  };
  OutputWriter writer;
  if (options.block_bytes > 0) writer.block_bytes = options.block_bytes;
  if (options.encrypt == nullptr) {
    begin_save();
    writer.target = target;
    writer.image.Reserve(std::min(writer.block_bytes, OutputWriter::kBlockBytes) + 65536);
  } else {
    writer.image.Reserve(InitialCapacity(sources, options.merge, total));
  }
  // The output took no more: its failure is the writer's.
  auto output_failed = [&] {
    if (writer.ok()) return false;
    saved = writer.outcome;
    return true;
  };

  if (options.merge) {
    std::vector<const Document*> docs;
    for (const WriterSource& s : sources) docs.push_back(s.doc);
    for (size_t i = 0; i < docs.size(); ++i) {
      Buffer probe;
      if (!AppendSourceHeader(docs[i]->image.begin(), docs[i]->image.end(), probe)) {
        failed_source = static_cast<int64_t>(i);
        return false;
      }
    }
    if (!AppendMergeHeader(docs, writer.image)) return false;
  } else if (!AppendSourceHeader(sources[0].doc->image.begin(), sources[0].doc->image.end(),
                                 writer.image)) {
    failed_source = 0;
    return false;
  }
  if (cancelled()) return false;

  AppendInfoObject(*options.stamp, writer);
  PageTreePlan plan;
  if (!AppendPageTree(total, plan, writer)) return false;

  SharedObjects shared;
  // Kept annotations: their plans and the page texts that list them stay
  // until the file is handed over.
  const bool keep_annotations = options.display->keep_annotations;
  std::vector<AnnotationPlan> plans(keep_annotations ? sources.size() : 0);
  std::vector<std::unordered_map<int64_t, std::string>> annotated(plans.size());
  FieldNames field_names;
  OutputForm form;

  size_t position = 0;
  for (size_t l = 0; l < sources.size(); ++l) {
    const WriterSource& s = sources[l];
    const size_t n = s.selection.size();
    if (n == 0) continue;
    if (progress != nullptr) progress->SetPhase(ProgressPhase{Phase::kCreatingPages, s.file, s.files});
    PageCopy copy;
    copy.doc = s.doc;
    copy.pages = &s.analysis->pages;
    const RewrittenPages* rewritten = s.rewritten;
    const int64_t base = s.rewritten_base;
    copy.page_text = [rewritten, base](int64_t index) {
      return rewritten->page(static_cast<size_t>(base + index));
    };
    CopiedForm copied;
    if (keep_annotations) {
      AnnotationPlan& kept = plans[l];
      kept = PlanAnnotations(*s.doc, s.analysis->pages, s.selection, std::max<int64_t>(s.file, 1),
                             field_names);
      auto& texts = annotated[l];
      for (const auto& [index, annots] : kept.page_annots) {
        texts[index] = PageTextWithAnnots(rewritten->page(static_cast<size_t>(base + index)), annots);
      }
      copy.page_text = [rewritten, base, &texts](int64_t index) -> std::string_view {
        if (auto it = texts.find(index); it != texts.end()) return it->second;
        return rewritten->page(static_cast<size_t>(base + index));
      };
      copy.annotations = &kept;
      copy.form = &copied;
    }
    copy.selection = s.selection;
    copy.page_numbers = std::span<const int32_t>(plan.page_numbers).subspan(position, n);
    copy.parent_numbers = std::span<const int32_t>(plan.page_parents).subspan(position, n);
    if (options.dedupe) copy.shared = &shared;
    CopyProgress copy_progress{progress, s.step_base, s.step_span};
    if (!CopyPageObjects(copy, writer, copy_progress)) {
      if (cancelled()) return false;
      if (output_failed()) return SavedAs(saved);
      // Too large for a table: no source is to blame, and none is rebuilt.
      if (ReaderError() == kErrCopyTooLarge) {
        ReaderError() = kErrTooLarge;
        return false;
      }
      failed_source = static_cast<int64_t>(l);
      ReaderError() = kErrPageCopy;
      return false;
    }
    if (keep_annotations) form.Add(plans[l], copied);
    position += n;
  }
  if (cancelled()) return false;

  const DisplaySettings& display = *options.display;
  std::vector<OutlineEntry> entries;
  if (options.merge) {
    entries = MergeOutlineEntries(options.outline_inputs, display.outline_keep,
                                  options.file_outlines);
  } else if (display.keeps_outlines()) {
    entries = ExtractOutlineEntries(sources[0].analysis->outlines, sources[0].selection);
  }
  const bool outlines_exist = entries.size() > 1;
  const int64_t acroform = form.Write(writer);
  const int64_t outline_root = outlines_exist ? writer.next_number : 0;
  std::vector<std::string> more_entries;
  if (acroform > 0) more_entries.push_back("/AcroForm " + std::to_string(acroform) + " 0 R\n");
  if (!AppendCatalog(display, plan.page_numbers.front(), sources[0].doc->image.end(),
                     outlines_exist, outline_root, writer, more_entries))
    return false;
  if (outlines_exist &&
      !WriteOutlines(entries, display.outline_keep, options.file_outlines, options.outline_inputs,
                     plan.page_numbers, writer))
    return false;
  if (progress != nullptr) progress->Report(100);
  if (!AppendXrefAndTrailer(writer)) return false;
  if (writer.offset() > limits::kMaxOutputBytes) {
    ReaderError() = kErrTooLarge;
    return false;
  }
  if (options.encrypt != nullptr) {
    writer.Flatten();
    begin_save();
    if (!EncryptOutput(*options.encrypt, writer.image, *target, progress)) {
      if (cancelled()) return false;
      if (ReaderError() == kErrSecuredOutput) {
        saved = target == &session ? session.failure() : SaveOutcome::kFailed;
        return SavedAs(saved);
      }
      if (ReaderError() >= 0) ReaderError() = kErrLateAllocation;
      return false;
    }
  } else {
    writer.Drain(true);
    if (cancelled()) return false;
    if (output_failed()) return SavedAs(saved);
  }
  if (cancelled()) return false;
  saved = target == &session ? session.Finish() : SaveOutcome::kSaved;
  return SavedAs(saved);
}

}  // namespace tavrix
