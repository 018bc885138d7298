// Paste Data: the choice between the number reader and the table import, and the questions
// the table import asks without a dialog.

#include "data/PasteTable.h"

#include <string>

#include "base/Messages.h"
#include "data/Import.h"

namespace sa {

bool NeedsTableImport(const TTableFormat& format) {
  return format.HasHeader || format.Separator == TSeparator::Comma ||
         format.Separator == TSeparator::Semicolon;
}

bool AgreeToLeaveOutProblemRows(const TImportPlan& plan, std::string_view action) {
  if (plan.Problems.empty()) return true;
  const std::string question = ProblemListText(plan.Problems) + "\n\nLeave out these rows and " +
                               std::string(action) + " the others?";
  return AskUser(question, TAskButtons::OkCancel) == TAnswer::Ok;
}

std::string RenamedColumnsText(const TImportPlan& plan) {
  if (plan.Renamed.empty()) return std::string();
  std::string text = "Columns renamed to valid variable names:";
  for (const TNameChange& change : plan.Renamed) text += "\n" + change.From + " -> " + change.To;
  return text;
}

std::unique_ptr<TData> PasteTableFromText(std::string_view text) {
  if (text.empty()) return nullptr;
  const TTableFormat format = DetectTableFormat(text);
  if (!NeedsTableImport(format)) return PasteDataFromText(text);
  try {
    const TTableImport import = PrepareImport(text, format, std::nullopt);
    if (!AgreeToLeaveOutProblemRows(import.Plan, "paste")) return nullptr;
    TReadNotes notes;
    std::unique_ptr<TData> table = BuildImportedTable(import, true, notes);
    ShowReadNotes(notes);
    if (const std::string renamed = RenamedColumnsText(import.Plan); !renamed.empty()) {
      ShowInfo(renamed);
    }
    return table;
  } catch (const TError& e) {
    ShowError(e.what());
    return nullptr;
  }
}

}  // namespace sa
