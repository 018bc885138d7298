// The ".sa" project file over the sectioned text file. The writer rebuilds the program's
// nine sections from the table and leaves every other section of an existing file in place.

#include "files/FileSaIo.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "base/AsciiCase.h"
#include "base/LineBreak.h"
#include "base/Messages.h"
#include "base/NumberText.h"
#include "data/Import.h"
#include "data/SettingTable.h"
#include "expression/Formula.h"
#include "files/CommaText.h"
#include "files/FileNumbers.h"
#include "files/FileText.h"
#include "files/Ini.h"
#include "files/LineBreaks.h"
#include "files/SaSetSections.h"

namespace sa {
namespace {

enum TSectionIndex {
  kModelSection,
  kInitSection,
  kDataSection,
  kLossSection,
  kMethodSection,
  kScheduleSection,
  kParametersSection,
  kTiSection,
  kLastParamsSection,
};

// File order, which is also the order the writer appends them in.
constexpr std::array<const char*, 9> kSectionNames = {
    "Suggested Function", SaInitSection,       "Data", "Loss Function",   "Optimization Methode",
    "Annealing Rates",    SaParametersSection, "Ti",   "Last Parameters",
};
static_assert(kSectionNames.size() == kLastParamsSection + 1);

const char* Name(TSectionIndex section) {
  return kSectionNames[section];
}

// The settings of one section, in the order the writer puts their keys.
std::vector<const TSettingRow*> SectionSettings(const char* section) {
  std::vector<const TSettingRow*> rows;
  for (const TSettingRow& row : SettingTable) {
    if (row.TableField != nullptr && std::string_view(row.SaSection) == section) {
      rows.push_back(&row);
    }
  }
  std::sort(rows.begin(), rows.end(),
            [](const TSettingRow* a, const TSettingRow* b) { return a->SaOrder < b->SaOrder; });
  return rows;
}

// A setting whose key is missing or no number keeps the table's default.
void ReadSettings(const TIniFile& ini, TData& table) {
  for (const TSettingRow& row : SettingTable) {
    if (row.TableField == nullptr) continue;
    table.*row.TableField = ini.ReadFloat(row.SaSection, row.Name, table.*row.TableField);
  }
}

void WriteSettings(TIniFile& ini, const TData& table, const char* section) {
  for (const TSettingRow* row : SectionSettings(section)) {
    const double value = table.*row->TableField;
    if (row->SaOnlyWhenChanged && value == row->Default) continue;
    ini.WriteFloat(section, row->Name, value);
  }
}

// Fixed parameters and bounds, one key per parameter name with the value
// "fixed,lower,upper": fixed 1 or 0, an empty bound for none (k=0,0, is k >= 0). Written
// only when some parameter has a limit, so a project without limits keeps the nine sections
// of older files; a reader that does not know it passes it over.
constexpr const char* kLimitsSection = "Parameter Limits";

// A value that does not read as a flag or a number reads as no limit on that side, as
// any other value of the file reads as its default; a bound that is not finite too.
std::optional<TParamLimit> ParseLimit(const TIniEntry& entry) {
  const std::string& value = entry.Value;
  const std::size_t first = value.find(',');
  const std::size_t second = first == std::string::npos ? first : value.find(',', first + 1);
  const std::string_view text(value);
  const auto field = [&](std::size_t from, std::size_t to) {
    return from == std::string::npos ? std::string_view() : text.substr(from, to - from);
  };
  const auto bound = [](std::string_view field) -> std::optional<double> {
    const std::optional<double> number = ParseFileNumber(field);
    if (number && std::isfinite(*number)) return number;
    return std::nullopt;
  };
  TParamLimit limit;
  limit.Name = entry.Key;
  limit.Fixed = ParseFileInteger(field(0, first)).value_or(0) != 0;
  limit.Lower = bound(field(first == std::string::npos ? first : first + 1, second));
  limit.Upper = bound(field(second == std::string::npos ? second : second + 1, value.size()));
  if (!limit.HasAny()) return std::nullopt;
  return limit;
}

// The rows excluded from the fit, one key per row with its "Data" key ("Row<index>") and the
// value "excluded" (by hand) or "outlier" (by the outlier test). Written only when some row
// is excluded, so every other project keeps the sections it always had.
constexpr const char* kExcludedSection = "Excluded Rows";

// Any other value still excludes the row: the file says the row is out of the fit.
TRowMark ParseRowMark(std::string_view value) {
  return EqualsIgnoringCase(value, RowMarkText(TRowMark::Outlier)) ? TRowMark::Outlier
                                                                   : TRowMark::Excluded;
}

// A row value the row reader gives back. An infinity (which a number text beyond the double
// range such as 1E999 reads as) is written as such a text: "INF" holds no number character,
// so the row would be read with its columns shifted or not at all.
void AppendRowNumber(std::string& out, double value) {
  if (std::isinf(value)) {
    out += value < 0 ? "-1E999" : "1E999";
    return;
  }
  AppendFileNumber(out, value);
}

// The line "Row<index>=<X...>\t<Y>\t<W>" of one row, ended by CR LF.
void AppendRowLine(std::string& out, std::size_t index, const TDataRec& row) {
  out += "Row";
  out += std::to_string(index);
  out += '=';
  for (double x : row.X) {
    AppendRowNumber(out, x);
    out += '\t';
  }
  AppendRowNumber(out, row.Y);
  out += '\t';
  AppendRowNumber(out, row.W);
  out += "\r\n";
}

struct TDataCounts {
  int rows = 0;
  int cols = 0;
};

// The index of a row key, "Row" and decimal digits in any letter case; none for another key.
// An index beyond the range of int counts as INT_MAX, which no count reaches.
std::optional<int> RowKeyIndex(std::string_view key) {
  if (key.size() <= 3 || !EqualsIgnoringCase(key.substr(0, 3), "Row")) return std::nullopt;
  const std::string_view digits = key.substr(3);
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  int index = 0;
  const std::from_chars_result r =
      std::from_chars(digits.data(), digits.data() + digits.size(), index);
  return r.ec == std::errc() ? index : INT_MAX;
}

// A row key the INI lookup of "Row" + std::to_string(i) would find: no leading zero.
bool IsCanonicalRowKey(std::string_view key) {
  return key.size() == 4 || key[3] != '0';
}

// The row entries of the first "Data" section, taken out of the text before the INI layer
// sees it, so that a big table is never held line by line: the value of every row key that
// a lookup of its row would find (the first one of an index wins), the largest index of any
// row key, and every other line of the text for the INI layer.
class TDataRowLines {
 public:
  // listing, when given, receives every entry of the section as "key=value" in file order,
  // the row entries only with listRows.
  TDataRowLines(std::string_view text, std::vector<std::string>* listing, bool listRows,
                TWorkProgress* progress) {
    bool inData = false;
    bool dataSeen = false;
    text = SkipLeadingMarks(text);
    // About one entry per line: reserved at once, the list never holds two copies of itself.
    entries_.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')));
    std::size_t start = 0;
    while (start < text.size()) {
      ReportProgress(progress, start, text.size());
      const std::string_view line = NextLine(text, start);
      if (const std::optional<std::string_view> name = IniSectionName(line)) {
        inData = !dataSeen && EqualsIgnoringCase(*name, Name(kDataSection));
        dataSeen = dataSeen || inData;
      } else if (inData) {
        if (const std::optional<TIniEntryView> entry = IniEntryView(line)) {
          const std::optional<int> index = RowKeyIndex(entry->Key);
          if (listing != nullptr && (listRows || !index)) {
            listing->push_back(std::string(entry->Key) + "=" + std::string(entry->Value));
          }
          if (index) {
            maxRowKey_ = std::max(maxRowKey_, *index);
            if (*index != INT_MAX && IsCanonicalRowKey(entry->Key)) {
              entries_.push_back(
                  {entry->Value.data(), static_cast<std::uint32_t>(entry->Value.size()), *index});
            }
            continue;
          }
        }
      }
      rest_ += line;
      rest_ += "\r\n";
    }
  }

