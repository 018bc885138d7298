// The tool's message sink: every message box of the core becomes one line on stderr, since
// there is no one to click it away. Questions cannot be answered and are declined.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <utility>

#include "base/Messages.h"

namespace sa::cli {

class TStderrSink : public IMessageSink {
 public:
  // Error boxes and escaped errors: "error: " and the text.
  void Error(const std::string& text) override;
  void Exception(const std::string& text) override;
  // Information boxes: the text alone; none while quiet.
  void Info(const std::string& text) override;
  // A question: the text and the answer given, No for a yes/no question, else Cancel.
  TAnswer Ask(const std::string& text, TAskButtons buttons) override;

  void SetQuiet(bool quiet) { quiet_ = quiet; }

  // Called before each line is written, so a progress display can clear its line first.
  void SetBeforeLine(std::function<void()> beforeLine) { beforeLine_ = std::move(beforeLine); }

 private:
  void WriteLine(const std::string& prefix, const std::string& text);

  std::mutex mutex_;
  bool quiet_ = false;
  std::function<void()> beforeLine_;
};

// text with each line break (CR LF, LF or CR) replaced by "; ", so it fits on one line.
std::string OneLine(const std::string& text);

}  // namespace sa::cli
