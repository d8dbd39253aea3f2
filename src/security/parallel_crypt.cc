#include "security/parallel_crypt.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "pdfread/parallel.h"
#include "pdfread/progress.h"
#include "security/rc4.h"

namespace tavrix {

bool TransformStream(char* data, const StreamCrypt& s, const ProgressChannel* progress) {
  Rc4State rc4;
  Rc4Init(rc4, s.key.span());
  for (size_t at = 0; at < s.length; at += kCryptGrain) {
    if (progress != nullptr && progress->cancelled()) return false;
    Rc4Transform(rc4, std::span<char>(data + s.at + at, std::min(kCryptGrain, s.length - at)));
  }
  return true;
}

bool TransformStreams(char* data, std::span<const StreamCrypt> spans,
                      const ProgressChannel* progress) {
  size_t total = 0;
  for (const StreamCrypt& s : spans) total += s.length;
  // Threads pay off only for a lot of data; small documents stay on the
  // calling thread.
  const size_t workers = std::min(WorkersFor(total, 256u << 10), spans.size());
  if (workers <= 1) {
    for (const StreamCrypt& s : spans) {
      if (!TransformStream(data, s, progress)) return false;
    }
    return true;
  }
  // Largest first, taken one at a time: the work stays balanced.
  std::vector<size_t> order(spans.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return spans[a].length > spans[b].length; });
  std::atomic<bool> stopped{false};
  ParallelFor(order.size(), workers, [&](size_t k) {
    if (!stopped.load(std::memory_order_relaxed) && !TransformStream(data, spans[order[k]], progress)) {
      stopped.store(true, std::memory_order_relaxed);
    }
  });
  return !stopped.load();
}

}  // namespace tavrix
