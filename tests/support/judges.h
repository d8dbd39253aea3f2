// Outside tools as judges of the files the command line writes: qpdf for
// structure, page trees and outlines, pdftoppm for pixels. Shared by the
// corpus tests of Extract and Merge.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrix::test {

// A parsed JSON value; enough for what qpdf --json prints.
struct Json {
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };
  Kind kind = Kind::kNull;
  bool boolean = false;
  std::string text;  // a string's value (UTF-8), or a number as written
  std::vector<Json> items;
  std::vector<std::pair<std::string, Json>> members;

  const Json* Find(std::string_view key) const;
  bool is_string() const { return kind == Kind::kString; }
};
std::optional<Json> ParseJson(std::string_view text);

std::string ShellQuote(const std::string& text);

// Runs `CLI --lang us ARGS...` with `dir` as current directory (so that no
// Tavrix.ini of the caller's directory is read). Captures stdout and stderr
// together.
struct CliRun {
  int status = -1;
  std::string output;
};
CliRun RunTavrix(const std::filesystem::path& cli, const std::vector<std::string>& args,
                 const std::filesystem::path& dir);

// qpdf --check: status 0 (clean), 2 (errors) or 3 (warnings only), with
// everything qpdf printed.
struct CheckResult {
  int status = -1;
  std::string output;
};
CheckResult QpdfCheck(const std::filesystem::path& pdf);
// The page count qpdf reads from the page tree, -1 when it cannot; `status`
// gets qpdf's exit status (3 when it warned).
long long QpdfPageCount(const std::filesystem::path& pdf, int* status = nullptr);

struct OutlineItem {
  std::string title;
  int page = 0;   // destination page, counted from 1; 0 when there is none
  int depth = 1;  // 1 for the top level
  bool operator==(const OutlineItem&) const = default;
};
std::string Describe(const OutlineItem& item);

// What qpdf --json reports of a document's pages and outlines.
struct DocumentFacts {
  std::string error;                      // empty when qpdf could read it
  std::vector<std::string> page_objects;  // "12 0 R", in page order
  std::vector<OutlineItem> outlines;      // pre-order
  bool ok() const { return error.empty(); }
};
DocumentFacts ReadFacts(const std::filesystem::path& pdf);
// For each page: whether its dictionary has /Annots (other than an empty
// array), as mutool shows it. Empty when mutool cannot say.
std::vector<bool> PagesWithAnnotations(const std::filesystem::path& pdf);

// A page rendered by pdftoppm in gray at a low resolution, as PGM bytes;
// nullopt when pdftoppm fails. `scratch` is a folder for the image file.
std::optional<std::string> RenderPage(const std::filesystem::path& pdf, int page,
                                      const std::filesystem::path& scratch);

// The items of a source outline that point at `pages` (from 1, in output
// order), as the new file lists them: by output position (counted from
// `first_position` + 1), then in source order, each `depth_shift` levels
// further down.
std::vector<OutlineItem> KeptOutline(const std::vector<OutlineItem>& source,
                                     const std::vector<int>& pages, int first_position = 0,
                                     int depth_shift = 0);
// Compares the items of a new outline that have a destination with `want`;
// the others must be the empty items that stand in for parents left out.
void CompareOutline(const std::vector<OutlineItem>& got, const std::vector<OutlineItem>& want,
                    const std::string& label, std::vector<std::string>& problems);

// A source PDF and what the judges said of it, each asked once. May be
// shared between threads.
class SourceDocument {
 public:
  // `pages`: the page count the judges agree on.
  SourceDocument(std::filesystem::path pdf, long long pages) : pdf_(std::move(pdf)), pages_(pages) {}
  const std::filesystem::path& path() const { return pdf_; }
  long long pages() const { return pages_; }
  // The page (from 1) has no annotations; false when mutool cannot tell
  // or counts other pages than the judges.
  bool PlainPage(int page);
  std::optional<std::string> Render(int page, const std::filesystem::path& scratch);
  const CheckResult& Check();

 private:
  std::filesystem::path pdf_;
  long long pages_;
  std::mutex mutex_;
  std::optional<std::vector<bool>> annotated_;
  std::map<int, std::optional<std::string>> renders_;
  std::optional<CheckResult> check_;
};

// Where an output page came from: a source and its page, counted from 1.
struct PageOrigin {
  SourceDocument* source;
  int page;
};

struct JudgeOptions {
  size_t samples_per_source = 5;  // pages compared by rendering
  // Without a full check only qpdf's reading of the page tree is judged,
  // for outputs whose objects another output of the same source has
  // already been checked with.
  bool full_check = true;
};

// Judges an output made from `origins` (one per output page): qpdf --check
// finds no errors, and warnings only where a source has them too; qpdf
// counts origins.size() pages; sampled pages whose origin has no
// annotations (those are dropped by design) render pixel for pixel like
// their origin.
struct Judgement {
  std::vector<std::string> problems;
  int compared_pages = 0;
};
Judgement JudgeOutput(const std::filesystem::path& output,
                                     const std::vector<PageOrigin>& origins,
                                     const JudgeOptions& options,
                                     const std::filesystem::path& scratch);

// Up to `count` elements of `candidates`: the first, the last and others
// spread evenly between them.
std::vector<size_t> SpreadSample(const std::vector<size_t>& candidates, size_t count);

// Runs work(0) .. work(n - 1) on as many threads as the process may use.
void ParallelFor(size_t n, const std::function<void(size_t)>& work);

// What went wrong with one corpus file, or with a group of files.
struct FileProblems {
  std::vector<std::string> paths;  // empty: not judged
  std::vector<std::string> problems;
};

// A difference we understand: every problem of the file must contain
// `problem`; any other problem still fails.
struct KnownDifference {
  std::string reason;
  std::string problem;
};
using KnownDifferences = std::map<std::string, KnownDifference>;

// Prints the problems that the known differences of a file (of any file of
// a group) explain, fails the test for every other problem, and fails for
// known files that show no problem any more.
void ReportAgainstKnown(const std::vector<FileProblems>& results, const KnownDifferences& known);

// Corpus files that the command line does not open, whatever it is asked.
const KnownDifferences& OpenFailures();
// Corpus files whose outlines cannot be kept (--outlines keep fails).
const KnownDifferences& OutlineFailures();

}  // namespace tavrix::test
