#include "base/parallel.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <new>
#include <set>
#include <thread>
#include <vector>

// Allocation failures on demand, for the thread starts of ParallelFor: while
// armed on a thread, that thread's allocations after the first `allowed`
// ones throw std::bad_alloc, as when memory runs out.
namespace {
thread_local bool g_armed = false;
thread_local int g_allowed = 0;

void* Allocate(std::size_t n) {
  if (g_armed) {
    if (g_allowed == 0) throw std::bad_alloc();
    --g_allowed;
  }
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t n) {
  return Allocate(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return Allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}

namespace tavrix {
namespace {

// Runs the test's code on the first two CPUs of the thread's mask (as
// `taskset -c 0,1` would) and puts the mask back afterwards.
class TwoCpuMask {
 public:
  TwoCpuMask() {
    if (sched_getaffinity(0, sizeof saved_, &saved_) != 0) return;
    cpu_set_t two;
    CPU_ZERO(&two);
    int taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
      if (CPU_ISSET(cpu, &saved_)) {
        CPU_SET(cpu, &two);
        ++taken;
      }
    }
    active_ = taken == 2 && sched_setaffinity(0, sizeof two, &two) == 0;
  }
  ~TwoCpuMask() {
    if (active_) sched_setaffinity(0, sizeof saved_, &saved_);
  }
  bool active() const { return active_; }

 private:
  cpu_set_t saved_{};
  bool active_ = false;
};

// The threads that ran pieces, and how many pieces ran.
struct Threads {
  std::mutex mutex;
  std::set<std::thread::id> ids;
  std::atomic<size_t> pieces{0};
  void Note() {
    ++pieces;
    std::lock_guard<std::mutex> lock(mutex);
    ids.insert(std::this_thread::get_id());
  }
};

TEST(ParallelTest, PoolsFollowTheAffinityMask) {
  TwoCpuMask mask;
  if (!mask.active()) GTEST_SKIP() << "fewer than two CPUs to choose from";
  EXPECT_EQ(UsableCpus(), 2u);
  EXPECT_EQ(WorkersFor(size_t{1} << 30, 1), 2u);
  Threads seen;
  ParallelFor(200, kMaxWorkers, [&](size_t) {
    seen.Note();
    std::this_thread::yield();
  });
  EXPECT_EQ(seen.pieces, 200u);
  EXPECT_LE(seen.ids.size(), 2u);
}

TEST(ParallelTest, APoolInsideAPoolTakesOnlyWhatIsLeft) {
  Threads seen;
  ParallelFor(kMaxWorkers, kMaxWorkers, [&](size_t) {
    ParallelFor(kMaxWorkers, kMaxWorkers, [&](size_t) {
      seen.Note();
      std::this_thread::yield();
    });
  });
  EXPECT_EQ(seen.pieces, kMaxWorkers * kMaxWorkers);
  EXPECT_LE(seen.ids.size(), std::max<size_t>(UsableCpus(), 1));
}

TEST(ParallelTest, WorkersThatCannotStartLeaveTheWorkToTheOthers) {
  // The pool allocates its vector of threads, then each thread's start:
  // memory runs out before any of them, or after one, two or three threads.
  SetUsableCpus(8);
  for (int allowed : {0, 1, 2, 3, 4}) {
    SCOPED_TRACE(allowed);
    std::atomic<size_t> pieces{0};
    g_allowed = allowed;
    g_armed = true;
    ParallelFor(100, 8, [&](size_t) { ++pieces; });
    g_armed = false;
    EXPECT_EQ(pieces, 100u);
  }
  SetUsableCpus(0);
}

TEST(ParallelTest, APieceThatThrowsStopsThePoolAndReachesTheCaller) {
  // Piece 0 is taken first and throws; the pieces taken beside it wait for
  // the throw. A piece that starts after it is one the stop should have
  // spared: only those taken in the moment before the stop may start, and
  // each takes 2 ms, so without the stop nearly all 999 would.
  std::atomic<bool> thrown{false};
  std::atomic<size_t> started_after{0};
  EXPECT_THROW(ParallelFor(1000, 4,
                           [&](size_t i) {
                             if (i == 0) {
                               thrown = true;
                               thrown.notify_all();
                               throw std::bad_alloc();
                             }
                             if (!thrown) {
                               thrown.wait(false);
                               return;
                             }
                             ++started_after;
                             std::this_thread::sleep_for(std::chrono::milliseconds(2));
                           }),
               std::bad_alloc);
  EXPECT_LT(started_after.load(), 200u);
}

}  // namespace
}  // namespace tavrix
