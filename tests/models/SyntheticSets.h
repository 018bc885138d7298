// Seeded synthetic data sets for every library model: parameters drawn over wide ranges
// (scales and rates log-uniform over decades, positions anywhere inside the data's range),
// the model evaluated by its own compiled formula, and normal noise of 1 to 5 % of the
// curve's range added.
#pragma once

#include <cmath>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "expression/Formula.h"
#include "models/ModelLibrary.h"

namespace sa::test {

using TRng = std::mt19937_64;

inline double Uniform(TRng& g, double low, double high) {
  return std::uniform_real_distribution<double>(low, high)(g);
}
inline double LogUniform(TRng& g, double low, double high) {
  return std::exp(Uniform(g, std::log(low), std::log(high)));
}
inline double Sign(TRng& g) { return Uniform(g, 0.0, 1.0) < 0.5 ? -1.0 : 1.0; }

inline std::vector<double> Linear(double first, double last, int n) {
  std::vector<double> x(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) x[static_cast<std::size_t>(i)] = first + (last - first) * i / (n - 1);
  return x;
}
inline std::vector<double> Logarithmic(double first, double last, int n) {
  std::vector<double> x = Linear(std::log(first), std::log(last), n);
  for (double& v : x) v = std::exp(v);
  return x;
}

// One data set's x and the generating parameters, in the model's order.
struct TDraw {
  std::vector<double> X;
  std::vector<double> Truth;
};

// The parameters of one data set of the model, for rows rows (the generators' own row count
// when rows is 0). Nothing for an id without a generator.
std::optional<TDraw> DrawParameters(const std::string& id, TRng& g, int rows);

// One data set: x, the noisy y, and the truth.
struct TSyntheticSet {
  std::vector<double> X;
  std::vector<double> Y;
  std::vector<double> Truth;
  double NoiseSigma = 0.0;
};

// The model's formula evaluated at the truth for every x (by the program's own evaluator),
// plus normal noise of a standard deviation of 1 to 5 % of the range of the noiseless curve.
// Nothing when the id has no generator or the formula fails at a row.
std::optional<TSyntheticSet> DrawSet(const models::TLibraryModel& model, TRng& g, int rows = 0);

}  // namespace sa::test
