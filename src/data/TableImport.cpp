// Delimited text tables. One record reader serves the detection and the import, so a file
// is guessed the way it is then read; every cell is checked before a table is built.

#include "data/TableImport.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include "base/AsciiCase.h"
#include "base/Messages.h"
#include "base/NumberText.h"
#include "base/TextEncoding.h"
#include "data/DataSets.h"
#include "expression/Formula.h"
#include "expression/FormulaCompiler.h"

namespace sa {
namespace {

// The records the detection looks at: enough to see a pattern, few enough to stay quick on
// a file of a million lines.
constexpr std::size_t kSampleRecords = 50;

// The names a loss formula gives a row's values; a variable cannot take them.
constexpr std::string_view kLossFormulaNames[] = {"Weight", "Obs_Pred"};

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

bool IsLineBreak(char c) {
  return c == '\n' || c == '\r';
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Reads records from text, one physical line or more (a quoted line break) at a time.
class TRecordReader {
 public:
  TRecordReader(std::string_view text, const TTableFormat& format)
      : text_(text), separator_(format.Separator) {
    for (int i = 0; i < format.SkipLines && pos_ < text_.size(); ++i) SkipLine();
  }

  // The line of a quote still open at the end of the text; 0 when none.
  int UnclosedQuoteLine() const { return unclosedQuoteLine_; }
  // The bytes of the text read so far.
  std::size_t Position() const { return pos_; }

  // The next record that is neither a comment nor blank; false at the end of the text.
  bool Next(TTextRecord& record) {
    while (pos_ < text_.size()) {
      record.Line = line_;
      record.Cells.clear();
      std::size_t first = pos_;
      while (first < text_.size() && IsBlank(text_[first])) ++first;
      if (first < text_.size() && text_[first] == '#') {
        SkipLine();
        continue;
      }
      ReadCells(record.Cells);
      const bool blank = std::all_of(record.Cells.begin(), record.Cells.end(),
                                     [](const std::string& cell) { return cell.empty(); });
      if (!blank) return true;
    }
    return false;
  }

 private:
  // Moves past the line break at pos_ (CR LF counts once) and counts the line.
  void TakeLineBreak() {
    if (text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') ++pos_;
    ++pos_;
    ++line_;
  }

  void SkipLine() {
    while (pos_ < text_.size() && !IsLineBreak(text_[pos_])) ++pos_;
    if (pos_ < text_.size()) TakeLineBreak();
  }

  void ReadCells(std::vector<std::string>& cells) {
    const bool blanks = separator_ == TSeparator::Blanks;
    const char separator = SeparatorChar(separator_);
    std::string cell;
    bool quoted = false;    // the cell began with a quote; its text is kept as written
    bool inQuotes = false;  // between a cell's quotes
    int quoteLine = 0;      // where the open quote is
    const auto finish = [&] {
      if (!blanks || quoted || !cell.empty()) {
        cells.push_back(quoted ? cell : std::string(TrimBlanks(cell)));
      }
      cell.clear();
      quoted = false;
    };
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (inQuotes) {
        if (c == '"') {
          if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '"') {
            cell.push_back('"');
            pos_ += 2;
          } else {
            inQuotes = false;
            ++pos_;
          }
        } else if (IsLineBreak(c)) {
          cell.push_back('\n');
          TakeLineBreak();
        } else {
          cell.push_back(c);
          ++pos_;
        }
        continue;
      }
      if (IsLineBreak(c)) {
        TakeLineBreak();
        finish();
        return;
      }
      if (blanks ? IsBlank(c) : c == separator) {
        ++pos_;
        if (blanks) {
          while (pos_ < text_.size() && IsBlank(text_[pos_])) ++pos_;
        }
        finish();
        continue;
      }
      if (c == '"' && !quoted && TrimBlanks(cell).empty()) {
        quoted = true;
        inQuotes = true;
        quoteLine = line_;
        cell.clear();
      } else if (!(quoted && IsBlank(c))) {
        // Blanks after a closing quote are no part of the cell.
        cell.push_back(c);
      }
      ++pos_;
    }
    if (inQuotes) unclosedQuoteLine_ = quoteLine;
    finish();
  }

  std::string_view text_;
  TSeparator separator_;
  std::size_t pos_ = 0;
  int line_ = 1;
  int unclosedQuoteLine_ = 0;
};

std::vector<TTextRecord> SampleRecords(std::string_view text, const TTableFormat& format) {
  std::vector<TTextRecord> records;
  TRecordReader reader(text, format);
  TTextRecord record;
  while (records.size() < kSampleRecords && reader.Next(record)) records.push_back(record);
  return records;
}

bool IsNumberEither(std::string_view cell) {
  return CellNumber(cell, '.').has_value() || CellNumber(cell, ',').has_value();
}

// How well a separator splits the sample: the share of numbers among the cells of the data
// records (those after the first, which may be a header) that have the most common count
// of cells, times the share of data records that have it. Negative when that count or the
// first record's is below 2, or when no more than half the data records have it. A short or
// long row or two then lowers the score instead of ruling the separator out, so a damaged
// row cannot hand the table to a separator that splits nothing.
double SeparatorScore(const std::vector<TTextRecord>& records) {
  if (records.empty() || records[0].Cells.size() < 2) return -1.0;
  const std::size_t firstData = records.size() > 1 ? 1 : 0;
  const std::size_t dataRecords = records.size() - firstData;
  // The most common count; of two as common, the larger, which splits more.
  std::vector<std::size_t> counts;
  for (std::size_t i = firstData; i < records.size(); ++i) counts.push_back(records[i].Cells.size());
  std::sort(counts.begin(), counts.end());
  std::size_t count = 0;
  std::size_t agreeing = 0;
  for (std::size_t i = 0; i < counts.size();) {
    std::size_t j = i;
    while (j < counts.size() && counts[j] == counts[i]) ++j;
    if (j - i >= agreeing) {
      agreeing = j - i;
      count = counts[i];
    }
    i = j;
  }
  if (count < 2 || 2 * agreeing <= dataRecords) return -1.0;
  std::size_t cells = 0;
  std::size_t numbers = 0;
  for (std::size_t i = firstData; i < records.size(); ++i) {
    if (records[i].Cells.size() != count) continue;
    for (const std::string& cell : records[i].Cells) {
      ++cells;
      if (IsNumberEither(cell)) ++numbers;
    }
  }
  return static_cast<double>(numbers) / static_cast<double>(cells) *
         (static_cast<double>(agreeing) / static_cast<double>(dataRecords));
}

// Cells that read as a name rather than a number: they hold a letter and are no number.
std::size_t CountNameCells(const TTextRecord& record, char decimalMark) {
  const auto isName = [&](const std::string& cell) {
    const bool letter = std::any_of(cell.begin(), cell.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
             static_cast<unsigned char>(c) >= 0x80;
    });
    return letter && !CellNumber(cell, decimalMark);
  };
  return static_cast<std::size_t>(std::count_if(record.Cells.begin(), record.Cells.end(), isName));
}

bool IsReservedName(std::string_view name) {
  if (IsBuiltInName(name)) return true;
  return std::any_of(std::begin(kLossFormulaNames), std::end(kLossFormulaNames),
                     [&](std::string_view reserved) { return EqualsIgnoringCase(name, reserved); });
}

// name := ( letter | '_' ) { letter | digit | '_' }: each run of other characters becomes
// one '_', none at either end; a name that would start with a digit gets a '_' before it.
std::string FormulaNameOf(std::string_view text) {
  std::string name;
  bool pendingUnderscore = false;
  for (const char c : TrimBlanks(text)) {
    const bool nameChar =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!nameChar) {
      pendingUnderscore = !name.empty();
      continue;
    }
    if (pendingUnderscore) name.push_back('_');
    pendingUnderscore = false;
    name.push_back(c);
  }
  if (!name.empty() && name.front() >= '0' && name.front() <= '9') name.insert(0, "_");
  if (name.size() > static_cast<std::size_t>(TFormula::MaxNameLength)) {
    name.resize(static_cast<std::size_t>(TFormula::MaxNameLength));
  }
  return name;
}

