// The one-line progress display of a run on a terminal's stderr: step, loss, Alpha (or the
// line step), standard error and R^2, rewritten in place at most ten times a second.
#pragma once

#include <chrono>

#include "engine/run/FitRun.h"

namespace sa::cli {

class TProgressLine {
 public:
  // Shows nothing unless enabled; the caller decides (a terminal, not --quiet, not --json).
  explicit TProgressLine(bool enabled) : enabled_(enabled) {}
  ~TProgressLine() { Clear(); }
  TProgressLine(const TProgressLine&) = delete;
  TProgressLine& operator=(const TProgressLine&) = delete;

  // Rewrites the line unless the last rewrite is less than 100 ms ago.
  void Show(const TProgress& progress);
  // Erases the line, so that other output starts on a clean line.
  void Clear();

  // True when stderr is a terminal.
  static bool StderrIsTerminal();

 private:
  bool enabled_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point last_;
};

}  // namespace sa::cli
