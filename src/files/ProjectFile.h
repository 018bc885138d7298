// Which of the two formats a file name gets, and reading or writing a document by it:
// ".sa" in any letter case is the sectioned project file, every other name plain text.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/WorkProgress.h"
#include "data/Data.h"

namespace sa {

// True when the extension (from the last point of the file name) is ".sa" in any case.
bool IsProjectFileName(std::string_view fileName);

struct TProjectIndexes {
  int LossIndex = 0;
  int MethodIndex = 0;
  int ScheduleIndex = 0;
};

// Reads by the extension; plain text gives indexes 0. nullptr after a message was shown.
// A TError from a reader ("Cannot open file %s") is shown too. progress, when given, hears
// how far the reading is; when it cancels: nullptr without a message, indexes untouched,
// progress->Cancelled() true.
std::unique_ptr<TData> ReadProjectFile(const std::string& fileName, TProjectIndexes& indexes,
                                       TWorkProgress* progress = nullptr);
// Writes by the extension; raises the writer's TError. True when written, false when
// progress cancelled (the old file then untouched, no temporary file left).
bool WriteProjectFile(TData& table, const std::string& fileName, const TProjectIndexes& indexes,
                      TWorkProgress* progress = nullptr);

}  // namespace sa