// A name with a suffix, shortened so the whole stays within the formula name length.
std::string WithSuffix(const std::string& name, const std::string& suffix) {
  const std::size_t room = static_cast<std::size_t>(TFormula::MaxNameLength) - suffix.size();
  return name.substr(0, std::min(name.size(), room)) + suffix;
}

const std::string* CellAt(const TTextRecord& record, int column) {
  if (column < 0 || static_cast<std::size_t>(column) >= record.Cells.size()) return nullptr;
  return &record.Cells[static_cast<std::size_t>(column)];
}

// The columns in use in the order X..., Y, W, set.
std::vector<int> UsedColumns(const TColumnRoles& roles) {
  std::vector<int> used = roles.X;
  used.push_back(roles.Y);
  if (roles.W >= 0) used.push_back(roles.W);
  if (roles.Set >= 0) used.push_back(roles.Set);
  return used;
}

}  // namespace

char SeparatorChar(TSeparator separator) {
  switch (separator) {
    case TSeparator::Comma:
      return ',';
    case TSeparator::Semicolon:
      return ';';
    case TSeparator::Tab:
      return '\t';
    case TSeparator::Blanks:
      break;
  }
  return ' ';
}

std::optional<TSeparator> SeparatorByName(std::string_view name) {
  for (const TSeparatorInfo& info : Separators) {
    for (const char* candidate : info.Names) {
      if (name == candidate) return info.Separator;
    }
  }
  for (const TSeparatorInfo& info : Separators) {
    for (const char* candidate : info.Names) {
      if (EqualsIgnoringCase(name, candidate)) return info.Separator;
    }
  }
  return std::nullopt;
}

