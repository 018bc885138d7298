// The run settings that reach files and threads as plain indexes, with their captions,
// and the window's block of annealing start values.
#pragma once

#include <array>

namespace sa {

// 0 standard, 1 adaptive annealing, 2 gradient, 3 Hooke-Jeeves, 4 Fletcher-Reeves
constexpr int MethodCount = 5;
constexpr int LossCount = 7;        // see LossCaptions
constexpr int UserDefinedLoss = 6;  // the loss index of "User defined": the user's loss formula
constexpr int ScheduleCount = 8;    // see ScheduleCaptions
constexpr int MinStepFactor = 1;
constexpr int MaxStepFactor = 100;

extern const std::array<const char*, MethodCount> MethodCaptions;
extern const std::array<const char*, LossCount> LossCaptions;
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
