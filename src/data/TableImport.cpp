// Delimited text tables. One record reader serves the detection and the import, so a file
// is guessed the way it is then read; every cell is checked before a table is built.

#include "data/TableImport.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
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

// The cells of a split table that are no numbers, told apart by two NaN patterns: a number
// cell is always finite.
constexpr double kEmptyCell = std::bit_cast<double>(TTextTable::EmptyCellBits);
constexpr double kTextCell = std::bit_cast<double>(TTextTable::TextCellBits);

// The names a loss formula gives a row's values; a variable cannot take them.
constexpr std::string_view kLossFormulaNames[] = {"Weight", "Obs_Pred"};

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

bool IsLineBreak(char c) {
  return c == '\n' || c == '\r';
}

// The result is a view into the caller's characters and must not outlive them. Line breaks are not
// trimmed.
std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Reads records from text, one physical line or more (a quoted line break) at a time. A
// cell is a view of the text; only a quoted cell that differs from its text between the
// quotes (a doubled quote, a line break, text after the closing quote) is written out, into
// the reader's own buffer.
class TRecordReader {
 public:
  TRecordReader(std::string_view text, const TTableFormat& format)
      : text_(text), separator_(format.Separator) {
    for (int i = 0; i < format.SkipLines && pos_ < text_.size(); ++i) SkipLine();
  }
  // A reader at the start of a record it gave before.
  TRecordReader(std::string_view text, TSeparator separator, const TTextRecord& record)
      : text_(text), separator_(separator), pos_(record.Offset), line_(record.Line) {}

  // The line of a quote still open at the end of the text; 0 when none.
  int UnclosedQuoteLine() const { return unclosedQuoteLine_; }
  // The bytes of the text read so far.
  std::size_t Position() const { return pos_; }
  // The line and the byte where the record last read starts.
  int RecordLine() const { return recordLine_; }
  std::size_t RecordOffset() const { return recordOffset_; }

  // The next record that is neither a comment nor blank; false at the end of the text.
  bool Next() {
    while (pos_ < text_.size()) {
      recordLine_ = line_;
      recordOffset_ = pos_;
      std::size_t first = pos_;
      while (first < text_.size() && IsBlank(text_[first])) ++first;
      if (first < text_.size() && text_[first] == '#') {
        SkipLine();
        continue;
      }
      ReadCells();
      for (const TSpan& span : spans_) {
        if (span.Size > 0) return true;
      }
    }
    return false;
  }
  // The cells of the record last read; valid until the next call of Next.
  std::size_t CellCount() const { return spans_.size(); }
  std::string_view Cell(std::size_t i) const {
    const TSpan& span = spans_[i];
    return (span.Written ? std::string_view(written_) : text_).substr(span.Begin, span.Size);
  }
  std::vector<std::string> CellTexts() const {
    std::vector<std::string> cells;
    cells.reserve(spans_.size());
    for (std::size_t i = 0; i < spans_.size(); ++i) cells.emplace_back(Cell(i));
    return cells;
  }

 private:
  struct TSpan {
    std::size_t Begin = 0;
    std::size_t Size = 0;
    bool Written = false;  // in written_, not in the text
  };

