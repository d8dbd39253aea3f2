// tavrix merge over pairs and triples of corpus files, judged from outside:
// qpdf checks the structure, counts the pages and reads the outlines,
// pdftoppm compares pages pixel for pixel with the pages they came from.
// The files where we differ are listed with the reason; any other
// difference fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/parallel.h"
#include "support/corpus.h"
#include "support/judges.h"
#include "support/pdf_builder.h"

namespace tavrix {
namespace {

using test::CliRun;
using test::FileProblems;
using test::OutlineItem;
using test::PageOrigin;
using test::SourceDocument;

const std::filesystem::path kCli = TAVRIX_CLI;

// Larger files are left to the extract tests: a merge judges the same page
// copy, and a full qpdf --check of a thousand-page input takes seconds.
constexpr uintmax_t kMergeSizeLimit = 1u << 20;

const test::KnownDifferences& KnownDifferences() {
  static const test::KnownDifferences known = test::Combine(
      {&test::CopyFailures(), &test::OutlineDifferences(), &test::RenderDifferences()});
  return known;
}

// A corpus file as a merge input, with what the judges said of it.
struct Input {
  const test::CorpusFile* file;
  std::unique_ptr<SourceDocument> source;
  test::DocumentFacts facts;
};

// Every file once in a pair and once in a triple; the triples take files
// far apart in path order, so that they mix producers.
std::vector<std::vector<size_t>> Groups(size_t count) {
  std::vector<std::vector<size_t>> groups;
  for (size_t i = 0; i + 1 < count; i += 2) groups.push_back({i, i + 1});
  size_t third = count / 3;
  for (size_t i = 0; i < third; ++i) groups.push_back({i, i + third, i + 2 * third});
  return groups;
}

// Merges `group` (indices into `inputs`) twice and judges both outputs.
void JudgeMerge(const std::vector<Input>& inputs, const std::vector<size_t>& group, FileProblems& r,
                std::atomic<int>& compared_pages, std::atomic<int>& compared_items) {
  std::vector<std::string> args = {"merge"};
  std::vector<PageOrigin> origins;
  std::vector<OutlineItem> kept, with_files;
  for (size_t i : group) {
    const Input& in = inputs[i];
    args.push_back(in.file->full_path.string());
    const int first = static_cast<int>(origins.size());
    std::vector<int> pages;
    for (int p = 1; p <= in.file->agreed_pages(); ++p) {
      pages.push_back(p);
      origins.push_back({in.source.get(), p});
    }
    std::vector<OutlineItem> items = test::KeptOutline(in.facts.outlines, pages, first);
    kept.insert(kept.end(), items.begin(), items.end());
    // With --lower-outlines each input's items go under its own item.
    with_files.push_back({in.file->full_path.stem().string(), first + 1, 1});
    items = test::KeptOutline(in.facts.outlines, pages, first, 1);
    with_files.insert(with_files.end(), items.begin(), items.end());
  }
  test::TempDir dir;

  std::vector<std::string> merge = args;
  std::filesystem::path out = dir.path() / "merged.pdf";
  merge.insert(merge.end(), {"-o", out.string(), "--outlines", "keep"});
  CliRun run = test::RunTavrix(kCli, merge, dir.path());
  if (run.status != 0) {
    r.problems.push_back("merge --outlines keep exits " + std::to_string(run.status) + ": " +
                         test::Brief(run.output));
  } else {
    test::JudgeOptions options;
    options.samples_per_source = 3;
    test::Judgement judged = test::JudgeOutput(out, origins, options, dir.path());
    compared_pages += judged.compared_pages;
    for (const std::string& p : judged.problems) r.problems.push_back("merge: " + p);
    test::DocumentFacts got = test::ReadFacts(out);
    if (!got.ok()) {
      r.problems.push_back("merge --outlines keep: " + got.error);
    } else {
      compared_items += static_cast<int>(kept.size());
      test::CompareOutline(got.outlines, kept, "merge --outlines keep", r.problems);
    }
  }

  // Storing identical resources once, with the first input given twice so
  // that everything of it is met again.
  merge = args;
  std::vector<PageOrigin> twice = origins;
  const Input& first = inputs[group.front()];
  merge.push_back(first.file->full_path.string());
  for (int p = 1; p <= first.file->agreed_pages(); ++p) twice.push_back({first.source.get(), p});
  std::filesystem::path deduped = dir.path() / "deduped.pdf";
  merge.insert(merge.end(), {"-o", deduped.string(), "--dedupe"});
  run = test::RunTavrix(kCli, merge, dir.path());
  if (run.status != 0) {
    r.problems.push_back("merge --dedupe exits " + std::to_string(run.status) + ": " +
                         test::Brief(run.output));
  } else {
    test::JudgeOptions options;
    options.samples_per_source = 3;
    test::Judgement judged = test::JudgeOutput(deduped, twice, options, dir.path());
    compared_pages += judged.compared_pages;
    for (const std::string& p : judged.problems) r.problems.push_back("merge --dedupe: " + p);
  }

  merge = args;
  std::filesystem::path named = dir.path() / "named.pdf";
  merge.insert(merge.end(),
               {"-o", named.string(), "--file-outlines", "--lower-outlines", "--outlines", "keep"});
  run = test::RunTavrix(kCli, merge, dir.path());
  const std::string label = "merge --file-outlines --lower-outlines --outlines keep";
  if (run.status != 0) {
    r.problems.push_back(label + " exits " + std::to_string(run.status) + ": " +
                         test::Brief(run.output));
    return;
  }
  test::DocumentFacts got = test::ReadFacts(named);
  if (!got.ok()) {
    r.problems.push_back(label + ": " + got.error);
    return;
  }
  // Every item of an input stands under the input's own item, so the top
  // level holds exactly one item per input.
  size_t top = std::count_if(got.outlines.begin(), got.outlines.end(),
                             [](const OutlineItem& item) { return item.depth == 1; });
  if (top != group.size()) {
    r.problems.push_back(label + ": " + std::to_string(top) + " top-level items, want " +
                         std::to_string(group.size()));
  }
  test::CompareOutline(got.outlines, with_files, label, r.problems);
}

TEST(CorpusMerge, OutputsPassQpdfRenderLikeTheirSourcesAndKeepOutlines) {
  std::vector<test::CorpusFile> corpus = test::LoadCorpus();
  if (corpus.empty()) GTEST_SKIP() << "corpus not found at " << test::CorpusDir();
  if (!test::HaveJudges() || !std::filesystem::exists(kCli))
    GTEST_SKIP() << "needs qpdf, pdftoppm, mutool and " << kCli;

  auto started = std::chrono::steady_clock::now();
  std::vector<Input> inputs;
  for (const test::CorpusFile& f : corpus) {
    if (f.encrypted() || f.agreed_pages() < 1 ||
        std::filesystem::file_size(f.full_path) > kMergeSizeLimit)
      continue;
    inputs.push_back({&f, std::make_unique<SourceDocument>(f.full_path, f.agreed_pages()), {}});
  }
  ParallelFor(inputs.size(), UsableCpus(),
              [&](size_t i) { inputs[i].facts = test::ReadFacts(inputs[i].file->full_path); });
  // Files qpdf cannot read (page-tree loops) have no judge.
  inputs.erase(
      std::remove_if(inputs.begin(), inputs.end(), [](const Input& in) { return !in.facts.ok(); }),
      inputs.end());

  // The files with known differences would hide what their partners show:
  // each is merged behind the smallest file that passes instead, so that
  // its own difference is still seen.
  std::vector<size_t> good, known;
  for (size_t i = 0; i < inputs.size(); ++i)
    (KnownDifferences().count(inputs[i].file->path) != 0 ? known : good).push_back(i);
  ASSERT_FALSE(good.empty());
  std::vector<std::vector<size_t>> groups;
  for (const std::vector<size_t>& g : Groups(good.size())) {
    std::vector<size_t> group;
    for (size_t k : g) group.push_back(good[k]);
    groups.push_back(group);
  }
  const size_t mixed = groups.size();
  const size_t partner = *std::min_element(good.begin(), good.end(), [&](size_t a, size_t b) {
    return std::filesystem::file_size(inputs[a].file->full_path) <
           std::filesystem::file_size(inputs[b].file->full_path);
  });
  for (size_t k : known) groups.push_back({partner, k});

  std::vector<FileProblems> results(groups.size());
  std::atomic<int> compared_pages{0}, compared_items{0};
  ParallelFor(groups.size(), UsableCpus(), [&](size_t g) {
    FileProblems& r = results[g];
    if (g < mixed) {
      for (size_t i : groups[g]) r.paths.push_back(inputs[i].file->path);
    } else {
      r.paths = {inputs[groups[g].back()].file->path};
    }
    JudgeMerge(inputs, groups[g], r, compared_pages, compared_items);
  });
  test::ReportAgainstKnown(results, KnownDifferences());
  std::printf(
      "%zu inputs in %zu merges, %d pages compared by rendering, %d outline items, %.1f s\n",
      inputs.size(), groups.size(), compared_pages.load(), compared_items.load(),
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  EXPECT_GT(mixed, 50u);
}

// A merge that cannot read an input names it and writes nothing: no new
// file, and an existing one keeps its bytes.
TEST(CorpusMerge, NamesTheInputItCannotRead) {
  if (!std::filesystem::exists(kCli)) GTEST_SKIP() << "needs " << kCli;
  test::TempDir dir;
  std::filesystem::path good = dir.Write("good.pdf", test::SimpleDocument(2));
  std::filesystem::path text = dir.Write("notes.pdf", "Meeting notes, not a PDF file.\n");
  std::filesystem::path missing = dir.path() / "missing.pdf";
  struct Case {
    const char* name;
    std::vector<std::filesystem::path> inputs;
    int status;
    std::filesystem::path named;
  };
  const Case cases[] = {
      {"missing second input", {good, missing}, 1, missing},
      {"missing third input", {good, good, missing}, 1, missing},
      {"text file as second input", {good, text}, 7, text},
      {"text file as first input", {text, good}, 7, text},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::path fresh = dir.path() / "fresh.pdf";
    std::filesystem::path kept = dir.Write("kept.pdf", "an earlier output");
    for (const std::filesystem::path& out : {fresh, kept}) {
      std::vector<std::string> args = {"merge"};
      for (const auto& in : c.inputs) args.push_back(in.string());
      args.insert(args.end(), {"-o", out.string()});
      CliRun run = test::RunTavrix(kCli, args, dir.path());
      EXPECT_EQ(run.status, c.status) << run.output;
      EXPECT_NE(run.output.find(c.named.string()), std::string::npos) << run.output;
    }
    EXPECT_FALSE(std::filesystem::exists(fresh));
    EXPECT_EQ(test::ReadFile(kept), "an earlier output");
  }
}

}  // namespace
}  // namespace tavrix
