// Fuzz target: the table import over arbitrary bytes: decoding, format detection, splitting,
// the plan of the default or the flags' roles, the build, and Paste Data of the text.
//
// input := flags bytes. Bit 0 of flags: detect the format, else bits 1-2 the separator, bit 3
// the decimal comma, bit 4 a header; bits 5-7: lines to skip. A run fails when a step raises
// anything but TError, or a built table disagrees with its plan: its row count, its variable
// names (formula names, all different) and its weights.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "base/AsciiCase.h"
#include "base/TextEncoding.h"
#include "data/PasteTable.h"
#include "data/TableImport.h"
#include "expression/FormulaCompiler.h"

namespace {

using sa::fuzz::Check;

void CheckNames(const sa::TData& table) {
  std::set<std::string> seen;
  for (const std::string& name : table.VarNames) {
    Check(sa::IsFormulaNameSyntax(name) && name.size() <= 32, "a variable name no formula reads");
    Check(seen.insert(sa::LowerAscii(name)).second, "two variables of one name");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  sa::fuzz::InstallQuietSink();
  if (size == 0) return 0;
  const std::uint8_t flags = data[0];
  const std::string text =
      sa::DecodeTextFile(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  Check(sa::IsValidUtf8(text), "decoded text that is no UTF-8");

  const int skip = flags >> 5;
  sa::TTableFormat format = sa::DetectTableFormat(text, skip);
  if ((flags & 1) == 0) {
    format.Separator = sa::Separators[(flags >> 1) & 3].Separator;
    format.DecimalMark = (flags & 8) != 0 ? ',' : '.';
    format.HasHeader = (flags & 16) != 0;
  }
  const sa::TTextTable split = sa::SplitTable(text, format);
  int line = 0;
  for (std::size_t r = 0; r < split.Records.size(); ++r) {
    const sa::TTextRecord& record = split.Records[r];
    Check(record.Line > line, "records out of line order");
    line = record.Line;
    // The cells read in the split are those of the record split again, by kind and value.
    const std::vector<std::string> cells = split.RecordCells(r);
    Check(cells.size() == split.CellCount(r), "a record split again into other cells");
    Check(std::any_of(cells.begin(), cells.end(), [](const std::string& c) { return !c.empty(); }),
          "a blank record");
    for (std::size_t c = 0; c < cells.size(); ++c) {
      const sa::TTextCell cell = split.Cell(r, static_cast<int>(c));
      const std::optional<double> number = sa::CellNumber(cells[c], format.DecimalMark);
      Check(cell.Kind == (cells[c].empty() ? sa::TCellKind::Empty
                          : number          ? sa::TCellKind::Number
                                            : sa::TCellKind::Text),
            "a cell of another kind than its text");
      Check(!number || std::bit_cast<std::uint64_t>(*number) ==
                           std::bit_cast<std::uint64_t>(cell.Number),
            "a cell of another value than its text");
    }
  }
  try {
    const sa::TTableImport import = sa::PrepareImport(text, format, std::nullopt);
    sa::TReadNotes notes;
    const std::unique_ptr<sa::TData> table = sa::BuildImportedTable(import, true, notes);
    sa::fuzz::CheckTableShape(*table);
    Check(table->RowCount == import.Plan.RecordCount - import.Plan.ProblemRows,
          "rows other than the records without problems");
    Check(table->VarCount == static_cast<int>(import.Roles.X.size()), "another variable count");
    CheckNames(*table);
  } catch (const sa::TError&) {
    // Refused: no rows, an open quote, or every row with a problem.
  }
  if (std::unique_ptr<sa::TData> pasted = sa::PasteTableFromText(text)) {
    sa::fuzz::CheckTableShape(*pasted);
    Check(pasted->VarNames.size() == static_cast<std::size_t>(pasted->VarCount),
          "a pasted table without a name per variable");
  }
  return 0;
}
