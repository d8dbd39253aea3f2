#include "security/ordered_stretches.h"

#include <algorithm>

#include "base/limits.h"
#include "base/parallel.h"
#include "security/secured_writer.h"

namespace tavrix {

OrderedStretches::OrderedStretches(OutputTarget& target, int64_t written,
                                   std::span<const XrefLine> lines, std::vector<int64_t>& offsets,
                                   size_t spill_bytes)
    : target_(target),
      lines_(lines),
      offsets_(offsets),
      spill_bytes_(std::max<size_t>(spill_bytes, 1)),
      written_(written) {}

int OrderedStretches::Run(std::span<const size_t> starts, size_t workers, const WriteRun& write) {
  starts_ = starts;
  write_ = &write;
  parked_.clear();
  parked_.resize(starts.size());
  turn_waiters_.assign(starts.size(), nullptr);
  // Finished stretches that wait for their turn hold their blocks: a few
  // are worth it, so that a slow stretch does not stop every worker.
  parked_limit_ = std::max<size_t>(workers / 2, 1);
  ParallelFor(starts.size(), workers, [this](size_t i) { Work(i); });
  return stop_;
}

std::unique_ptr<RunScratch> OrderedStretches::TakeScratch() {
  {
    std::lock_guard lock(mutex_);
    if (!spare_.empty()) {
      std::unique_ptr<RunScratch> scratch = std::move(spare_.back());
      spare_.pop_back();
      scratch->out.Clear();
      return scratch;
    }
  }
  auto scratch = std::make_unique<RunScratch>();
  scratch->work.resize(32768);
  return scratch;
}

void OrderedStretches::Work(size_t i) {
  {
    std::lock_guard lock(mutex_);
    if (stop_ != 0) return;
  }
  try {
    auto run = std::make_unique<ObjectRun>();
    run->index = i;
    run->first = starts_[i];
    run->last = i + 1 < starts_.size() ? starts_[i + 1] : lines_.size();
    run->lines_from = run->first;
    run->scratch = TakeScratch();
    bool head = false;
    {
      std::lock_guard lock(mutex_);
      head = turn_ == i;
    }
    // Its turn already: it begins where the runs before it ended.
    if (head) StartAgain(*run);
    while ((run->rc = (*write_)(*run)) == kRunStartsAgain) {
    }
    Complete(std::move(run));
  } catch (...) {
    // The runs that wait for a turn must not wait for ever; the exception
    // goes on to the caller.
    Stop(kErrSecuredOutOfMemory);
    throw;
  }
}

void OrderedStretches::Complete(std::unique_ptr<ObjectRun> run) {
  {
    std::unique_lock lock(mutex_);
    if (stop_ != 0) return;
    if (!run->head && turn_ != run->index) {
      // Not its turn: it waits with what it wrote, and while too many do,
      // this worker waits too.
      const size_t i = run->index;
      parked_[i] = std::move(run);
      ++parked_count_;
      if (parked_count_ > parked_limit_) {
        Waiter me;
        room_waiters_.push_back(&me);
        me.woken.wait(lock, [&] { return me.go || stop_ != 0; });
      }
      return;
    }
  }
  WriteTurns(std::move(run));
}

// The caller has the turn of `run`; the finished runs after it that wait
// are written in their turns too.
void OrderedStretches::WriteTurns(std::unique_ptr<ObjectRun> run) {
  while (run != nullptr) {
    if (!run->head && !TakeTurn(*run, true)) {
      StartAgain(*run);
      while ((run->rc = (*write_)(*run)) == kRunStartsAgain) {
      }
    }
    const int rc = run->rc != 0 ? run->rc : HandOver(*run);
    if (rc != 0) return Stop(rc);
    std::unique_ptr<ObjectRun> next;
    {
      std::lock_guard lock(mutex_);
      join_line_ = std::max(join_line_, run->stop);
      spare_.push_back(std::move(run->scratch));
      ++turn_;
      if (turn_ < parked_.size() && parked_[turn_] != nullptr) {
        next = std::move(parked_[turn_]);
        --parked_count_;
        // No more wait than there are runs waiting beyond the limit, so
        // that all are gone once the limit is met; a wake-up costs more
        // than most turns, so only those are woken.
        while (!room_waiters_.empty() && room_waiters_.size() + parked_limit_ > parked_count_) {
          Wake(*room_waiters_.front());
          room_waiters_.pop_front();
        }
      }
      if (turn_ < turn_waiters_.size() && turn_waiters_[turn_] != nullptr) {
        Wake(*turn_waiters_[turn_]);
        turn_waiters_[turn_] = nullptr;
      }
    }
    run = std::move(next);
  }
}

int OrderedStretches::Spill(ObjectRun& run, bool at_line_start) {
  if (!run.head) {
    {
      std::unique_lock lock(mutex_);
      if (stop_ == 0 && turn_ != run.index) {
        Waiter me;
        turn_waiters_[run.index] = &me;
        me.woken.wait(lock, [&] { return me.go || stop_ != 0; });
      }
      if (stop_ != 0) return stop_;
    }
    if (!TakeTurn(run, at_line_start)) {
      StartAgain(run);
      return kRunStartsAgain;
    }
  }
  return HandOver(run);
}

bool OrderedStretches::TakeTurn(ObjectRun& run, bool at_line_start) {
  // The runs before it wrote every line up to the join; the run's bytes
  // continue theirs only where it was in the state they ended in: no length
  // object due (a line that began with none due is written alike by every
  // run that reaches it).
  const size_t join = join_line_;
  const size_t marked = run.line_at.size();
  const size_t j = join - run.first;
  bool fits = j < marked ? (run.flags[j] & ObjectRun::kDue) == 0
                         : j == marked && at_line_start && run.pending_length_object < 0;
  // A failure counts only where the run's bytes count.
  if (run.rc != 0 && run.stop <= join) fits = false;
  if (!fits) return false;
  run.skip = j < marked ? run.line_at[j] : run.handed + static_cast<int64_t>(run.out().size());
  run.base = written_;
  run.head = true;
  run.line_at.erase(run.line_at.begin(), run.line_at.begin() + static_cast<ptrdiff_t>(j));
  run.flags.erase(run.flags.begin(), run.flags.begin() + static_cast<ptrdiff_t>(j));
  run.lines_from = join;
  return true;
}

void OrderedStretches::StartAgain(ObjectRun& run) {
  run.first = std::max(run.first, join_line_);
  run.last = std::max(run.last, run.first);
  run.stop = run.first;
  run.pending_length_object = -1;
  run.pending_length = 0;
  run.out().Clear();
  run.handed = 0;
  run.skip = 0;
  run.base = written_;
  run.lines_from = run.first;
  run.line_at.clear();
  run.flags.clear();
  run.head = true;
  run.rc = 0;
}

int OrderedStretches::HandOver(ObjectRun& run) {
  for (size_t k = 0; k < run.line_at.size(); ++k) {
    if ((run.flags[k] & ObjectRun::kObject) == 0) continue;
    const int64_t offset = run.base + run.line_at[k] - run.skip;
    // A classic table has ten digits for an offset.
    if (offset > limits::kMaxOutputBytes) return kErrSecuredTooLarge;
    offsets_[static_cast<size_t>(lines_[run.lines_from + k].number)] = offset;
  }
  run.lines_from += run.line_at.size();
  run.line_at.clear();
  run.flags.clear();
  Buffer& out = run.out();
  // Bytes of the run that the runs before it wrote are never handed over.
  const size_t from = static_cast<size_t>(
      std::clamp<int64_t>(run.skip - run.handed, 0, static_cast<int64_t>(out.size())));
  if (from < out.size()) {
    const OutputPiece piece{out.data() + from, out.size() - from, nullptr};
    const SaveOutcome saved = target_.Write({&piece, 1});
    if (saved == SaveOutcome::kCancelled) return kErrSecuredCancelled;
    if (saved != SaveOutcome::kSaved) return kErrSecuredOutput;
    written_ += static_cast<int64_t>(out.size() - from);
  }
  run.handed += static_cast<int64_t>(out.size());
  out.Clear();
  return 0;
}

// Under the lock, which the waiter needs before it may leave (and take its
// Waiter with it).
void OrderedStretches::Wake(Waiter& waiter) {
  waiter.go = true;
  waiter.woken.notify_one();
}

void OrderedStretches::Stop(int code) {
  std::lock_guard lock(mutex_);
  if (stop_ == 0) stop_ = code;
  for (Waiter* waiter : room_waiters_) Wake(*waiter);
  room_waiters_.clear();
  for (Waiter*& waiter : turn_waiters_) {
    if (waiter != nullptr) Wake(*waiter);
    waiter = nullptr;
  }
}

}  // namespace tavrix
