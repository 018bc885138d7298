// The one place that decides between the two project formats, for opening and saving.

#include "files/ProjectFile.h"

#include "base/AsciiCase.h"
#include "base/Messages.h"
#include "files/FileSaIo.h"
#include "files/PlainText.h"

namespace sa {

bool IsProjectFileName(std::string_view fileName) {
  const std::size_t dot = fileName.rfind('.');
  // The last point is searched in the whole path: "run.sa.txt" gives ".txt" and "a.b/run" gives
  // ".b/run", so both count as plain text.
  if (dot == std::string_view::npos) return false;
  return EqualsIgnoringCase(fileName.substr(dot), ".sa");
}

std::unique_ptr<TData> ReadProjectFile(const std::string& fileName, TProjectIndexes& indexes,
                                       TWorkProgress* progress) {
  try {
    if (IsProjectFileName(fileName)) {
      TFileSimAnnIo io(fileName, false);
      // Filled instead of the caller's indexes, which therefore stay whole when the read throws or
      // returns null after setting some of them.
      TProjectIndexes read;
      std::unique_ptr<TData> table =
          io.ReadProject(read.LossIndex, read.MethodIndex, read.ScheduleIndex, progress);
      if (table) indexes = read;
      return table;
    }
    std::unique_ptr<TData> table = LoadPlainTextProject(fileName, progress);
    // Clears what an earlier document left in the caller's indexes, but only once a table exists.
    if (table) indexes = TProjectIndexes{};
    return table;
  } catch (const TError& e) {
    ShowException(e.what());
    return nullptr;
  }
}

bool WriteProjectFile(TData& table, const std::string& fileName, const TProjectIndexes& indexes,
                      TWorkProgress* progress) {
  if (IsProjectFileName(fileName)) {
    return TFileSimAnnIo(fileName).WriteProject(table, indexes.LossIndex, indexes.MethodIndex,
                                                indexes.ScheduleIndex, progress);
  }
  // The indexes are dropped here, so a table saved this way reopens with all three at 0.
  return SavePlainTextProject(table, fileName, progress);
}

}  // namespace sa
