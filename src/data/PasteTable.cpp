// Paste Data: the choice between the number reader and the table import, and the questions
// the table import asks without a dialog.

#include "data/PasteTable.h"

#include <algorithm>
#include <string>

#include "base/Messages.h"
#include "data/Import.h"

namespace sa {

// Turns pasted text into a table, choosing between the plain number reader and the table import by
// the detected format. On the import path the plan is prepared first, the user is asked about
// problem rows, and only then is the table built. Warnings and notes about renamed or unused
// columns follow the build, and a refusal or an error gives no table.
bool NeedsTableImport(const TTableFormat& format) {
  return format.HasHeader || format.Separator == TSeparator::Comma ||
         format.Separator == TSeparator::Semicolon;
}

bool AgreeToLeaveOutProblemRows(const TImportPlan& plan, std::string_view action) {
  if (plan.Problems.empty()) return true;
  const std::string question = ProblemListText(plan.Problems) + "\n\nLeave out these rows and " +
                               std::string(action) + " the others?";
  // An answer other than Ok counts as a refusal.
  return AskUser(question, TAskButtons::OkCancel) == TAnswer::Ok;
}

std::string RenamedColumnsText(const TImportPlan& plan) {
  if (plan.Renamed.empty()) return std::string();
  std::string text = "Columns renamed to valid variable names:";
  for (const TNameChange& change : plan.Renamed) {
    text += "\n" + CellTextForMessage(change.From) + " -> " + change.To;
  }
  return text;
}

std::string UnusedColumnsText(const TTextTable& table, const TColumnRoles& roles) {
  std::string text;
  for (int c = 0; c < table.ColumnCount; ++c) {
    const bool used = c == roles.Y || c == roles.W || c == roles.Set ||
                      std::find(roles.X.begin(), roles.X.end(), c) != roles.X.end();
    if (used) continue;
    const auto index = static_cast<std::size_t>(c);
    // The header may be shorter than the column count or hold blank names; such a column is named
    // by its position counted from 1, so c = 2 gives "column 3".
    const bool named = index < table.Header.size() && !table.Header[index].empty();
    text += "\n" + (named ? CellTextForMessage(table.Header[index]) : "column " + std::to_string(c + 1));
  }
  // Each listed column brings its own leading line break, so the title can be put in front once it
  // is known that there is something to list.
  return text.empty() ? text : "Columns without numbers, not used:" + text;
}

std::unique_ptr<TData> PasteTableFromText(std::string_view text) {
  if (text.empty()) return nullptr;
  const TTableFormat format = DetectTableFormat(text);
  if (!NeedsTableImport(format)) return PasteDataFromText(text);
  try {
    const TTableImport import = PrepareImport(text, format, std::nullopt);
    if (!AgreeToLeaveOutProblemRows(import.Plan, "paste")) return nullptr;
    TReadNotes readNotes;
    std::unique_ptr<TData> table = BuildImportedTable(import, true, readNotes);
    // The weight warning is gathered during the build and shown here once, before the information
    // box.
    ShowReadNotes(readNotes);
    std::string notes = RenamedColumnsText(import.Plan);
    if (const std::string unused = UnusedColumnsText(import.Table, import.Roles); !unused.empty()) {
      // The blank line is added only when a renaming text stands before it.
      notes += (notes.empty() ? "" : "\n\n") + unused;
    }
    if (!notes.empty()) ShowInfo(notes);
    return table;
  } catch (const TError& e) {
    ShowError(e.what());
    return nullptr;
  }
}

}  // namespace sa
