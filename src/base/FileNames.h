// File-name helpers shared by the windows and the file commands.
// Names are split at '/' and '\' as plain text; SameFile and AppDirectory ask the file system.
#pragma once

#include <string>
#include <string_view>

namespace sa {

// Replaces what follows the last '.' of the file-name part (after the last '/' or '\') by
// ext, given without its point; a name without a point gets "." and ext appended.
// "C:\d\fit.sa" with "bmp" gives "C:\d\fit.bmp", with "" gives "C:\d\fit.".
std::string ReplaceExtension(std::string_view fileName, std::string_view ext);
// The file-name part after the last '/' or '\'.
std::string FileNamePart(std::string_view path);
// The directory part including its trailing separator; empty when there is none.
std::string DirectoryPart(std::string_view path);
// True when the two names reach one file: the same device and inode where both exist (any
// path to it: relative, through a symbolic or a hard link), else the same path once made
// absolute and freed of ".", ".." and the links of the part that exists (a file to come).
bool SameFile(const std::string& a, const std::string& b);
// The directory of the running program file, with its trailing separator.
std::string AppDirectory();
// The program's version "major.minor.release.build"; empty when the build has none.
std::string VersionText();
// The four-part version text of a build's version ("1.2.3.4"; "1.2" gives "1.2.0.0").
// Empty when it holds no digit, more than four parts, other characters or a part above
// 65535 (a part of a file version is 16 bits).
std::string FormatVersionText(std::string_view buildVersion);

}  // namespace sa
