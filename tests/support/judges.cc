/*
 * Starts the command line under test and the outside tools as child processes, and turns what they
 * print into plain facts and lists of problem texts. Process starts go through Spawn, which hands
 * back one text and one exit status; the readers above it make page counts, outlines, annotation
 * flags and rendered images of that. JudgeOutput compares an output with its sources, whose slow
 * answers SourceDocument keeps under a mutex. ReportAgainstKnown then matches the problem texts
 * against tables of expected ones by substring, so the wording of a problem and the tables have to
 * change together.
 */
#include "support/judges.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "support/json.h"
#include "support/pdf_builder.h"

namespace tavrix::test {

namespace {
// kCapture sends stderr into the same pipe as stdout, so messages keep their place in the text.
// kDiscard is for output that is parsed, where a warning in between would spoil the JSON or the
// number.
enum class Stderr { kDiscard, kCapture };

// Runs a program without a shell (thousands of judge runs: a shell each
// would double the process starts). Returns its exit status, -1 when it
// could not run or was killed.
int Spawn(const std::vector<std::string>& argv, std::string* out, Stderr err,
          const std::filesystem::path* dir = nullptr) {
  int fds[2];
  // Close-on-exec keeps the pipe out of children that other threads start at the same moment. One
  // that inherited the write end would hold it open, and the read loop below would wait for that
  // child too. The dup2 copies on 1 and 2 do not carry the flag.
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  if (err == Stderr::kCapture) {
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  if (dir != nullptr) posix_spawn_file_actions_addchdir_np(&actions, dir->c_str());
  // The pointers lead into the strings of `argv`, which must stay unchanged until the spawn
  // returns. The list ends with a null pointer, and `argv` needs at least the program name, since
  // args[0] is what gets looked up in PATH.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent has to give up its write end before reading: as long as it is open, read() never
  // reports the end of the output.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return -1;
  }
  std::string text;
  char buf[65536];
  // Drain the pipe before waiting. A child with more output than the pipe holds would block in
  // write, and waitpid would never return. An interrupted read is repeated; another error ends the
  // loop with the text so far.
  for (;;) {
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n > 0) {
      text.append(buf, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // The text is handed over for a failing exit status as well, so that callers can quote the
  // messages. On the earlier returns of -1 `out` is left as it was.
  if (out != nullptr) *out = std::move(text);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Small images keep the many renders quick: a page of 612 x 792 points becomes 153 x 198 pixels.
// Source and output must be drawn with the same value, because their bytes are compared directly.
constexpr int kRenderDpi = 18;

// qpdf exits 0, or 3 when it only warned; both leave usable output.
bool QpdfAnswered(int status) {
  return status == 0 || status == 3;
}

// Sets `error` only when it returns nothing; ReadFacts relies on that, since an empty error is
// what DocumentFacts::ok() takes for success.
std::optional<Json> RunQpdfJson(const std::filesystem::path& pdf, std::string& error) {
  std::string out;
  int status = Spawn({"qpdf", "--json", "--json-key=pages", "--json-key=outlines", pdf.string()},
                     &out, Stderr::kDiscard);
  if (!QpdfAnswered(status)) {
    error = "qpdf --json exit " + std::to_string(status);
    return std::nullopt;
  }
  std::optional<Json> json = ParseJson(out);
  if (!json) error = "qpdf --json printed no JSON";
  return json;
}

// The page a destination names: an explicit array, or a dictionary whose
// /D holds one (what qpdf shows for named destinations).
int DestinationPage(const Json* dest, const std::map<std::string, int>& page_of) {
  // 0 stands for "no page" throughout. With "12 0 R" mapped to 3 in `page_of`, both ["12 0 R",
  // "/Fit"] and {"/D": ["12 0 R", "/Fit"]} give 3; a reference to an object that is not a page
  // gives 0.
  if (dest == nullptr) return 0;
  if (dest->kind == Json::Kind::kObject) {
    const Json* d = dest->Find("/D");
    if (d == nullptr || d->kind != Json::Kind::kArray) return 0;
    dest = d;
  }
  if (dest->kind != Json::Kind::kArray || dest->items.empty() || !dest->items[0].is_string())
    return 0;
  auto it = page_of.find(dest->items[0].text);
  return it == page_of.end() ? 0 : it->second;
}

// Appends in pre-order, a parent before its kids: A with the kid B, followed by C, gives the
// depths 1, 2, 1. Comparing outlines item by item depends on this order.
void FlattenOutline(const Json& items, int depth, const std::map<std::string, int>& page_of,
                    std::vector<OutlineItem>& out) {
  if (items.kind != Json::Kind::kArray) return;
  for (const Json& item : items.items) {
    OutlineItem o;
    const Json* title = item.Find("title");
    if (title != nullptr && title->is_string()) o.title = title->text;
    // qpdf's own page number where it gives one; it leaves it null for a
    // named destination whose value is a << /D [...] >> dictionary.
    const Json* position = item.Find("destpageposfrom1");
    if (position != nullptr && position->kind == Json::Kind::kNumber) {
      o.page = std::atoi(position->text.c_str());
    } else {
      o.page = DestinationPage(item.Find("dest"), page_of);
    }
    o.depth = depth;
    out.push_back(o);
    if (const Json* kids = item.Find("kids")) FlattenOutline(*kids, depth + 1, page_of, out);
  }
}

// For each page: whether its dictionary has /Annots (other than an empty
// array), as mutool shows it. Empty when mutool cannot say.
std::vector<bool> PagesWithAnnotations(const std::filesystem::path& pdf) {
  // One line per page: "null" or the /Annots value (qpdf --json would take
  // seconds on a large file).
  std::string out;
  // An empty result never matches the page count of a real document, so PlainPage then answers
  // false for its pages.
  if (Spawn({"mutool", "show", "-g", pdf.string(), "pages/*/Annots"}, &out, Stderr::kDiscard) != 0)
    return {};
  std::vector<bool> annotated;
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    // A last line without a newline still counts as a page, while a final newline adds none, as
    // `start` then equals the size.
    if (end == std::string::npos) end = out.size();
    std::string_view line(out.data() + start, end - start);
    start = end + 1;
    while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
    // Each line adds one entry, blank ones too, so that entry p - 1 belongs to page p. Whatever is
    // not clearly empty counts as annotated.
    annotated.push_back(line != "null" && line != "[]" && line != "[ ]");
  }
  return annotated;
}

// Up to `count` elements of `candidates`: the first, the last and others
// spread evenly between them.
std::vector<size_t> SpreadSample(const std::vector<size_t>& candidates, size_t count) {
  std::vector<size_t> picked;
  if (candidates.empty() || count == 0) return picked;
  if (candidates.size() <= count) return candidates;
  for (size_t i = 0; i < count; ++i) {
    // With 11 candidates and a count of 5 this picks the indexes 0, 2, 5, 7 and 10. A count of 1
    // is handled apart, as it would divide by zero.
    size_t at = count == 1 ? 0 : i * (candidates.size() - 1) / (count - 1);
    if (picked.empty() || picked.back() != candidates[at]) picked.push_back(candidates[at]);
  }
  return picked;
}

// The first lines in which qpdf names a problem.
std::string FirstComplaints(const std::string& output, size_t lines) {
  std::string picked;
  size_t start = 0;
  while (start < output.size() && lines > 0) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    std::string_view line(output.data() + start, end - start);
    // Only matching lines use up `lines`, so ordinary output ahead of the first complaint does not
    // crowd it out.
    if (line.starts_with("WARNING") || line.starts_with("ERROR") || line.starts_with("qpdf:")) {
      picked += "\n      ";
      picked += line;
      --lines;
    }
    start = end + 1;
  }
  return picked;
}

}  // namespace

// mutool is as necessary as the others: without it PlainPage accepts no page, and JudgeOutput
// would compare no pixels without reporting a problem.
bool HaveJudges() {
  return HaveTool("qpdf") && HaveTool("pdftoppm") && HaveTool("mutool");
}

std::string Brief(const std::string& output) {
  std::string s = output.substr(0, 300);
  std::replace(s.begin(), s.end(), '\n', ' ');
  return s;
}

// The child changes to `dir` before the program is started, so a relative `cli` with a slash in
// it, like relative paths in `args`, is resolved from `dir`.
CliRun RunTavrix(const std::filesystem::path& cli, const std::vector<std::string>& args,
                 const std::filesystem::path& dir) {
  std::vector<std::string> argv = {cli.string(), "--lang", "us"};
  argv.insert(argv.end(), args.begin(), args.end());
  CliRun run;
  run.status = Spawn(argv, &run.output, Stderr::kCapture, &dir);
  return run;
}

CheckResult QpdfCheck(const std::filesystem::path& pdf) {
  CheckResult result;
  result.status = Spawn({"qpdf", "--check", pdf.string()}, &result.output, Stderr::kCapture);
  return result;
}

std::filesystem::path RunToCheckedOutput(const std::filesystem::path& cli,
                                         const std::filesystem::path& dir, int& runs,
                                         const std::vector<std::string>& args) {
  // The counter goes up even if the run fails, so a name is not used again: 0 writes out0.pdf and
  // leaves 1. Calls that share a folder must share the counter.
  const std::filesystem::path out = dir / ("out" + std::to_string(runs++) + ".pdf");
  std::vector<std::string> all = args;
  all.insert(all.end(), {"-o", out.string(), "--no-settings"});
  CliRun run = RunTavrix(cli, all, dir);
  // EXPECT only records the failure, so the check still runs and the path is returned even if no
  // file was written. ASSERT would not compile in a function that returns a value.
  EXPECT_EQ(run.status, 0) << run.output;
  CheckResult check = QpdfCheck(out);
  // Stricter than JudgeOutput: status 3, warnings only, fails here whatever the source is like.
  EXPECT_EQ(check.status, 0) << check.output;
  return out;
}

long long QpdfPageCount(const std::filesystem::path& pdf) {
  std::string out;
  int status = Spawn({"qpdf", "--show-npages", pdf.string()}, &out, Stderr::kDiscard);
  if (!QpdfAnswered(status)) return -1;
  // stoll stops at the newline after the number. It throws on empty output or a number out of
  // range, and both become -1, which equals no real page count.
  try {
    return std::stoll(out);
  } catch (const std::exception&) {
    return -1;
  }
}

// Only the status matters, but Spawn still reads the output to its end, so qpdf does not block on
// a full pipe.
int QpdfReadAllObjects(const std::filesystem::path& pdf) {
  return Spawn({"qpdf", "--json", "--json-key=qpdf", "--json-stream-data=none", pdf.string()},
               nullptr, Stderr::kDiscard);
}

std::string Describe(const OutlineItem& item) {
  return "\"" + item.title + "\" page " + std::to_string(item.page) + " depth " +
         std::to_string(item.depth);
}

// Pages come before outlines, because a destination names a page object and needs `page_of` to
// become a page number.
DocumentFacts ReadFacts(const std::filesystem::path& pdf) {
  DocumentFacts facts;
  std::optional<Json> json = RunQpdfJson(pdf, facts.error);
  if (!json) return facts;
  const Json* pages = json->Find("pages");
  if (pages == nullptr || pages->kind != Json::Kind::kArray) {
    facts.error = "qpdf --json shows no pages";
    return facts;
  }
  std::map<std::string, int> page_of;
  for (const Json& page : pages->items) {
    const Json* object = page.Find("object");
    // A page without an object name gets an empty entry instead of being skipped, which keeps the
    // later page numbers right. The size after this push is the page's number, from 1.
    facts.page_objects.push_back(object != nullptr && object->is_string() ? object->text : "");
    // qpdf lists every page object once: a page the tree names twice gets
    // a copy of its own.
    page_of.emplace(facts.page_objects.back(), static_cast<int>(facts.page_objects.size()));
  }
  // A missing "outlines" member is no error: the list stays empty and ok() stays true.
  if (const Json* outlines = json->Find("outlines"))
    FlattenOutline(*outlines, 1, page_of, facts.outlines);
  return facts;
}

std::optional<std::string> RenderPage(const std::filesystem::path& pdf, int page,
                                      const std::filesystem::path& scratch) {
  // Threads may share one scratch folder; the atomic counter gives each render in this process a
  // file name of its own.
  static std::atomic<int> counter{0};
  std::filesystem::path root = scratch / ("render-" + std::to_string(counter++));
  std::string p = std::to_string(page);
  // With -singlefile pdftoppm adds no page number to the name, so the image is exactly `root` plus
  // ".pgm".
  int status = Spawn({"pdftoppm", "-q", "-gray", "-r", std::to_string(kRenderDpi), "-f", p, "-l", p,
                      "-singlefile", pdf.string(), root.string()},
                     nullptr, Stderr::kDiscard);
  std::filesystem::path image = root;
  image += ".pgm";
  std::error_code ec;
  // Status 0 without an image counts as a failure too. The error_code overloads keep a file system
  // error from throwing out of a test.
  if (status != 0 || !std::filesystem::exists(image, ec)) {
    std::filesystem::remove(image, ec);
    return std::nullopt;
  }
  std::string bytes = ReadFile(image);
  std::filesystem::remove(image, ec);
  return bytes;
}

std::vector<OutlineItem> KeptOutline(const std::vector<OutlineItem>& source,
                                     const std::vector<int>& pages, int first_position,
                                     int depth_shift) {
  std::vector<OutlineItem> want;
  // Pages lead and items follow. With pages {5, 2} and first_position 10, items on page 5 come
  // first and get page 11, those on page 2 get 12. A page listed twice yields its items twice, and
  // items with page 0 match nothing.
  for (size_t p = 0; p < pages.size(); ++p) {
    for (const OutlineItem& item : source) {
      if (item.page != pages[p]) continue;
      OutlineItem kept = item;
      kept.page = first_position + static_cast<int>(p + 1);
      kept.depth += depth_shift;
      want.push_back(kept);
    }
  }
  return want;
}

void CompareOutline(const std::vector<OutlineItem>& got_all, const std::vector<OutlineItem>& want,
                    const std::string& label, std::vector<std::string>& problems) {
  std::vector<OutlineItem> got;
  for (const OutlineItem& item : got_all) {
    if (item.page != 0) {
      got.push_back(item);
    } else if (!item.title.empty()) {
      problems.push_back(label + ": item without destination kept: " + Describe(item));
      return;
    }
  }
  // Runs to the longer length so that surplus items show as well: three items where two are wanted
  // report item 3 as "want none". Only the first mismatch is reported, since one lost item shifts
  // all that follow.
  for (size_t i = 0; i < std::max(got.size(), want.size()); ++i) {
    if (i < got.size() && i < want.size() && got[i] == want[i]) continue;
    problems.push_back(label + ": item " + std::to_string(i + 1) + " is " +
                       (i < got.size() ? Describe(got[i]) : "missing") + ", want " +
                       (i < want.size() ? Describe(want[i]) : "none") + " (" +
                       std::to_string(got.size()) + " items, want " + std::to_string(want.size()) +
                       ")");
    return;
  }
}

bool SourceDocument::PlainPage(int page) {
  // The lock is held while mutool runs, so a second thread waits for the answer instead of asking
  // again. A failed run is remembered as an empty list and not repeated.
  std::lock_guard<std::mutex> lock(mutex_);
  if (!annotated_) annotated_ = PagesWithAnnotations(pdf_);
  // The size and range tests come first because they guard the index in the last one.
  return static_cast<long long>(annotated_->size()) == pages_ && page >= 1 && page <= pages_ &&
         !(*annotated_)[static_cast<size_t>(page - 1)];
}

std::optional<std::string> SourceDocument::Render(int page, const std::filesystem::path& scratch) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = renders_.find(page);
  // A failed render is stored as nullopt and not tried again. The caller gets a copy, taken while
  // the lock is still held.
  if (it == renders_.end()) it = renders_.emplace(page, RenderPage(pdf_, page, scratch)).first;
  return it->second;
}

// The reference outlives the lock, which works because check_ is set once and then left alone; it
// is valid as long as this object.
const CheckResult& SourceDocument::Check() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!check_) check_ = QpdfCheck(pdf_);
  return *check_;
}

