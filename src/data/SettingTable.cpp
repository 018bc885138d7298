// The one table of typed run settings. R and Etta are refused only below what a run can use
// (R > 0 moves at all, Etta >= 0, the bound project files accept too), and their messages
// say so.

#include "data/SettingTable.h"

#include <cmath>
#include <string>

namespace sa {

// Holds a constant table with one row per run setting, each row pointing to one of the small
// predicates defined first, which return true for a value the setting may take. The lookup
// functions at the end work from those rows: one fetches a row by its id, one gathers the
// defaults, one lists names. Nothing here changes after start-up, and the predicates only answer;
// showing a row's refusal text is left to the caller.
bool SettingIsPositive(double v) {
  return v > 0.0;
}
bool SettingIsInOpenUnit(double v) {
  return v > 0.0 && v < 1.0;
}
bool SettingIsNotNegative(double v) {
  return v >= 0.0;
}
bool SettingIsAtMostOneThousandth(double v) {
  return v <= 0.001;
}
bool SettingIsNotZero(double v) {
  return v != 0.0;
}
bool SettingIsIterationCount(double v) {
  return v >= 1.0 && v <= MaxMethodIterations && v == std::floor(v);
}
bool SettingIsStartCount(double v) {
  return v >= 1.0 && v <= MaxStarts && v == std::floor(v);
}

namespace {
constexpr auto Init = TPlainTextPlace::InitLine;
constexpr auto Own = TPlainTextPlace::OwnLine;
constexpr auto NotKept = TPlainTextPlace::NotKept;
}  // namespace

// Rows must stand in the order of TSettingId, because SettingRow uses the id as the index.
// constinit has the table filled at compile time, so initialisers of other static objects can read
// it. The order number counts within a section: Epsilon's 0 puts it ahead of Sigma's 3 there,
// though Sigma's row comes first here.
constinit const std::array<TSettingRow, SettingCount> SettingTable = {{
    // id, name, JSON key, test, refusal, table field, default,
    // .sa section, order, only when changed, plain text
    {TSettingId::Alpha, "Alpha", "alpha", SettingIsPositive, "Alpha must > 0", &TData::Alpha,
     100.0, SaInitSection, 0, false, Init},
    {TSettingId::Beta, "Beta", "beta", SettingIsInOpenUnit, "0 < Beta < 1", &TData::Beta,
     0.5, SaInitSection, 1, false, Init},
    {TSettingId::R, "R", "r", SettingIsPositive, "R must > 0", &TData::R,
     0.1, SaInitSection, 2, false, Init},
    {TSettingId::C, "C", "c", SettingIsInOpenUnit, "0< C must <1", &TData::C,
     0.5, SaInitSection, 3, false, Init},
    {TSettingId::Sigma, "Sigma", "sigma", SettingIsNotNegative, "Sigma must be >=0", &TData::Sigma,
     1.0, SaParametersSection, 3, false, Own},
    {TSettingId::Etta, "Etta", "etta", SettingIsNotNegative, "Etta must be >=0", &TData::Etta,
     10.0, SaParametersSection, 5, false, Own},
    {TSettingId::Epsilon, "Epsilon", "epsilon", SettingIsAtMostOneThousandth,
     "Epsilon must be <=1E-3", &TData::Epsilon,
     0.0001, SaParametersSection, 0, false, Own},
    {TSettingId::H, "H", "h", SettingIsAtMostOneThousandth, "H must be <=1E-3", &TData::H,
     0.00001, SaParametersSection, 1, false, Own},
    {TSettingId::Delta, "Delta", "delta", SettingIsNotZero, "Delta must can not be =0",
     &TData::Delta, 0.5, SaParametersSection, 2, false, Own},
    {TSettingId::Gamma, "Gamma", "gamma", SettingIsInOpenUnit, "Gamma must be >0 and <1",
     &TData::Gamma, 0.5, SaParametersSection, 4, false, Own},
    {TSettingId::MaxIterations, "MaxIterations", "max_iterations", SettingIsIterationCount,
     "MaxIterations must be a whole number from 1 to 2147483646", &TData::MaxIterations,
     1000.0, SaParametersSection, 6, true, NotKept},
    {TSettingId::Starts, "Starts", "starts", SettingIsStartCount,
     "Starts must be a whole number from 1 to 4096", &TData::Starts,
     16.0, SaParametersSection, 7, true, NotKept},
    {TSettingId::Scale, "Scale", "scale", SettingIsNotNegative, "Scale must be >=0",
     &TData::Scale, 0.0, SaParametersSection, 8, true, NotKept},
    {TSettingId::Ti, "Ti", "ti", SettingIsPositive, "Ti(#) must be >0", nullptr,
     1.0, nullptr, 0, false, Own},
}};

// The id must name a real setting: Count would index one past the last row, and nothing checks for
// it.
const TSettingRow& SettingRow(TSettingId id) {
  return SettingTable[static_cast<std::size_t>(id)];
}

TSettingValues DefaultSettingValues() {
  TSettingValues values{};
  // Each default is stored under its row's own id, so the result is indexed like the enum.
  for (const TSettingRow& row : SettingTable) values[static_cast<std::size_t>(row.Id)] = row.Default;
  return values;
}

std::string ValueSettingNames() {
  std::string names;
  for (const TSettingRow& row : SettingTable) {
    // Ti has no single field in the table, so its null pointer keeps it out of the list.
    if (row.TableField == nullptr) continue;
    if (!names.empty()) names += ", ";
    names += row.Name;
  }
  return names;
}

}  // namespace sa
