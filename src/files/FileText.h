// Whole files as text: reading one, and replacing one so that a failed save never loses
// the file that was there before.
#pragma once

#include <string>
#include <string_view>

namespace sa {

enum class TFileReadResult {
  Ok,       // content holds every byte of the file
  Missing,  // no file of that name (or a folder of its path is missing)
  Failed,   // the file exists but could not be read (rights, a folder, an I/O error)
};

TFileReadResult ReadWholeFile(const std::string& path, std::string& content);

// Writes content into a new file in the folder of path, flushes it to the disk and renames
// it over path; through a symbolic link the file it points to is replaced. An existing
// file keeps its permission bits. False when anything failed: path then still holds its
// old bytes (or is still absent) and the temporary file is removed.
bool SaveFileSafely(const std::string& path, std::string_view content);

}  // namespace sa
