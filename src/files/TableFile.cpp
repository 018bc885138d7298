// Reading a table file for the import.

#include "files/TableFile.h"

#include "base/Messages.h"
#include "base/TextEncoding.h"
#include "files/FileText.h"

namespace sa {

std::string ReadTableText(const std::string& fileName) {
  std::string bytes;
  if (ReadWholeFile(fileName, bytes) != TFileReadResult::Ok) {
    throw TError("Cannot open file " + fileName);
  }
  return DecodeTextFile(bytes);
}

}  // namespace sa
