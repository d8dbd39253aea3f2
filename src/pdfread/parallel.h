// Running independent pieces of work on the machine's cores.
#pragma once

#include <cstddef>
#include <functional>

namespace tavrix {

// Calls work(i) for every i in [0, count), on up to `max_workers` threads
// (the calling thread included); returns when all are done. Pieces are taken
// in index order, one at a time. With one worker everything runs here. An
// exception thrown by a piece stops the rest and is thrown again here.
void ParallelFor(size_t count, size_t max_workers, const std::function<void(size_t)>& work);

// How many workers `bytes` of work deserve: one per `grain` bytes, at most
// one per core.
size_t WorkersFor(size_t bytes, size_t grain);

}  // namespace tavrix