  const std::string& Rest() const { return rest_; }
  int MaxRowKey() const { return maxRowKey_; }
  // The row entries of the text, those a lookup finds.
  std::size_t EntryCount() const { return entries_.size(); }

  // Makes Value(i) answer for rows 0..rowCount-1; every row key must be below rowCount.
  // The index holds the entries the text has, sorted by key, never a slot per counted row:
  // a damaged "nRows" of 2^31 - 1 costs no memory.
  void Index(int rowCount) {
    bool inOrder = entries_.size() == static_cast<std::size_t>(rowCount);
    for (std::size_t i = 0; inOrder && i < entries_.size(); ++i) {
      inOrder = entries_[i].Index == static_cast<int>(i);
    }
    if (inOrder) return;
    byIndex_.reserve(entries_.size());
    for (const TEntry& entry : entries_) byIndex_.push_back(&entry);
    // Of equal keys the first in the file counts: stable.
    std::stable_sort(byIndex_.begin(), byIndex_.end(),
                     [](const TEntry* a, const TEntry* b) { return a->Index < b->Index; });
  }
  // The value of row i's key, empty when the section has none.
  std::string_view Value(int i) const {
    if (byIndex_.empty()) {
      return static_cast<std::size_t>(i) < entries_.size()
                 ? entries_[static_cast<std::size_t>(i)].Value()
                 : std::string_view();
    }
    const auto at = std::lower_bound(byIndex_.begin(), byIndex_.end(), i,
                                     [](const TEntry* e, int key) { return e->Index < key; });
    return at != byIndex_.end() && (*at)->Index == i ? (*at)->Value() : std::string_view();
  }

