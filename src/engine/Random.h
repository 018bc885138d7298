// The program's one uniform generator (Park-Miller, Schrage, XOR mask; every draw atomic),
// the eight temperature schedules and the random-step rules of the annealing methods.
#pragma once

#include <array>
#include <cstdint>

#include "engine/RunSettings.h"

namespace sa {

double Random();  // 0 <= u < 1
void SeedRandom(std::int32_t state);
void SeedRandomFromClock();  // srand(time), state := rand()
std::int32_t RandomState();

// New temperature after step i (0 for the first) from the current alpha, the start alpha0,
// the number n of free parameters and the schedule parameter beta.
using TSchedule = double (*)(double alpha, double alpha0, int n, double beta, int i);
extern const std::array<TSchedule, ScheduleCount> Schedules;

// y[k] for k = 0..n-1: method 0 uniform in [-1,1); method 1 the adaptive rule over temps[k].
void RandomDirection(int method, const double* temps, int n, double* y);
// out[k] := x[k] + scale*y[k]
void TrialPoint(const double* x, const double* y, double scale, int n, double* out);
// Draws sigma + (2u-1)*scale until it is > 0.
double TrialSigma(double sigma, double scale);

}  // namespace sa