  // Moves past the line break at pos_ (CR LF counts once) and counts the line.
  void TakeLineBreak() {
    // pos_ must be on a line break when this is called. CR LF is taken as a pair, otherwise each
    // Windows line would count twice.
    if (text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') ++pos_;
    ++pos_;
    ++line_;
  }

  void SkipLine() {
    while (pos_ < text_.size() && !IsLineBreak(text_[pos_])) ++pos_;
    if (pos_ < text_.size()) TakeLineBreak();
  }

  bool IsSeparator(char c) const {
    return separator_ == TSeparator::Blanks ? IsBlank(c) : c == SeparatorChar(separator_);
  }

  // record := cell { separator cell } line-break, from pos_ on; pos_ ends after the line
  // break. Blanks before a cell are no part of it (with Blanks they are the separator).
  void ReadCells() {
    spans_.clear();
    written_.clear();
    const bool blanks = separator_ == TSeparator::Blanks;
    const char separator = SeparatorChar(separator_);
    while (true) {
      // A tab that separates is no blank before a cell.
      while (pos_ < text_.size() && IsBlank(text_[pos_]) && (blanks || text_[pos_] != separator)) {
        ++pos_;
      }
      TSpan span;
      bool quoted = false;
      if (pos_ < text_.size() && text_[pos_] == '"') {
        quoted = true;
        span = ReadQuotedCell();
      } else {
        const std::size_t begin = pos_;
        if (blanks) {
          while (pos_ < text_.size() && !IsBlank(text_[pos_]) && !IsLineBreak(text_[pos_])) ++pos_;
        } else {
          while (pos_ < text_.size() && text_[pos_] != separator && !IsLineBreak(text_[pos_])) {
            ++pos_;
          }
        }
        std::size_t end = pos_;
        while (end > begin && IsBlank(text_[end - 1])) --end;
        span = {begin, end - begin, false};
      }
      // An unquoted empty cell between blanks is the separator's run, no cell.
      if (!blanks || quoted || span.Size > 0) spans_.push_back(span);
      if (pos_ >= text_.size()) return;
      if (IsLineBreak(text_[pos_])) {
        TakeLineBreak();
        return;
      }
      ++pos_;  // the separator; with Blanks the run of blanks goes with the next cell
    }
  }

  // cell := '"' { char | '""' } '"' { char but separator, line break }, at pos_ on the
  // opening quote; pos_ ends on the separator or line break after it, or at the end. Blanks
  // after the closing quote are dropped, other characters there kept. A line break in the
  // quotes becomes '\n'.
  TSpan ReadQuotedCell() {
    const std::size_t open = pos_;
    // Most quoted cells are their text between the quotes: a view, nothing written.
    std::size_t close = open + 1;
    while (close < text_.size() && text_[close] != '"' && !IsLineBreak(text_[close])) ++close;
    if (close < text_.size() && text_[close] == '"' &&
        (close + 1 >= text_.size() || text_[close + 1] != '"')) {
      std::size_t after = close + 1;
      while (after < text_.size() && IsBlank(text_[after]) && !IsSeparator(text_[after])) ++after;
      if (after >= text_.size() || IsSeparator(text_[after]) || IsLineBreak(text_[after])) {
        pos_ = after;
        return {open + 1, close - open - 1, false};
      }
    }
    const int quoteLine = line_;
    TSpan span{written_.size(), 0, true};
    bool inQuotes = true;
    ++pos_;
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (inQuotes) {
        if (c == '"') {
          if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '"') {
            written_.push_back('"');
            pos_ += 2;
          } else {
            inQuotes = false;
            ++pos_;
          }
        } else if (IsLineBreak(c)) {
          written_.push_back('\n');
          TakeLineBreak();
        } else {
          written_.push_back(c);
          ++pos_;
        }
        continue;
      }
      if (IsLineBreak(c) || IsSeparator(c)) break;
      if (!IsBlank(c)) written_.push_back(c);
      ++pos_;
    }
    if (inQuotes) unclosedQuoteLine_ = quoteLine;
    span.Size = written_.size() - span.Begin;
    return span;
  }

  std::string_view text_;
  TSeparator separator_;
  std::size_t pos_ = 0;
  int line_ = 1;
  int recordLine_ = 0;
  std::size_t recordOffset_ = 0;
  int unclosedQuoteLine_ = 0;
  std::vector<TSpan> spans_;
  std::string written_;
};

// The first records of text as the format splits them, their cells as texts.
using TSample = std::vector<std::vector<std::string>>;
TSample SampleRecords(std::string_view text, const TTableFormat& format) {
  TSample records;
  TRecordReader reader(text, format);
  while (records.size() < kSampleRecords && reader.Next()) records.push_back(reader.CellTexts());
  return records;
}

// The decimal mark is not chosen yet when separators are compared, so a number with either mark
// counts.
bool IsNumberEither(std::string_view cell) {
  return CellNumber(cell, '.').has_value() || CellNumber(cell, ',').has_value();
}

