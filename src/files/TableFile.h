// The text of a table file for the import: its bytes read whole and decoded (UTF-8 with or
// without a byte-order mark, UTF-16 with one, or Latin-1).
#pragma once

#include <string>

#include "base/WorkProgress.h"

namespace sa {

// Raises TError("Cannot open file <name>") when the file cannot be read or is no regular
// file, and the longer message of ReadTextFile for a line above its limit. progress, when
// given, hears of the bytes read; when it cancels, the text is empty and
// progress->Cancelled() true.
std::string ReadTableText(const std::string& fileName, TWorkProgress* progress = nullptr);

}  // namespace sa
