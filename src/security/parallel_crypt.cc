#include "security/parallel_crypt.h"

#include <algorithm>
#include <vector>

#include "pdfread/parallel.h"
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
  // Threads pay off only for a lot of data; small documents stay on the
  // calling thread.
  const size_t workers = std::min(WorkersFor(total, 256u << 10), spans.size());
  if (workers <= 1) {
    for (const StreamCrypt& s : spans) TransformOne(data, s);
    return;
  }
  // Largest first, taken one at a time: the work stays balanced.
  std::vector<size_t> order(spans.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return spans[a].length > spans[b].length; });
  ParallelFor(order.size(), workers, [&](size_t k) { TransformOne(data, spans[order[k]]); });
}

}  // namespace tavrix