// How well a separator splits the sample: the share of numbers among the cells of the data
// records (those after the first, which may be a header) that have the most common count
// of cells, times the share of data records that have it. Negative when that count or the
// first record's is below 2, or when no more than half the data records have it. A short or
// long row or two then lowers the score instead of ruling the separator out, so a damaged
// row cannot hand the table to a separator that splits nothing.
double SeparatorScore(const TSample& records) {
  if (records.empty() || records[0].size() < 2) return -1.0;
  const std::size_t firstData = records.size() > 1 ? 1 : 0;
  const std::size_t dataRecords = records.size() - firstData;
  // The most common count; of two as common, the larger, which splits more.
  std::vector<std::size_t> counts;
  for (std::size_t i = firstData; i < records.size(); ++i) counts.push_back(records[i].size());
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
    if (records[i].size() != count) continue;
    for (const std::string& cell : records[i]) {
      ++cells;
      if (IsNumberEither(cell)) ++numbers;
    }
  }
  return static_cast<double>(numbers) / static_cast<double>(cells) *
         (static_cast<double>(agreeing) / static_cast<double>(dataRecords));
}

// Cells that read as a name rather than a number: they hold a letter and are no number.
std::size_t CountNameCells(const std::vector<std::string>& record, char decimalMark) {
  const auto isName = [&](const std::string& cell) {
    const bool letter = std::any_of(cell.begin(), cell.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
             static_cast<unsigned char>(c) >= 0x80;
    });
    return letter && !CellNumber(cell, decimalMark);
  };
  return static_cast<std::size_t>(std::count_if(record.begin(), record.end(), isName));
}

bool IsReservedName(std::string_view name) {
  if (IsBuiltInName(name)) return true;
  // Case is ignored, so "weight" is reserved just as "Weight" is.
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

// The columns in use in the order X..., Y, W, set.
std::vector<int> UsedColumns(const TColumnRoles& roles) {
  std::vector<int> used = roles.X;
  used.push_back(roles.Y);
  if (roles.W >= 0) used.push_back(roles.W);
  if (roles.Set >= 0) used.push_back(roles.Set);
  return used;
}

}  // namespace

// ReadCells tests for blanks with IsBlank when the separator is Blanks, so the ' ' returned for it
// is not compared there.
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
  // An exact match with any name is preferred; only when there is none does the second pass ignore
  // case.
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

TTextTable SplitTable(std::shared_ptr<const std::string> text, const TTableFormat& format,
                      TWorkProgress* progress) {
  TTextTable table;
  table.Format = format;
  table.Text = text ? std::move(text) : std::make_shared<const std::string>();
  const std::string_view all = *table.Text;
  TRecordReader reader(all, format);
  // The columns up to the last one that holds something anywhere.
  std::size_t columns = 0;
  if (format.HasHeader && reader.Next()) {
    table.Header = reader.CellTexts();
    for (std::size_t c = table.Header.size(); c > columns; --c) {
      if (!table.Header[c - 1].empty()) {
        columns = c;
        break;
      }
    }
  }
  for (;;) {
    ReportProgress(progress, reader.Position(), all.size());
    if (!reader.Next()) break;
    table.AppendRecord(reader.RecordOffset(), reader.RecordLine());
    const std::size_t count = reader.CellCount();
    std::size_t filled = 0;  // one past the last cell that is not empty
    for (std::size_t c = 0; c < count; ++c) {
      const std::string_view cell = reader.Cell(c);
      double value = kTextCell;
      if (cell.empty()) {
        value = kEmptyCell;
      } else {
        filled = c + 1;
        if (const std::optional<double> number = CellNumber(cell, format.DecimalMark)) {
          value = *number;
        }
      }
      table.AppendCell(value);
    }
    columns = std::max(columns, filled);
  }
  table.UnclosedQuoteLine = reader.UnclosedQuoteLine();
  table.ColumnCount = static_cast<int>(columns);
  return table;
}

TTextTable SplitTable(std::string_view text, const TTableFormat& format, TWorkProgress* progress) {
  return SplitTable(std::make_shared<const std::string>(text), format, progress);
}