Judgement JudgeOutput(const std::filesystem::path& output, const std::vector<PageOrigin>& origins,
                      const JudgeOptions& options, const std::filesystem::path& scratch) {
  Judgement judgement;
  std::vector<std::string>& problems = judgement.problems;
  std::vector<SourceDocument*> sources;
  // Each source appears once, told apart by address, so its pages are sampled once however many
  // output pages it gave.
  for (const PageOrigin& o : origins) {
    if (std::find(sources.begin(), sources.end(), o.source) == sources.end())
      sources.push_back(o.source);
  }
  // Asked only after the output itself drew status 3, because it may run a full qpdf check on the
  // sources. One source with a status other than 0 is enough to excuse the warnings.
  auto source_warns = [&] {
    return std::any_of(sources.begin(), sources.end(),
                       [](SourceDocument* s) { return s->Check().status != 0; });
  };

  long long pages = QpdfPageCount(output);
  // A wrong count does not end the judging; the structure and pixel checks below still add their
  // findings.
  if (pages != static_cast<long long>(origins.size())) {
    problems.push_back("qpdf counts " + std::to_string(pages) + " pages, want " +
                       std::to_string(origins.size()));
  }
  if (options.full_check) {
    CheckResult check = QpdfCheck(output);
    if (check.status != 0 && !(check.status == 3 && source_warns())) {
      problems.push_back("qpdf --check exit " + std::to_string(check.status) +
                         FirstComplaints(check.output, 3));
    }
  } else if (int status = QpdfReadAllObjects(output);
             status != 0 && !(status == 3 && source_warns())) {
    problems.push_back("qpdf --json (every object) exit " + std::to_string(status));
  }

  for (SourceDocument* source : sources) {
    // Samples are spread over the source's pages, not over the output, so
    // that outputs of the same source share the source renders; every
    // output page made from a sampled page is compared, repeats included.
    std::vector<size_t> pages;
    // Origins with a page below 1 name no source page and take no part in the rendering.
    for (const PageOrigin& o : origins) {
      if (o.source == source && o.page >= 1) pages.push_back(static_cast<size_t>(o.page));
    }
    // unique() drops only neighbouring repeats and SpreadSample spreads by position, so both need
    // the pages in order.
    std::sort(pages.begin(), pages.end());
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
    // Annotated pages go before the sampling; taken out afterwards, they would use up samples and
    // leave fewer pages compared.
    pages.erase(
        std::remove_if(pages.begin(), pages.end(),
                       [&](size_t page) { return !source->PlainPage(static_cast<int>(page)); }),
        pages.end());
    for (size_t page : SpreadSample(pages, options.samples_per_source)) {
      std::optional<std::string> want = source->Render(static_cast<int>(page), scratch);
      if (!want) continue;  // the source page itself does not render
      // With origins from pages 3, 1, 3 of one source and page 3 sampled, output pages 1 and 3 are
      // both compared and compared_pages grows by 2.
      for (size_t p = 0; p < origins.size(); ++p) {
        if (origins[p].source != source || origins[p].page != static_cast<int>(page)) continue;
        // Counted before the output page is rendered, so a page that fails to render is included.
        ++judgement.compared_pages;
        std::optional<std::string> got = RenderPage(output, static_cast<int>(p + 1), scratch);
        std::string where = "page " + std::to_string(p + 1) + " (" +
                            source->path().filename().string() + " page " + std::to_string(page) +
                            ")";
        if (!got) {
          problems.push_back(where + " does not render");
        } else if (*got != *want) {
          problems.push_back(where + " renders differently");
        }
      }
    }
  }
  return judgement;
}

