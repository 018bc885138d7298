// Rows of numbers from text. One scanner finds the numbers of a line for the column count
// and for the line reader alike, so that a line is counted the way it is read.

#include "data/Import.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "base/LineBreak.h"
#include "base/Messages.h"
#include "base/NumberText.h"
#include "base/TextEncoding.h"

namespace sa {
namespace {

constexpr char kInvalidData[] = "Invalid Data";

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The end of the number that starts at line[start], a number character:
// number := numberchar { numberchar } [ ("e"|"E") ["+"|"-"] digit { digit } ]
// The exponent belongs to the number only when it has a digit, so "2e" is the number 2
// followed by the separator 'e'.
std::size_t NumberEnd(std::string_view line, std::size_t start) {
  std::size_t i = start;
  while (i < line.size() && IsNumberChar(line[i])) ++i;
  if (i < line.size() && (line[i] == 'e' || line[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < line.size() && (line[j] == '+' || line[j] == '-')) ++j;
    if (j < line.size() && IsDigit(line[j])) {
      while (j < line.size() && IsDigit(line[j])) ++j;
      i = j;
    }
  }
  return i;
}

std::size_t NextNumberStart(std::string_view line, std::size_t from) {
  while (from < line.size() && !IsNumberChar(line[from])) ++from;
  return from;
}

// Reads the next number at or after pos and moves pos past its whole text; false when
// the line holds no further number or its text gives no value (a lone sign or point).
bool ReadNextNumber(std::string_view line, std::size_t& pos, double& value) {
  const std::size_t start = NextNumberStart(line, pos);
  if (start >= line.size()) {
    pos = start;
    return false;
  }
  const std::size_t end = NumberEnd(line, start);
  pos = end;
  return ReadLeadingDouble(line.substr(start, end - start), value) > 0;
}

std::size_t CountNumbers(std::string_view line) {
  std::size_t count = 0;
  std::size_t pos = NextNumberStart(line, 0);
  while (pos < line.size()) {
    ++count;
    pos = NextNumberStart(line, NumberEnd(line, pos));
  }
  return count;
}

}  // namespace

std::string_view TrimLineView(std::string_view line) {
  const auto isControlOrBlank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!line.empty() && isControlOrBlank(line.front())) line.remove_prefix(1);
  while (!line.empty() && isControlOrBlank(line.back())) line.remove_suffix(1);
  return line;
}

std::string TrimLine(std::string_view line) {
  return std::string(TrimLineView(line));
}

TDataRec ParseDataLine(std::string_view line, int varCount, TReadNotes& notes) {
  if (varCount < 0) throw TError(kInvalidData);
  // Every number takes at least one character and one separator, so a line too short
  // for varCount + 1 numbers is refused before a huge X array is made for it.
  if (static_cast<std::size_t>(varCount) >= line.size() / 2 + 1) throw TError(kInvalidData);
  TDataRec row(varCount);
  std::size_t pos = 0;
  for (double& x : row.X) {
    if (!ReadNextNumber(line, pos, x)) throw TError(kInvalidData);
  }
  if (!ReadNextNumber(line, pos, row.Y)) throw TError(kInvalidData);
  double w = 1.0;
  if (ReadNextNumber(line, pos, w)) {
    row.W = w;
    if (!(w > 0.0)) notes.nonPositiveWeightSeen = true;
  } else {
    row.W = 1.0;
  }
  return row;
}

void ShowReadNotes(const TReadNotes& notes) {
  if (notes.nonPositiveWeightSeen) ShowError("w>0");
}

std::unique_ptr<TData> ParseDataRows(const TLineSource& line, int rowCount, int varCount,
                                     TWorkProgress* progress) {
  std::string current;
  return ParseDataRowViews(
      [&](int i) -> std::string_view {
        current = line(i);
        return current;
      },
      rowCount, varCount, progress);
}

std::unique_ptr<TData> ParseDataRowViews(const TLineViewSource& line, int rowCount, int varCount,
                                         TWorkProgress* progress, std::size_t linesThere) {
  try {
    if (rowCount < 0 || varCount < 0) throw TError(kInvalidData);
    // Rows are gathered before the table is made, so a row count from a damaged file
    // costs memory only for the rows that are really there. Without growing, a big table
    // never holds its rows twice while they move to a larger block.
    std::vector<TDataRec> rows;
    const std::size_t guess = linesThere > 0 ? linesThere : std::size_t{1} << 16;
    rows.reserve(std::min(static_cast<std::size_t>(rowCount), guess));
    TReadNotes notes;
    for (int i = 0; i < rowCount; ++i) {
      ReportProgress(progress, static_cast<std::size_t>(i), static_cast<std::size_t>(rowCount));
      const bool seenBefore = notes.nonPositiveWeightSeen;
      rows.push_back(ParseDataLine(TrimLineView(line(i)), varCount, notes));
      // Shown where the first such row is met, once for the whole reading.
      if (!seenBefore) ShowReadNotes(notes);
    }
    return std::make_unique<TData>(varCount, std::move(rows));
  } catch (const TError& e) {
    ShowException(e.what());
    return nullptr;
  }
}

std::unique_ptr<TData> ParseDataRows(std::vector<std::string>& lines, int rowCount, int varCount) {
  return ParseDataRows(
      [&lines](int i) -> std::string {
        if (static_cast<std::size_t>(i) >= lines.size()) return std::string();
        std::string& text = lines[static_cast<std::size_t>(i)];
        text = TrimLine(text);
        return text;
      },
      rowCount, varCount);
}

std::optional<TColumnCount> CountDataColumns(std::vector<std::string>& lines, bool weightsExpected,
                                             TWorkProgress* progress) {
  std::size_t fewest = SIZE_MAX;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    ReportProgress(progress, i, lines.size());
    std::string& text = lines[i];
    text = TrimLine(text);
    if (!text.empty()) fewest = std::min(fewest, CountNumbers(text));
  }
  if (fewest == SIZE_MAX || fewest == 0) {
    ShowError("Reading Error");
    return std::nullopt;
  }
  if (lines.size() < 3) {
    ShowError("number count in one line must be at least more than 3");
    return std::nullopt;
  }
  const std::size_t reserved = weightsExpected ? 2 : 1;
  // Lines of a single number cannot carry both Y and W; a row count beyond int cannot be
  // a table.
  if (fewest < reserved || lines.size() > INT_MAX || fewest - reserved > INT_MAX) {
    ShowError("Reading Error");
    return std::nullopt;
  }
  return TColumnCount{static_cast<int>(lines.size()), static_cast<int>(fewest - reserved)};
}

std::string_view SkipLeadingMarks(std::string_view text) {
  // Every mark at the start, so that lines written back and split again stay the same lines
  // (a text that some tool gave a second mark would otherwise lose one per reading).
  for (std::string_view rest = SkipUtf8Bom(text); rest.size() != text.size();
       rest = SkipUtf8Bom(text)) {
    text = rest;
  }
  return text;
}

std::vector<std::string> SplitLines(std::string_view text) {
  text = SkipLeadingMarks(text);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) lines.emplace_back(NextLine(text, start));
  return lines;
}

std::unique_ptr<TData> PasteDataFromText(std::string_view text) {
  if (text.empty()) return nullptr;
  std::vector<std::string> lines = SplitLines(text);
  const std::optional<TColumnCount> counts = CountDataColumns(lines, false);
  if (!counts) return nullptr;
  std::unique_ptr<TData> table = ParseDataRows(lines, counts->rowCount, counts->varCount);
  if (table) table->EnsureVarNames();
  return table;
}

}  // namespace sa
