// The progress of reading or writing a big file on a terminal's stderr, one line rewritten
// in place ("\rReading fit.sa: 42%") and ended by a line break; nothing in a pipe or a file.
#pragma once

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "base/Messages.h"
#include "base/WorkProgress.h"

namespace sa::cli {

class TFileProgressLine {
 public:
  // label: what the work is, "Reading fit.sa". Shows on out only when enabled and once the
  // work has lasted delay; short work shows nothing. The core's messages that come while
  // the line is shown start on a line of their own.
  TFileProgressLine(std::string label, bool enabled, std::FILE* out,
                    std::chrono::milliseconds delay);
  // The line for work on fileName on stderr, when stderr is a terminal, after half a second.
  TFileProgressLine(const char* verb, const std::string& fileName);
  // Ends a line that was shown with a line break.
  ~TFileProgressLine();
  TFileProgressLine(const TFileProgressLine&) = delete;
  TFileProgressLine& operator=(const TFileProgressLine&) = delete;

  // Hand this to the core's reader or writer; it never cancels.
  TWorkProgress* Progress() { return &progress_; }

 private:
  class TLineEndingSink;

  bool Show(double fraction);
  void EndLine();

  std::string label_;
  bool enabled_;
  std::FILE* out_;
  std::chrono::milliseconds delay_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  bool shown_ = false;
  int percent_ = -1;
  TWorkProgress progress_;
  std::unique_ptr<TLineEndingSink> sink_;
  std::unique_ptr<TScopedThreadSink> sinkScope_;
};

}  // namespace sa::cli
