#include "base/parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tavrix {
namespace {

std::atomic<size_t> g_set_cpus{0};
// Threads that pools run beside their calling threads, in all pools.
std::atomic<size_t> g_pool_threads{0};

// The number of CPUs in a list such as "0-3,8,10-11"; 0 when it cannot be
// read.
size_t CountCpuList(std::string_view list) {
  size_t total = 0;
  while (!list.empty()) {
    size_t comma = list.find(',');
    std::string_view item = list.substr(0, comma);
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    size_t dash = item.find('-');
    auto number = [](std::string_view digits, size_t& value) {
      if (digits.empty() || digits.size() > 6) return false;
      value = 0;
      for (char c : digits) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<size_t>(c - '0');
      }
      return true;
    };
    size_t first = 0, last = 0;
    if (!number(item.substr(0, dash), first)) return 0;
    last = first;
    if (dash != std::string_view::npos && !number(item.substr(dash + 1), last)) return 0;
    if (last < first) return 0;
    total += last - first + 1;
  }
  return total;
}

// The affinity mask as Linux shows it to a thread, without any system
// header; 0 where there is no such file (other systems).
size_t CpusOfAffinityMask() {
  for (const char* path : {"/proc/thread-self/status", "/proc/self/status"}) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
      constexpr std::string_view kKey = "Cpus_allowed_list:";
      if (line.compare(0, kKey.size(), kKey) != 0) continue;
      std::string_view list(line);
      list.remove_prefix(kKey.size());
      while (!list.empty() && (list.front() == ' ' || list.front() == '\t')) list.remove_prefix(1);
      while (!list.empty() && (list.back() == ' ' || list.back() == '\r')) list.remove_suffix(1);
      return CountCpuList(list);
    }
  }
  return 0;
}

// Takes up to `wanted` threads from what the process may still start.
size_t ReservePoolThreads(size_t wanted) {
  const size_t cpus = UsableCpus();
  const size_t limit = cpus - 1;
  size_t in_use = g_pool_threads.load(std::memory_order_relaxed);
  for (;;) {
    const size_t left = in_use < limit ? limit - in_use : 0;
    const size_t take = std::min(wanted, left);
    if (take == 0) return 0;
    if (g_pool_threads.compare_exchange_weak(in_use, in_use + take, std::memory_order_relaxed)) {
      return take;
    }
  }
}

// Gives the threads back however the pool ends.
class PoolThreads {
 public:
  explicit PoolThreads(size_t wanted) : reserved_(ReservePoolThreads(wanted)) {}
  ~PoolThreads() { Release(reserved_); }
  PoolThreads(const PoolThreads&) = delete;
  PoolThreads& operator=(const PoolThreads&) = delete;
  size_t reserved() const { return reserved_; }
  // Threads that were reserved but could not be started.
  void Release(size_t n) {
    n = std::min(n, reserved_);
    g_pool_threads.fetch_sub(n, std::memory_order_relaxed);
    reserved_ -= n;
  }

 private:
  size_t reserved_;
};

}  // namespace

size_t UsableCpus() {
  if (size_t set = g_set_cpus.load(std::memory_order_relaxed); set > 0) return set;
  try {
    if (size_t mask = CpusOfAffinityMask(); mask > 0) return mask;
  } catch (...) {
    // No memory to read the mask with: the core count has to do.
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

void SetUsableCpus(size_t cpus) {
  g_set_cpus.store(cpus, std::memory_order_relaxed);
}

size_t WorkersFor(size_t bytes, size_t grain) {
  const size_t cores = std::min(UsableCpus(), kMaxWorkers);
  return std::clamp<size_t>(bytes / std::max<size_t>(grain, 1), 1, cores);
}

void ParallelFor(size_t count, size_t max_workers, const std::function<void(size_t)>& work) {
  const size_t workers = std::min({max_workers, count, kMaxWorkers});
  if (workers <= 1) {
    for (size_t i = 0; i < count; ++i) work(i);
    return;
  }
  std::atomic<size_t> next{0};
  std::mutex failure_mutex;
  std::exception_ptr failure;
  auto run = [&] {
    for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) {
      try {
        work(i);
      } catch (...) {
        // Handed to the calling thread once every worker has stopped.
        std::lock_guard<std::mutex> lock(failure_mutex);
        if (!failure) failure = std::current_exception();
        next.store(count, std::memory_order_relaxed);
      }
    }
  };
  PoolThreads budget(workers - 1);
  std::vector<std::thread> threads;
  try {
    threads.reserve(budget.reserved());
    while (threads.size() < budget.reserved()) threads.emplace_back(run);
  } catch (...) {
    // No more threads, or no memory for one: those started and this one
    // share the work.
  }
  budget.Release(budget.reserved() - threads.size());
  run();
  for (std::thread& t : threads) t.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace tavrix
