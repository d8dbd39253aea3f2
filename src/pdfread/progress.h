// The channel every job reports through: a phase text, a step from 0 to 100
// and a cancel flag that the front end raises. It sits at the bottom of the
// core because the reader already polls it.
#pragma once

#include <atomic>
#include <string>

namespace tavrix {

class ProgressChannel {
 public:
  virtual ~ProgressChannel() = default;

  // The text of the current phase; jobs may edit it in place (the page copy
  // appends a counter to it) before they report.
  std::string& phase() { return phase_; }
  const std::string& phase() const { return phase_; }

  void Report(int step) {
    step_ = step;
    OnReport(phase_, step);
  }
  void Report(const std::string& phase, int step) {
    phase_ = phase;
    Report(step);
  }
  int step() const { return step_; }

  bool cancelled() const { return cancel_.load(std::memory_order_relaxed) != 0; }
  // The value the Cancel button stores.
  void RequestCancel() { cancel_.store(3, std::memory_order_relaxed); }
  void ClearCancel() { cancel_.store(0, std::memory_order_relaxed); }

 protected:
  // Called synchronously after each report; front ends draw here.
  virtual void OnReport(const std::string& /*phase*/, int /*step*/) {}

 private:
  std::string phase_;
  int step_ = 0;
  std::atomic<int> cancel_{0};
};

}  // namespace tavrix
