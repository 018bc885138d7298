// The setting rules the dialogs and the command-line fitter share: every setting is found
// under its own id, names match ignoring case, and refusals number the entry of Ti.

#include "engine/settings/SettingRules.h"

#include <gtest/gtest.h>

#include <limits>

#include "data/SettingTable.h"

namespace sa {
namespace {

TEST(SettingRules, EverySettingHasItsOwnRowAndOneRuleOverIt) {
  for (std::size_t i = 0; i < SettingCount; ++i) {
    const TSettingRow& row = SettingTable[i];
    const TSettingRule& rule = SettingRules[i];
    EXPECT_EQ(static_cast<std::size_t>(row.Id), i) << row.Name;
    EXPECT_EQ(&SettingRow(row.Id), &row) << row.Name;
    EXPECT_EQ(&rule.Setting, &row) << row.Name;
    EXPECT_EQ(&SettingRule(row.Id), &rule) << row.Name;
    // The method-parameter dialog stores what it offers in the table, and what the window
    // keeps for a run is a table setting too (the files store it).
    if (rule.Offered != nullptr || rule.AnnealField != nullptr) {
      EXPECT_NE(row.TableField, nullptr) << row.Name;
    }
    EXPECT_TRUE(row.Accepts(row.Default)) << row.Name;
  }
}

TEST(SettingRules, SingleValuesAreFoundIgnoringCase) {
  ASSERT_NE(FindValueSetting("gAMMA"), nullptr);
  EXPECT_EQ(FindValueSetting("gAMMA")->Setting.Id, TSettingId::Gamma);
  EXPECT_EQ(FindValueSetting("r")->Setting.Id, TSettingId::R);
  // Ti holds one value per parameter and is no single value; unknown names find nothing.
  EXPECT_EQ(FindValueSetting("Ti"), nullptr);
  EXPECT_EQ(FindValueSetting("Gammas"), nullptr);
  EXPECT_EQ(ValueSettingNames(),
            "Alpha, Beta, R, C, Sigma, Etta, Epsilon, H, Delta, Gamma, MaxIterations, Starts, "
            "Scale");
}

TEST(SettingRules, RefusalsNameTheSettingAndItsEntry) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    TSettingId id;
    double value;
    int entry;
    const char* refusal;  // empty: accepted
  } cases[] = {
      {TSettingId::Beta, 1.0, 0, "0 < Beta < 1"},
      {TSettingId::Beta, 0.999, 0, ""},
      {TSettingId::Alpha, nan, 0, "Alpha must > 0"},
      {TSettingId::Etta, 0.0, 0, ""},
      {TSettingId::Delta, -0.0, 0, "Delta must can not be =0"},
      {TSettingId::MaxIterations, 1.0, 0, ""},
      {TSettingId::MaxIterations, 0.0, 0,
       "MaxIterations must be a whole number from 1 to 2147483646"},
      {TSettingId::MaxIterations, 2.5, 0,
       "MaxIterations must be a whole number from 1 to 2147483646"},
      {TSettingId::MaxIterations, 2147483647.0, 0,
       "MaxIterations must be a whole number from 1 to 2147483646"},
      {TSettingId::Ti, 0.0, 3, "Ti(3) must be >0"},
      {TSettingId::Ti, nan, 12, "Ti(12) must be >0"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SettingRefusal(SettingRule(c.id), c.value, c.entry), c.refusal)
        << SettingRule(c.id).Setting.Name << " " << c.value;
}

}  // namespace
}  // namespace sa
