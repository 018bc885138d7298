// The data table of one document: construction with its defaults, row access with the
// index check, and the two statistics the engine asks for.

#include "data/Data.h"

#include <algorithm>
#include <climits>
#include <string>
#include <utility>

#include "base/Messages.h"
#include "data/SettingTable.h"

namespace sa {
namespace {

// A count from a reader that cannot describe a table (a negative row or variable count).
int CheckedCount(int count) {
  if (count < 0) throw TError("Invalid Data");
  return count;
}

void SetDefaultSettings(TData& table) {
  for (const TSettingRow& row : SettingTable) {
    if (row.TableField != nullptr) table.*row.TableField = row.Default;
  }
}

void CheckIndex(int index, int rowCount) {
  if (index < 0 || index >= rowCount) {
    throw TError("Out of Range 0 and " + std::to_string(rowCount));
  }
}

}  // namespace

TData::TData(int rowCount, int varCount)
    : RowCount(CheckedCount(rowCount)),
      VarCount(CheckedCount(varCount)),
      Rows(static_cast<std::size_t>(RowCount), TDataRec(VarCount)) {
  SetDefaultSettings(*this);
}

TData::TData(int varCount, std::vector<TDataRec> rows)
    : RowCount(CheckedCount(rows.size() > INT_MAX ? -1 : static_cast<int>(rows.size()))),
      VarCount(CheckedCount(varCount)),
      Rows(std::move(rows)) {
  SetDefaultSettings(*this);
}

void TData::AppendRow(const TDataRec& row) {
  if (static_cast<int>(row.X.size()) != VarCount || RowCount == INT_MAX) throw TError("Invalid Data");
  Rows.push_back(row);
  Rows.back().n = VarCount;
  ++RowCount;
}

void TData::RemoveLastRow() {
  if (RowCount == 0) return;
  Rows.pop_back();
  --RowCount;
}

void TData::SetRow(int index, const TDataRec& row) {
  CheckIndex(index, RowCount);
  // The record passed may be the row itself; assigning it to itself changes nothing.
  Rows[static_cast<std::size_t>(index)] = row;
}

TDataRec& TData::GetRow(int index) {
  CheckIndex(index, RowCount);
  return Rows[static_cast<std::size_t>(index)];
}

const TDataRec& TData::GetRow(int index) const {
  CheckIndex(index, RowCount);
  return Rows[static_cast<std::size_t>(index)];
}

void TData::EnsureVarNames() {
  if (static_cast<int>(VarNames.size()) == VarCount) return;
  VarNames.clear();
  VarNames.reserve(static_cast<std::size_t>(VarCount));
  for (int k = 1; k <= VarCount; ++k) VarNames.push_back("Var" + std::to_string(k));
}

void TData::ComputeSumW() {
  double sum = 0.0;
  for (const TDataRec& row : Rows)
    if (!row.Excluded()) sum += row.W;
  SumW = sum;
}

void TData::ComputeMeanY() {
  // Without excluded rows the count is RowCount and the sum the same one, so the mean is
  // the same double as before exclusion existed.
  int count = 0;
  double sum = 0.0;
  for (const TDataRec& row : Rows) {
    if (row.Excluded()) continue;
    sum += row.Y;
    ++count;
  }
  MeanY = count == 0 ? 0.0 : sum / count;
}

void TData::ResizeTi(int count) {
  // nTi never goes below 0, whatever a caller asks for.
  if (count < 0) count = 0;
  if (TiCapacity() >= count) {
    nTi = count;
    return;
  }
  Ti.resize(static_cast<std::size_t>(count), 1.0);
  nTi = count;
  HasTiArray = true;
}

const char* RowMarkText(TRowMark mark) {
  switch (mark) {
    case TRowMark::Excluded:
      return "excluded";
    case TRowMark::Outlier:
      return "outlier";
    default:
      return "";
  }
}

bool HasExcludedRows(const TData& table) {
  return std::any_of(table.Rows.begin(), table.Rows.end(),
                     [](const TDataRec& row) { return row.Excluded(); });
}

int IncludedRowCount(const TData& table) {
  return static_cast<int>(std::count_if(table.Rows.begin(), table.Rows.end(),
                                        [](const TDataRec& row) { return !row.Excluded(); }));
}

std::vector<int> RowsMarked(const TData& table, TRowMark mark) {
  std::vector<int> rows;
  for (int i = 0; i < table.RowCount; ++i)
    if (table.Rows[static_cast<std::size_t>(i)].Mark == mark) rows.push_back(i);
  return rows;
}

void SetStartValues(TData& table, const std::vector<TLastParam>& values) {
  for (const TLastParam& value : values) {
    bool found = false;
    for (TLastParam& entry : table.LastParams) {
      if (entry.Name != value.Name) continue;
      entry.Value = value.Value;
      found = true;
    }
    if (!found) table.LastParams.push_back(value);
  }
}

}  // namespace sa
