// Opening and saving a project the way the document window does.

#include "Document.h"

#include <exception>
#include <filesystem>
#include <system_error>

#include "FileProgressLine.h"
#include "base/Messages.h"

namespace sa::cli {

// Moves a project between a file and a TDocument, with a failure shown as a message and returned
// as nullopt or false. LoadDocument keeps the indexes twice: as read, and passed through ListIndex
// for a run. SaveDocument writes whichever set its caller hands it.
int ListIndex(int index, int count) {
  return index >= 0 && index < count ? index : 0;
}

std::optional<TDocument> LoadDocument(const std::string& fileName) {
  std::error_code error;
  const auto status = std::filesystem::status(fileName, error);
  if (error || !std::filesystem::is_regular_file(status)) {
    ShowError("Cannot open file " + fileName);
    return std::nullopt;
  }
  TDocument doc;
  doc.FileName = fileName;
  doc.IsProjectFile = IsProjectFileName(fileName);
  {
    // The inner scope ends the progress line as soon as the reader returns.
    TFileProgressLine line("Reading", fileName);
    doc.Table = ReadProjectFile(fileName, doc.ReadIndexes, line.Progress());
  }
  // Must come before the annealing block below, which dereferences the table.
  if (!doc.Table) return std::nullopt;
  doc.RunIndexes.LossIndex = ListIndex(doc.ReadIndexes.LossIndex, LossCount);
  doc.RunIndexes.MethodIndex = ListIndex(doc.ReadIndexes.MethodIndex, MethodCount);
  doc.RunIndexes.ScheduleIndex = ListIndex(doc.ReadIndexes.ScheduleIndex, ScheduleCount);
  doc.AnnealStart = {doc.Table->Alpha, doc.Table->Beta, doc.Table->R, doc.Table->C};
  return doc;
}

bool SaveDocument(TData& table, const std::string& fileName, const TProjectIndexes& indexes) {
  try {
    // Declared inside the try, so unwinding ends the progress line before the handler shows its
    // message.
    TFileProgressLine line("Writing", fileName);
    WriteProjectFile(table, fileName, indexes, line.Progress());
    return true;
  } catch (const std::exception& e) {
    ShowError(e.what());
    return false;
  }
}

}  // namespace sa::cli
