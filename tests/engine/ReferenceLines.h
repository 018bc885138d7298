// Lines with known optima under each loss: the reference answers of the runs' tests on a
// straight line with two outliers.
#pragma once

#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace sa::test {

// y = 2x + 1 with small deviations at x = 0..9 and two outliers (rows 3 and 7), weights
// 1..10: the absolute losses ignore the outliers, the squared ones do not.
inline std::vector<std::vector<double>> LineWithOutliers() {
  const double noise[] = {0.03, -0.05, 0.02, 9.0, -0.04, 0.06, -0.01, -7.5, 0.05, -0.02};
  std::vector<std::vector<double>> rows;
  for (int i = 0; i < 10; ++i) {
    rows.push_back({double(i), 2.0 * i + 1.0 + noise[i], double(i + 1)});
  }
  return rows;
}

struct TLine {
  double a;
  double b;
};

// The weighted least-squares line from its normal equations.
inline TLine WeightedLeastSquares(const std::vector<std::vector<double>>& rows, bool weighted) {
  double sw = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (const auto& r : rows) {
    const double w = weighted ? r[2] : 1.0;
    sw += w;
    sx += w * r[0];
    sy += w * r[1];
    sxx += w * r[0] * r[0];
    sxy += w * r[0] * r[1];
  }
  const double a = (sw * sxy - sx * sy) / (sw * sxx - sx * sx);
  return {a, (sy - a * sx) / sw};
}

// The least-absolute-deviations line: an optimum of a linear model passes through as many
// rows as it has parameters, so the best of the lines through two rows is the optimum.
inline TLine LeastAbsoluteDeviations(const std::vector<std::vector<double>>& rows, bool weighted) {
  TLine best{0, 0};
  double bestLoss = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    for (std::size_t j = i + 1; j < rows.size(); ++j) {
      const double a = (rows[j][1] - rows[i][1]) / (rows[j][0] - rows[i][0]);
      const double b = rows[i][1] - a * rows[i][0];
      double loss = 0.0;
      for (const auto& r : rows) loss += (weighted ? r[2] : 1.0) * std::fabs(r[1] - a * r[0] - b);
      if (loss < bestLoss) {
        bestLoss = loss;
        best = {a, b};
      }
    }
  }
  return best;
}

}  // namespace sa::test
