// Finding the line breaks of a text: CR LF, LF and CR each end a line, in every reader of
// project, data and table files.
#pragma once

#include <cstddef>
#include <string_view>

namespace sa {

// The position of the first CR or LF at or after from; npos when there is none. One pass
// over the bytes: string_view::find_first_of would search its set once per byte.
inline std::size_t FindLineBreak(std::string_view text, std::size_t from) {
  const char* const data = text.data();
  for (std::size_t i = from; i < text.size(); ++i) {
    if (data[i] == '\n' || data[i] == '\r') return i;
  }
  return std::string_view::npos;
}

// The line of text that starts at start, without its line break; start moves past the
// break (CR LF counts as one). Call while start < text.size().
inline std::string_view NextLine(std::string_view text, std::size_t& start) {
  std::size_t brk = FindLineBreak(text, start);
  if (brk == std::string_view::npos) brk = text.size();
  const std::string_view line = text.substr(start, brk - start);
  start = brk + 1;
  if (brk < text.size() && text[brk] == '\r' && start < text.size() && text[start] == '\n') {
    ++start;
  }
  return line;
}

}  // namespace sa
