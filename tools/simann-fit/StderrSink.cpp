// Messages of the core on stderr, one line each.

#include "StderrSink.h"

#include <cstdio>

namespace sa::cli {

std::string OneLine(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      // A break at the very end ends the line anyway; one after a colon starts the list
      // the colon announces ("not used: x; y").
      if (i + 1 < text.size()) out += !out.empty() && out.back() == ':' ? " " : "; ";
    } else {
      out += c;
    }
  }
  return out;
}

void TStderrSink::WriteLine(const std::string& prefix, const std::string& text) {
  // Workers post their messages through the main thread, but the guard costs nothing and
  // keeps two lines from interleaving should a message come from elsewhere.
  std::lock_guard<std::mutex> lock(mutex_);
  if (beforeLine_) beforeLine_();
  const std::string line = prefix + OneLine(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void TStderrSink::Error(const std::string& text) {
  WriteLine("error: ", text);
}

void TStderrSink::Exception(const std::string& text) {
  WriteLine("error: ", text);
}

void TStderrSink::Info(const std::string& text) {
  if (!quiet_) WriteLine("", text);
}

TAnswer TStderrSink::Ask(const std::string& text, TAskButtons buttons) {
  const TAnswer answer = buttons == TAskButtons::YesNo ? TAnswer::No : TAnswer::Cancel;
  WriteLine("question: ", text + (answer == TAnswer::No ? " (answered No)" : " (answered Cancel)"));
  return answer;
}

}  // namespace sa::cli
