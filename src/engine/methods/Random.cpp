// The process-wide uniform generator and the random-step rules of the annealing methods.
// Each draw is one compare-and-swap on the state, so concurrent runs never share a draw
// and never skip one, and no run waits on a lock held by another.

#include "engine/methods/Random.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <ctime>

#include "engine/settings/RunSettings.h"

namespace sa {
namespace {

constexpr std::int32_t kMask = 123459876;  // 0x075BD924
constexpr std::int32_t kA = 16807;
constexpr std::int32_t kM = 2147483647;
constexpr std::int32_t kQ = 127773;               // kM / kA
constexpr std::int32_t kR = 2836;                 // kM % kA
constexpr double kScale = 4.656612875245797e-10;  // the double nearest to 1 / kM

std::atomic<std::int32_t> g_state{1};

// One step of the minimal standard generator with Schrage's factorisation: returns the
// unmasked new state (the one u is formed from). For every state the generator reaches from
// a seed in 0..2^31-1 the products stay inside 32 bits; the 64-bit arithmetic only gives
// other seeds (negative ones) the 32-bit wrap-around instead of undefined behaviour.
std::int32_t Advance(std::int32_t state) {
  const std::int32_t s = state ^ kMask;
  const std::int32_t k = s / kQ;
  std::int32_t next = static_cast<std::int32_t>(static_cast<std::int64_t>(kA) * (s - k * kQ) -
                                                static_cast<std::int64_t>(kR) * k);
  if (next < 0) next += kM;
  return next;
}

}  // namespace

double Random() {
  std::int32_t old = g_state.load(std::memory_order_relaxed);
  std::int32_t drawn;
  do {
    drawn = Advance(old);
  } while (!g_state.compare_exchange_weak(old, drawn ^ kMask, std::memory_order_relaxed));
  return drawn * kScale;
}

void SeedRandom(std::int32_t state) {
  g_state.store(state, std::memory_order_relaxed);
}

void SeedRandomFromClock() {
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  SeedRandom(std::rand());
}

std::int32_t RandomState() {
  return g_state.load(std::memory_order_relaxed);
}

double AdaptiveStep(double u, double t) {
  // One draw gives both the sign and the size, so the component crowds towards 0 as its
  // temperature falls while keeping both signs equally likely.
  const double s = u - 0.5 >= 0.0 ? 1.0 : -1.0;
  const double a = std::fabs(2.0 * u - 1.0);
  const double inverse = 1.0 / t;
  // Below 1/DBL_MAX the direct form overflows (inf, or inf*0) although the component
  // stays within (-1, 1) and tends to t^(1-a); it is then formed without 1/t.
  return std::isfinite(inverse) ? s * t * (std::pow(1.0 + inverse, a) - 1.0)
                                : s * (std::pow(t, 1.0 - a) * std::pow(1.0 + t, a) - t);
}

void RandomDirection(int method, const double* temps, int n, double* y) {
  if (UsesTemperaturePerParameter(method)) {
    for (int k = 0; k < n; ++k) y[k] = AdaptiveStep(Random(), temps[k]);
    return;
  }
  for (int k = 0; k < n; ++k) y[k] = 2.0 * Random() - 1.0;
}

void TrialPoint(const double* x, const double* y, double scale, int n, double* out) {
  for (int k = 0; k < n; ++k) out[k] = x[k] + scale * y[k];
}

double TrialSigma(double sigma, double scale) {
  double v;
  do {
    v = sigma + (2.0 * Random() - 1.0) * scale;
  } while (!(v > 0.0));
  return v;
}

}  // namespace sa
