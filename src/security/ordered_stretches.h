// The secured writer's stretches: the table's lines cut into stretches that
// are written side by side, each into a small block of its own, and handed
// to the output in line order, so that the whole document is never held in
// memory. A stretch waits for its turn when its block is full; the stretch
// whose turn it is writes straight through.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "base/buffer.h"
#include "base/save_file.h"
#include "pdfread/xref.h"

namespace tavrix {

// What a run works in; kept from one stretch to the next, since fresh
// memory is dear (each new page is a fault).
struct RunScratch {
  Buffer out;
  std::vector<unsigned char> work;  // one decoded string
};

// One run of the object loop over a stretch of the table's lines.
struct ObjectRun {
  size_t index = 0;  // the stretch's place in the plan
  size_t first = 0;  // the first line
  size_t last = 0;   // one past the last line planned
  size_t stop = 0;   // one past the last line written
  // The loop's state between lines: the stream whose length object is due.
  int64_t pending_length_object = -1;
  int64_t pending_length = 0;
  std::unique_ptr<RunScratch> scratch;

  Buffer& out() { return scratch->out; }
  // At the start of each line, before anything of it is written.
  void MarkLine() {
    line_at.push_back(handed + static_cast<int64_t>(scratch->out.size()));
    flags.push_back(pending_length_object >= 0 ? kDue : 0);
  }
  // The line begins an object.
  void MarkObject() { flags.back() |= kObject; }

 private:
  friend class OrderedStretches;
  static constexpr uint8_t kObject = 1;
  static constexpr uint8_t kDue = 2;  // a length object was due at the line

  bool head = false;             // its turn: it writes straight through
  int64_t handed = 0;            // bytes of the run handed over (or skipped) before out
  int64_t skip = 0;              // bytes of the run that the runs before it wrote
  int64_t base = 0;              // the file offset of the run's byte `skip`
  size_t lines_from = 0;         // the line of line_at[0]
  std::vector<int64_t> line_at;  // where each line begins in the run's bytes
  std::vector<uint8_t> flags;
  int rc = 0;
};

// The code with which a run gives up to be written again from where the
// runs before it ended (it is its turn now).
inline constexpr int kRunStartsAgain = 1;

class OrderedStretches {
 public:
  // Writes the run's lines [run.first, run.last) and the lines after while
  // a length object is due; 0, kRunStartsAgain (from Spill) or a failure.
  using WriteRun = std::function<int(ObjectRun&)>;

  // `written` bytes (the header) are in the target already; `offsets`, by
  // object number, gets the file offset of every object written.
  OrderedStretches(OutputTarget& target, int64_t written, std::span<const XrefLine> lines,
                   std::vector<int64_t>& offsets, size_t spill_bytes);

  // Writes the stretches that begin at `starts` (ascending, from 0) on up to
  // `workers` threads. Returns 0, or the failure that one run over all
  // lines meets first.
  int Run(std::span<const size_t> starts, size_t workers, const WriteRun& write);

  // The most bytes a run holds before it hands them over.
  size_t spill_bytes() const { return spill_bytes_; }
  // Called by a run whose block is full, at the start of a line or inside
  // one: waits for the run's turn and hands the block over. 0, or
  // kRunStartsAgain when the run has to start again (its lines are reset
  // for that), or a failure.
  int Spill(ObjectRun& run, bool at_line_start);

  // The file offset after the last byte handed over.
  int64_t written() const { return written_; }

 private:
  // A thread that waits, woken on its own: a run for its turn, or a
  // finished run for room among those that wait.
  struct Waiter {
    std::condition_variable woken;
    bool go = false;
  };

  void Work(size_t i);
  // The run finished with `rc`: it waits, or it is written with those
  // waiting after it.
  void Complete(std::unique_ptr<ObjectRun> run);
  void WriteTurns(std::unique_ptr<ObjectRun> run);
  // Makes the run the one whose turn it is; false when its bytes cannot
  // continue the runs before it.
  bool TakeTurn(ObjectRun& run, bool at_line_start);
  void StartAgain(ObjectRun& run);
  int HandOver(ObjectRun& run);
  void Wake(Waiter& waiter);
  void Stop(int code);
  std::unique_ptr<RunScratch> TakeScratch();

  OutputTarget& target_;
  std::span<const XrefLine> lines_;
  std::vector<int64_t>& offsets_;
  const size_t spill_bytes_;
  std::span<const size_t> starts_;
  const WriteRun* write_ = nullptr;
  size_t parked_limit_ = 1;

  // Written by the run whose turn it is, and read by the next one after
  // the turn has passed under the lock.
  int64_t written_;
  size_t join_line_ = 0;  // where the next turn's bytes must begin

  std::mutex mutex_;
  std::vector<Waiter*> turn_waiters_;               // by stretch
  std::deque<Waiter*> room_waiters_;                // in the order they came
  size_t turn_ = 0;                                 // the stretch whose turn it is
  int stop_ = 0;                                    // the failure that ends the writing
  std::vector<std::unique_ptr<ObjectRun>> parked_;  // finished, waiting for their turn
  size_t parked_count_ = 0;
  std::vector<std::unique_ptr<RunScratch>> spare_;
};

}  // namespace tavrix
