// The plain text project file: key=value header lines, "Data=", then one row per line,
// numbers in printf's "%lg" (six digits) with '.' whatever the locale.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/WorkProgress.h"
#include "data/Data.h"
#include "data/Import.h"
#include "data/SettingTable.h"

namespace sa {

// Writes the table (replacing the file through a temporary one); raises
// TError("Error by creation File") and leaves the old file and the table as they were.
// A table of more than one data set is refused, TError(PlainTextSetsRefusal(count)), before
// the file is touched: the format keeps one set.
// After a save table.LossFormula holds its text without line breaks. True when written;
// false when progress cancelled: the old file and the table are then as they were, and no
// temporary file is left.
std::string PlainTextSetsRefusal(int setCount);
bool SavePlainTextProject(TData& table, const std::string& fileName,
                          TWorkProgress* progress = nullptr);

// A new table, or nullptr after a message was shown ("Cannot open file %s" included).
// The table has a temperature array (HasTiArray) only when the file has a "Ti" line; its
// VarNames are Var1..VarN when the file names another number of variables. When progress
// cancels: nullptr without a message, progress->Cancelled() true.
std::unique_ptr<TData> LoadPlainTextProject(const std::string& fileName,
                                            TWorkProgress* progress = nullptr);

// Where ReadPlainTextHeader stores what it reads; a null pointer is not stored.
struct TPlainTextHeader {
  std::string* Model = nullptr;
  std::string* LossFormula = nullptr;
  // The settings the file keeps (those of the setting table not marked NotKept), by id.
  TSettingValues* Settings = nullptr;
  std::vector<std::string>* VarNames = nullptr;
  int* TiCount = nullptr;
  std::optional<std::vector<double>>* Ti = nullptr;  // engaged once a "Ti" line was read
  bool* DataLineSeen = nullptr;  // true when the header ended at its "Data=" line
  std::vector<std::string>* HeaderLines = nullptr;  // the lines removed, in order
};

// Removes the header lines ("Data=" included) from the front of lines; false after
// "Error at Line %d" was shown (the failing line and those after it stay in lines).
// line := key "=" value, the key taken as written and compared ignoring case; empty lines
// are passed over, unknown keys ignored. First VarNames is emptied and LossFormula set to
// "Obs_Pred"; afterwards empty names become {"x"}. Errors: no '=' or an empty key, "Init"
// with fewer than 3 numbers, and, when temperatures are stored, an "nTi0" above 65536.
// The numbers of "Init" are stored as read; a setting on a line of its own only when it
// passes the test of its row (Sigma, Etta >= 0; Epsilon, H <= 0.001; Delta != 0;
// 0 < Gamma < 1). "Ti" is stored only after an "nTi0" above 0
// (the count starts from *TiCount, or 0): that many entries, 1.0 where no number is read.
bool ReadPlainTextHeader(std::vector<std::string>& lines, const TPlainTextHeader& to);

// Row and variable counts of a plain text project; raises TError("Cannot open file <name>").
// A file whose "Data=" line is its last (a save of a table of no rows) has 0 rows of as many
// variables as its names.
std::optional<TColumnCount> CheckPlainTextFile(const std::string& fileName);

}  // namespace sa
