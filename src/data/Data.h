// The data of one document: its rows and everything a project stores besides them
// (model and loss formula texts, start values, method parameters, temperatures, last values,
// parameter limits).
#pragma once

#include <string>
#include <vector>

#include "data/ParamLimits.h"
#include "data/Types.h"

namespace sa {

// A last parameter value, by name (at most 32 characters, the length of a formula name).
struct TLastParam {
  std::string Name;
  double Value = 0.0;
  friend bool operator==(const TLastParam&, const TLastParam&) = default;
};

// What one data set of a table holds besides its rows: start values and limits that differ
// from the document's. A name without an entry here takes the document's LastParams and
// ParamLimits, so a value typed for the parameter applies to every set until changed.
struct TSetParams {
  std::vector<TLastParam> Values;
  std::vector<TParamLimit> Limits;
  friend bool operator==(const TSetParams&, const TSetParams&) = default;
};

// How a table of several data sets is fitted: each set on its own, or all rows in one fit
// with the shared parameters common to every set and the others one per set.
enum class TSetFitMode { Separate, Global };

class TData {
 public:
  // A table of rowCount rows of varCount variables, every other field at its default (the
  // typed settings at those of the setting table, data/SettingTable.h).
  // Only the readers (text import, the two project formats) construct tables.
  // Raises TError("Invalid Data") for a negative count.
  TData(int rowCount, int varCount);
  // A table that takes over rows already read (each with varCount X values); RowCount is
  // their number. Every other field at its default.
  TData(int varCount, std::vector<TDataRec> rows);

  // A row typed below the last one, and its undoing: the only changes of RowCount, which
  // stays Rows.size(). AppendRow raises TError("Invalid Data") for a row whose X values are
  // not VarCount; RemoveLastRow does nothing to a table of no rows.
  void AppendRow(const TDataRec& row);
  void RemoveLastRow();

  // Both raise TError("Out of Range 0 and " + RowCount) for an index outside 0..RowCount-1.
  void SetRow(int index, const TDataRec& row);
  TDataRec& GetRow(int index);
  const TDataRec& GetRow(int index) const;

  // Names the variables Var1..VarN unless the list already holds exactly VarCount names.
  void EnsureVarNames();
  // Both over the rows that take part in a fit (not Excluded), in row order from 0.
  void ComputeSumW();   // SumW := sum of W
  void ComputeMeanY();  // MeanY := sum of Y / their number; 0 when there are none
  // Grows the temperature array (new entries 1.0; the array then exists, HasTiArray) or
  // only sets nTi when TiCapacity >= count. A negative count counts as 0.
  void ResizeTi(int count);

  int TiCapacity() const { return static_cast<int>(Ti.size()); }
  // True once a temperature array exists (even of 0 entries): a ".sa" file always gives one,
  // a paste or a plain text file without a "Ti" line none. The plain text writer needs it.
  bool HasTiArray = false;

  int RowCount;  // Rows.size(); changed only by AppendRow and RemoveLastRow
  const int VarCount;
  std::vector<TDataRec> Rows;

  std::string Formula;
  std::string LossFormula = "Obs_Pred";
  // The typed settings, each at the default of its row in the setting table.
  double Alpha;
  double Beta;
  double R;
  double C;
  double LossValue = 0.0;
  double Sigma;
  double Etta;
  double Epsilon;
  double H;
  double Delta;
  double Gamma;
  // Iteration limit of the Levenberg-Marquardt method: a whole number >= 1, kept as a
  // double like every setting a user types.
  double MaxIterations;
  // Number of chains of the global search (each polishes its own start): a whole number >= 1.
  double Starts;
  // The scale c of the robust losses, in the units of the residuals sqrt(W) (Y - model);
  // 0 lets each run take 1.4826 times the median absolute residual of a least-squares fit
  // from its start values.
  double Scale;
  double SumW = 0.0;
  std::vector<double> Ti;  // the allocated array; its size is TiCapacity
  int nTi = 0;             // entries of Ti in use, 0 <= nTi <= TiCapacity
  std::vector<std::string> VarNames;
  double MeanY = 0.0;
  std::vector<TLastParam> LastParams;
  // Fixed parameters and bounds, by parameter name; only parameters that have a limit.
  std::vector<TParamLimit> ParamLimits;

  // The names of the data sets, in order of first appearance; a row's Set indexes it. Empty
  // for a table of one set (every row's Set 0), which is every table read from an older file.
  std::vector<std::string> SetNames;
  // Per set (indexed like SetNames, or shorter: a missing entry holds nothing of its own).
  std::vector<TSetParams> SetParams;
  // The parameters common to every set in a global fit; the others are fitted per set.
  std::vector<std::string> SharedParams;
  TSetFitMode SetFitMode = TSetFitMode::Separate;
};

// The number of data sets of a table: at least 1.
inline int SetCount(const TData& table) {
  return table.SetNames.empty() ? 1 : static_cast<int>(table.SetNames.size());
}
// The most data sets a table holds (a row's set index is 16 bits).
inline constexpr int MaxSetCount = 65535;

// How files and exports name a mark: "excluded", "outlier", and "" for a row in the fit.
const char* RowMarkText(TRowMark mark);
// The caption of the column of marks an export adds when some row is excluded.
inline constexpr char ExcludedColumnTitle[] = "excluded";

// Whether some row is excluded from the fit (by hand or as an outlier).
bool HasExcludedRows(const TData& table);
// The number of rows that take part in a fit.
int IncludedRowCount(const TData& table);
// The indexes of the rows marked mark, in row order.
std::vector<int> RowsMarked(const TData& table, TRowMark mark);

// Each value replaces the start value of its name (every LastParams entry of that name), or
// is appended when the table has none.
void SetStartValues(TData& table, const std::vector<TLastParam>& values);

}  // namespace sa
