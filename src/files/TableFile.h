// The text of a table file for the import: its bytes read whole and decoded (UTF-8 with or
// without a byte-order mark, UTF-16 with one, or Latin-1).
#pragma once

#include <string>

namespace sa {

// Raises TError("Cannot open file <name>") when the file cannot be read or is no regular
// file, and the longer message of ReadTextFile for a line above its limit.
std::string ReadTableText(const std::string& fileName);

}  // namespace sa