KnownDifferences Combine(std::initializer_list<const KnownDifferences*> tables) {
  KnownDifferences all;
  // A multimap keeps entries with equal keys, so a file listed in two tables keeps both of its
  // reasons.
  for (const KnownDifferences* t : tables) all.insert(t->begin(), t->end());
  return all;
}

void ReportAgainstKnown(const std::vector<FileProblems>& results, const KnownDifferences& known) {
  int judged = 0, explained = 0, failing = 0;
  for (const FileProblems& r : results) {
    if (r.paths.empty()) continue;
    ++judged;
    std::string name = r.paths.front();
    for (size_t i = 1; i < r.paths.size(); ++i) name += " + " + r.paths[i];
    std::vector<const KnownDifference*> reasons;
    // A group collects the reasons of all its files. The pointers lead into `known`, which is not
    // changed here.
    for (const std::string& path : r.paths) {
      auto [from, to] = known.equal_range(path);
      for (auto k = from; k != to; ++k) reasons.push_back(&k->second);
    }
    if (r.problems.empty()) {
      // Only a single file must show its known difference. In a group the difference may not
      // appear, for instance when the pages concerned are not sampled, so a pass there says
      // nothing about the list.
      EXPECT_TRUE(reasons.empty() || r.paths.size() > 1)
          << name << " passes now: take it off the list of known differences";
      continue;
    }
    std::string unexplained, shown;
    std::vector<const KnownDifference*> used;
    for (const std::string& p : r.problems) {
      // The first entry whose text occurs in the problem explains it: "want none" matches "item 1
      // is missing, want none (0 items, want 0)" as plain text, whatever stands around it.
      auto k = std::find_if(reasons.begin(), reasons.end(), [&](const KnownDifference* k) {
        return p.find(k->problem) != std::string::npos;
      });
      if (k == reasons.end()) {
        unexplained += "\n    " + p;
        continue;
      }
      shown += "\n    " + p;
      // Several problems with the same entry print its reason once.
      if (std::find(used.begin(), used.end(), *k) == used.end()) used.push_back(*k);
    }
    if (!shown.empty()) {
      ++explained;
      std::string why;
      for (const KnownDifference* k : used) why += (why.empty() ? "" : "; ") + k->reason;
      std::printf("known difference: %s (%s):%s\n", name.c_str(), why.c_str(), shown.c_str());
    }
    // A file with both kinds of problem is counted as explained and as failing, so the totals need
    // not add up. ADD_FAILURE does not stop the loop, and the remaining files are still reported.
    if (!unexplained.empty()) {
      ++failing;
      ADD_FAILURE() << name << ":" << unexplained;
    }
  }
  std::printf("%d judged, %d with known differences, %d failing\n", judged, explained, failing);
  std::fflush(stdout);
}

