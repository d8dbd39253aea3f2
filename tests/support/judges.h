// Outside tools as judges of the files the command line writes: qpdf for
// structure, page trees and outlines, pdftoppm for pixels. Shared by the
// corpus tests of Extract and Merge.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavrix::test {

// qpdf, pdftoppm and mutool are all there.
bool HaveJudges();

// Runs `CLI --lang us ARGS...` with `dir` as current directory (so that no
// Tavrix.ini of the caller's directory is read). Captures stdout and stderr
// together.
struct CliRun {
  int status = -1;
  std::string output;
};
CliRun RunTavrix(const std::filesystem::path& cli, const std::vector<std::string>& args,
                 const std::filesystem::path& dir);
// The start of a program's output on one line, for a failure message.
std::string Brief(const std::string& output);

// qpdf --check: status 0 (clean), 2 (errors) or 3 (warnings only), with
// everything qpdf printed.
struct CheckResult {
  int status = -1;
  std::string output;
};
CheckResult QpdfCheck(const std::filesystem::path& pdf);
// Runs `CLI --lang us ARGS... -o OUT --no-settings` in `dir` into a new
// file OUT ("outN.pdf", N counted by `runs`), expects status 0 and a clean
// qpdf check, and returns OUT.
std::filesystem::path RunToCheckedOutput(const std::filesystem::path& cli,
                                         const std::filesystem::path& dir, int& runs,
                                         const std::vector<std::string>& args);
// The page count qpdf reads from the page tree, -1 when it cannot.
long long QpdfPageCount(const std::filesystem::path& pdf);
// qpdf reads every object (as for --json) without decoding streams or
// parsing page contents: the structure part of --check at a fraction of its
// time. Returns qpdf's exit status, 3 when it warned.
int QpdfReadAllObjects(const std::filesystem::path& pdf);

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
  SourceDocument(std::filesystem::path pdf, long long pages)
      : pdf_(std::move(pdf)), pages_(pages) {}
  const std::filesystem::path& path() const { return pdf_; }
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
  size_t samples_per_source = 5;  // source pages compared by rendering
  // Without it qpdf only reads every object (QpdfReadAllObjects), for
  // outputs of large sources whose page contents another output of the
  // same source has already had checked in full.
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
Judgement JudgeOutput(const std::filesystem::path& output, const std::vector<PageOrigin>& origins,
                      const JudgeOptions& options, const std::filesystem::path& scratch);

// What went wrong with one corpus file, or with a group of files.
struct FileProblems {
  std::vector<std::string> paths;  // empty: not judged
  std::vector<std::string> problems;
};

// A difference we understand: a problem of the file that contains
// `problem` is explained by `reason`; any other problem still fails. A
// reason starting "BUG:" is a fault of ours that is still to be fixed.
struct KnownDifference {
  std::string reason;
  std::string problem;
};
// By corpus path; a file may have several.
using KnownDifferences = std::multimap<std::string, KnownDifference>;
KnownDifferences Combine(std::initializer_list<const KnownDifferences*> tables);

// Prints the problems that the known differences of a file (of any file of
// a group) explain, fails the test for every other problem, and fails for
// a single file with known differences that shows no problem any more.
void ReportAgainstKnown(const std::vector<FileProblems>& results, const KnownDifferences& known);

// Corpus files whose pages the command line cannot copy, whatever it is
// asked ("exits 65").
const KnownDifferences& CopyFailures();
// Corpus files whose kept outline is not the one qpdf reads.
const KnownDifferences& OutlineDifferences();
// Corpus files whose pages render differently from the source's.
const KnownDifferences& RenderDifferences();

}  // namespace tavrix::test
