// A message sink for tests: records every message and answers questions from a script.
// Install it for the test's lifetime; it restores the previous program-wide sink.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "base/Messages.h"

namespace sa::test {

class TMessageRecorder : public IMessageSink {
 public:
  struct TEntry {
    std::string kind;  // "error", "info", "ask", "exception"
    std::string text;
  };

  TMessageRecorder() : previous_(MessageSink()) { SetMessageSink(this); }
  ~TMessageRecorder() override { SetMessageSink(previous_); }

  void Error(const std::string& text) override { entries.push_back({"error", text}); }
  void Info(const std::string& text) override { entries.push_back({"info", text}); }
  void Exception(const std::string& text) override { entries.push_back({"exception", text}); }
  TAnswer Ask(const std::string& text, TAskButtons) override {
    entries.push_back({"ask", text});
    if (answers.empty()) return TAnswer::Cancel;
    TAnswer a = answers.front();
    answers.pop_front();
    return a;
  }

  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.text);
    return out;
  }
  std::vector<std::string> Texts(const std::string& kind) const {
    std::vector<std::string> out;
    for (const auto& e : entries)
      if (e.kind == kind) out.push_back(e.text);
    return out;
  }
  void Clear() { entries.clear(); }

  std::vector<TEntry> entries;
  std::deque<TAnswer> answers;

 private:
  IMessageSink* previous_;
};

}  // namespace sa::test
