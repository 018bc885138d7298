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

// The line minimising sum c^2 rho(W d^2 / c^2) for the derivative rhoPrime of a robust
// loss's rho, by iteratively reweighted least squares from the weighted least-absolute-
// deviations line: each round is the weighted least-squares line of the weights
// W rho'(z). Every rho here is concave in z, so each round lowers the loss (a majorise-
// minimise step) and the rounds settle in the basin the outliers do not pull.
inline TLine RobustLine(const std::vector<std::vector<double>>& rows, double (*rhoPrime)(double),
                        double scale) {
  TLine line = LeastAbsoluteDeviations(rows, true);
  for (int round = 0; round < 10000; ++round) {
    std::vector<std::vector<double>> reweighted = rows;
    for (auto& r : reweighted) {
      const double d = r[1] - line.a * r[0] - line.b;
      r[2] *= rhoPrime(r[2] * d * d / (scale * scale));
    }
    const TLine next = WeightedLeastSquares(reweighted, true);
    const bool settled = next.a == line.a && next.b == line.b;
    line = next;
    if (settled) break;
  }
  return line;
}

// The derivatives of the robust losses' rho(z).
inline double HuberRhoPrime(double z) {
  return z <= 1.0 ? 1.0 : 1.0 / std::sqrt(z);
}
inline double SoftL1RhoPrime(double z) {
  return 1.0 / std::sqrt(1.0 + z);
}
inline double CauchyRhoPrime(double z) {
  return 1.0 / (1.0 + z);
}
inline double ArctanRhoPrime(double z) {
  return 1.0 / (1.0 + z * z);
}

}  // namespace sa::test
