// The text-to-table part of "Paste Data" for every kind of text a spreadsheet puts on the
// clipboard: rows of bare numbers, or a table with a header row or another separator.
#pragma once

#include <memory>
#include <string_view>

#include "data/Data.h"
#include "data/TableImport.h"

namespace sa {

// A format that only the table import reads: a header row, or a comma or semicolon that
// separates every row's cells. Other text is read as rows of numbers, as it always was.
bool NeedsTableImport(const TTableFormat& format);

// With problems in the plan, lists them and asks whether to leave out their rows and go on
// (OK) or stop (Cancel); action names what goes on ("paste", "import"). True to go on.
bool AgreeToLeaveOutProblemRows(const TImportPlan& plan, std::string_view action);

// Every header name the plan changed, one "from -> to" a line, after a title line; empty
// when none changed.
std::string RenamedColumnsText(const TImportPlan& plan);

// The columns of the table that the roles leave out, by header name (else "column N"),
// after a title line; empty when every column is in use.
std::string UnusedColumnsText(const TTextTable& table, const TColumnRoles& roles);

// A new table of the text, or none (the messages have been shown). Bare numbers go through
// PasteDataFromText. A table goes through the table import with the detected format and
// the default columns; empty and non-numeric cells are listed first and the user asked
// whether to leave their rows out (OK) or paste nothing (Cancel); renamed header names and
// columns without numbers (not used) are shown in one information box.
std::unique_ptr<TData> PasteTableFromText(std::string_view text);

}  // namespace sa
