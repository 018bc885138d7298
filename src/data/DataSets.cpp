// The data sets of a table: names, lookup and the set column of a reader.

#include "data/DataSets.h"

#include <unordered_map>

#include "base/AsciiCase.h"
#include "base/Messages.h"

namespace sa {

// Gives data sets their numbers: a set's index is the position of its name in order of first
// appearance, and names differing only in letter case are different sets. SetNameRefusal holds the
// one rule for names. AddSet raises its message as a TError, while SetsOfColumn returns it in the
// result and works without a table.
std::optional<std::string> SetNameRefusal(std::string_view name) {
  if (name.empty()) return std::string("A data set needs a name");
  if (name.size() > static_cast<std::size_t>(MaxSetNameLength)) {
    return "A data set's name is at most " + std::to_string(MaxSetNameLength) + " characters";
  }
  for (const char c : name) {
    // Where char is signed, a byte such as 0xC3 of a UTF-8 letter would be negative, fall below 32
    // and be refused as a control character.
    const auto code = static_cast<unsigned char>(c);
    if (code < 32 || code == 127) {
      return std::string("A data set's name holds no control characters");
    }
  }
  if (name.front() == ' ' || name.back() == ' ') {
    return std::string("A data set's name neither begins nor ends with a blank");
  }
  return std::nullopt;
}

int FindSet(const TData& table, std::string_view name) {
  for (std::size_t i = 0; i < table.SetNames.size(); ++i) {
    if (table.SetNames[i] == name) return static_cast<int>(i);
  }
  return -1;
}

int AddSet(TData& table, const std::string& name) {
  if (const std::optional<std::string> refusal = SetNameRefusal(name)) throw TError(*refusal);
  // Looked up before the limit is tested, so a full table still finds the names it has.
  if (const int found = FindSet(table, name); found >= 0) return found;
  if (static_cast<int>(table.SetNames.size()) >= MaxSetCount) {
    throw TError("A table holds at most " + std::to_string(MaxSetCount) + " data sets");
  }
  table.SetNames.push_back(name);
  return static_cast<int>(table.SetNames.size()) - 1;
}

std::string SetCaption(const TData& table, int set) {
  return set >= 0 && static_cast<std::size_t>(set) < table.SetNames.size()
             ? table.SetNames[static_cast<std::size_t>(set)]
             : std::string();
}

const char* SetFitModeName(TSetFitMode mode) {
  return mode == TSetFitMode::Global ? "global" : "separate";
}

std::optional<TSetFitMode> SetFitModeFromName(std::string_view name) {
  // Matches against SetFitModeName's own words, so both directions agree; a new mode must be added
  // to this list too.
  for (const TSetFitMode mode : {TSetFitMode::Separate, TSetFitMode::Global}) {
    if (EqualsIgnoringCase(name, SetFitModeName(mode))) return mode;
  }
  return std::nullopt;
}

TSetColumn SetsOfColumn(const std::vector<std::string>& cells) {
  TSetColumn column;
  column.RowSets.reserve(cells.size());
  // By name: a column of a million rows and many sets is read in linear time.
  std::unordered_map<std::string, std::uint16_t> index;
  for (std::size_t row = 0; row < cells.size(); ++row) {
    const std::string& cell = cells[row];
    auto found = index.find(cell);
    if (found == index.end()) {
      if (const std::optional<std::string> refusal = SetNameRefusal(cell)) {
        // Names and RowSets keep what the earlier rows gave, so Refusal must be read before they
        // are used.
        column.Refusal = *refusal;
        column.RefusedCell = static_cast<int>(row);
        return column;
      }
      if (static_cast<int>(column.Names.size()) >= MaxSetCount) {
        column.Refusal = "The data set column holds more than " + std::to_string(MaxSetCount) +
                         " distinct values; a table holds at most " +
                         std::to_string(MaxSetCount) + " data sets";
        return column;
      }
      // The size before push_back is the new name's index: cells a, b, a give Names a, b and
      // RowSets 0, 1, 0. The limit above keeps it at most 65534, within 16 bits.
      found = index.emplace(cell, static_cast<std::uint16_t>(column.Names.size())).first;
      column.Names.push_back(cell);
    }
    column.RowSets.push_back(found->second);
  }
  return column;
}

}  // namespace sa
