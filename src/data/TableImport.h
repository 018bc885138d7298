// Tables of numbers as spreadsheets and instruments write them (CSV and other delimited
// text with a header row): guessing the format, splitting into cells, and building a table.
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/WorkProgress.h"
#include "data/Data.h"
#include "data/Import.h"

namespace sa {

enum class TSeparator { Comma, Semicolon, Tab, Blanks };

// One entry per separator, in the order of the import dialog's list: its caption and the
// names the command line takes for it.
struct TSeparatorInfo {
  TSeparator Separator;
  const char* Caption;
  std::array<const char*, 2> Names;
};
inline constexpr std::array<TSeparatorInfo, 4> Separators = {{
    {TSeparator::Comma, "Comma", {",", "comma"}},
    {TSeparator::Semicolon, "Semicolon", {";", "semicolon"}},
    {TSeparator::Tab, "Tab", {"tab", "\\t"}},
    {TSeparator::Blanks, "Blanks", {"blanks", "space"}},
}};
// The separator a name of the table stands for (exact, then ignoring case).
std::optional<TSeparator> SeparatorByName(std::string_view name);
// The character that splits the cells; ' ' for Blanks, which any run of blanks and tabs
// splits.
char SeparatorChar(TSeparator separator);

struct TTableFormat {
  TSeparator Separator = TSeparator::Comma;  // Blanks: any run of blanks and tabs
  char DecimalMark = '.';                    // '.' or ','
  bool HasHeader = false;                    // the first record names the columns
  int SkipLines = 0;                         // lines of the file passed over at the top
};

// Where one record of a split table is (a quoted cell may span line breaks).
struct TTextRecord {
  std::size_t Offset = 0;  // the byte of the text where the record starts
  int Line = 0;            // 1-based, counted in the file, skipped lines included
};

// What a cell of a split table holds.
enum class TCellKind { Missing, Empty, Number, Text };  // Missing: beyond its record's end
struct TTextCell {
  TCellKind Kind = TCellKind::Missing;
  double Number = 0.0;  // the value of a Number cell, as CellNumber reads it
};

// A table split into records, each cell read once: a number as its value, any other cell
// only as its kind. The texts of cells are not kept; CellText splits their record again
// from the text, which the table shares with whoever split it.
struct TTextTable {
  std::vector<std::string> Header;   // the column names; empty without a header
  std::vector<TTextRecord> Records;  // the data records in file order
  // Every cell of the records, record after record, in blocks of CellBlockSize (so a big
  // table grows without copying its cells, and a reader done with them can let them go):
  // a finite number is a Number cell, two NaN patterns the Empty and Text ones (a cell
  // never reads as a NaN or infinite number).
  static constexpr std::size_t CellBlockSize = std::size_t{1} << 16;
  // Where each record's cells start: record r at r * UniformCellCount while every record
  // has as many cells as the first (the common table, which then needs no index per
  // record); else FirstCells[r].
  std::size_t UniformCellCount = 0;
  std::vector<std::size_t> FirstCells;
  static constexpr std::uint64_t EmptyCellBits = 0x7FF8000000000001;
  static constexpr std::uint64_t TextCellBits = 0x7FF8000000000002;
  std::vector<std::vector<double>> CellBlocks;
  std::size_t CellTotal = 0;
  // The most cells in the header or a record, not counting columns at the right that are
  // empty everywhere (the trailing separators some programs write).
  int ColumnCount = 0;
  // The line of a quote that the text never closes (it would take the rest of the file into
  // one cell); 0 when every quote is closed.
  int UnclosedQuoteLine = 0;
  TTableFormat Format;  // the format the text was split and the numbers were read by
  std::shared_ptr<const std::string> Text;  // the text split; whole, with skipped lines

