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

bool SameFile(const std::string& a, const std::string& b) {
  namespace fs = std::filesystem;
  std::error_code error;
  const bool aExists = fs::exists(a, error);
  const bool bExists = fs::exists(b, error);
  if (aExists && bExists) {
    const bool same = fs::equivalent(a, b, error);
    return same && !error;
  }
  // One file there and the other not yet: two files, whatever the names.
  if (aExists != bExists) return false;
  // Absolute first: the part that exists of a bare relative name is empty, and would stay
  // relative while "./name" became absolute.
  const fs::path canonicalA = fs::weakly_canonical(fs::absolute(a, error), error);
  if (error) return false;
  const fs::path canonicalB = fs::weakly_canonical(fs::absolute(b, error), error);
  return !error && canonicalA == canonicalB;
}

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
