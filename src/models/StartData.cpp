// The start rules' view of a table and their shared least squares.

#include "models/StartData.h"

#include <unsupported/Eigen/LevenbergMarquardt>
#include <unsupported/Eigen/NumericalDiff>

#include <algorithm>
#include <cmath>
#include <limits>

namespace sa::models {

// Needs at least one row, since XMin and XMax read the ends of X without a check.
double TStartData::Span() const {
  const double span = XMax() - XMin();
  return span > 0.0 ? span : 1.0;
}

TStartData MakeStartData(std::span<const double> x, std::span<const double> y,
                         std::span<const double> w, std::size_t maxRows) {
  std::vector<std::size_t> order;
  order.reserve(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    // A NaN weight fails w > 0 and an infinite one fails isfinite, so each kept row has a positive
    // weight to divide by below.
    if (std::isfinite(x[i]) && std::isfinite(y[i]) && w[i] > 0.0 && std::isfinite(w[i])) {
      order.push_back(i);
    }
  }
  // Stable, so rows of equal x keep the table's order and the bins never depend on the sort.
  std::stable_sort(order.begin(), order.end(),
                   [&x](std::size_t a, std::size_t b) { return x[a] < x[b]; });
  TStartData data;
  const std::size_t rows = order.size();
  // With no usable rows bins is 0, the loop is skipped and the result is empty; raising maxRows to
  // 1 keeps the divisions by bins defined.
  const std::size_t bins = std::min(rows, std::max<std::size_t>(maxRows, 1));
  data.X.reserve(bins);
  data.Y.reserve(bins);
  data.W.reserve(bins);
  for (std::size_t b = 0; b < bins; ++b) {
    // Bin b holds the rows [b*rows/bins, (b+1)*rows/bins): every bin gets one or two sizes.
    const std::size_t first = b * rows / bins;
    // 5 rows in 2 bins give [0, 2) and [2, 5). Since bins never exceeds rows, no bin is empty.
    const std::size_t last = (b + 1) * rows / bins;
    double sw = 0.0, sx = 0.0, sy = 0.0;
    for (std::size_t r = first; r < last; ++r) {
      const std::size_t i = order[r];
      sw += w[i];
      sx += w[i] * x[i];
      sy += w[i] * y[i];
    }
    data.X.push_back(sx / sw);
    data.Y.push_back(sy / sw);
    // Keeping the summed weight makes a second reduction, as in CoarseCopy, weigh each bin by all
    // the rows behind it.
    data.W.push_back(sw);
  }
  return data;
}

TStartData CoarseCopy(const TStartData& data, std::size_t rows) {
  return data.Size() > rows ? MakeStartData(data.X, data.Y, data.W, rows) : data;
}

TLinearFit LinearLeastSquares(const Eigen::MatrixXd& basis, const TStartData& data) {
  const Eigen::Index rows = basis.rows();
  const Eigen::Index cols = basis.cols();
  TLinearFit fit;
  fit.Coefficients = Eigen::VectorXd::Zero(cols);
  fit.Residual = std::numeric_limits<double>::infinity();
  // A basis filled with NaN is how a model says that q has no fit: the infinite residual makes the
  // searches pass it over.
  if (!basis.allFinite()) return fit;
  Eigen::MatrixXd a(rows, cols);
  Eigen::VectorXd b(rows);
  for (Eigen::Index r = 0; r < rows; ++r) {
    // Rows scaled by sqrt(w) turn the weighted problem into a plain one: the squared length of b -
    // a*c is the sum of w (y - basis*c)^2.
    const double s = std::sqrt(data.W[static_cast<std::size_t>(r)]);
    a.row(r) = s * basis.row(r);
    b(r) = s * data.Y[static_cast<std::size_t>(r)];
  }
  // Columns of very different sizes (x^6 beside 1, a rate's exp beside a plateau) are
  // scaled to unit length first, so the pivoting sees their directions, not their sizes.
  Eigen::VectorXd scale(cols);
  for (Eigen::Index c = 0; c < cols; ++c) {
    const double norm = a.col(c).norm();
    // A column of zeros keeps scale 1, which avoids 0/0.
    scale(c) = norm > 0.0 ? norm : 1.0;
    a.col(c) /= scale(c);
  }
  const Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(a);
  const Eigen::VectorXd scaled = qr.solve(b);
  // Undoes the column scaling: a column of length 50 with scaled coefficient 10 has the
  // coefficient 0.2 in the basis's own units.
  fit.Coefficients = scaled.cwiseQuotient(scale);
  const double residual = (b - a * scaled).squaredNorm();
  if (fit.Coefficients.allFinite() && std::isfinite(residual)) fit.Residual = residual;
  return fit;
}

double EndMean(const TStartData& data, bool high) {
  const std::size_t n = data.Size();
  // 200 rows average 20, 12 rows average 3, and 2 rows average both.
  const std::size_t count = std::min(n, std::max<std::size_t>(3, n / 10));
  double sw = 0.0, sy = 0.0;
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t i = high ? n - 1 - k : k;
    sw += data.W[i];
    sy += data.W[i] * data.Y[i];
  }
  return sy / sw;
}

