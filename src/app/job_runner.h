// Running a job on a worker thread. Jobs report through their
// ProgressChannel and poll its cancel flag; the front end shows the reports
// (a progress dialog, a terminal bar) and hands back the job's status.
#pragma once

#include <functional>
#include <string_view>
#include <thread>

#include "app/messages.h"
#include "base/job_common.h"

namespace tavrix {

enum class JobKind { kExtract, kMergeAll, kMergeSelected, kSetSecurity, kRemoveSecurity };

struct JobKindInfo {
  JobKind kind;
  std::string_view key;  // the key text the starting command puts in the phase buffer
  int number;            // what the worker dispatches on
  Msg title;             // the progress dialog's title
};

// The table of job kinds, in the order of JobKind.
const JobKindInfo& InfoFor(JobKind kind);
// The kind whose key text is `key` (exact, case-sensitive), or nullptr.
const JobKindInfo* FindJobKind(std::string_view key);

// Starts `job` on a worker thread and joins it in the destructor or Wait().
class JobThread {
 public:
  explicit JobThread(std::function<void()> job) : thread_(std::move(job)) {}
  ~JobThread() { Wait(); }
  JobThread(const JobThread&) = delete;
  JobThread& operator=(const JobThread&) = delete;
  void Wait() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::thread thread_;
};

// Runs `job` on a worker thread and waits for its result.
template <typename Result>
Result RunOnWorker(const std::function<Result()>& job) {
  Result result{};
  {
    JobThread worker([&] { result = job(); });
  }
  return result;
}

}  // namespace tavrix
