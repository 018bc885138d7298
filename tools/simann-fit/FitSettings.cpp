// The --set assignments of "fit".

#include "FitSettings.h"

#include "CommandLine.h"
#include "NumberFormat.h"
#include "base/AsciiCase.h"
#include "engine/context/RunContext.h"
#include "engine/settings/SettingRules.h"

namespace sa::cli {

// The order of the tests decides what a name means: model parameter first, then setting, so a
// parameter called Alpha hides the setting Alpha. Nothing is changed before a throw, and a later
// assignment to the same name overwrites the earlier one.
void ApplyAssignment(TData& table, TAnnealStart& annealStart, const TFormula& model,
                     const TAssignment& assignment) {
  const std::string& name = assignment.Name;
  const TFormulaSymbol* symbol = model.FindSymbol(name);
  if (symbol != nullptr && IsParameterName(table, name)) {
    for (TLastParam& entry : table.LastParams) {
      if (EqualsIgnoringCase(entry.Name, name)) {
        entry.Value = assignment.Value;
        return;
      }
    }
    // No entry yet: when the model spells it k, K=2 adds the entry k with 2.
    table.LastParams.push_back({symbol->Name, assignment.Value});
    return;
  }
  if (const TSettingRule* setting = FindValueSetting(name)) {
    const std::string refusal = SettingRefusal(*setting, assignment.Value);
    if (!refusal.empty()) {
      throw TUsageError("--set " + name + "=" + FormatNumber(assignment.Value) + ": " + refusal);
    }
    // Only one of the two targets is written; AnnealField is null for settings kept in the table.
    if (setting->AnnealField != nullptr) {
      annealStart.*setting->AnnealField = assignment.Value;
    } else {
      table.*setting->Setting.TableField = assignment.Value;
    }
    return;
  }
  // Only chooses the clearer message, since both paths throw.
  if (DataColumn(table, name) >= 0) {
    throw TUsageError("--set " + name + ": '" + name + "' is a data variable, not a parameter");
  }
  throw TUsageError("--set " + name + ": '" + name +
                    "' is neither a parameter of the model nor one of " + ValueSettingNames());
}

}  // namespace sa::cli
