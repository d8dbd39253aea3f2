// The one way the core runs independent pieces of work on several cores.
#pragma once

#include <cstddef>
#include <functional>

namespace tavrix {

// Most threads one pool runs, the calling thread included.
inline constexpr size_t kMaxWorkers = 16;

// The CPUs this thread may run on: those of its affinity mask where the
// system tells them (so `taskset -c 0,1` gives 2), else the machine's core
// count, or what a front end set; at least 1.
size_t UsableCpus();

// A front end that knows the affinity mask better than the portable reading
// (the Windows program asks its process) tells it here; 0 goes back to that
// reading.
void SetUsableCpus(size_t cpus);

// How many workers `bytes` of work deserve: one per `grain` bytes, at most
// one per usable CPU and at most kMaxWorkers.
size_t WorkersFor(size_t bytes, size_t grain);

// Calls work(i) for every i in [0, count), on up to `max_workers` threads
// (the calling thread included); returns when all are done. Pieces are taken
// in index order, one at a time. With one worker everything runs here. An
// exception thrown by a piece stops the rest and is thrown again here.
//
// All pools of the process together never run more threads than there are
// usable CPUs: a pool started while others hold them (a pool inside a piece
// of another one) gets only what is left, down to the calling thread alone.
// A worker that cannot be started (no thread or no memory to be had) leaves
// its share to those that run, so a pool never fails for want of threads.
void ParallelFor(size_t count, size_t max_workers, const std::function<void(size_t)>& work);

}  // namespace tavrix
