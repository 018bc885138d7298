// The eight temperature schedules, in the order of the annealing-rate list.

#include <cmath>

#include "engine/methods/Random.h"

namespace sa {
namespace {

// i is the number of the step just made (0 for the first), so i + 1 steps are done; the
// counts are formed in double because i may come close to the 32-bit limit.

double Cauchy(double, double alpha0, int, double, int i) {
  return alpha0 / (i + 1.0);
}

double Boltzmann(double, double alpha0, int, double, int i) {
  return alpha0 / std::log(i + 2.0);
}

double Exponential1(double, double alpha0, int, double beta, int i) {
  return alpha0 * std::exp((beta - 1.0) * (i + 1.0));
}

double Geometric(double alpha, double, int, double beta, int) {
  return beta * alpha;
}

double Decreasing1(double, double alpha0, int n, double, int i) {
  return alpha0 / std::pow(i + 1.0, 1.0 / n);
}

// Independent of both the start and the current temperature.
double Power(double, double, int, double beta, int i) {
  return std::pow(1.0 - beta, i + 1.0);
}

double Decreasing2(double, double alpha0, int, double beta, int i) {
  return alpha0 / std::pow(i + 1.0, beta);
}

double Exponential2(double, double alpha0, int n, double beta, int i) {
  return alpha0 * std::exp(-beta * std::pow(i + 1.0, 1.0 / n));
}

constexpr auto kSchedules = std::to_array<TSchedule>({
    Cauchy,
    Boltzmann,
    Exponential1,
    Geometric,
    Decreasing1,
    Power,
    Decreasing2,
    Exponential2,
});
static_assert(kSchedules.size() == ScheduleCount);

}  // namespace

constinit const std::array<TSchedule, ScheduleCount> Schedules = kSchedules;

}  // namespace sa
