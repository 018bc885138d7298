// A message sink and a run receiver for benchmarks: every report and every end box of a run
// is taken and shown nowhere, so only the fit's own work is measured.
#pragma once

#include <string>

#include "base/Messages.h"
#include "engine/run/FitRun.h"

namespace sa::bench {

class TQuietSink final : public IMessageSink {
 public:
  void Error(const std::string&) override {}
  void Info(const std::string&) override {}
  TAnswer Ask(const std::string&, TAskButtons) override { return TAnswer::Cancel; }
  void Exception(const std::string&) override {}
};

class TQuietReceiver : public IRunReceiver {
 public:
  void RunProgress(const TProgress&) override {}
  void RunError(const std::string&) override {}
  void EndOfRun(TFormula&, bool) override {}
};

}  // namespace sa::bench
