// The sectioned ".sa" project file: one document with its data, model, choices, method
// parameters, temperatures and last parameter values.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/WorkProgress.h"
#include "data/Data.h"

namespace sa {

// The key=value lines of one section, with the section's name.
class TSectionStrings : public std::vector<std::string> {
 public:
  explicit TSectionStrings(std::string sectionName) : SectionName(std::move(sectionName)) {}
  std::string SectionName;
};

class TFileSimAnnIo {
 public:
  // listDataRows false leaves the row entries out of the "Data" list of Sections(): for
  // tables too big to hold twice.
  explicit TFileSimAnnIo(std::string fileName, bool listDataRows = true);

  // A new table, or nullptr after the message was shown ("Invalid Data" for rows that
  // cannot be read, a negative count or an "nTi" above 65536; "Cannot open file <file>"
  // for a name that is no regular file or cannot be read, or a line above 64 MiB). A missing
  // file reads as a project of 0 rows with every default. The three indexes are set only when
  // a table is given. The table always has a temperature array (HasTiArray), of "nTi" entries.
  // progress, when given, hears how far the reading is; when it cancels, the result is
  // nullptr without a message, progress->Cancelled() is true and Sections() are empty.
  std::unique_ptr<TData> ReadProject(int& lossIndex, int& methodIndex, int& scheduleIndex,
                                     TWorkProgress* progress = nullptr);
  // Writes the table through a temporary file renamed over the target; foreign sections of
  // an existing file are kept. Raises TError("Unable to write to <file>") on failure, and
  // the old file is then untouched. True when written; false when progress cancelled, which
  // leaves the old file untouched too and no temporary file behind.
  bool WriteProject(const TData& table, int lossIndex, int methodIndex, int scheduleIndex,
                    TWorkProgress* progress = nullptr);

  const std::string& FileName() const { return fileName_; }
  // The nine sections in file order: "Suggested Function", "Init Variables", "Data",
  // "Loss Function", "Optimization Methode", "Annealing Rates", "Methodes Parameters", "Ti",
  // "Last Parameters". After ReadProject the lists of "Data" and "Last Parameters" hold
  // their key=value lines in file order; the others only carry their names.
  const std::vector<TSectionStrings>& Sections() const { return sections_; }

 private:
  std::unique_ptr<TData> Read(int& lossIndex, int& methodIndex, int& scheduleIndex,
                              TWorkProgress* progress);

  std::string fileName_;
  bool listDataRows_;
  std::vector<TSectionStrings> sections_;
};

}  // namespace sa