  // The index of record r's first cell among the cells.
  std::size_t FirstCell(std::size_t r) const {
    return FirstCells.empty() ? r * UniformCellCount : FirstCells[r];
  }
  // The count of cells of record r (blanks around cells and quotes removed, as written).
  std::size_t CellCount(std::size_t r) const;
  // Cell c (0-based) of record r; Missing for a column beyond the record's cells.
  TTextCell Cell(std::size_t r, int c) const;
  // The texts of record r's cells (blanks around a cell and the quotes of a quoted one
  // removed), split again from the text.
  std::vector<std::string> RecordCells(std::size_t r) const;
  // The text of one cell; empty for a Missing one.
  std::string CellText(std::size_t r, int c) const;
  // Appends a record, whose cells AppendCell then appends, and a cell of the kind and
  // value as SplitTable reads it.
  void AppendRecord(std::size_t offset, int line);
  void AppendCell(double cell);
  // Frees the blocks of cells wholly before cell index first, for a reader that is done with
  // them: the cells of those records are then no longer there to read.
  void ReleaseCellsBefore(std::size_t first);
};

// Inline: the plan and the build ask for every cell in use.
inline std::size_t TTextTable::CellCount(std::size_t r) const {
  const std::size_t end = r + 1 < Records.size() ? FirstCell(r + 1) : CellTotal;
  return end - FirstCell(r);
}

inline TTextCell TTextTable::Cell(std::size_t r, int c) const {
  if (c < 0 || static_cast<std::size_t>(c) >= CellCount(r)) return {};
  const std::size_t index = FirstCell(r) + static_cast<std::size_t>(c);
  const double value = CellBlocks[index / CellBlockSize][index % CellBlockSize];
  if (std::isfinite(value)) return {TCellKind::Number, value};
  return {std::bit_cast<std::uint64_t>(value) == EmptyCellBits ? TCellKind::Empty
                                                              : TCellKind::Text,
          0.0};
}

// Splits UTF-8 text (see DecodeTextFile) into records by the format:
//   record := cell { separator cell } line-break
//   cell   := blanks ( '"' { char | '""' } '"' | { char but separator, line break } ) blanks
// CR LF, LF and CR each end a line. Lines whose first non-blank character is '#' are
// comments; records whose cells are all empty (blank lines) are passed over. Every cell is
// read as a number with the format's decimal mark once, here. progress, when given, hears of
// the bytes split (TWorkCancelled passes through, as in every import step).
TTextTable SplitTable(std::shared_ptr<const std::string> text, const TTableFormat& format,
                      TWorkProgress* progress = nullptr);
// The same over a copy of text.
TTextTable SplitTable(std::string_view text, const TTableFormat& format,
                      TWorkProgress* progress = nullptr);

// The format that fits the text best, with format-independent SkipLines taken as given:
// the separator that splits the first record (a header, perhaps) and most of the next ones
// into at least 2 cells, the same number in those, that are numbers most often (a record of
// another count lowers its score; tab, semicolon, comma, blanks in that order on a tie),
// ',' as decimal mark when more cells read as numbers with it than with '.', and a header
// when the first record holds more cells of words (a letter, and no number) than the next.
// With a separator given, only the decimal mark and the header are guessed.
TTableFormat DetectTableFormat(std::string_view text, int skipLines = 0,
                               std::optional<TSeparator> separator = std::nullopt);

// The whole cell (blanks around it allowed) as a finite decimal number with the given mark;
// with ',' as mark a '.' makes the cell no number (no thousands separators).
std::optional<double> CellNumber(std::string_view cell, char decimalMark);

// Which columns (0-based) become the table's variables, observed value and weight.
struct TColumnRoles {
  std::vector<int> X;  // in the order of the table's variables
  int Y = -1;
  int W = -1;  // -1: no weight column, every weight 1
  // The data set of each row: its distinct texts, in order of first appearance, name the
  // table's sets. -1: no set column, the table is one set.
  int Set = -1;
};
// The columns that hold numbers: the last of them the observed value, the others the
// variables, no weight. A column in which no data cell is a number (a date, a label) is not
// used. With no such column at all every column but the last is a variable.
TColumnRoles DefaultColumnRoles(const TTextTable& table);

// The column a user names: a 1-based number, else a header name (as written, or as its
// formula name, ignoring case). Nothing when no column fits.
std::optional<int> FindColumn(const TTextTable& table, std::string_view name);

struct TNameChange {
  std::string From;  // the header's text
  std::string To;    // the variable name made of it
};

// Variable names made of header texts: a formula name (letters, digits and '_', starting
// with a letter or '_', at most 32 characters), no built-in name (E, PI, a function, and
// the loss formula's Weight and Obs_Pred), all different ignoring case. An empty text gives
// Var and its 1-based place. Every name that differs from its text is in changes.
std::vector<std::string> MakeVariableNames(const std::vector<std::string>& texts,
                                           std::vector<TNameChange>& changes);

enum class TCellFault { Empty, NotANumber };

struct TCellProblem {
  int Line = 0;    // 1-based line of the file
  int Column = 0;  // 1-based column
  TCellFault Fault = TCellFault::Empty;
  std::string Text;  // the cell as read
};
// A cell's (or a header's) text as a message quotes it: a byte below 32, DEL or one that is
// no part of a UTF-8 character as "\xNN" (a NUL would end the message where it is shown),
// and no more than the first 40 characters, then "…" (a field of megabytes, where a quote
// is never closed, would fill the screen).
std::string CellTextForMessage(std::string_view cell);

// "line 4, column 2: empty cell" or "line 4, column 2: 'abc' is not a number".
std::string ProblemText(const TCellProblem& problem);
// The problems one per line, at most limit of them, then "... and N more".
std::string ProblemListText(const std::vector<TCellProblem>& problems, std::size_t limit = 10);

// "1 row", "3 rows": a count with the noun in the number it needs.
std::string CountText(std::size_t count, std::string_view singular, std::string_view plural);

// What an import of a split table with given roles would give, before anything is built.
struct TImportPlan {
  std::vector<std::string> VarNames;  // one per X column; Var1..VarN without a header
  std::vector<TNameChange> Renamed;   // header texts that were no valid variable names
  // Every empty or non-numeric cell of a column in use, in file order (a record too short
  // for a column counts as empty there); a cell of the set column is a problem only empty.
  std::vector<TCellProblem> Problems;
  int RecordCount = 0;  // data records of the table
  int ProblemRows = 0;  // records with at least one problem
};

// Raises TError for roles the table cannot have: "There is no column N", "Choose the column
// of the observed values", "Column N is chosen twice"; and "line N: a quote is not closed".
TImportPlan PlanImport(const TTextTable& table, const TColumnRoles& roles);

// A new table of the plan's rows (file order), the variables named as planned. With
// problems, raises TError with the first one's text unless skipProblemRows, which leaves
// those records out. Raises TError("No data rows") when no row remains. A weight that is
// not > 0 is kept and noted. With a set column, raises TError for a cell that cannot name a
// set ("line N, column M: " and the reason) and for more than MaxSetCount sets.
std::unique_ptr<TData> BuildImportedTable(const TTextTable& table, const TColumnRoles& roles,
                                          const TImportPlan& plan,
                                          bool skipProblemRows, TReadNotes& notes,
                                          TWorkProgress* progress = nullptr);

// Everything an import needs before the table is built: the format (detected or given),
// the split table, the column roles (given or the default ones) and their plan.
struct TTableImport {
  TTableFormat Format;
  TTextTable Table;
  TColumnRoles Roles;
  TImportPlan Plan;
};
// Raises PlanImport's TError for roles the table cannot have, and TError("No data rows")
// for a text without a data record.
TTableImport PrepareImport(std::string_view text, const std::optional<TTableFormat>& format,
                           const std::optional<TColumnRoles>& roles,
                           TWorkProgress* progress = nullptr);
// The same over a shared text, which the prepared table keeps instead of a copy.
TTableImport PrepareImport(std::shared_ptr<const std::string> text,
                           const std::optional<TTableFormat>& format,
                           const std::optional<TColumnRoles>& roles,
                           TWorkProgress* progress = nullptr);
// BuildImportedTable over a prepared import.
std::unique_ptr<TData> BuildImportedTable(const TTableImport& import, bool skipProblemRows,
                                          TReadNotes& notes, TWorkProgress* progress = nullptr);
// The same, letting go of the import's text before the rows are built and of its table after
// (so a big table is not held as text, cells and rows at once); the import is then empty but
// for its format, roles and plan.
std::unique_ptr<TData> BuildImportedTable(TTableImport&& import, bool skipProblemRows,
                                          TReadNotes& notes, TWorkProgress* progress = nullptr);

}  // namespace sa