// Built on the first call and kept until the program ends, so pointers to its entries stay valid.
// C++ makes this first initialisation safe between threads.
const KnownDifferences& CopyFailures() {
  static const KnownDifferences known = [] {
    KnownDifferences k = {
        // A page tree that contains itself is refused (-137).
        {"files/pdfjs/Pages-tree-refs.pdf", {"page-tree loop", "exits 7"}},
        // Refused by the reader, as in the page-count probe.
        {"files/qpdf/bad35.pdf", {"object stream of /Type /Potato", "exits 7"}},
        {"files/qpdf/fuzz-16214.pdf", {"fuzzed lengths in every stream", "exits 7"}},
    };
    return k;
  }();
  return known;
}

// "want none" is CompareOutline's wording for an item beyond the end of the wanted list; if that
// text changes, these entries no longer explain anything.
const KnownDifferences& OutlineDifferences() {
  static const KnownDifferences known = {
      // Outline links that lead back into the outline are refused (-166).
      {"files/pdfium/bookmarks_circular.pdf", {"outline loop", "--outlines keep exits 7"}},
      {"files/qpdf/outlines-with-loop.pdf", {"outline /Next loop", "--outlines keep exits 7"}},
      // /Dest 49 0 R names a << /D [...] >> dictionary, a form only named
      // destinations take; the item has no destination and is left out.
      {"files/pypdf/outlines-with-invalid-destinations.pdf",
       {"/Dest refers to a destination dictionary", "/Dest References Object as dict"}},
      {"files/qpdf/append-xref-loop.pdf",
       {"the /Prev loop sends the file to the object scan, which cannot see that the last "
        "update freed the outline objects",
        "want none"}},
      // qpdf cannot read its object streams (and crashes in --check).
      {"files/qpdf/xref-compressed-in-compressed.pdf",
       {"qpdf reads no outline from the damaged object streams", "want none"}},
  };
  return known;
}

// Covers only JudgeOutput's "renders differently"; should the page stop rendering at all, that
// problem still fails the test.
const KnownDifferences& RenderDifferences() {
  static const KnownDifferences known = {
      // The last update frees the content stream; poppler brings the old
      // one back, we write null.
      {"files/qpdf/incremental-3.pdf",
       {"poppler draws the content stream the last update freed", "renders differently"}},
  };
  return known;
}

}  // namespace tavrix::test
