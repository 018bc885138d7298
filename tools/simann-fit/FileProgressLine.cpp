// The line is written only when its whole percentage changes, so a terminal gets at most a
// hundred short writes however often the core reports.

#include "FileProgressLine.h"

#include <cmath>
#include <utility>

#include "ProgressLine.h"

namespace sa::cli {

// Ends the progress line before a message of the core goes on, to the sink it would have
// gone to without this one.
class TFileProgressLine::TLineEndingSink : public IMessageSink {
 public:
  TLineEndingSink(TFileProgressLine& line, IMessageSink* next) : line_(line), next_(next) {}
  void Error(const std::string& text) override {
    const TScopedThreadSink next = Pass();
    ShowError(text);
  }
  void Info(const std::string& text) override {
    const TScopedThreadSink next = Pass();
    ShowInfo(text);
  }
  TAnswer Ask(const std::string& text, TAskButtons buttons) override {
    const TScopedThreadSink next = Pass();
    return AskUser(text, buttons);
  }
  // The text carries its period already; the rule adds none a second time.
  void Exception(const std::string& text) override {
    const TScopedThreadSink next = Pass();
    ShowException(text);
  }

 private:
  TScopedThreadSink Pass() {
    line_.EndLine();
    return TScopedThreadSink(next_);
  }

  TFileProgressLine& line_;
  IMessageSink* next_;
};

TFileProgressLine::TFileProgressLine(std::string label, bool enabled, std::FILE* out,
                                     std::chrono::milliseconds delay)
    : label_(std::move(label)),
      enabled_(enabled),
      out_(out),
      delay_(delay),
      progress_(enabled ? TWorkProgress([this](double fraction) { return Show(fraction); })
                        : TWorkProgress()) {
  if (enabled_) {
    sink_ = std::make_unique<TLineEndingSink>(*this, MessageSink());
    sinkScope_ = std::make_unique<TScopedThreadSink>(sink_.get());
  }
}

TFileProgressLine::TFileProgressLine(const char* verb, const std::string& fileName)
    : TFileProgressLine(std::string(verb) + " " + fileName, TProgressLine::StderrIsTerminal(),
                        stderr, std::chrono::milliseconds(500)) {}

TFileProgressLine::~TFileProgressLine() {
  EndLine();
}

bool TFileProgressLine::Show(double fraction) {
  if (!shown_ && std::chrono::steady_clock::now() - start_ < delay_) return true;
  const int percent = static_cast<int>(std::floor(fraction * 100.0));
  if (percent == percent_) return true;
  percent_ = percent;
  shown_ = true;
  std::fprintf(out_, "\r%s: %d%%", label_.c_str(), percent);
  std::fflush(out_);
  return true;
}

void TFileProgressLine::EndLine() {
  if (!shown_) return;
  shown_ = false;
  percent_ = -1;
  std::fputs("\n", out_);
  std::fflush(out_);
}

}  // namespace sa::cli
