// Whole files as text: reading one, and replacing one so that a failed save never loses
// the file that was there before.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "base/WorkProgress.h"

namespace sa {

enum class TFileReadResult {
  Ok,       // content holds every byte of the file
  Missing,  // no file of that name (or a folder of its path is missing)
  Failed,   // the name is there but is no regular file (a folder, a pipe, a device, a link to
            // one) or could not be read (rights, an I/O error)
};

// Opens only regular files (after following symbolic links), so that a named pipe or a device
// never blocks the reader or feeds it without end. Memory: the file's size, reserved once.
// progress, when given, hears of the bytes read against the file's size (and may cancel:
// TWorkCancelled passes through, content then holds a part of the file).
TFileReadResult ReadWholeFile(const std::string& path, std::string& content,
                              TWorkProgress* progress = nullptr);

// The longest line a reader takes from a file, in bytes without its line break. A longer
// line is no line of any project or data file, and splitting a file of such lines would take
// a multiple of a size that is already large.
constexpr std::size_t kMaxLineBytes = std::size_t{64} << 20;

// The text of a file that a reader splits into lines: false for a missing file (content then
// empty). Raises TError("Cannot open file <path>") for a name that is no regular file or
// cannot be read, and TError("Cannot open file <path>: line <n> is longer than 64 MiB") for
// a line above kMaxLineBytes. progress as for ReadWholeFile.
bool ReadTextFile(const std::string& path, std::string& content, TWorkProgress* progress = nullptr);

// Writes content into a new file in the folder of path, flushes it to the disk and renames
// it over path, so that a save either completes or leaves the old file as it was. Through a
// symbolic link (also one whose target does not exist yet) the file it points to is written
// and the link stays. An existing file keeps its permission bits and, where this user may
// give them, its owner and group; other names of a hard-linked file keep the old content.
// Refused (false, nothing changed) when the file exists but is no regular file or this user
// may not write to it: write permission on its folder alone is not enough. Temporary files
// of earlier saves of the same file that were never renamed (the process was killed) are
// removed first; a save holds a lock on its own temporary until the rename, so another
// save of the same file at the same time keeps its temporary and succeeds too. False when anything failed: path then still holds its old bytes (or is
// still absent) and the temporary file is removed.
bool SaveFileSafely(const std::string& path, std::string_view content);

// Appends a piece of a file's content; pieces are written in the order given.
using TTextPut = std::function<void(std::string_view text)>;
// The same save with the content made piece by piece by write, which hands each piece to put
// (gathered into writes of about 1 MiB), so a big file is never held whole in memory. An
// exception from write (TWorkCancelled for a cancel) removes the temporary file and passes
// on: path then keeps its old bytes, as for any other failure.
bool SaveFileSafely(const std::string& path, const std::function<void(const TTextPut& put)>& write);

}  // namespace sa