std::vector<double> Smoothed(const TStartData& data) {
  const std::size_t n = data.Size();
  const std::size_t half = std::max<std::size_t>(1, n / 40);
  std::vector<double> smooth(n);
  for (std::size_t i = 0; i < n; ++i) {
    // The indices are unsigned, so i - half would wrap near the low end; the window is cut short
    // there instead. With 200 rows half is 5, a full window of 11 rows.
    const std::size_t first = i >= half ? i - half : 0;
    const std::size_t last = std::min(n - 1, i + half);
    double sw = 0.0, sy = 0.0;
    for (std::size_t k = first; k <= last; ++k) {
      sw += data.W[k];
      sy += data.W[k] * data.Y[k];
    }
    smooth[i] = sy / sw;
  }
  return smooth;
}

double CrossingX(const TStartData& data, const std::vector<double>& smooth, double level) {
  for (std::size_t i = 1; i < smooth.size(); ++i) {
    const double a = smooth[i - 1] - level;
    const double b = smooth[i] - level;
    if (a == 0.0) return data.X[i - 1];
    // The signs differ here, so a - b is never 0. With a = -1 and b = 3 the crossing lies a
    // quarter of the way from the left row to the right one.
    if ((a < 0.0) != (b < 0.0)) {
      return data.X[i - 1] + (data.X[i] - data.X[i - 1]) * a / (a - b);
    }
  }
  return 0.5 * (data.XMin() + data.XMax());
}

TLine FitLine(std::span<const double> t, std::span<const double> u, std::span<const double> w) {
  double sw = 0.0, st = 0.0, su = 0.0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    sw += w[i];
    st += w[i] * t[i];
    su += w[i] * u[i];
  }
  const double nan = std::numeric_limits<double>::quiet_NaN();
  if (t.size() < 2 || sw <= 0.0) return {nan, nan};
  // The line passes through the weighted means, so slope and intercept come from deviations about
  // them. With means 2 and 5 and slope 3 the intercept is -1.
  const double mt = st / sw;
  const double mu = su / sw;
  double stt = 0.0, stu = 0.0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    stt += w[i] * (t[i] - mt) * (t[i] - mt);
    stu += w[i] * (t[i] - mt) * (u[i] - mu);
  }
  // Written as a negation so that a NaN sum, as from a t of log(0), also ends in the NaN line that
  // callers test for with isfinite.
  if (!(stt > 0.0)) return {nan, nan};
  const double slope = stu / stt;
  return {slope, mu - slope * mt};
}

TLinearFit ProjectedFit(const TBasis& basis, std::span<const double> q, const TStartData& data) {
  Eigen::MatrixXd columns;
  // The matrix is passed in empty: the basis has to size it as well as fill it.
  basis(q, data, columns);
  return LinearLeastSquares(columns, data);
}

TLinearFit RefineProjected(const TBasis& basis, std::vector<double>& q,
                           std::span<const TNonlinear> kinds, const TStartData& data,
                           int rounds) {
  TLinearFit best = ProjectedFit(basis, q, data);
  // kinds and q must have the same length, as entry j of one describes entry j of the other.
  std::vector<double> steps(kinds.size());
  for (std::size_t j = 0; j < kinds.size(); ++j) steps[j] = kinds[j].Step;
  // Each halving follows a sweep that found nothing better; a sweep that did is repeated at
  // the same steps, at most a few times, so the search always ends.
  for (int round = 0; round < rounds; ++round) {
    bool improved = true;
    for (int sweep = 0; sweep < 8 && improved; ++sweep) {
      improved = false;
      for (std::size_t j = 0; j < q.size(); ++j) {
        for (int direction : {+1, -1}) {
          std::vector<double> trial = q;
          if (kinds[j].Kind == TStepKind::Factor) {
            // With q = 3 and step 2 the trials are 6, then 1.5; a factor never changes the sign.
            trial[j] = direction > 0 ? q[j] * steps[j] : q[j] / steps[j];
          } else {
            trial[j] = q[j] + direction * steps[j];
          }
          const TLinearFit fit = ProjectedFit(basis, trial, data);
          // The first better trial is taken at once, so the parameters after it in this sweep are
          // tried from the moved q. An infinite residual never wins.
          if (fit.Residual < best.Residual) {
            best = fit;
            q = trial;
            improved = true;
            break;
          }
        }
      }
    }
    for (std::size_t j = 0; j < kinds.size(); ++j) {
      // The square root halves a factor's step on the log scale: 2 becomes 1.41, then 1.19.
      steps[j] = kinds[j].Kind == TStepKind::Factor ? std::sqrt(steps[j]) : 0.5 * steps[j];
    }
  }
  return best;
}

