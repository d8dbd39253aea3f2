// Every job over the corpus saves, as it writes, the bytes it makes when it
// composes the whole file in memory first: extract and merge handing over a
// block at every object against the whole composition, Set Security and
// Remove Security saved in stretches against one run in memory. The saves
// run with the POSIX file service, so sources are mapped and their long
// spans copied file to file.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "base/parallel.h"
#include "base/progress.h"
#include "pdfread/document.h"
#include "pdfwrite/jobs.h"
#include "posix/file_service.h"
#include "security/secure_image.h"
#include "security/security_jobs.h"
#include "security/unlock.h"
#include "support/corpus.h"
#include "support/pdf_builder.h"

namespace tavrix {
namespace {

namespace fs = std::filesystem;

const OutputStamp kStamp{"20260102030405", "P"};
constexpr char kTime[] = "20260102030405";

// The jobs' results that differ, and how many were compared.
struct Problems {
  std::vector<std::string> found;
  int compared = 0;
  void push_back(std::string problem) { found.push_back(std::move(problem)); }
};

void ExpectSame(const std::string& what, bool ran, const std::string& saved,
                const std::string_view whole, Problems& problems) {
  if (!ran) return;
  ++problems.compared;
  if (saved != whole) problems.push_back(what + ": the saved file differs from the whole one");
}

// Extract of every other page and a merge of the file with itself: saved
// with a block handed over at every object, and composed whole.
void PageJobs(const fs::path& source, const test::TempDir& dir, Problems& problems) {
  const fs::path out = dir.path() / "out.pdf";
  {
    ExtractRequest request;
    request.source = source;
    request.stamp = kStamp;
    for (int32_t i = 0; i < 64; i += 2) request.selection.push_back(i);
    JobEnvironment env;
    MemoryTarget whole;
    request.target = &whole;
    request.output_block = SIZE_MAX;
    const ExtractResult composed = ExtractJob(request, env);
    // Fewer pages than the selection names: every other one of them, and
    // the first once more.
    if (composed.status == kExtractPageOutOfRange) {
      request.selection.clear();
      for (int32_t i = 0; i < composed.page_count; i += 2) request.selection.push_back(i);
      request.selection.push_back(0);
      whole.Restart();
      ExtractJob(request, env);
    }
    request.target = nullptr;
    request.output = out;
    request.output_block = 1;
    const ExtractResult saved = ExtractJob(request, env);
    ExpectSame("extract", saved.status == kJobDone, test::ReadFile(out), whole.bytes.view(),
               problems);
  }
  {
    MergeRequest request;
    request.inputs = {source, source};
    request.stamp = kStamp;
    JobEnvironment env;
    MemoryTarget whole;
    request.target = &whole;
    request.output_block = SIZE_MAX;
    MergeJob(request, env);
    request.target = nullptr;
    request.output = out;
    request.output_block = 1;
    const MergeResult saved = MergeJob(request, env);
    ExpectSame("merge", saved.status == kJobDone, test::ReadFile(out), whole.bytes.view(),
               problems);
  }
}

// Set Security saved as it writes, in stretches with small blocks, against
// one run in memory; then Remove Security of what it saved, the same way.
void SecurityJobs(const fs::path& source, const test::TempDir& dir, Problems& problems) {
  JobPasswords passwords;
  passwords.user_password = "user";
  passwords.job_password = "owner";
  ProgressChannel progress;
  std::vector<SecurityRecord> records = {{source, dir.path() / "out-s.pdf"}};
  SecurityJobRequest request;
  request.records = records;
  request.progress = &progress;
  request.passwords = &passwords;
  request.options.stamp = [] { return kStamp; };
  request.options.object_runs = 7;
  request.options.stretch_bytes = 4096;
  request.time_digits = [] { return std::string(kTime); };
  if (SetSecurityJob(request) != kJobDone) return;
  const std::string encrypted = test::ReadFile(records[0].output);
  SecureOptions one_run;
  one_run.stamp = request.options.stamp;
  one_run.object_runs = 1;
  {
    DocumentImage image;
    TrailerInfo trailer;
    LoadDocumentImage(source, image);
    SecureImage(SecureMode::kEncrypt, source, image, NewDocumentSecurity(passwords, kTime), trailer,
                one_run);
    ExpectSame("Set Security", true, encrypted, image.bytes.view(), problems);
  }

  records = {{records[0].output, dir.path() / "out-r.pdf"}};
  request.records = records;
  if (RemoveSecurityJob(request) != kJobDone) {
    problems.push_back("Remove Security of the Set Security output failed");
    return;
  }
  Document doc;
  TrailerInfo trailer;
  LoadDocumentImage(records[0].input, doc.image);
  ReadDocument(doc, trailer, nullptr);
  JobPasswords owner;
  owner.job_password = "owner";
  owner.owner_password_required = true;
  DocumentSecurity security;
  if (UnlockDocument(records[0].input, doc, trailer, owner, nullptr, "out-r.pdf", security,
                     one_run) != UnlockResult::kDone) {
    problems.push_back("the Set Security output does not unlock");
    return;
  }
  ExpectSame("Remove Security", true, test::ReadFile(records[0].output),
             std::string_view(doc.image.begin(), doc.image.size()), problems);
}

TEST(StreamedCorpus, SavedAsWrittenGivesTheBytesOfTheWholeFile) {
  const std::vector<test::CorpusFile> corpus = test::LoadCorpus();
  if (corpus.empty()) GTEST_SKIP() << "no corpus";
  static posix::PosixFileService posix;
  SetFileService(&posix);
  std::vector<const test::CorpusFile*> plain;
  for (const test::CorpusFile& c : corpus) {
    if (!c.encrypted()) plain.push_back(&c);
  }
  std::mutex mutex;
  std::atomic<int> compared{0};
  ParallelFor(plain.size(), UsableCpus(), [&](size_t i) {
    test::TempDir dir;
    Problems problems;
    PageJobs(plain[i]->full_path, dir, problems);
    SecurityJobs(plain[i]->full_path, dir, problems);
    compared += problems.compared;
    std::lock_guard lock(mutex);
    for (const std::string& p : problems.found) ADD_FAILURE() << plain[i]->path << ": " << p;
  });
  SetFileService(nullptr);
  // Merge and the security jobs for most files, extract for those of more
  // than one page.
  EXPECT_GE(compared.load(), static_cast<int>(plain.size() * 3 * 8 / 10)) << plain.size();
}

}  // namespace
}  // namespace tavrix
