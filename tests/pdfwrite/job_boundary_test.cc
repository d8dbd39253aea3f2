// Whatever escapes the work of a job (memory exhaustion, or a front end's
// prompt or progress display that throws) becomes the job's failure status
// at its boundary, never std::terminate.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/progress.h"
#include "pdfwrite/jobs.h"
#include "security/security_fixtures.h"
#include "security/security_jobs.h"
#include "support/pdf_builder.h"

namespace tavrix {
namespace {

using Thrower = std::function<void()>;

// The two exceptions differ in type because the security jobs answer them with different codes;
// extract and merge give one failure status for both.
const Thrower kOutOfMemory = [] { throw std::bad_alloc(); };
const Thrower kFrontEndFault = [] { throw std::runtime_error("front end"); };

// Throws from inside the job's own call to report progress, so the exception has to pass through
// the job's working code.
class ThrowingProgress : public ProgressChannel {
 public:
  explicit ThrowingProgress(Thrower thrower) : thrower_(std::move(thrower)) {}

 protected:
  void OnReport(const ProgressPhase&, int) override { thrower_(); }

 private:
  Thrower thrower_;
};

class ThrowingPrompt : public PasswordPrompt {
 public:
  explicit ThrowingPrompt(Thrower thrower) : thrower_(std::move(thrower)) {}
  bool Ask(PasswordForm, const std::filesystem::path&, bool, std::string&) override {
    thrower_();
    // Not reached with the throwers used here, but the function has to return a value.
    return false;
  }

 private:
  Thrower thrower_;
};

// Each job once with its progress throwing and once with its password
// prompt throwing (the source needs a password the held one is not).
struct Fault {
  const char* name;
  Thrower thrower;
  bool in_prompt;
  FileCode file_code;  // of the security jobs
};

// The code depends on the type of the exception, not on where it was thrown: bad_alloc gives
// kCannotLoad and the other kUnreadable, from progress and prompt alike.
const Fault kFaults[] = {
    {"progress out of memory", kOutOfMemory, false, FileCode::kCannotLoad},
    {"progress throws", kFrontEndFault, false, FileCode::kUnreadable},
    {"prompt out of memory", kOutOfMemory, true, FileCode::kCannotLoad},
    {"prompt throws", kFrontEndFault, true, FileCode::kUnreadable},
};

// The framework makes a new fixture for each test, so each starts with its own directory and
// freshly written sources.
class JobBoundaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plain_ = dir_.Write("plain.pdf", test::SimpleDocument(3));
    locked_ = dir_.Write("locked.pdf",
                         test::EncryptedClassicDocument(test::Protection{"user", "owner"}, 3));
  }
  // The prompt is asked only when a source needs a password, so the prompt faults get the locked
  // file and the progress faults the plain one.
  const std::filesystem::path& Source(const Fault& f) const {
    return f.in_prompt ? locked_ : plain_;
  }

  test::TempDir dir_;
  std::filesystem::path plain_, locked_;
};

TEST_F(JobBoundaryTest, ExtractAndMergeFail) {
  for (const Fault& f : kFaults) {
    SCOPED_TRACE(f.name);
    ThrowingProgress throwing(f.thrower);
    // Reports without throwing, so that a prompt fault is reached; a throwing channel would end
    // the job for the wrong reason.
    ProgressChannel quiet;
    ThrowingPrompt prompt(f.thrower);
    // Made anew for each fault, so no password carries over from one round to the next.
    JobPasswords passwords;
    JobEnvironment env;
    env.progress = f.in_prompt ? &quiet : &throwing;
    env.passwords = &passwords;
    env.prompt = &prompt;

    ExtractRequest extract;
    extract.source = Source(f);
    extract.output = dir_.path() / "extract.pdf";
    extract.selection = {0, 1};
    EXPECT_EQ(ExtractJob(extract, env).status, kExtractFailed);
    EXPECT_FALSE(std::filesystem::exists(extract.output));

    MergeRequest merge;
    merge.inputs = {Source(f), Source(f)};
    merge.output = dir_.path() / "merge.pdf";
    EXPECT_EQ(MergeJob(merge, env).status, kMergeFailed);
    EXPECT_FALSE(std::filesystem::exists(merge.output));
  }
}

TEST_F(JobBoundaryTest, SecurityJobsGiveTheFileAFailureCode) {
  for (const Fault& f : kFaults) {
    SCOPED_TRACE(f.name);
    const FileCode expected = f.file_code;
    ThrowingProgress throwing(f.thrower);
    ProgressChannel quiet;
    ThrowingPrompt prompt(f.thrower);
    JobPasswords passwords;
    // The request works on this vector, not on a copy: the job's code is read from it afterwards,
    // and the input changed below is what the second job sees.
    std::vector<SecurityRecord> records = {{Source(f), dir_.path() / "out.pdf"}};
    SecurityJobRequest request;
    request.records = records;
    request.progress = f.in_prompt ? &quiet : &throwing;
    request.passwords = &passwords;
    request.prompt = &prompt;
    if (!f.in_prompt) {
      EXPECT_EQ(SetSecurityJob(request), SecurityJobStatus(expected));
      EXPECT_EQ(records[0].code, expected);
    }
    // In the progress cases the record still names the plain file, so the input is switched to the
    // protected one before the removal.
    records[0].input = locked_;
    EXPECT_EQ(RemoveSecurityJob(request), SecurityJobStatus(expected));
    EXPECT_EQ(records[0].code, expected);
    EXPECT_FALSE(std::filesystem::exists(records[0].output));
  }
}

}  // namespace
}  // namespace tavrix
