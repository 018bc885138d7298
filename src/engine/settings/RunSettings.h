// The run settings that reach files and threads as plain indexes, with their captions,
// and the window's block of annealing start values.
#pragma once

#include <array>

#include "engine/settings/LossRows.h"

namespace sa {

// The three run-setting indexes. They are the item indexes of the window's lists, what a
// run receives and what project files store (as plain numbers, so the values never change).
enum TMethodIndex : int {
  MethodStandardAnnealing = 0,
  MethodAdaptiveAnnealing = 1,
  MethodGradient = 2,
  MethodHookeJeeves = 3,
  MethodFletcherReeves = 4,
  MethodLevenbergMarquardt = 5,
  MethodGlobalSearch = 6,
  MethodCount  // see MethodCaptions
};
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

// What a method or a loss function reads besides the model and the table; the dialogs show
// a setting only where it is read.
constexpr bool IsAnnealingMethod(int method) {
  return method == MethodStandardAnnealing || method == MethodAdaptiveAnnealing;
}
constexpr bool UsesTemperaturePerParameter(int method) {
  return method == MethodAdaptiveAnnealing;
}
constexpr bool UsesEpsilon(int method) {
  return method == MethodGradient || method == MethodHookeJeeves || method == MethodFletcherReeves;
}
constexpr bool UsesH(int method) {
  return method == MethodGradient || method == MethodFletcherReeves;
}
// The methods whose steps end in a halving line search (their progress shows its step).
constexpr bool UsesLineSearch(int method) {
  return method == MethodGradient || method == MethodFletcherReeves;
}
constexpr bool UsesDelta(int method) {
  return method == MethodHookeJeeves;
}
constexpr bool UsesGamma(int method) {
  return method == MethodHookeJeeves;
}
// The method whose steps are bounded by a trust region (its progress shows the region's size)
// and whose one setting is its iteration limit.
constexpr bool UsesTrustRegion(int method) {
  return method == MethodLevenbergMarquardt;
}
constexpr bool UsesMaxIterations(int method) {
  return method == MethodLevenbergMarquardt;
}
// The method of independent annealing chains, each polished by a local method, whose one
// setting is the number of chains.
constexpr bool UsesStarts(int method) {
  return method == MethodGlobalSearch;
}
// The most chains a global search runs.
constexpr int MaxStarts = 4096;
// The losses a method can minimise. Levenberg-Marquardt works on residuals: the squared
// losses directly, the likelihood through its sum of squares, the absolute ones by
// reweighting; the normalisation method and a user formula have no residual form.
constexpr bool MethodAcceptsLoss(int method, int loss) {
  return method != MethodLevenbergMarquardt || LeastSquaresFormOf(loss) != TLeastSquaresForm::None;
}

extern const std::array<const char*, MethodCount> MethodCaptions;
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
