// The program's one uniform generator (Park-Miller, Schrage, XOR mask; every draw atomic),
// the eight temperature schedules and the random-step rules of the annealing methods.
#pragma once

#include <array>
#include <cstdint>

#include "engine/settings/RunSettings.h"

namespace sa {

// 0 <= u < 1. One indivisible step of the process-wide state, safe from any thread.
double Random();
// Sets the state (1 until the program seeds it). Every seed in 0..2147483647 runs through
// the generator's full cycle except 123459876 (the XOR mask) and 2024023771, which reach
// the fixed point at which every draw is 0.
void SeedRandom(std::int32_t state);
void SeedRandomFromClock();  // srand(time(nullptr)), then state := rand()
// The state as the last draw left it (masked, as SeedRandom takes it).
std::int32_t RandomState();

// New temperature after step i (0 for the first) from the current alpha, the start alpha0,
// the number n of free parameters and the schedule parameter beta.
using TSchedule = double (*)(double alpha, double alpha0, int n, double beta, int i);
extern const std::array<TSchedule, ScheduleCount> Schedules;

// The adaptive rule's component for one draw u (0 <= u < 1) at temperature t (> 0): a value
// in (-1, 1) whose sign is that of u - 1/2 and which crowds towards 0 as t falls.
double AdaptiveStep(double u, double t);
// y[k] for k = 0..n-1, one draw each in order: method 1 the adaptive rule over the current
// per-parameter temperatures temps[k] (> 0); any other method uniform in [-1,1), temps unused.
void RandomDirection(int method, const double* temps, int n, double* y);
// out[k] := x[k] + scale*y[k]
void TrialPoint(const double* x, const double* y, double scale, int n, double* out);
// Draws sigma + (2u-1)*scale until it is > 0; one draw for sigma > scale. With sigma <= 0 it
// needs sigma + scale > 0 to end.
double TrialSigma(double sigma, double scale);

}  // namespace sa
