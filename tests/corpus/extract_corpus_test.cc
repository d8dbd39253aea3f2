// tavrix extract over every corpus file that opens, judged from outside:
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

// Sources above this size get the full qpdf --check for the mixed range
// only (seconds for a thousand pages); their other two extracts hold the
// same objects and are read object by object.
constexpr uintmax_t kFullCheckLimit = 1u << 20;

const test::KnownDifferences& KnownDifferences() {
  static const test::KnownDifferences known =
      test::Combine({&test::CopyFailures(), &test::RenderDifferences()});
  return known;
}

struct Range {
  std::string text;
  std::vector<int> pages;  // from 1, in output order
};

void Expand(int from, int to, std::vector<int>& pages) {
  for (int p = from;; p += from <= to ? 1 : -1) {
    pages.push_back(p);
    if (p == to) break;
  }
}

// "1,3-5,12-9,20-" fitted to n pages: each item keeps the part of it that
// the file has and is dropped when nothing is left, so "20-" (20 down to
// the last page when there are fewer) leaves the last page: "1,3-5,7" on
// seven pages.
Range MixedRange(int n) {
  struct Item {
    int from, to;
    bool open_end;
  };
  const Item items[] = {{1, 1, false}, {3, 5, false}, {12, 9, false}, {20, n, true}};
  Range r;
  for (const Item& item : items) {
    if (std::min(item.from, item.to) > n) continue;
    int from = std::min(item.from, n), to = std::min(item.to, n);
    if (!r.text.empty()) r.text += ",";
    if (item.open_end && from < n) {
      r.text += std::to_string(from) + "-";  // the open end, as typed
    } else {
      r.text += from == to ? std::to_string(from) : std::to_string(from) + "-" + std::to_string(to);
    }
    Expand(from, to, r.pages);
  }
  return r;
}

Range AllPages(int n) {
  Range r{"-", {}};
  Expand(1, n, r.pages);
  return r;
}

Range Reversed(int n) {
  Range r{std::to_string(n) + "-1", {}};
  Expand(n, 1, r.pages);
  return r;
}

TEST(CorpusExtractRange, FitsTheRangeToThePageCount) {
  EXPECT_EQ(MixedRange(2).text, "1,2");
  EXPECT_EQ(MixedRange(5).text, "1,3-5,5");
  EXPECT_EQ(MixedRange(7).text, "1,3-5,7");
  EXPECT_EQ(MixedRange(10).text, "1,3-5,10-9,10");
  EXPECT_EQ(MixedRange(10).pages, (std::vector<int>{1, 3, 4, 5, 10, 9, 10}));
  EXPECT_EQ(MixedRange(25).text, "1,3-5,12-9,20-");
  EXPECT_EQ(MixedRange(25).pages,
            (std::vector<int>{1, 3, 4, 5, 12, 11, 10, 9, 20, 21, 22, 23, 24, 25}));
}

std::vector<test::CorpusFile> OpenableFiles() {
  std::vector<test::CorpusFile> files;
  for (test::CorpusFile& f : test::LoadCorpus()) {
    if (!f.encrypted() && f.agreed_pages() >= 2) files.push_back(std::move(f));
  }
  // Largest first, so that no big file is left to run alone at the end.
  std::error_code ec;
  std::sort(files.begin(), files.end(), [&](const test::CorpusFile& a, const test::CorpusFile& b) {
    return std::filesystem::file_size(a.full_path, ec) >
           std::filesystem::file_size(b.full_path, ec);
  });
  return files;
}

