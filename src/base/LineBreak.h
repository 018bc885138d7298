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

}  // namespace sa
