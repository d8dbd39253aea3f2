#include "app/job_runner.h"

#include <array>

namespace tavrix {
namespace {

constexpr std::array<JobKindInfo, 5> kJobKinds = {{
    {JobKind::kExtract, "Extract", 0, Msg::kTitleExtract},
    {JobKind::kMergeAll, "Merge", 1, Msg::kTitleMergeAll},
    {JobKind::kMergeSelected, "Merge(S)", 1, Msg::kTitleMergeSelected},
    {JobKind::kSetSecurity, "Encrypt", 2, Msg::kTitleSetSecurity},
    {JobKind::kRemoveSecurity, "Decrypt", 3, Msg::kTitleRemoveSecurity},
}};

}  // namespace

const JobKindInfo& InfoFor(JobKind kind) {
  return kJobKinds[static_cast<size_t>(kind)];
}

const JobKindInfo* FindJobKind(std::string_view key) {
  for (const JobKindInfo& info : kJobKinds) {
    if (info.key == key) return &info;
  }
  return nullptr;
}

}  // namespace tavrix
