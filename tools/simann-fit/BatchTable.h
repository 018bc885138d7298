// The table of a batch read group by group: the format detected as import detects it, the
// file streamed one record per line, and the rows of one group value handed on together.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/TableImport.h"

namespace sa::cli {

// Which columns of the table play which part, by name or 1-based number as the user gave
// them; empty ones follow the import's default (the observed value is the last column of
// numbers, the other columns of numbers are the variables).
struct TBatchColumnChoice {
  std::string Group;
  std::vector<std::string> X;
  std::optional<std::string> Y;
  std::optional<std::string> W;
};

// The columns resolved against the table (0-based) and the variables' formula names.
struct TBatchColumns {
  int Group = -1;
  std::vector<int> X;
  int Y = -1;
  int W = -1;  // -1: no weight column
  std::vector<std::string> VariableNames;
};

// One group's rows, column by column.
struct TBatchGroup {
  std::string Key;
  int Index = 0;  // 0-based place among the groups in order of first appearance
  std::vector<std::vector<double>> X;  // by variable
  std::vector<double> Y;
  std::vector<double> W;  // empty without a weight column
  // The first cell of the group that is no number, in ProblemText's words; empty when none.
  std::string Problem;
};

// Reads a UTF-8 (or ASCII, or Latin-1) table file; the constructor reads its first 64 KiB
// for the format and the columns. Raises TError for a file that cannot be
// read, UTF-16 text, a table without rows, a quoted cell that spans lines, and TUsageError
// for columns that do not exist or are chosen twice.
class TBatchTable {
 public:
  TBatchTable(const std::string& fileName, const TBatchColumnChoice& choice);
  ~TBatchTable();
  TBatchTable(const TBatchTable&) = delete;
  TBatchTable& operator=(const TBatchTable&) = delete;

  const TBatchColumns& Columns() const { return columns_; }
  const TTableFormat& Format() const { return format_; }
  // The first pass over the file, which lists the groups; needed before GroupKeys, Sorted
  // and Next. Raises TError for a file that cannot be read or holds no rows of data.
  void ListGroups();
  // The group values in order of first appearance.
  const std::vector<std::string>& GroupKeys() const { return keys_; }
  // Whether each group's rows follow each other in the file. When not, the first Next
  // reads the whole table into memory (the rows of every group at once).
  bool Sorted() const { return sorted_; }

  // The next group in order of first appearance; false after the last.
  bool Next(TBatchGroup& group);

 private:
  struct TImpl;
  std::unique_ptr<TImpl> impl_;
  TBatchColumns columns_;
  TTableFormat format_;
  std::vector<std::string> keys_;
  bool sorted_ = true;
  int next_ = 0;             // the index of the group Next gives next
  bool pendingRow_ = false;  // the reader holds the first row of that group
  std::size_t lastRows_ = 0;  // rows of the group Next gave last
  bool unsortedRead_ = false;
  std::vector<TBatchGroup> groups_;  // an unsorted table's groups, read at once
};

}  // namespace sa::cli
