// Fuzz target: the line reader, the column counter and the table builder over arbitrary
// text, with and without weights, and the text side of "Paste Data".
//
// input := flags text. Bit 0 of flags: weights expected; bits 1 to 3: the variable count the
// line reader is given for every single line. A run fails when a reader throws anything
// but the "Invalid Data" it promises, or gives a table whose shape disagrees with its counts.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "data/Import.h"

namespace {

using sa::fuzz::Check;

void ReadEveryLine(const std::vector<std::string>& lines, int varCount) {
  sa::TReadNotes notes;
  for (const std::string& line : lines) {
    const std::string trimmed = sa::TrimLine(line);
    Check(sa::TrimLine(trimmed) == trimmed, "TrimLine is not idempotent");
    try {
      const sa::TDataRec row = sa::ParseDataLine(trimmed, varCount, notes);
      Check(row.n == varCount && row.X.size() == static_cast<std::size_t>(varCount),
            "a row of another width");
    } catch (const sa::TError& e) {
      Check(std::string_view(e.what()) == "Invalid Data", "the line reader raised another error");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  sa::fuzz::InstallQuietSink();
  if (size == 0) return 0;
  const bool weights = (data[0] & 1) != 0;
  const int lineVarCount = (data[0] >> 1) & 7;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

  std::vector<std::string> lines = sa::SplitLines(text);
  for (const std::string& line : lines) {
    Check(line.find_first_of("\r\n") == std::string::npos, "a line holds a line break");
  }
  ReadEveryLine(lines, lineVarCount);

  const std::optional<sa::TColumnCount> counts = sa::CountDataColumns(lines, weights);
  if (counts) {
    Check(counts->rowCount == static_cast<int>(lines.size()), "row count is not the line count");
    Check(counts->varCount >= 0, "a negative variable count");
    std::unique_ptr<sa::TData> table = sa::ParseDataRows(lines, counts->rowCount, counts->varCount);
    if (table) {
      sa::fuzz::CheckTableShape(*table);
      Check(table->RowCount == counts->rowCount && table->VarCount == counts->varCount,
            "the table does not have the counted shape");
      table->ComputeMeanY();
      table->ComputeSumW();
    }
  }

  if (std::unique_ptr<sa::TData> pasted = sa::PasteDataFromText(text)) {
    sa::fuzz::CheckTableShape(*pasted);
    Check(pasted->VarNames.size() == static_cast<std::size_t>(pasted->VarCount),
          "a pasted table without a name per variable");
  }
  return 0;
}
