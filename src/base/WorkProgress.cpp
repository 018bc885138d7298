// The rate limit and the cancel of a progress report.

#include "base/WorkProgress.h"

#include <algorithm>

namespace sa {

void TWorkProgress::Report(std::size_t done, std::size_t total) {
  constexpr std::size_t kReports = 100;
  constexpr std::size_t kLeastStep = 4096;
  next_ = done + std::max(total / kReports, kLeastStep);
  const double share =
      total == 0 ? 1.0 : static_cast<double>(std::min(done, total)) / static_cast<double>(total);
  if (!report_(from_ + (to_ - from_) * share)) {
    cancelled_ = true;
    throw TWorkCancelled{};
  }
}

}  // namespace sa