void TTextTable::AppendRecord(std::size_t offset, int line) {
  // The record before this one ends where this one starts: a count other than the first
  // record's ends the uniform table, and the starts so far become an index.
  const std::size_t first = CellTotal;
  const std::size_t before = Records.size();
  if (FirstCells.empty()) {
    if (before == 1) UniformCellCount = first;
    if (before > 1 && first != before * UniformCellCount) {
      FirstCells.reserve(before + 1);
      for (std::size_t r = 0; r < before; ++r) FirstCells.push_back(r * UniformCellCount);
      FirstCells.push_back(first);
    }
  } else {
    FirstCells.push_back(first);
  }
  Records.push_back({offset, line});
}

void TTextTable::AppendCell(double cell) {
  if (CellTotal % CellBlockSize == 0) {
    CellBlocks.emplace_back();
    CellBlocks.back().reserve(CellBlockSize);
  }
  CellBlocks.back().push_back(cell);
  ++CellTotal;
}

void TTextTable::ReleaseCellsBefore(std::size_t first) {
  for (std::size_t b = 0; b < first / CellBlockSize && b < CellBlocks.size(); ++b) {
    std::vector<double>().swap(CellBlocks[b]);
  }
}

std::vector<std::string> TTextTable::RecordCells(std::size_t r) const {
  TRecordReader reader(*Text, Format.Separator, Records[r]);
  return reader.Next() ? reader.CellTexts() : std::vector<std::string>();
}

std::string TTextTable::CellText(std::size_t r, int c) const {
  if (Cell(r, c).Kind == TCellKind::Missing) return std::string();
  TRecordReader reader(*Text, Format.Separator, Records[r]);
  if (!reader.Next() || static_cast<std::size_t>(c) >= reader.CellCount()) return std::string();
  return std::string(reader.Cell(static_cast<std::size_t>(c)));
}