TEST(CorpusExtract, OutputsPassQpdfAndRenderLikeTheirSources) {
  std::vector<test::CorpusFile> files = OpenableFiles();
  if (files.empty()) GTEST_SKIP() << "corpus not found at " << test::CorpusDir();
  if (!test::HaveJudges() || !std::filesystem::exists(kCli))
    GTEST_SKIP() << "needs qpdf, pdftoppm, mutool and " << kCli;

  auto started = std::chrono::steady_clock::now();
  std::vector<FileProblems> results(files.size());
  std::atomic<int> compared_pages{0};
  ParallelFor(files.size(), UsableCpus(), [&](size_t i) {
    const test::CorpusFile& f = files[i];
    FileProblems& r = results[i];
    r.paths = {f.path};
    test::TempDir dir;
    SourceDocument source(f.full_path, f.agreed_pages());
    const int n = static_cast<int>(f.agreed_pages());
    const uintmax_t source_size = std::filesystem::file_size(f.full_path);

    const Range ranges[] = {MixedRange(n), AllPages(n), Reversed(n)};
    for (size_t k = 0; k < std::size(ranges); ++k) {
      const Range& range = ranges[k];
      std::filesystem::path out = dir.path() / ("out" + std::to_string(k) + ".pdf");
      CliRun run = test::RunTavrix(
          kCli, {"extract", f.full_path.string(), range.text, "-o", out.string()}, dir.path());
      if (run.status != 0) {
        r.problems.push_back("extract \"" + range.text + "\" exits " + std::to_string(run.status) +
                             ": " + test::Brief(run.output));
        continue;
      }
      std::vector<PageOrigin> origins;
      for (int page : range.pages) origins.push_back({&source, page});
      test::JudgeOptions options;
      options.full_check = k == 0 || source_size <= kFullCheckLimit;
      options.samples_per_source = 5;
      test::Judgement judged = test::JudgeOutput(out, origins, options, dir.path());
      compared_pages += judged.compared_pages;
      for (const std::string& p : judged.problems)
        r.problems.push_back("extract \"" + range.text + "\": " + p);
      std::filesystem::remove(out);
    }

    // Objects that several pages share are written once, so all pages
    // together come to about the source's size: at most 1.2 times in the
    // corpus (a damaged file whose streams run past their /Length), and
    // the files with compressed object streams lose more in annotations,
    // outlines and name trees than they gain in plain objects. A copy per
    // page would multiply the size. Small files get room for the new page
    // tree and Info. No lower bound holds: annotations, forms, structure
    // trees and old revisions are left out (a form keeps a fifth of its
    // size); a page that lost what it needs shows in the renders above.
    std::filesystem::path all = dir.path() / "all.pdf";
    CliRun run = test::RunTavrix(kCli, {"extract", f.full_path.string(), "1-", "-o", all.string()},
                                 dir.path());
    if (run.status != 0) {
      r.problems.push_back("extract \"1-\" exits " + std::to_string(run.status));
    } else {
      uintmax_t size = std::filesystem::file_size(all);
      if (size > source_size + source_size / 2 + 4096) {
        r.problems.push_back("extract \"1-\" writes " + std::to_string(size) + " bytes of a " +
                             std::to_string(source_size) + "-byte source");
      }
    }
  });
  test::ReportAgainstKnown(results, KnownDifferences());
  std::printf("%zu files, %d pages compared by rendering, in %.1f s\n", files.size(),
              compared_pages.load(),
              std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  EXPECT_GT(compared_pages.load(), 300);
}

TEST(CorpusExtract, KeptOutlinesPointAtTheOutputPages) {
  std::vector<test::CorpusFile> files = OpenableFiles();
  if (files.empty()) GTEST_SKIP() << "corpus not found at " << test::CorpusDir();
  if (!test::HaveJudges() || !std::filesystem::exists(kCli))
    GTEST_SKIP() << "needs qpdf, pdftoppm, mutool and " << kCli;
  files.erase(std::remove_if(files.begin(), files.end(),
                             [](const test::CorpusFile& f) {
                               return test::CopyFailures().count(f.path) != 0;
                             }),
              files.end());

  auto started = std::chrono::steady_clock::now();
  std::vector<FileProblems> results(files.size());
  std::atomic<int> with_outlines{0}, compared_items{0};
  ParallelFor(files.size(), UsableCpus(), [&](size_t i) {
    const test::CorpusFile& f = files[i];
    FileProblems& r = results[i];
    test::DocumentFacts source = test::ReadFacts(f.full_path);
    if (!source.ok()) return;
    // Files without outlines must not gain any.
    r.paths = {f.path};
    if (!source.outlines.empty()) ++with_outlines;
    test::TempDir dir;
    const int n = static_cast<int>(f.agreed_pages());
    for (const Range& range : {MixedRange(n), Reversed(n)}) {
      std::filesystem::path out = dir.path() / "out.pdf";
      std::string label = "extract \"" + range.text + "\" --outlines keep";
      CliRun run = test::RunTavrix(
          kCli,
          {"extract", f.full_path.string(), range.text, "-o", out.string(), "--outlines", "keep"},
          dir.path());
      if (run.status != 0) {
        r.problems.push_back(label + " exits " + std::to_string(run.status) + ": " +
                             test::Brief(run.output));
        continue;
      }
      test::DocumentFacts got = test::ReadFacts(out);
      if (!got.ok()) {
        r.problems.push_back(label + ": " + got.error);
        continue;
      }
      std::vector<OutlineItem> want = test::KeptOutline(source.outlines, range.pages);
      compared_items += static_cast<int>(want.size());
      test::CompareOutline(got.outlines, want, label, r.problems);
    }
  });
  test::ReportAgainstKnown(results, test::OutlineDifferences());
  std::printf("%d files with outlines, %d items compared, in %.1f s\n", with_outlines.load(),
              compared_items.load(),
              std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  EXPECT_GT(with_outlines.load(), 10);
}

}  // namespace
}  // namespace tavrix
