#include "security/parallel_crypt.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "security/rc4.h"

namespace tavrix {
namespace {

void TransformOne(char* data, const StreamCrypt& s) {
  Rc4State rc4;
  Rc4Init(rc4, s.key.span());
  Rc4Transform(rc4, std::span<char>(data + s.at, s.length));
}

}  // namespace

void TransformStreams(char* data, std::span<const StreamCrypt> spans) {
  size_t total = 0;
  for (const StreamCrypt& s : spans) total += s.length;
  unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  // Threads pay off only for a lot of data; small documents stay on the
  // calling thread.
  unsigned workers = static_cast<unsigned>(std::min<size_t>(cores, total / (256u << 10)));
  workers = std::min(workers, 16u);
  if (workers <= 1) {
    for (const StreamCrypt& s : spans) TransformOne(data, s);
    return;
  }
  // Largest first, taken one at a time: the work stays balanced.
  std::vector<size_t> order(spans.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return spans[a].length > spans[b].length; });
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t k; (k = next.fetch_add(1, std::memory_order_relaxed)) < order.size();) {
      TransformOne(data, spans[order[k]]);
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(workers - 1);
  try {
    for (unsigned t = 1; t < workers; ++t) threads.emplace_back(work);
  } catch (const std::system_error&) {
    // No more threads to be had: the ones started and this one share it.
  }
  work();
  for (std::thread& t : threads) t.join();
}

}  // namespace tavrix
