// Reading a table file for the import.

#include "files/TableFile.h"

#include "base/Messages.h"
#include "base/TextEncoding.h"
#include "files/FileText.h"

namespace sa {

std::string ReadTableText(const std::string& fileName, TWorkProgress* progress) {
  // The project readers' rules: only a regular file, and no line beyond the limit.
  std::string bytes;
  try {
    if (!ReadTextFile(fileName, bytes, progress)) throw TError("Cannot open file " + fileName);
  } catch (const TWorkCancelled&) {
    return {};
  }
  DecodeTextInPlace(bytes);
  return bytes;
}

}  // namespace sa