 private:
  // 16 bytes a row: a line is at most 64 MiB long.
  struct TEntry {
    const char* Text;
    std::uint32_t Size;
    int Index;
    std::string_view Value() const { return {Text, Size}; }
  };
  std::string rest_;
  std::vector<TEntry> entries_;
  std::vector<const TEntry*> byIndex_;  // by key; empty when entries_ are rows 0, 1, ...
  int maxRowKey_ = -1;
};

bool IsProgramSection(std::string_view name) {
  return EqualsIgnoringCase(name, kLimitsSection) || EqualsIgnoringCase(name, kExcludedSection) ||
         IsSetSection(name) ||
         std::any_of(kSectionNames.begin(), kSectionNames.end(),
                     [name](const char* own) { return EqualsIgnoringCase(name, own); });
}

// The lines of text that a save keeps: those before the first section and every section the
// program does not write, each ended by CR LF. Taken out before the INI layer sees the text,
// so the rows of the old file are never held line by line.
std::string ForeignLines(std::string_view text) {
  std::string kept;
  bool keep = true;
  text = SkipLeadingMarks(text);
  std::size_t start = 0;
  while (start < text.size()) {
    const std::string_view line = NextLine(text, start);
    if (const std::optional<std::string_view> name = IniSectionName(line)) {
      keep = !IsProgramSection(*name);
    }
    if (keep) {
      kept += line;
      kept += "\r\n";
    }
  }
  return kept;
}

// The counts of "Data", or none for a damaged file, which must not open as an empty table
// that the next save would write over the rows: a "Data" section whose "nRows" or "nCols" is
// missing or no integer (as 2147483648 or 3.0), or that holds a row key beyond "nRows"; or a
// file that holds the sections the writer puts before "Data" but not "Data" itself, cut off
// there. Without any of these sections (a new file, a foreign one) the counts are 0.
std::optional<TDataCounts> ReadDataCounts(const TIniFile& ini, int maxRowKey) {
  if (!ini.HasSection(Name(kDataSection))) {
    const bool cutBeforeData =
        ini.HasSection(Name(kModelSection)) || ini.HasSection(Name(kInitSection));
    return cutBeforeData ? std::nullopt : std::optional<TDataCounts>(TDataCounts{});
  }
  const auto count = [&ini](const char* key) -> std::optional<int> {
    const std::optional<std::string> text = ini.FindValue(Name(kDataSection), key);
    return text ? ParseFileInteger(*text) : std::nullopt;
  };
  const std::optional<int> rows = count("nRows");
  const std::optional<int> cols = count("nCols");
  if (!rows || !cols) return std::nullopt;
  if (maxRowKey >= *rows) return std::nullopt;
  return TDataCounts{*rows, *cols};
}

}  // namespace

TFileSimAnnIo::TFileSimAnnIo(std::string fileName, bool listDataRows)
    : fileName_(std::move(fileName)), listDataRows_(listDataRows) {
  sections_.reserve(kSectionNames.size());
  for (const char* name : kSectionNames) sections_.emplace_back(name);
}

std::unique_ptr<TData> TFileSimAnnIo::ReadProject(int& lossIndex, int& methodIndex,
                                                  int& scheduleIndex, TWorkProgress* progress) {
  try {
    return Read(lossIndex, methodIndex, scheduleIndex, progress);
  } catch (const TWorkCancelled&) {
    for (TSectionStrings& section : sections_) section.clear();
    return nullptr;
  }
}

std::unique_ptr<TData> TFileSimAnnIo::Read(int& lossIndex, int& methodIndex, int& scheduleIndex,
                                           TWorkProgress* progress) {
  for (TSectionStrings& section : sections_) section.clear();

  // A file that is not there reads as an empty project; one that is there but cannot be
  // read must not pass for one, or a later save would replace it by nothing. The stages are
  // the shares of the whole reading by the time each part takes on a big file.
  std::string text;
  try {
    if (progress != nullptr) progress->Stage(0.0, 0.1);
    ReadTextFile(fileName_, text, progress);
  } catch (const TError& e) {
    ShowException(e.what());
    return nullptr;
  }
  if (progress != nullptr) progress->Stage(0.1, 0.3);
  TDataRowLines dataRows(text, &sections_[kDataSection], listDataRows_, progress);
  const TIniFile ini(dataRows.Rest());
  const std::optional<TDataCounts> counts = ReadDataCounts(ini, dataRows.MaxRowKey());
  if (!counts) {
    ShowException("Invalid Data");
    return nullptr;
  }
  const int rowCount = counts->rows;
  const int varCount = counts->cols;

  // Temperatures are one per free parameter of a model, a few dozen at most; a count far
  // beyond that is a damaged file, and taking it would mean an array of that size.
  constexpr int kMaxTemperatures = 1 << 16;
  const int tiCount = ini.ReadInteger(Name(kTiSection), "nTi", 0);
  if (tiCount < 0 || tiCount > kMaxTemperatures) {
    ShowException("Invalid Data");
    return nullptr;
  }

  if (rowCount > 0) dataRows.Index(rowCount);
  if (progress != nullptr) progress->Stage(0.3, 1.0);
  std::unique_ptr<TData> table =
      ParseDataRowViews([&dataRows](int i) { return dataRows.Value(i); }, rowCount, varCount,
                        progress, dataRows.EntryCount());
  if (!table) return nullptr;

  table->VarNames = FromCommaText(ini.ReadString(Name(kDataSection), "Vars", ""));
  table->Formula = UnescapeLineBreaks(ini.ReadString(Name(kModelSection), "Model", ""));

  ReadSettings(ini, *table);

  const int loss = ini.ReadInteger(Name(kLossSection), "Index", 0);
  table->LossFormula = ini.ReadString(Name(kLossSection), "User Defined", table->LossFormula);
  const int method = ini.ReadInteger(Name(kMethodSection), "Index", 0);
  const int schedule = ini.ReadInteger(Name(kScheduleSection), "Index", 0);

  table->Ti.assign(static_cast<std::size_t>(tiCount), 1.0);
  for (int i = 0; i < tiCount; ++i) {
    table->Ti[static_cast<std::size_t>(i)] =
        ini.ReadFloat(Name(kTiSection), "Ti" + std::to_string(i), 1.0);
  }
  table->nTi = tiCount;
  table->HasTiArray = true;

  for (const TIniEntry& entry : ini.SectionEntries(Name(kLastParamsSection))) {
    sections_[kLastParamsSection].push_back(entry.Key + "=" + entry.Value);
    // A name longer than a formula name can be would never meet its parameter.
    if (entry.Key.size() > static_cast<std::size_t>(TFormula::MaxNameLength)) continue;
    if (const std::optional<double> value = TryTextToFloat(entry.Value)) {
      table->LastParams.push_back({entry.Key, *value});
    }
  }

  std::vector<TParamLimit> limits;
  for (const TIniEntry& entry : ini.SectionEntries(kLimitsSection)) {
    if (entry.Key.size() > static_cast<std::size_t>(TFormula::MaxNameLength)) continue;
    if (std::optional<TParamLimit> limit = ParseLimit(entry)) limits.push_back(std::move(*limit));
  }
  SetParamLimits(table->ParamLimits, std::move(limits));

  // A key that names no row of the table is passed over, as a damaged entry of any other
  // section reads as its default.
  for (const TIniEntry& entry : ini.SectionEntries(kExcludedSection)) {
    const std::optional<int> index = RowKeyIndex(entry.Key);
    if (!index || *index >= table->RowCount) continue;
    table->Rows[static_cast<std::size_t>(*index)].Mark = ParseRowMark(entry.Value);
  }
  // Sets, unlike marks, are no default to fall back on: a damaged row of them would put rows
  // into the wrong curve, and a save would keep that.
  if (!ReadSetSections(ini, *table)) {
    ShowException("Invalid Data");
    return nullptr;
  }

  lossIndex = loss;
  methodIndex = method;
  scheduleIndex = schedule;
  return table;
}

bool TFileSimAnnIo::WriteProject(const TData& table, int lossIndex, int methodIndex,
                                 int scheduleIndex, TWorkProgress* progress) {
  const std::string failure = "Unable to write to " + fileName_;
  // The old file is read first so that its foreign sections survive; one that exists but
  // cannot be read is left alone rather than replaced without them.
  TIniFile ini;
  {
    std::string old;
    if (ReadWholeFile(fileName_, old) == TFileReadResult::Failed) throw TError(failure);
    ini = TIniFile(ForeignLines(old));
  }

  ini.WriteString(Name(kModelSection), "Model", EscapeLineBreaks(table.Formula));

  WriteSettings(ini, table, Name(kInitSection));

  const char* data = Name(kDataSection);
  ini.WriteString(data, "Vars", ToCommaText(table.VarNames));
  ini.WriteInteger(data, "nRows", table.RowCount);
  ini.WriteInteger(data, "nCols", table.VarCount);

  ini.WriteInteger(Name(kLossSection), "Index", lossIndex);
  ini.WriteString(Name(kLossSection), "User Defined", RemoveLineBreaks(table.LossFormula));
  ini.WriteInteger(Name(kMethodSection), "Index", methodIndex);
  ini.WriteInteger(Name(kScheduleSection), "Index", scheduleIndex);

  WriteSettings(ini, table, Name(kParametersSection));

  ini.WriteInteger(Name(kTiSection), "nTi", table.nTi);
  const std::size_t tiEntries =
      std::min(static_cast<std::size_t>(std::max(table.nTi, 0)), table.Ti.size());
  for (std::size_t i = 0; i < tiEntries; ++i) {
    ini.WriteFloat(Name(kTiSection), "Ti" + std::to_string(i), table.Ti[i]);
  }

  // Every pair, in order: names that differ only in letter case are separate entries, as
  // the reader takes them.
  for (const TLastParam& param : table.LastParams) {
    ini.AppendString(Name(kLastParamsSection), param.Name, FormatFileNumber(param.Value));
  }
  for (const TParamLimit& limit : table.ParamLimits) {
    if (limit.HasAny()) ini.WriteString(kLimitsSection, limit.Name, LimitFileValue(limit));
  }

  for (std::size_t i = 0; i < table.Rows.size(); ++i) {
    const TRowMark mark = table.Rows[i].Mark;
    if (mark == TRowMark::Included) continue;
    ini.AppendString(kExcludedSection, "Row" + std::to_string(i), RowMarkText(mark));
  }
  WriteSetSections(ini, table);

  // The rows go from the table straight into the file, one line at a time.
  const auto rows = [&table, progress](const TIniFile::TPut& put) {
    if (progress != nullptr) progress->Stage(0.0, 1.0);
    std::string line;
    for (std::size_t i = 0; i < table.Rows.size(); ++i) {
      ReportProgress(progress, i, table.Rows.size());
      line.clear();
      AppendRowLine(line, i, table.Rows[i]);
      put(line);
    }
  };
  try {
    const bool saved =
        SaveFileSafely(fileName_, [&](const TTextPut& put) { ini.Write(put, data, rows); });
    if (!saved) throw TError(failure);
  } catch (const TWorkCancelled&) {
    return false;
  }
  return true;
}

}  // namespace sa
