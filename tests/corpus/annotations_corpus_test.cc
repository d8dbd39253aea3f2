// Links kept by tavrix merge and extract --keep-annotations over the corpus
// files with named destinations (the link-heavy manuals among them), judged
// by pikepdf (tests/support/annotation_judge.py), qpdf and pdftoppm.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/corpus.h"
#include "support/judges.h"
#include "support/pdf_builder.h"

namespace tavrix {
namespace {

namespace fs = std::filesystem;

const fs::path kCli = TAVRIX_CLI;
constexpr uintmax_t kSizeLimit = 12u << 20;

// What this test sees that is not a fault of the kept annotations.
const test::KnownDifferences& Known() {
  static const test::KnownDifferences known = {
      // Two links name destinations that are no pages: they are left out,
      // never written dangling, and their borders with them.
      {"files/pypdf/outlines-with-invalid-destinations.pdf",
       {"links to no page are left out with their borders", "renders otherwise"}},
  };
  return known;
}

std::string Python() {
  return fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

std::string Quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// "1,2,...": the pages in output order.
std::string List(const std::vector<int>& pages) {
  std::string out;
  for (int p : pages) out += (out.empty() ? "" : ",") + std::to_string(p);
  return out;
}

// What the judge said; empty when it found nothing.
std::string Judge(const fs::path& out,
                  const std::vector<std::pair<fs::path, std::vector<int>>>& groups) {
  std::string command = Python() + " " +
                        Quote(TAVRIX_SOURCE_DIR "/tests/support/annotation_judge.py") + " " +
                        Quote(out.string());
  for (const auto& [source, pages] : groups)
    command += " " + Quote(source.string() + "=" + List(pages));
  std::string said;
  int status = test::RunCommand(command + " 2>&1", &said);
  return status == 0 ? std::string() : test::Brief(said);
}

TEST(AnnotationsCorpus, LinksResolveToTheirCopiesAndPagesRenderAsTheirSources) {
  const std::vector<test::CorpusFile> corpus = test::LoadCorpus();
  if (corpus.empty()) GTEST_SKIP() << "no corpus";
  if (test::RunCommand(Python() + " -c 'import pikepdf' 2>/dev/null") != 0 || !test::HaveJudges()) {
    if (test::JudgesRequired()) FAIL() << "pikepdf, qpdf or pdftoppm is missing";
    GTEST_SKIP() << "pikepdf, qpdf or pdftoppm is missing";
  }
  test::TempDir dir;
  std::vector<test::FileProblems> results;
  for (const test::CorpusFile& file : corpus) {
    const long long n = file.agreed_pages();
    std::error_code ec;
    if (file.encrypted() || n < 2 || fs::file_size(file.full_path, ec) > kSizeLimit ||
        !(file.Has("names-dests-tree") || file.Has("dests-dict") ||
          file.Has("outlines-named-dest")))
      continue;
    test::FileProblems& r = results.emplace_back();
    r.paths = {file.path};
    auto expect_none = [&](const std::string& said, const std::string& what) {
      if (!said.empty()) r.problems.push_back(what + ": " + said);
    };
    test::SourceDocument source(file.full_path, n);
    const int source_check = source.Check().status;
    std::vector<int> all(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) all[static_cast<size_t>(i)] = i + 1;
    // "1-20,40-30" as far as the file reaches.
    std::vector<int> some;
    for (int p = 1; p <= std::min<long long>(20, n); ++p) some.push_back(p);
    for (int p = 40; p >= 30; --p) {
      if (p <= n) some.push_back(p);
    }

    const fs::path merged = dir.path() / "merged.pdf";
    const fs::path extracted = dir.path() / "extracted.pdf";
    test::CliRun run =
        test::RunTavrix(kCli,
                        {"merge", file.full_path.string(), file.full_path.string(), "-o",
                         merged.string(), "--keep-annotations", "--no-settings"},
                        dir.path());
    if (run.status != 0) {  // the merge corpus test judges what fails
      r.paths.clear();
      continue;
    }
    expect_none(Judge(merged, {{file.full_path, all}, {file.full_path, all}}), "merge");
    if (test::QpdfCheck(merged).status > std::max(source_check, 0))
      r.problems.push_back("merge: qpdf --check finds what the source lacks");

    run = test::RunTavrix(kCli,
                          {"extract", file.full_path.string(), List(some), "-o", extracted.string(),
                           "--keep-annotations", "--no-settings"},
                          dir.path());
    if (run.status != 0) {
      r.problems.push_back("extract exits " + std::to_string(run.status));
      continue;
    }
    expect_none(Judge(extracted, {{file.full_path, some}}), "extract");
    if (test::QpdfCheck(extracted).status > std::max(source_check, 0))
      r.problems.push_back("extract: qpdf --check finds what the source lacks");
    // The merged pages, every link kept, look like their sources (an
    // extract leaves out the links, and their borders, to pages it lacks).
    for (int k = 1; k <= std::min<long long>(3, n); ++k) {
      std::optional<std::string> got = test::RenderPage(merged, k, dir.path());
      std::optional<std::string> want = source.Render(k, dir.path());
      if (!(got && want && *got == *want))
        r.problems.push_back("page " + std::to_string(k) + " renders otherwise");
    }
  }
  size_t judged = 0;
  for (const test::FileProblems& r : results) judged += r.paths.empty() ? 0 : 1;
  EXPECT_GT(judged, 10u);
  test::ReportAgainstKnown(results, Known());
  std::printf("%zu files judged\n", judged);
}

}  // namespace
}  // namespace tavrix
