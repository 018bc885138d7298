// Reading rows of numbers from text: one line reader for pasted text, plain text
// projects and ".sa" rows alike, the column counter and the table builder.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/WorkProgress.h"
#include "data/Data.h"
#include "data/Types.h"

namespace sa {

// Collects the "w>0" warning so that it is shown once per reading, not once per row.
struct TReadNotes {
  bool nonPositiveWeightSeen = false;
};

// Reads X1..Xn, Y and an optional W from one (trimmed) line; raises TError("Invalid Data").
// A W that is not > 0 is kept and noted in notes (shown by the caller once per reading).
TDataRec ParseDataLine(std::string_view line, int varCount, TReadNotes& notes);
// Shows what a reading noted ("w>0" through ShowError), once; for readers that call
// ParseDataLine themselves, after their last row.
void ShowReadNotes(const TReadNotes& notes);

// Removes every character with a code 0..32 at both ends.
std::string TrimLine(std::string_view line);
std::string_view TrimLineView(std::string_view line);

// Builds a table of rowCount rows from line(i), i = 0..rowCount-1 (each line is trimmed).
// On a failure shows the error (ShowException, so "Invalid Data.") and gives no table.
// Shows "w>0" once when any weight read is not > 0.
// progress, when given, hears of the rows read (TWorkCancelled passes through).
using TLineSource = std::function<std::string(int index)>;
std::unique_ptr<TData> ParseDataRows(const TLineSource& line, int rowCount, int varCount,
                                     TWorkProgress* progress = nullptr);
// The same over lines that outlive the reading, so that no line is copied. linesThere, when
// not 0, is how many lines the source really holds: the rows are then reserved at once.
using TLineViewSource = std::function<std::string_view(int index)>;
std::unique_ptr<TData> ParseDataRowViews(const TLineViewSource& line, int rowCount, int varCount,
                                         TWorkProgress* progress = nullptr,
                                         std::size_t linesThere = 0);
// The same over a list of lines, which keeps the trimmed texts; a line beyond the list's
// end is empty (so "Invalid Data").
std::unique_ptr<TData> ParseDataRows(std::vector<std::string>& lines, int rowCount, int varCount);

struct TColumnCount {
  int rowCount = 0;
  int varCount = 0;
};
// Trims every line in place and counts rows and variables; on failure a message has
// been shown ("Reading Error", "number count in one line must be at least more than 3").
// progress, when given, hears of the lines counted (TWorkCancelled passes through).
std::optional<TColumnCount> CountDataColumns(std::vector<std::string>& lines, bool weightsExpected,
                                             TWorkProgress* progress = nullptr);

// Splits text into lines: CR LF, LF and CR each end a line; a final break adds no line. A
// UTF-8 byte-order mark at the start is no character of the first line and is skipped (a
// repeated one too).
std::vector<std::string> SplitLines(std::string_view text);
// text without the byte-order marks at its start, as SplitLines takes them off.
std::string_view SkipLeadingMarks(std::string_view text);

// The text-to-table part of "Paste Data": split, count without weights, parse,
// EnsureVarNames. No table (and no message) for empty text.
std::unique_ptr<TData> PasteDataFromText(std::string_view text);

}  // namespace sa
