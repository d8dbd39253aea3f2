// The channel every job reports through: the phase it is in (an id and the
// counters its text shows), a step from 0 to 100 and a cancel flag that the
// front end raises. The core holds no user interface text: the shell turns
// a phase into the text of the user's language. The channel sits at the
// bottom of the core because the reader already polls it.
#pragma once

#include <atomic>
#include <cstdint>

namespace tavrix {

enum class Phase {
  kNone,
  // Extract, and the Analyzing of the merge job's page rewriting.
  kReading,
  kAnalyzing,
  kConverting,
  kRepairing,
  // Merge: one input of `files`.
  kReadingFile,
  kConvertingFile,
  kRepairingFile,
  // The page copy: collecting the objects of page `page` of `pages`, then
  // writing them; in a merge also of input `file` of `files`.
  kCollectingPages,
  kCreatingPages,
  // The name tree of the outlines, alternating while it is walked.
  kAnalyzingOutline,
  kAnalyzingOutlineAlternate,
  // Set Security and Remove Security: file `file` of `files`.
  kSecurityReading,
  kSecurityAnalyzing,
  kSecurityWriting,
};

struct ProgressPhase {
  Phase id = Phase::kNone;
  int64_t file = 0;  // from 1; 0 when the phase names no file
  int64_t files = 0;
  int64_t page = 0;  // from 1; 0 when the phase names no page
  int64_t pages = 0;

  bool operator==(const ProgressPhase&) const = default;
};

class ProgressChannel {
 public:
  virtual ~ProgressChannel() = default;

  const ProgressPhase& phase() const { return phase_; }
  // Sets the phase without reporting; the next report shows it.
  void SetPhase(const ProgressPhase& phase) { phase_ = phase; }

  void Report(int step) {
    step_ = step;
    OnReport(phase_, step);
  }
  void Report(const ProgressPhase& phase, int step) {
    phase_ = phase;
    Report(step);
  }
  void Report(Phase id, int step) { Report(ProgressPhase{id}, step); }
  int step() const { return step_; }

  bool cancelled() const { return cancel_.load(std::memory_order_relaxed) != 0; }
  // The value the Cancel button stores.
  void RequestCancel() { cancel_.store(3, std::memory_order_relaxed); }
  void ClearCancel() { cancel_.store(0, std::memory_order_relaxed); }

 protected:
  // Called synchronously after each report; front ends draw here.
  virtual void OnReport(const ProgressPhase& /*phase*/, int /*step*/) {}

 private:
  ProgressPhase phase_;
  int step_ = 0;
  std::atomic<int> cancel_{0};
};

}  // namespace tavrix
