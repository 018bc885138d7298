// The run settings that reach files and threads as plain indexes (the method and loss rows,
// the schedules with their captions) and the window's block of annealing start values.
#pragma once

#include <array>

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
// The largest iteration limit a method takes (that of a 32-bit step counter).
constexpr int MaxMethodIterations = 2147483646;
constexpr int MinStepFactor = 1;
constexpr int MaxStepFactor = 100;

// The most chains a global search runs.
constexpr int MaxStarts = 4096;
extern const std::array<const char*, ScheduleCount> ScheduleCaptions;

// Alpha (start temperature), Beta (schedule parameter), R (step scale) and C (schedule
// parameter of the per-parameter temperatures): kept by the document window, read by a run.
struct TAnnealStart {
  double Alpha = 100.0;
  double Beta = 0.5;
  double R = 0.1;
  double C = 0.5;
};

}  // namespace sa
