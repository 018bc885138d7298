// The typed run settings a project stores: each one's name, where its value lives in the
// table and in both project formats, its default, and the test its value must pass with the
// message that refuses it. One table that the readers, the writers, the engine's setting
// rules, the dialogs and the command-line tool all read; a setting added here reaches them all.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "data/Data.h"
#include "data/SettingIds.h"

namespace sa {

// The largest iteration limit a method takes (that of a 32-bit step counter), and the most
// chains a global search runs; the refusals of MaxIterations and Starts spell them out.
constexpr int MaxMethodIterations = 2147483646;
constexpr int MaxStarts = 4096;

// The ".sa" sections that hold settings, spelled as files have always spelled them.
inline constexpr const char* SaInitSection = "Init Variables";
inline constexpr const char* SaParametersSection = "Methodes Parameters";

// Where a plain text project keeps a setting: as one of the numbers of the "Init=" line
// (in table order), on a line "Name=value" of its own, or not at all.
enum class TPlainTextPlace { InitLine, OwnLine, NotKept };

// The tests a value must pass (see the table for which setting takes which).
bool SettingIsPositive(double value);
bool SettingIsInOpenUnit(double value);
bool SettingIsNotNegative(double value);
bool SettingIsAtMostOneThousandth(double value);
bool SettingIsNotZero(double value);
bool SettingIsIterationCount(double value);
bool SettingIsStartCount(double value);

struct TSettingRow {
  TSettingId Id;
  // As --set, "check", the method-parameter dialog ("[Name]") and the files (the ".sa"
  // key, the plain text line) spell it.
  const char* Name;
  const char* JsonKey;  // its key in "check --json"
  bool (*Accepts)(double value);
  // Shown when Accepts refuses; a '#' stands for the 1-based entry of a setting that holds
  // one value per parameter (Ti).
  const char* Refusal;
  // Where the table keeps its single value; null for Ti, whose values are the table's Ti
  // array (one per parameter, in a section of its own).
  double TData::*TableField;
  double Default;
  // The ".sa" section of its key (null for Ti), and its place among that section's keys as
  // the writer puts them: files have always listed the method parameters in another order
  // than the dialog.
  const char* SaSection;
  int SaOrder;
  // Written to a ".sa" file only when it differs from the default: a project that keeps
  // the default is written exactly as before the key existed.
  bool SaOnlyWhenChanged;
  TPlainTextPlace PlainText;
};

// In the order the method-parameter dialog lists its rows and "check" shows them.
extern const std::array<TSettingRow, SettingCount> SettingTable;

const TSettingRow& SettingRow(TSettingId id);
// Every setting's default, by id (Ti's is the default of each of its entries).
using TSettingValues = std::array<double, SettingCount>;
TSettingValues DefaultSettingValues();
// The names of the settings with a single value, joined by ", ", in table order.
std::string ValueSettingNames();

}  // namespace sa
