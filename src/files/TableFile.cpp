// Reading a table file for the import.

#include "files/TableFile.h"

#include "base/Messages.h"
#include "base/TextEncoding.h"
#include "files/FileText.h"

namespace sa {

std::string ReadTableText(const std::string& fileName) {
  // The project readers' rules: only a regular file, and no line beyond the limit.
  std::string bytes;
  if (!ReadTextFile(fileName, bytes)) throw TError("Cannot open file " + fileName);
  return DecodeTextFile(bytes);
}

}  // namespace sa