std::optional<double> CellNumber(std::string_view cell, char decimalMark) {
  std::string_view text = TrimBlanks(cell);
  // Cells are short: the text with '.' for the mark goes to the stack, not the heap.
  char small[64];
  std::string large;
  if (decimalMark != '.') {
    if (text.find('.') != std::string_view::npos) return std::nullopt;
    char* copy = small;
    if (text.size() > sizeof small) {
      large.assign(text);
      copy = large.data();
    }
    for (std::size_t i = 0; i < text.size(); ++i) copy[i] = text[i] == decimalMark ? '.' : text[i];
    text = std::string_view(copy, text.size());
  }
  if (!IsDecimalNumberSyntax(text)) return std::nullopt;
  // The syntax leaves a digit or '.' after a '+', which the reader takes as the same value.
  if (text.front() == '+') text.remove_prefix(1);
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

  const TSample records = SampleRecords(text, format);
  format.DecimalMark = '.';
  if (format.Separator != TSeparator::Comma) {
    std::size_t withComma = 0;
    std::size_t withPoint = 0;
    for (const std::vector<std::string>& record : records) {
      for (const std::string& cell : record) {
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

TColumnRoles DefaultColumnRoles(const TTextTable& table) {
  std::vector<bool> number(static_cast<std::size_t>(table.ColumnCount), false);
  int found = 0;
  for (std::size_t r = 0; r < table.Records.size() && found < table.ColumnCount; ++r) {
    for (int c = 0; c < table.ColumnCount; ++c) {
      if (!number[static_cast<std::size_t>(c)] && table.Cell(r, c).Kind == TCellKind::Number) {
        number[static_cast<std::size_t>(c)] = true;
        ++found;
      }
    }
  }
  std::vector<int> numeric;
  for (int c = 0; c < table.ColumnCount; ++c) {
    if (number[static_cast<std::size_t>(c)]) numeric.push_back(c);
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
  // A name of digits alone is a column number counted from 1 and is not looked for in the header,
  // even when it is out of range.
  if (!trimmed.empty() &&
      std::all_of(trimmed.begin(), trimmed.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    // Nine digits at most, 999999999, fit an int, so std::stoi cannot overflow.
    if (trimmed.size() > 9) return std::nullopt;
    const int number = std::stoi(std::string(trimmed));
    if (number >= 1 && number <= table.ColumnCount) return number - 1;
    return std::nullopt;
  }
  for (std::size_t c = 0; c < table.Header.size(); ++c) {
    if (EqualsIgnoringCase(TrimBlanks(table.Header[c]), trimmed)) return static_cast<int>(c);
  }
  // Next the names as formulas spell them are tried, so "Temp_C" finds the header "Temp. (°C)".
  // The whole header is passed, which makes the index in names a column of the table; the changes
  // are not needed here.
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
    // The number is the place in texts, counted from 1, so an empty third text gives "Var3".
    if (name.empty()) name = "Var" + std::to_string(i + 1);
    // "Weight" becomes "Weight_".
    if (IsReservedName(name)) name = WithSuffix(name, "_");
    std::string unique = name;
    // Names are compared in lower case, so two that differ only in case count as equal: "Run",
    // "run", "Run" give "Run", "run_2", "Run_3". Each try starts from name again, which keeps
    // suffixes from piling up.
    for (int k = 2; taken.count(LowerAscii(unique)) != 0; ++k) {
      unique = WithSuffix(name, "_" + std::to_string(k));
    }
    taken.insert(LowerAscii(unique));
    // The comparison is with the text as given, so a text replaced because it was empty is
    // reported as well.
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
  // With 12 problems and a limit of 10, ten lines are followed by "... and 2 more".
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

TImportPlan PlanImport(const TTextTable& table, const TColumnRoles& roles) {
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
  // Problems of a record are listed left to right, as a reader of the file meets them.
  std::vector<int> columns = used;
  std::sort(columns.begin(), columns.end());
  for (std::size_t r = 0; r < table.Records.size(); ++r) {
    bool faulty = false;
    for (const int column : columns) {
      const TCellKind kind = table.Cell(r, column).Kind;
      const int line = table.Records[r].Line;
      if (kind == TCellKind::Missing || kind == TCellKind::Empty) {
        plan.Problems.push_back({line, column + 1, TCellFault::Empty, std::string()});
        faulty = true;
      } else if (column != roles.Set && kind == TCellKind::Text) {
        plan.Problems.push_back(
            {line, column + 1, TCellFault::NotANumber, table.CellText(r, column)});
        faulty = true;
      }
    }
    if (faulty) ++plan.ProblemRows;
  }
  return plan;
}

namespace {

// BuildImportedTable. consumed, when given, is the table itself, whose text goes once the
// set cells' texts are taken and whose cells go block by block as their rows are built.
std::unique_ptr<TData> BuildRows(const TTextTable& table, const TColumnRoles& roles,
                                 const TImportPlan& plan, bool skipProblemRows, TReadNotes& notes,
                                 TWorkProgress* progress, TTextTable* consumed) {
  if (!plan.Problems.empty() && !skipProblemRows) throw TError(ProblemText(plan.Problems.front()));
  const int varCount = static_cast<int>(roles.X.size());
  const auto number = [&table](std::size_t r, int column) {
    return table.Cell(r, column).Kind == TCellKind::Number;
  };
  // The records that become rows: every cell in use a number (the set cell not empty).
  const auto complete = [&](std::size_t r) {
    if (roles.Set >= 0 && table.Cell(r, roles.Set).Kind != TCellKind::Number &&
        table.Cell(r, roles.Set).Kind != TCellKind::Text) {
      return false;
    }
    for (const int x : roles.X) {
      if (!number(r, x)) return false;
    }
    return number(r, roles.Y) && (roles.W < 0 || number(r, roles.W));
  };
  // The set cells of the rows kept, and the records they come from for a message.
  std::vector<std::string> setCells;
  std::vector<std::size_t> setRecords;
  std::size_t kept = 0;
  for (std::size_t r = 0; r < table.Records.size(); ++r) {
    if (!complete(r)) continue;  // a problem row, left out as the plan says
    ++kept;
    if (roles.Set >= 0) {
      setCells.push_back(table.CellText(r, roles.Set));
      setRecords.push_back(r);
    }
  }
  if (kept == 0) throw TError("No data rows");
  TSetColumn sets;
  if (roles.Set >= 0) {
    sets = SetsOfColumn(setCells);
    if (!sets.Refusal.empty()) {
      if (sets.RefusedCell < 0) throw TError(sets.Refusal);
      const TTextRecord& record =
          table.Records[setRecords[static_cast<std::size_t>(sets.RefusedCell)]];
      throw TError("line " + std::to_string(record.Line) + ", column " +
                   std::to_string(roles.Set + 1) + ": " + sets.Refusal);
    }
  }
  setCells = {};
  if (consumed != nullptr) consumed->Text.reset();

  std::vector<TDataRec> rows;
  rows.reserve(kept);
  std::size_t nextRelease = TTextTable::CellBlockSize;  // the first cell of the next block
  for (std::size_t r = 0; r < table.Records.size(); ++r) {
    ReportProgress(progress, r, table.Records.size());
    if (consumed != nullptr && table.FirstCell(r) >= nextRelease) {
      consumed->ReleaseCellsBefore(table.FirstCell(r));
      nextRelease =
          (table.FirstCell(r) / TTextTable::CellBlockSize + 1) * TTextTable::CellBlockSize;
    }
    if (!complete(r)) continue;
    TDataRec row(varCount);
    for (int i = 0; i < varCount; ++i) {
      row.X[static_cast<std::size_t>(i)] = table.Cell(r, roles.X[static_cast<std::size_t>(i)]).Number;
    }
    row.Y = table.Cell(r, roles.Y).Number;
    row.W = roles.W >= 0 ? table.Cell(r, roles.W).Number : 1.0;
    if (!(row.W > 0.0)) notes.nonPositiveWeightSeen = true;
    if (roles.Set >= 0) row.Set = sets.RowSets[rows.size()];
    rows.push_back(std::move(row));
  }
  auto data = std::make_unique<TData>(varCount, std::move(rows));
  data->SetNames = std::move(sets.Names);
  data->VarNames = plan.VarNames;
  data->EnsureVarNames();
  return data;
}

}  // namespace

std::unique_ptr<TData> BuildImportedTable(const TTextTable& table, const TColumnRoles& roles,
                                          const TImportPlan& plan, bool skipProblemRows,
                                          TReadNotes& notes, TWorkProgress* progress) {
  return BuildRows(table, roles, plan, skipProblemRows, notes, progress, nullptr);
}

TTableImport PrepareImport(std::shared_ptr<const std::string> text,
                           const std::optional<TTableFormat>& format,
                           const std::optional<TColumnRoles>& roles, TWorkProgress* progress) {
  TTableImport import;
  import.Format = format ? *format : DetectTableFormat(text ? *text : std::string_view());
  import.Table = SplitTable(std::move(text), import.Format, progress);
  if (import.Table.Records.empty()) throw TError("No data rows");
  import.Roles = roles ? *roles : DefaultColumnRoles(import.Table);
  import.Plan = PlanImport(import.Table, import.Roles);
  return import;
}

TTableImport PrepareImport(std::string_view text, const std::optional<TTableFormat>& format,
                           const std::optional<TColumnRoles>& roles, TWorkProgress* progress) {
  return PrepareImport(std::make_shared<const std::string>(text), format, roles, progress);
}

std::unique_ptr<TData> BuildImportedTable(const TTableImport& import, bool skipProblemRows,
                                          TReadNotes& notes, TWorkProgress* progress) {
  return BuildImportedTable(import.Table, import.Roles, import.Plan, skipProblemRows, notes,
                            progress);
}

std::unique_ptr<TData> BuildImportedTable(TTableImport&& import, bool skipProblemRows,
                                          TReadNotes& notes, TWorkProgress* progress) {
  std::unique_ptr<TData> data =
      BuildRows(import.Table, import.Roles, import.Plan, skipProblemRows, notes, progress,
                &import.Table);
  import.Table = TTextTable();
  return data;
}

}  // namespace sa
