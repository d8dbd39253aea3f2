// The page-count probe behind the file list, which only takes a path: the
// fuzzer's bytes go to one scratch file that every input reuses. The probe
// runs as the list runs it, trying the empty password on encrypted
// cross-reference streams.
#include <cstddef>
#include <cstdint>

#include "app/operations.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavrix;
  static const fuzz::ScratchPath scratch("probe");
  if (!fuzz::WriteBytes(scratch.path(), data, size)) return 0;
  const ProbeOutcome outcome = CountPages(scratch.path());
  // Only the documented results.
  TAVRIX_FUZZ_CHECK(outcome.result >= -1 || outcome.result == -10);
  TAVRIX_FUZZ_CHECK(!outcome.encrypted_xref_stream || outcome.result == -1);
  return 0;
}
