// The plain text project file: key=value header lines, "Data=", then one row per line.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/Data.h"
#include "data/Import.h"

namespace sa {

// Writes the table (replacing the file through a temporary one); raises
// TError("Error by creation File"). Removes the line breaks of table.LossFormula.
void SavePlainTextProject(TData& table, const std::string& fileName);

// A new table, or nullptr after a message was shown ("Cannot open file %s" included).
std::unique_ptr<TData> LoadPlainTextProject(const std::string& fileName);

// Where ReadPlainTextHeader stores what it reads; a null pointer is not stored.
struct TPlainTextHeader {
  std::string* Model = nullptr;
  std::string* LossFormula = nullptr;
  double* Alpha = nullptr;
  double* Beta = nullptr;
  double* R = nullptr;
  double* C = nullptr;
  std::vector<std::string>* VarNames = nullptr;
  int* TiCount = nullptr;
  std::optional<std::vector<double>>* Ti = nullptr;  // engaged once a "Ti" line was read
  double* Sigma = nullptr;
  double* Etta = nullptr;
  double* Epsilon = nullptr;
  double* H = nullptr;
  double* Delta = nullptr;
  double* Gamma = nullptr;
};

// Removes the header lines ("Data=" included) from the front of lines; false after
// "Error at Line %d" was shown.
bool ReadPlainTextHeader(std::vector<std::string>& lines, const TPlainTextHeader& to);

// Row and variable counts of a plain text project; raises TError("Cannot open file <name>").
std::optional<TColumnCount> CheckPlainTextFile(const std::string& fileName);

}  // namespace sa
