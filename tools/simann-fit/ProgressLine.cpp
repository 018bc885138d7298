// The progress line, written with a carriage return and an erase-to-end-of-line sequence
// so that it stays one line however its values change in length.

#include "ProgressLine.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "base/NumberText.h"

namespace sa::cli {

bool TProgressLine::StderrIsTerminal() {
  return isatty(STDERR_FILENO) == 1;
}

namespace {

const char* ThirdFigureLabel(TProgressVariant variant) {
  switch (variant) {
    case TProgressVariant::Annealing:
      return "  alpha ";
    case TProgressVariant::LineSearch:
      return "  line step ";
    case TProgressVariant::TrustRegion:
      return "  trust region ";
    case TProgressVariant::Chains:
      return "  chains done ";
  }
  return "  ";
}

}  // namespace

void TProgressLine::Show(const TProgress& progress) {
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  if (shown_ && now - last_ < std::chrono::milliseconds(100)) return;
  last_ = now;
  shown_ = true;
  // The window's labels: the step counted from 1, values as "%.9lg".
  const std::string line =
      "\rstep " + std::to_string(progress.Step + 1) + "  loss " + FloatToText(progress.LossValue) +
      ThirdFigureLabel(progress.Variant) + FloatToText(progress.Shown()) + "  stderr " +
      FloatToText(progress.StdErr) + "  R2 " + FloatToText(progress.RSquared) + "\x1b[K";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

void TProgressLine::Clear() {
  if (!shown_) return;
  shown_ = false;
  std::fputs("\r\x1b[K", stderr);
  std::fflush(stderr);
}

}  // namespace sa::cli
