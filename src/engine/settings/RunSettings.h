// The run settings that reach files and threads as plain indexes (the method and loss rows,
// the schedules with their captions) and the window's block of annealing start values.
#pragma once

#include <array>

#include "data/SettingTable.h"
#include "engine/settings/LossRows.h"
#include "engine/settings/MethodRows.h"

namespace sa {

// The schedule indexes: the items of the window's list and what project files store (as
// plain numbers, so the values never change). The method and loss indexes are their rows'.
enum TScheduleIndex : int {
  ScheduleCauchy = 0,
  ScheduleBoltzmann = 1,
  ScheduleExponential1 = 2,
  ScheduleGeometric = 3,
  ScheduleDecreasing1 = 4,
  SchedulePower = 5,
  ScheduleDecreasing2 = 6,
  ScheduleExponential2 = 7,
  ScheduleCount  // see ScheduleCaptions
};
constexpr int MinStepFactor = 1;
constexpr int MaxStepFactor = 100;

extern const std::array<const char*, ScheduleCount> ScheduleCaptions;

// Alpha (start temperature), Beta (schedule parameter), R (step scale) and C (schedule
// parameter of the per-parameter temperatures): kept by the document window, read by a run.
struct TAnnealStart {
  double Alpha = SettingRow(TSettingId::Alpha).Default;
  double Beta = SettingRow(TSettingId::Beta).Default;
  double R = SettingRow(TSettingId::R).Default;
  double C = SettingRow(TSettingId::C).Default;
};

}  // namespace sa
