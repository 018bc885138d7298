// The run settings a user may type (annealing start values, method parameters and the
// per-parameter start temperatures): each one's name, the test its value must pass and the
// message that refuses it, in one table the dialogs and the command-line fitter read.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "data/Data.h"
#include "engine/settings/RunSettings.h"
#include "engine/settings/SettingIds.h"

namespace sa {

struct TSettingRule {
  TSettingId Id;
  const char* Name;  // as --set spells it; the method-parameter dialog shows "[Name]"
  bool (*Accepts)(double value);
  // Shown when Accepts refuses; a '#' stands for the 1-based entry of a setting that holds
  // one value per parameter (Ti).
  const char* Refusal;
  // Where a single value is kept: at most one of the two is set; neither for Ti, whose
  // values are the table's Ti array.
  double TAnnealStart::*AnnealField;
  double TData::*TableField;
  // Whether the method-parameter dialog offers it for a method and loss index; null for the
  // settings edited elsewhere.
  bool (*Offered)(int method, int loss);
};

// In the order the method-parameter dialog lists its rows.
extern const std::array<TSettingRule, 13> SettingRules;

const TSettingRule& SettingRule(TSettingId id);
// The rule of a setting with a single value whose Name equals name ignoring case, or null.
const TSettingRule* FindValueSetting(std::string_view name);
// The rule's refusal of value, with '#' replaced by entry; empty when the value is accepted.
std::string SettingRefusal(const TSettingRule& rule, double value, int entry = 0);
// The names of the settings with a single value, joined by ", ", in table order.
std::string ValueSettingNames();

}  // namespace sa