namespace {

// The residuals sqrt(w) (y - basis c) of the projected fit at the solver's coordinates u.
struct TProjectedResiduals : Eigen::DenseFunctor<double> {
  TProjectedResiduals(const TBasis& basis, std::span<const TNonlinear> kinds,
                      const std::vector<double>& start, const TStartData& data)
      : DenseFunctor<double>(static_cast<int>(kinds.size()), static_cast<int>(data.Size())),
        Basis(basis),
        Kinds(kinds),
        Start(start),
        Data(data) {}

  // q from u: a factor as start * exp(u), an addition as start + step * u.
  std::vector<double> Point(const InputType& u) const {
    std::vector<double> q(Start);
    for (std::size_t j = 0; j < q.size(); ++j) {
      const double v = u(static_cast<Eigen::Index>(j));
      // u = 0 is the start itself. For a factor, start 2 and u = 0.1 give 2.21; for an addition,
      // start 5, step 0.5 and u = 2 give 6.
      q[j] = Kinds[j].Kind == TStepKind::Factor ? Start[j] * std::exp(v)
                                                : Start[j] + Kinds[j].Step * v;
    }
    return q;
  }

  int operator()(const InputType& u, ValueType& f) const {
    const std::vector<double> q = Point(u);
    Eigen::MatrixXd columns;
    Basis(q, Data, columns);
    const TLinearFit fit = LinearLeastSquares(columns, Data);
    if (!std::isfinite(fit.Residual)) {
      // Far above any fit the data allow, and far inside the double range when squared.
      f.setConstant(1e100);
      // A negative return would make Eigen's solver stop altogether; returning 0 with huge
      // residuals only makes it reject the step and try a shorter one.
      return 0;
    }
    const Eigen::VectorXd model = columns * fit.Coefficients;
    for (Eigen::Index r = 0; r < f.size(); ++r) {
      const auto i = static_cast<std::size_t>(r);
      f(r) = std::sqrt(Data.W[i]) * (Data.Y[i] - model(r));
    }
    return 0;
  }

  // Basis, Start and Data are references and Kinds is a view, so what they refer to must outlive
  // the solver and its copies of this functor.
  const TBasis& Basis;
  std::span<const TNonlinear> Kinds;
  const std::vector<double>& Start;
  const TStartData& Data;
};

}  // namespace

TLinearFit SolveProjected(const TBasis& basis, std::vector<double>& q,
                          std::span<const TNonlinear> kinds, const TStartData& data,
                          double tolerance) {
  TLinearFit best = ProjectedFit(basis, q, data);
  // The solver needs at least as many rows as it moves parameters.
  if (data.Size() < q.size() || !std::isfinite(best.Residual)) return best;
  // A separate copy, because the functor refers to it as the fixed origin of u while q is replaced
  // at the end.
  const std::vector<double> start = q;
  Eigen::NumericalDiff<TProjectedResiduals> residuals(TProjectedResiduals(basis, kinds, start, data));
  Eigen::LevenbergMarquardt<Eigen::NumericalDiff<TProjectedResiduals>> solver(residuals);
  solver.setFtol(tolerance);
  solver.setXtol(tolerance);
  // Limits the work when the tolerances are not met: 2 parameters allow 300 evaluations.
  solver.setMaxfev(100 * static_cast<Eigen::Index>(q.size() + 1));
  Eigen::VectorXd u = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(q.size()));
  // The returned status is not needed: wherever the solver stops, the end point is fitted again
  // and replaces q only if its residual is lower.
  solver.minimize(u);
  std::vector<double> end = residuals.Point(u);
  const TLinearFit fit = ProjectedFit(basis, end, data);
  if (fit.Residual < best.Residual) {
    best = fit;
    q = std::move(end);
  }
  return best;
}

std::vector<double> LogGrid(double low, double high, int count) {
  std::vector<double> grid(static_cast<std::size_t>(count));
  const double a = std::log(low);
  const double b = std::log(high);
  // Both ends must be > 0, and count 1 would divide by zero. From 1 to 100 with count 3 gives 1,
  // 10, 100, up to rounding; neighbours share one ratio, which rules use as their first factor
  // step.
  for (int i = 0; i < count; ++i) grid[static_cast<std::size_t>(i)] = std::exp(a + (b - a) * i / (count - 1));
  return grid;
}

}  // namespace sa::models
