// File-name parts and the program's own directory. Both separators count everywhere,
// because names typed on one platform travel in project files to the other.

#include "base/FileNames.h"

#include <filesystem>
#include <system_error>

namespace sa {
namespace {

// Where the file-name part begins: after the last '/' or '\', or 0.
std::size_t NameStart(std::string_view path) {
  const std::size_t sep = path.find_last_of("/\\");
  return sep == std::string_view::npos ? 0 : sep + 1;
}

}  // namespace

std::string ReplaceExtension(std::string_view fileName, std::string_view ext) {
  const std::size_t nameStart = NameStart(fileName);
  const std::size_t dot = fileName.find_last_of('.');
  std::string result;
  if (dot != std::string_view::npos && dot >= nameStart) {
    result.assign(fileName.substr(0, dot + 1));
  } else {
    result.assign(fileName);
    result += '.';
  }
  result += ext;
  return result;
}

std::string FileNamePart(std::string_view path) {
  return std::string(path.substr(NameStart(path)));
}

std::string DirectoryPart(std::string_view path) {
  return std::string(path.substr(0, NameStart(path)));
}

std::string AppDirectory() {
  // Computed once: the link names the program file for as long as it runs.
  static const std::string directory = [] {
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::string();
    return DirectoryPart(exe.string());
  }();
  return directory;
}

}  // namespace sa