TTextTable SplitTable(std::string_view text, const TTableFormat& format, TWorkProgress* progress) {
  TTextTable table;
  TRecordReader reader(text, format);
  TTextRecord record;
  if (format.HasHeader && reader.Next(record)) table.Header = std::move(record.Cells);
  for (;;) {
    ReportProgress(progress, reader.Position(), text.size());
    if (!reader.Next(record)) break;
    table.Records.push_back(record);
  }
  table.UnclosedQuoteLine = reader.UnclosedQuoteLine();

  // The columns up to the last one that holds something anywhere.
  std::size_t columns = 0;
  const auto widen = [&columns](const std::vector<std::string>& cells) {
    for (std::size_t c = cells.size(); c > columns; --c) {
      if (!cells[c - 1].empty()) {
        columns = c;
        break;
      }
    }
  };
  widen(table.Header);
  for (const TTextRecord& r : table.Records) widen(r.Cells);
  table.ColumnCount = static_cast<int>(columns);
  return table;
}

std::optional<double> CellNumber(std::string_view cell, char decimalMark) {
  std::string text(TrimBlanks(cell));
  if (decimalMark != '.') {
    if (text.find('.') != std::string::npos) return std::nullopt;
    std::replace(text.begin(), text.end(), decimalMark, '.');
  }
  if (!IsDecimalNumberSyntax(text)) return std::nullopt;
  double value = 0.0;
  if (ReadLeadingDouble(text, value) != text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

TTableFormat DetectTableFormat(std::string_view text, int skipLines,
                               std::optional<TSeparator> separator) {
  TTableFormat format;
  format.SkipLines = std::max(skipLines, 0);
  format.Separator = separator.value_or(TSeparator::Blanks);
  double best = -1.0;
  for (const TSeparator candidate :
       {TSeparator::Tab, TSeparator::Semicolon, TSeparator::Comma, TSeparator::Blanks}) {
    if (separator) break;
    TTableFormat trial = format;
    trial.Separator = candidate;
    const double score = SeparatorScore(SampleRecords(text, trial));
    if (score > best) {
      best = score;
      format.Separator = candidate;
    }
  }

  const std::vector<TTextRecord> records = SampleRecords(text, format);
  format.DecimalMark = '.';
  if (format.Separator != TSeparator::Comma) {
    std::size_t withComma = 0;
    std::size_t withPoint = 0;
    for (const TTextRecord& record : records) {
      for (const std::string& cell : record.Cells) {
        if (CellNumber(cell, ',') && !CellNumber(cell, '.')) ++withComma;
        if (CellNumber(cell, '.') && !CellNumber(cell, ',')) ++withPoint;
      }
    }
    if (withComma > withPoint) format.DecimalMark = ',';
  }

  if (!records.empty()) {
    const std::size_t first = CountNameCells(records[0], format.DecimalMark);
    const std::size_t second =
        records.size() > 1 ? CountNameCells(records[1], format.DecimalMark) : 0;
    format.HasHeader = first > 0 && first > second;
  }
  return format;
}

TColumnRoles DefaultColumnRoles(const TTextTable& table, char decimalMark) {
  std::vector<int> numeric;
  for (int c = 0; c < table.ColumnCount; ++c) {
    const bool number =
        std::any_of(table.Records.begin(), table.Records.end(), [&](const TTextRecord& r) {
          const std::string* cell = CellAt(r, c);
          return cell != nullptr && CellNumber(*cell, decimalMark).has_value();
        });
    if (number) numeric.push_back(c);
  }
  if (numeric.empty()) {
    for (int c = 0; c < table.ColumnCount; ++c) numeric.push_back(c);
  }
  TColumnRoles roles;
  if (numeric.empty()) return roles;
  roles.Y = numeric.back();
  numeric.pop_back();
  roles.X = std::move(numeric);
  return roles;
}

std::optional<int> FindColumn(const TTextTable& table, std::string_view name) {
  const std::string_view trimmed = TrimBlanks(name);
  if (!trimmed.empty() &&
      std::all_of(trimmed.begin(), trimmed.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    if (trimmed.size() > 9) return std::nullopt;
    const int number = std::stoi(std::string(trimmed));
    if (number >= 1 && number <= table.ColumnCount) return number - 1;
    return std::nullopt;
  }
  for (std::size_t c = 0; c < table.Header.size(); ++c) {
    if (EqualsIgnoringCase(TrimBlanks(table.Header[c]), trimmed)) return static_cast<int>(c);
  }
  std::vector<TNameChange> changes;
  const std::vector<std::string> names = MakeVariableNames(table.Header, changes);
  for (std::size_t c = 0; c < names.size(); ++c) {
    if (EqualsIgnoringCase(names[c], trimmed)) return static_cast<int>(c);
  }
  return std::nullopt;
}

std::vector<std::string> MakeVariableNames(const std::vector<std::string>& texts,
                                           std::vector<TNameChange>& changes) {
  std::vector<std::string> names;
  std::set<std::string> taken;  // lower case
  for (std::size_t i = 0; i < texts.size(); ++i) {
    std::string name = FormulaNameOf(texts[i]);
    if (name.empty()) name = "Var" + std::to_string(i + 1);
    if (IsReservedName(name)) name = WithSuffix(name, "_");
    std::string unique = name;
    for (int k = 2; taken.count(LowerAscii(unique)) != 0; ++k) {
      unique = WithSuffix(name, "_" + std::to_string(k));
    }
    taken.insert(LowerAscii(unique));
    if (unique != texts[i]) changes.push_back({texts[i], unique});
    names.push_back(std::move(unique));
  }
  return names;
}

std::string CellTextForMessage(std::string_view cell) {
  constexpr std::size_t kShownCharacters = 40;
  std::string text;
  std::size_t shown = 0;
  for (std::size_t i = 0; i < cell.size(); ++shown) {
    if (shown == kShownCharacters) return text + "\xE2\x80\xA6";  // U+2026, the ellipsis
    const auto byte = static_cast<unsigned char>(cell[i]);
    const std::size_t length = Utf8SequenceLength(cell, i);
    if (byte < 0x20 || byte == 0x7F || length == 0) {
      constexpr char kHex[] = "0123456789ABCDEF";
      text += {'\\', 'x', kHex[byte >> 4], kHex[byte & 0xF]};
      ++i;
    } else {
      text.append(cell.substr(i, length));
      i += length;
    }
  }
  return text;
}

std::string ProblemText(const TCellProblem& problem) {
  std::string text =
      "line " + std::to_string(problem.Line) + ", column " + std::to_string(problem.Column) + ": ";
  if (problem.Fault == TCellFault::Empty) return text + "empty cell";
  return text + "'" + CellTextForMessage(problem.Text) + "' is not a number";
}

std::string CountText(std::size_t count, std::string_view singular, std::string_view plural) {
  return std::to_string(count) + " " + std::string(count == 1 ? singular : plural);
}

std::string ProblemListText(const std::vector<TCellProblem>& problems, std::size_t limit) {
  std::string text;
  const std::size_t shown = std::min(problems.size(), limit);
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) text += '\n';
    text += ProblemText(problems[i]);
  }
  if (problems.size() > shown) {
    text += "\n... and " + std::to_string(problems.size() - shown) + " more";
  }
  return text;
}

TImportPlan PlanImport(const TTextTable& table, const TColumnRoles& roles, char decimalMark) {
  if (table.UnclosedQuoteLine > 0) {
    throw TError("line " + std::to_string(table.UnclosedQuoteLine) + ": a quote is not closed");
  }
  if (roles.Y < 0) throw TError("Choose the column of the observed values");
  const std::vector<int> used = UsedColumns(roles);
  std::set<int> seen;
  for (const int column : used) {
    if (column < 0 || column >= table.ColumnCount) {
      throw TError("There is no column " + std::to_string(column + 1));
    }
    if (!seen.insert(column).second) {
      throw TError("Column " + std::to_string(column + 1) + " is chosen twice");
    }
  }

  TImportPlan plan;
  if (table.Header.empty()) {
    for (std::size_t i = 0; i < roles.X.size(); ++i)
      plan.VarNames.push_back("Var" + std::to_string(i + 1));
  } else {
    std::vector<std::string> texts;
    for (const int column : roles.X) {
      const std::string* cell = static_cast<std::size_t>(column) < table.Header.size()
                                    ? &table.Header[static_cast<std::size_t>(column)]
                                    : nullptr;
      texts.push_back(cell != nullptr ? *cell : std::string());
    }
    plan.VarNames = MakeVariableNames(texts, plan.Renamed);
  }

  plan.RecordCount = static_cast<int>(table.Records.size());
  for (const TTextRecord& record : table.Records) {
    bool faulty = false;
    // Problems of a record are listed left to right, as a reader of the file meets them.
    std::vector<int> columns = used;
    std::sort(columns.begin(), columns.end());
    for (const int column : columns) {
      const std::string* cell = CellAt(record, column);
      TCellProblem problem{record.Line, column + 1, TCellFault::Empty, cell ? *cell : ""};
      if (cell == nullptr || cell->empty()) {
        plan.Problems.push_back(problem);
        faulty = true;
      } else if (column != roles.Set && !CellNumber(*cell, decimalMark)) {
        problem.Fault = TCellFault::NotANumber;
        plan.Problems.push_back(problem);
        faulty = true;
      }
    }
    if (faulty) ++plan.ProblemRows;
  }
  return plan;
}

std::unique_ptr<TData> BuildImportedTable(const TTextTable& table, const TColumnRoles& roles,
                                          char decimalMark, const TImportPlan& plan,
                                          bool skipProblemRows, TReadNotes& notes,
                                          TWorkProgress* progress) {
  if (!plan.Problems.empty() && !skipProblemRows) throw TError(ProblemText(plan.Problems.front()));
  const int varCount = static_cast<int>(roles.X.size());
  std::vector<TDataRec> rows;
  rows.reserve(table.Records.size());
  // The set cells of the rows kept, and the records they come from for a message.
  std::vector<std::string> setCells;
  std::vector<const TTextRecord*> setRecords;
  for (const TTextRecord& record : table.Records) {
    ReportProgress(progress, rows.size(), table.Records.size());
    const auto value = [&](int column) -> std::optional<double> {
      const std::string* cell = CellAt(record, column);
      return cell != nullptr ? CellNumber(*cell, decimalMark) : std::nullopt;
    };
    TDataRec row(varCount);
    bool complete = true;
    for (int i = 0; i < varCount && complete; ++i) {
      const std::optional<double> x = value(roles.X[static_cast<std::size_t>(i)]);
      complete = x.has_value();
      if (complete) row.X[static_cast<std::size_t>(i)] = *x;
    }
    const std::optional<double> y = value(roles.Y);
    const std::optional<double> w = roles.W >= 0 ? value(roles.W) : std::optional<double>(1.0);
    const std::string* set = roles.Set >= 0 ? CellAt(record, roles.Set) : nullptr;
    if (roles.Set >= 0 && (set == nullptr || set->empty())) continue;
    if (!complete || !y || !w) continue;  // a problem row, left out as the plan says
    if (set != nullptr) {
      setCells.push_back(*set);
      setRecords.push_back(&record);
    }
    row.Y = *y;
    row.W = *w;
    if (!(row.W > 0.0)) notes.nonPositiveWeightSeen = true;
    rows.push_back(std::move(row));
  }
  if (rows.empty()) throw TError("No data rows");
  TSetColumn sets;
  if (roles.Set >= 0) {
    sets = SetsOfColumn(setCells);
    if (!sets.Refusal.empty()) {
      if (sets.RefusedCell < 0) throw TError(sets.Refusal);
      const TTextRecord& record = *setRecords[static_cast<std::size_t>(sets.RefusedCell)];
      throw TError("line " + std::to_string(record.Line) + ", column " +
                   std::to_string(roles.Set + 1) + ": " + sets.Refusal);
    }
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i].Set = sets.RowSets[i];
  }
  auto data = std::make_unique<TData>(varCount, std::move(rows));
  data->SetNames = std::move(sets.Names);
  data->VarNames = plan.VarNames;
  data->EnsureVarNames();
  return data;
}

TTableImport PrepareImport(std::string_view text, const std::optional<TTableFormat>& format,
                           const std::optional<TColumnRoles>& roles, TWorkProgress* progress) {
  TTableImport import;
  import.Format = format ? *format : DetectTableFormat(text);
  import.Table = SplitTable(text, import.Format, progress);
  if (import.Table.Records.empty()) throw TError("No data rows");
  import.Roles = roles ? *roles : DefaultColumnRoles(import.Table, import.Format.DecimalMark);
  import.Plan = PlanImport(import.Table, import.Roles, import.Format.DecimalMark);
  return import;
}

std::unique_ptr<TData> BuildImportedTable(const TTableImport& import, bool skipProblemRows,
                                          TReadNotes& notes, TWorkProgress* progress) {
  return BuildImportedTable(import.Table, import.Roles, import.Format.DecimalMark, import.Plan,
                            skipProblemRows, notes, progress);
}

}  // namespace sa
