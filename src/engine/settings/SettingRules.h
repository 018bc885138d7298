// The run settings a user may type, as the engine sees them: each row of the setting
// table (data/SettingTable.h) with the window's field that keeps it for a run and whether
// the method-parameter dialog offers it, in one table the dialogs and the command-line fitter read.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "data/SettingTable.h"
#include "engine/settings/RunSettings.h"

namespace sa {

struct TSettingRule {
  const TSettingRow& Setting;  // name, test, refusal, table field, files
  // The window's block of annealing start values keeps Alpha, Beta, R and C for a run (the
  // table keeps them for the files); null for the others.
  double TAnnealStart::*AnnealField;
  // Whether the method-parameter dialog offers it for a method and loss index; null for the
  // settings edited elsewhere.
  bool (*Offered)(int method, int loss);
};

// In the order of the setting table.
extern const std::array<TSettingRule, SettingCount> SettingRules;

const TSettingRule& SettingRule(TSettingId id);
// The rule of a setting with a single value whose Name equals name ignoring case, or null.
const TSettingRule* FindValueSetting(std::string_view name);
// The rule's refusal of value, with '#' replaced by entry; empty when the value is accepted.
std::string SettingRefusal(const TSettingRule& rule, double value, int entry = 0);

}  // namespace sa
