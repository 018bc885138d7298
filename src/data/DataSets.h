// The data sets of a table: the rule for a set's name, finding and adding a set by name, the
// names of the fit modes, and a table's set column as the readers build it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/Data.h"

namespace sa {

// Why text cannot name a data set, or nullopt when it can: a name is 1..MaxSetNameLength
// bytes without control characters and without blanks at either end, so it stays one
// value of a file's line and one cell of a grid as written.
inline constexpr int MaxSetNameLength = 200;
std::optional<std::string> SetNameRefusal(std::string_view name);

// The index of the set of that name (exact comparison), or -1.
int FindSet(const TData& table, std::string_view name);
// The index of the set of that name, added after the others when the table has none; the
// first added set of a one-set table names set 0, which then keeps every row. Raises
// TError for a name SetNameRefusal refuses and for a set beyond MaxSetCount.
int AddSet(TData& table, const std::string& name);

// The caption of a set for messages, tables and legends: its name; "" for a table of one
// unnamed set.
std::string SetCaption(const TData& table, int set);

// "separate" and "global", as files and the command line write them, and back (ASCII
// letter case ignored; nullopt for any other text).
const char* SetFitModeName(TSetFitMode mode);
std::optional<TSetFitMode> SetFitModeFromName(std::string_view name);

// The sets of a column of text cells, one per row: the distinct values in order of first
// appearance, and each row's index into them. Refused (the message in Refusal) for a cell
// SetNameRefusal refuses (empty included; its index in RefusedCell) and for more than
// MaxSetCount distinct values (RefusedCell -1).
struct TSetColumn {
  std::vector<std::string> Names;
  std::vector<std::uint16_t> RowSets;
  std::string Refusal;  // empty when the column was taken
  int RefusedCell = -1;
};
TSetColumn SetsOfColumn(const std::vector<std::string>& cells);

}  // namespace sa
