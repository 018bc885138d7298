// The sectioned ".sa" project file: one document with its data, model, choices, method
// parameters, temperatures and last parameter values.
#pragma once

#include <memory>
#include <string>
#include <vector>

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
  explicit TFileSimAnnIo(std::string fileName);

  // A new table, or nullptr after the message was shown. The three indexes are set only
  // when a table is given.
  std::unique_ptr<TData> ReadProject(int& lossIndex, int& methodIndex, int& scheduleIndex);
  // Writes the table through a temporary file renamed over the target; foreign sections of
  // an existing file are kept. Raises TError("Unable to write to <file>") on failure, and
  // the old file is then untouched.
  void WriteProject(const TData& table, int lossIndex, int methodIndex, int scheduleIndex);

  const std::string& FileName() const { return fileName_; }

 private:
  std::string fileName_;
  std::vector<TSectionStrings> sections_;
};

}  // namespace sa
