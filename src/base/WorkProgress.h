// Progress of long file work (open, save, import) and its cancel: the core tells how far it
// is now and then, the window or the terminal shows it and may ask the work to stop.
#pragma once

#include <cstddef>
#include <functional>
#include <utility>

namespace sa {

// Raised by TWorkProgress::At when the report asked to stop. It is no TError: the public
// file operations catch it and end with their cancelled outcome, never with a message.
struct TWorkCancelled {};

class TWorkProgress {
 public:
  // fraction: the share of the whole work done, 0 to 1, never decreasing. Returns false to
  // cancel the work.
  using TReport = std::function<bool(double fraction)>;

  TWorkProgress() = default;  // reports nowhere and never cancels
  explicit TWorkProgress(TReport report) : report_(std::move(report)) {}

  // The next steps fill the share [from, to] of the whole work; At counts from 0 again.
  void Stage(double from, double to) {
    from_ = from;
    to_ = to;
    next_ = 0;
  }
  // done of total units (rows, bytes) of the stage. Calls the report at the stage's start and
  // then about every hundredth of it, never more often than every 4096 units, so the check
  // per unit is one comparison. Raises TWorkCancelled when the report answers false.
  void At(std::size_t done, std::size_t total) {
    if (report_ && done >= next_) Report(done, total);
  }
  // True once the report asked to stop: the work then left nothing behind.
  bool Cancelled() const { return cancelled_; }

 private:
  void Report(std::size_t done, std::size_t total);

  TReport report_;
  double from_ = 0.0;
  double to_ = 1.0;
  std::size_t next_ = 0;
  bool cancelled_ = false;
};

// At on a progress that may be absent.
inline void ReportProgress(TWorkProgress* progress, std::size_t done, std::size_t total) {
  if (progress != nullptr) progress->At(done, total);
}

}  // namespace sa
