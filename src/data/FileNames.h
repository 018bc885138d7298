// File-name helpers shared by the windows and the file commands.
#pragma once

#include <string>
#include <string_view>

namespace sa {

// Replaces the extension of the file-name part (after the last '/' or '\') by ext
// (given with its point, or empty to keep only the point): "C:\d\fit.sa" with "" gives
// "C:\d\fit.", a name without extension gets ext appended after a point.
std::string ReplaceExtension(std::string_view fileName, std::string_view ext);
// The file-name part after the last '/' or '\'.
std::string FileNamePart(std::string_view path);
// The directory part including its trailing separator; empty when there is none.
std::string DirectoryPart(std::string_view path);
// The directory of the running program file, with its trailing separator.
std::string AppDirectory();
// The program's version "major.minor.release.build"; empty when the build has none.
std::string VersionText();

}  // namespace sa
