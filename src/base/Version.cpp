// The program's version text, taken from the version the build gives.

#include <string>

#include "base/FileNames.h"

namespace sa {

std::string FormatVersionText(std::string_view buildVersion) {
  // Four parts, each a decimal number; missing or empty parts are 0.
  unsigned long parts[4] = {0, 0, 0, 0};
  bool anyDigit = false;
  std::size_t part = 0;
  for (const char c : buildVersion) {
    if (c == '.') {
      if (++part == 4) return std::string();
    } else if (c >= '0' && c <= '9') {
      parts[part] = parts[part] * 10 + static_cast<unsigned long>(c - '0');
      if (parts[part] > 0xFFFF) return std::string();
      anyDigit = true;
    } else {
      return std::string();
    }
  }
  if (!anyDigit) return std::string();
  return std::to_string(parts[0]) + '.' + std::to_string(parts[1]) + '.' +
         std::to_string(parts[2]) + '.' + std::to_string(parts[3]);
}

std::string VersionText() {
#ifdef SA_VERSION_TEXT
  return FormatVersionText(SA_VERSION_TEXT);
#else
  return std::string();
#endif
}

}  // namespace sa
