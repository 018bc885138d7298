// The start rules. Most models are linear in some parameters (amplitudes, plateaus,
// baselines) once the others (rates, midpoints, widths) are given: a rule first estimates
// the others the way the field does (ends, half-way crossings, linearised curves, maxima
// and half widths, a spectrum), then improves them by a short search (Levenberg-Marquardt
// in them, or a pattern search for a single exponent) in which the linear parameters are
// solved exactly at every trial. That search only ever lowers the sum of squares, so a rule
// is never worse than its first estimate.

#include "models/StartRules.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <numbers>

namespace sa::models::rules {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The rows a coarse search (a grid of candidates) scores on: bins of a fiftieth of the
// range, where the shape of every curve of the library still shows.
constexpr std::size_t kCoarseRows = 50;

// The smallest x > 0 of the data, or a thousandth of the largest x when none is.
double SmallestPositiveX(const TStartData& d) {
  for (double x : d.X)
    if (x > 0.0) return x;
  return 1e-3 * std::max(std::fabs(d.XMax()), 1.0);
}

// How RefineBest refines a candidate: the pattern search, or Levenberg-Marquardt in the
// nonlinear parameters (SolveProjected), which goes to the bottom of the candidate's valley
// in a few dozen fits where the pattern search takes hundreds and may stop on its side.
enum class TRefine { Pattern, Solve };

// The best candidate of each value of the first parameter (the slowest rate, the first
// constant), the few best of those each refined; q becomes the best refined one. Several
// are refined, far apart, because the best point of a coarse grid may lie in a valley that
// leads elsewhere (a slow phase that turns into the plateau). scores: each candidate's
// residual when the rule has a cheaper way to it than ProjectedFit, else empty.
TLinearFit RefineBest(const TBasis& basis, const std::vector<std::vector<double>>& candidates,
                      std::span<const TNonlinear> kinds, const TStartData& d,
                      std::vector<double>& q, TRefine refine = TRefine::Pattern,
                      std::span<const double> scores = {}, std::size_t kRefined = 8,
                      double tolerance = 1e-8) {
  // (residual, candidate) of the best candidate per first value, in the candidates' order.
  std::vector<std::pair<double, std::size_t>> ranked;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const double residual =
        scores.empty() ? ProjectedFit(basis, candidates[i], d).Residual : scores[i];
    auto same = std::find_if(ranked.begin(), ranked.end(), [&](const auto& r) {
      return candidates[r.second][0] == candidates[i][0];
    });
    if (same == ranked.end()) {
      ranked.push_back({residual, i});
    } else if (residual < same->first) {
      *same = {residual, i};
    }
  }
  const std::size_t kept = std::min(kRefined, ranked.size());
  std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(kept), ranked.end());
  TLinearFit best;
  q = candidates[ranked.front().second];
  for (std::size_t r = 0; r < kept; ++r) {
    std::vector<double> trial = candidates[ranked[r].second];
    const TLinearFit fit = refine == TRefine::Solve
                               ? SolveProjected(basis, trial, kinds, d, tolerance)
                               : RefineProjected(basis, trial, kinds, d);
    if (r == 0 || fit.Residual < best.Residual) {
      best = fit;
      q = trial;
    }
  }
  return best;
}

// ---- sums of exponentials ----

struct TExpForm {
  int Phases;
  bool Constant;     // a constant column (plateau or offset)
  bool Association;  // columns 1-exp(-k x) instead of exp(-k x)
};

// Two rates closer than this factor are no two phases: their amplitudes grow without bound
// and opposite in sign as the rates meet (the limit is x exp(-k x), no model of the
// library), so the search must not walk into that valley.
constexpr double kDistinctRates = 1.1;

// The rates the search tries lie within low..high (per unit of x): the range of its grid.
// Beyond it a slow phase turns into the plateau (its amplitude and the plateau grow without
// bound and opposite), a fast one into a spike on the first row.
TBasis ExpBasis(TExpForm form, double low, double high) {
  return [form, low, high](std::span<const double> q, const TStartData& d, Eigen::MatrixXd& cols) {
    const Eigen::Index n = static_cast<Eigen::Index>(d.Size());
    cols.resize(n, form.Phases + (form.Constant ? 1 : 0));
    for (int i = 0; i < form.Phases; ++i) {
      if (q[static_cast<std::size_t>(i)] < low || q[static_cast<std::size_t>(i)] > high) {
        cols.setConstant(std::numeric_limits<double>::quiet_NaN());
        return;
      }
      for (int j = i + 1; j < form.Phases; ++j) {
        const double ratio = q[static_cast<std::size_t>(i)] / q[static_cast<std::size_t>(j)];
        if (ratio < kDistinctRates && ratio > 1.0 / kDistinctRates) {
          cols.setConstant(std::numeric_limits<double>::quiet_NaN());  // no fit: infinite residual
          return;
        }
      }
    }
    for (Eigen::Index r = 0; r < n; ++r) {
      const double x = d.X[static_cast<std::size_t>(r)];
      for (int i = 0; i < form.Phases; ++i) {
        const double e = std::exp(-q[static_cast<std::size_t>(i)] * x);
        cols(r, i) = form.Association ? 1.0 - e : e;
      }
      if (form.Constant) cols(r, form.Phases) = 1.0;
    }
  };
}

// The residual of the weighted least-squares fit of y on a few of a grid's columns (and a
// constant), from their cross products formed once: a solve of the chosen columns' normal
// equations, scaled to a unit diagonal, per candidate. The residual is y'Wy less the fitted
// part: where it is a ten-thousandth of y'Wy (1 % noise) four of the sixteen digits are
// lost, which leaves plenty to rank candidates. column(k, x) is the value at x of the
// column of the grid's value k; constant adds a column of ones to every candidate.
class TGridScores {
 public:
  TGridScores(const TStartData& d, const std::vector<double>& grid,
              const std::function<double(double k, double x)>& column, bool constant)
      : constant_(constant) {
    const Eigen::Index n = static_cast<Eigen::Index>(d.Size());
    const Eigen::Index m = static_cast<Eigen::Index>(grid.size()) + (constant ? 1 : 0);
    Eigen::MatrixXd a(n, m);
    Eigen::VectorXd y(n);
    for (Eigen::Index r = 0; r < n; ++r) {
      const auto i = static_cast<std::size_t>(r);
      const double root = std::sqrt(d.W[i]);
      for (std::size_t j = 0; j < grid.size(); ++j) {
        a(r, static_cast<Eigen::Index>(j)) = root * column(grid[j], d.X[i]);
      }
      if (constant) a(r, m - 1) = root;
      y(r) = root * d.Y[i];
    }
    cross_ = a.transpose() * a;
    projections_ = a.transpose() * y;
    total_ = y.squaredNorm();
  }

  double Residual(const std::vector<int>& columns) const {
    std::vector<Eigen::Index> chosen(columns.begin(), columns.end());
    if (constant_) chosen.push_back(cross_.rows() - 1);
    const auto k = static_cast<Eigen::Index>(chosen.size());
    Eigen::MatrixXd g(k, k);
    Eigen::VectorXd b(k), scale(k);
    for (Eigen::Index i = 0; i < k; ++i) {
      const Eigen::Index ci = chosen[static_cast<std::size_t>(i)];
      scale(i) = cross_(ci, ci) > 0.0 ? 1.0 / std::sqrt(cross_(ci, ci)) : 1.0;
    }
    for (Eigen::Index i = 0; i < k; ++i) {
      const Eigen::Index ci = chosen[static_cast<std::size_t>(i)];
      b(i) = scale(i) * projections_(ci);
      for (Eigen::Index j = 0; j < k; ++j)
        g(i, j) = scale(i) * scale(j) * cross_(ci, chosen[static_cast<std::size_t>(j)]);
    }
    const Eigen::VectorXd c = g.ldlt().solve(b);
    const double residual = total_ - b.dot(c);
    return c.allFinite() && std::isfinite(residual) ? std::max(residual, 0.0)
                                                     : std::numeric_limits<double>::infinity();
  }

 private:
  bool constant_;
  Eigen::MatrixXd cross_;
  Eigen::VectorXd projections_;
  double total_ = 0.0;
};

// Moves out of the valley a refined sum of phases lies in: each phase's rate in turn set to
// each value of the grid at least kFar times away from it (the others kept), each such
// point refined roughly, one that leads to a better fit refined fully and kept; repeated
// while that helps, a few times at most. A valley that all of the grid's best points lead
// into (a phase turned into the plateau, two phases merged) is left this way for one that a
// single phase's move reaches (a fast phase over the first rows instead). Which valley a
// move leads into is not told by its own residual (the best of them need not be the one),
// so every move is refined.
TLinearFit HopRates(const TBasis& basis, const std::vector<double>& grid,
                    std::span<const TNonlinear> kinds, const TStartData& d,
                    std::vector<double>& q, TLinearFit fit) {
  constexpr int kHops = 3;
  constexpr double kFar = 3.0;
  // Which valley a move leads into shows long before its bottom.
  constexpr double kRoughTolerance = 1e-4;
  // Below the rounding of the residual is no better fit.
  constexpr double kBetter = 1e-9;
  for (int hop = 0; hop < kHops; ++hop) {
    bool improved = false;
    const std::vector<double> from = q;
    for (std::size_t i = 0; i < from.size(); ++i) {
      for (double rate : grid) {
        if (rate < kFar * from[i] && rate > from[i] / kFar) continue;
        std::vector<double> move = from;
        move[i] = rate;
        if (!std::isfinite(ProjectedFit(basis, move, d).Residual)) continue;
        TLinearFit refined = SolveProjected(basis, move, kinds, d, kRoughTolerance);
        if (!(refined.Residual < fit.Residual * (1.0 - kBetter))) continue;
        refined = SolveProjected(basis, move, kinds, d);
        fit = refined;
        q = std::move(move);
        improved = true;
      }
    }
    if (!improved) break;
  }
  return fit;
}

// Rates (ascending) and the coefficients (a phase's amplitude, then the constant). Every
// combination of distinct rates of a log grid from 0.03 to 300 per span of x is tried (a
// finer grid for fewer phases), the best refined; one phase also tries the rate of the
// log-linear regression of the distance from the plateau at the data's far end.
std::pair<std::vector<double>, Eigen::VectorXd> FitExponentials(const TStartData& d,
                                                                TExpForm form) {
  // The search runs over at most kSearchRows bins of the rows, and only the coefficients of
  // the rates it ends at are solved over all the rule reads: the valleys of a smooth sum of
  // phases show at that resolution and the model's own fit does the rest. Up to two phases
  // the grid's two best candidates are refined roughly: where each one's valley leads shows
  // long before its bottom, which the model's own fit reaches. Three phases need more: the
  // finer view (the fastest phase lives on the first few rows, which coarser bins blur) and
  // eight candidates refined to the bottom, without which the start misses minima of the
  // formula that a global search finds.
  const bool three = form.Phases == 3;
  const std::size_t kSearchRows = three ? 200 : 100;
  const std::size_t kExpRefined = three ? 8 : 2;
  const double kExpTolerance = three ? 1e-8 : 1e-5;
  const TStartData reduced =
      d.Size() > kSearchRows ? MakeStartData(d.X, d.Y, d.W, kSearchRows) : TStartData{};
  const TStartData& c = d.Size() > kSearchRows ? reduced : d;
  const double span = d.Span();
  const int count = form.Phases == 1 ? 41 : form.Phases == 2 ? 25 : 15;
  const std::vector<double> grid = LogGrid(0.03 / span, 300.0 / span, count);
  const TBasis basis = ExpBasis(form, grid.front(), grid.back());
  // The candidates are index tuples of the grid, scored from one table of cross products
  // of the grid's columns (and the constant), so each costs a solve of its few columns'
  // normal equations instead of a pass over the rows.
  std::vector<std::vector<int>> tuples;
  if (form.Phases == 1) {
    for (int i = 0; i < count; ++i) tuples.push_back({i});
  } else if (form.Phases == 2) {
    for (int i = 0; i < count; ++i)
      for (int j = i + 1; j < count; ++j) tuples.push_back({i, j});
  } else {
    for (int i = 0; i < count; ++i)
      for (int j = i + 1; j < count; ++j)
        for (int k = j + 1; k < count; ++k) tuples.push_back({i, j, k});
  }
  const TGridScores gram(
      c, grid,
      [form](double k, double x) {
        const double e = std::exp(-k * x);
        return form.Association ? 1.0 - e : e;
      },
      form.Constant);
  std::vector<std::vector<double>> candidates;
  std::vector<double> scores;
  for (const std::vector<int>& tuple : tuples) {
    std::vector<double>& rates = candidates.emplace_back();
    for (int i : tuple) rates.push_back(grid[static_cast<std::size_t>(i)]);
    scores.push_back(gram.Residual(tuple));
  }
  if (form.Phases == 1) {
    const double plateau = form.Constant ? EndMean(c, !form.Association) : 0.0;
    std::vector<double> t, u, w;
    const double reach = std::fabs(EndMean(c, form.Association) - plateau);
    for (std::size_t i = 0; i < c.Size(); ++i) {
      const double distance = std::fabs(c.Y[i] - plateau);
      if (distance > 0.1 * reach) {
        t.push_back(c.X[i]);
        u.push_back(std::log(distance));
        w.push_back(c.W[i] * distance * distance);
      }
    }
    const TLine line = FitLine(t, u, w);
    if (std::isfinite(line.Slope) && line.Slope < 0.0) {
      candidates.push_back({-line.Slope});
      scores.push_back(ProjectedFit(basis, candidates.back(), c).Residual);
    }
  }
  const std::vector<TNonlinear> kinds(static_cast<std::size_t>(form.Phases),
                                      TNonlinear{TStepKind::Factor, grid[1] / grid[0]});
  std::vector<double> q;
  TLinearFit fit = RefineBest(basis, candidates, kinds, c, q, TRefine::Solve, scores,
                              kExpRefined, kExpTolerance);
  if (form.Phases > 1) fit = HopRates(basis, grid, kinds, c, q, fit);
  if (&c != &d) fit = ProjectedFit(basis, q, d);
  // The phases in order of rate; the coefficients follow their phase.
  std::vector<int> order(static_cast<std::size_t>(form.Phases));
  for (int i = 0; i < form.Phases; ++i) order[static_cast<std::size_t>(i)] = i;
  std::sort(order.begin(), order.end(), [&q](int a, int b) { return q[a] < q[b]; });
  std::vector<double> rates;
  Eigen::VectorXd coefficients = fit.Coefficients;
  for (int i = 0; i < form.Phases; ++i) {
    rates.push_back(q[static_cast<std::size_t>(order[static_cast<std::size_t>(i)])]);
    coefficients(i) = fit.Coefficients(order[static_cast<std::size_t>(i)]);
  }
  return {rates, coefficients};
}

// Amplitude and rate per phase, then the constant when the form has one (first when
// constantFirst, as the association models list it).
std::vector<double> ExpStart(const TStartData& d, TExpForm form, bool constantFirst) {
  const auto [rates, c] = FitExponentials(d, form);
  std::vector<double> values;
  if (form.Constant && constantFirst) values.push_back(c(form.Phases));
  for (int i = 0; i < form.Phases; ++i) {
    values.push_back(c(i));
    values.push_back(rates[static_cast<std::size_t>(i)]);
  }
  if (form.Constant && !constantFirst) values.push_back(c(form.Phases));
  return values;
}

// ---- sigmoids: y = bottom + (top - bottom) * g(x; q), g rising from 0 to 1 ----

using TShape = std::function<double(std::span<const double> q, double x)>;

TBasis SigmoidBasis(TShape g, bool bottom) {
  return [g = std::move(g), bottom](std::span<const double> q, const TStartData& d,
                                    Eigen::MatrixXd& cols) {
    const Eigen::Index n = static_cast<Eigen::Index>(d.Size());
    cols.resize(n, bottom ? 2 : 1);
    for (Eigen::Index r = 0; r < n; ++r) {
      const double v = g(q, d.X[static_cast<std::size_t>(r)]);
      if (bottom) {
        cols(r, 0) = 1.0 - v;
        cols(r, 1) = v;
      } else {
        cols(r, 0) = v;
      }
    }
  };
}

// The straight line through the linearised middle of the curve: u(f) against t(x) over the
// rows whose fraction f = (y - bottom) / (top - bottom) of the smoothed curve lies within
// 0.05..0.95, the plateaus taken from the data's ends (bottom 0 when the model has none).
TLine MiddleLine(const TStartData& d, bool bottom, const std::function<double(double)>& u,
                 const std::function<double(double)>& t) {
  const double low = bottom ? EndMean(d, false) : 0.0;
  const double high = EndMean(d, true);
  const std::vector<double> smooth = Smoothed(d);
  std::vector<double> ts, us, ws;
  for (std::size_t i = 0; i < d.Size(); ++i) {
    const double f = (smooth[i] - low) / (high - low);
    if (!(f > 0.05 && f < 0.95)) continue;
    const double ti = t(d.X[i]);
    const double ui = u(f);
    if (!std::isfinite(ti) || !std::isfinite(ui)) continue;
    ts.push_back(ti);
    us.push_back(ui);
    // The transforms stretch the ends of the range; weigh by f(1-f) as their inverse slope.
    ws.push_back(d.W[i] * f * (1.0 - f));
  }
  return FitLine(ts, us, ws);
}

// The x where the smoothed curve crosses a fraction of the way from bottom to top.
double FractionX(const TStartData& d, bool bottom, double fraction) {
  const double low = bottom ? EndMean(d, false) : 0.0;
  const double high = EndMean(d, true);
  return CrossingX(d, Smoothed(d), low + fraction * (high - low));
}

// The plateaus and q refined from the candidates: bottom (when the model has one), top, q.
std::vector<double> SigmoidStart(const TStartData& d, const TShape& g, bool bottom,
                                 const std::vector<std::vector<double>>& candidates,
                                 const std::vector<TNonlinear>& kinds) {
  const TBasis basis = SigmoidBasis(g, bottom);
  std::vector<double> q;
  // Refined on the coarse copy; the plateaus at its end solved over all the rule reads.
  RefineBest(basis, candidates, kinds, CoarseCopy(d, kCoarseRows), q, TRefine::Solve, {}, 2, 1e-6);
  const TLinearFit fit = ProjectedFit(basis, q, d);
  std::vector<double> values;
  for (Eigen::Index i = 0; i < fit.Coefficients.size(); ++i) values.push_back(fit.Coefficients(i));
  values.insert(values.end(), q.begin(), q.end());
  return values;
}

double Logit(double f) { return std::log(f / (1.0 - f)); }

// A slope that no line gave: steep enough to cross the range in a few tenths of it.
double DefaultSlope(const TStartData& d) { return 10.0 / d.Span(); }

// The asymmetry (or shape) a refinement may reach: candidates from 1/4 to 4, and twice as
// far either way. Beyond, the curve's valley runs off to an ever smaller ec50 and larger
// asymmetry that the fit cannot start from (the power overflows).
constexpr double kShapeLow = 1.0 / 16.0;
constexpr double kShapeHigh = 16.0;
double WithinShapes(double s, double value) {
  return s >= kShapeLow && s <= kShapeHigh ? value : kNaN;
}

// The dose-response curve 1/(1+(ec50/x)^h)^s (s = 1: the four-parameter form); q is
// ec50, h (and s). Candidates for s of 1/4 to 4, each with the line of its linearisation.
std::vector<double> DoseStart(const TStartData& d, bool bottom, bool asymmetric) {
  const TShape g = [asymmetric](std::span<const double> q, double x) {
    const double core = 1.0 / (1.0 + std::pow(q[0] / x, q[1]));
    return asymmetric ? WithinShapes(q[2], std::pow(core, q[2])) : core;
  };
  std::vector<std::vector<double>> candidates;
  const std::vector<double> shapes = asymmetric ? std::vector<double>{0.25, 0.5, 1.0, 2.0, 4.0}
                                                : std::vector<double>{1.0};
  for (double s : shapes) {
    const TLine line = MiddleLine(
        d, bottom, [s](double f) { return std::log(std::pow(f, -1.0 / s) - 1.0); },
        [](double x) { return std::log(x); });
    double h = -line.Slope;
    double ec50 = std::exp(line.Intercept / h);
    if (!std::isfinite(h) || h <= 0.0 || !std::isfinite(ec50)) {
      h = 1.0;
      ec50 = FractionX(d, bottom, 0.5);
    }
    candidates.push_back(asymmetric ? std::vector<double>{ec50, h, s}
                                    : std::vector<double>{ec50, h});
  }
  std::vector<TNonlinear> kinds = {{TStepKind::Factor, 2.0}, {TStepKind::Factor, 1.5}};
  if (asymmetric) kinds.push_back({TStepKind::Factor, 1.5});
  return SigmoidStart(d, g, bottom, candidates, kinds);
}

// The same over log10 of the dose: 1/(1+10^((L-x)h))^s; q is L, h (and s).
std::vector<double> LogDoseStart(const TStartData& d, bool bottom, bool asymmetric) {
  const TShape g = [asymmetric](std::span<const double> q, double x) {
    const double core = 1.0 / (1.0 + std::pow(10.0, (q[0] - x) * q[1]));
    return asymmetric ? WithinShapes(q[2], std::pow(core, q[2])) : core;
  };
  std::vector<std::vector<double>> candidates;
  const std::vector<double> shapes = asymmetric ? std::vector<double>{0.25, 0.5, 1.0, 2.0, 4.0}
                                                : std::vector<double>{1.0};
  for (double s : shapes) {
    const TLine line = MiddleLine(
        d, bottom, [s](double f) { return std::log(std::pow(f, -1.0 / s) - 1.0); },
        [](double x) { return x; });
    double h = -line.Slope / std::numbers::ln10;
    double logec50 = line.Intercept / (h * std::numbers::ln10);
    if (!std::isfinite(h) || h <= 0.0 || !std::isfinite(logec50)) {
      h = DefaultSlope(d);
      logec50 = FractionX(d, bottom, 0.5);
    }
    candidates.push_back(asymmetric ? std::vector<double>{logec50, h, s}
                                    : std::vector<double>{logec50, h});
  }
  std::vector<TNonlinear> kinds = {{TStepKind::Add, 0.1 * d.Span()}, {TStepKind::Factor, 1.5}};
  if (asymmetric) kinds.push_back({TStepKind::Factor, 1.5});
  return SigmoidStart(d, g, bottom, candidates, kinds);
}

// A curve g = G(r (x - m)) with a rising G whose linearisation u(f) = r (x - m): q is
// (r, m); the line gives both, else the half-way crossing and the default slope.
std::vector<double> RateMidpointStart(const TStartData& d, bool bottom, const TShape& g,
                                      const std::function<double(double)>& u) {
  const TLine line = MiddleLine(d, bottom, u, [](double x) { return x; });
  double r = line.Slope;
  double m = -line.Intercept / line.Slope;
  if (!std::isfinite(r) || r <= 0.0 || !std::isfinite(m)) {
    r = DefaultSlope(d);
    m = FractionX(d, bottom, 0.5);
  }
  return SigmoidStart(d, g, bottom, {{r, m}},
                      {{TStepKind::Factor, 1.5}, {TStepKind::Add, 0.1 * d.Span()}});
}

// ---- saturation: y = sum of vmax_i * h(x; q) ----

TBasis SaturationBasis(int sites, bool inhibition) {
  return [sites, inhibition](std::span<const double> q, const TStartData& d,
                             Eigen::MatrixXd& cols) {
    const Eigen::Index n = static_cast<Eigen::Index>(d.Size());
    cols.resize(n, sites);
    for (Eigen::Index r = 0; r < n; ++r) {
      const double x = d.X[static_cast<std::size_t>(r)];
      if (inhibition) {
        cols(r, 0) = x / (q[0] + x * (1.0 + x / q[1]));
      } else {
        for (int i = 0; i < sites; ++i) cols(r, i) = x / (q[static_cast<std::size_t>(i)] + x);
      }
    }
  };
}

// The half-saturation constants of a grid from a hundredth of the smallest x > 0 to a
// hundred times the largest x (pairs with kd1 < kd2 for two sites, every pair of km and ki
// for inhibition), the best refined.
TLinearFit SaturationFit(const TStartData& d, int sites, bool inhibition, std::vector<double>& q) {
  const TBasis basis = SaturationBasis(sites, inhibition);
  const double low = 0.01 * SmallestPositiveX(d);
  const double high = 100.0 * std::max(d.XMax(), SmallestPositiveX(d));
  const int count = sites == 1 && !inhibition ? 41 : 21;
  const std::vector<double> grid = LogGrid(low, high, count);
  // The search runs on a coarse copy of the rows (the grid's factor of two between
  // neighbours is far coarser than what bins of a fiftieth of the rows blur), the
  // coefficients at its end are solved over all the rule reads.
  const TStartData coarse = CoarseCopy(d, kCoarseRows);
  std::vector<std::vector<double>> candidates;
  std::vector<double> scores;
  if (inhibition) {
    // One column per pair: its fit is the projection of y on it.
    double yy = 0.0;
    for (std::size_t r = 0; r < coarse.Size(); ++r) yy += coarse.W[r] * coarse.Y[r] * coarse.Y[r];
    for (double km : grid) {
      for (double ki : grid) {
        double by = 0.0, bb = 0.0;
        for (std::size_t r = 0; r < coarse.Size(); ++r) {
          const double x = coarse.X[r];
          const double b = x / (km + x * (1.0 + x / ki));
          by += coarse.W[r] * b * coarse.Y[r];
          bb += coarse.W[r] * b * b;
        }
        candidates.push_back({km, ki});
        scores.push_back(bb > 0.0 ? yy - by * by / bb : std::numeric_limits<double>::infinity());
      }
    }
  } else {
    const TGridScores gram(
        coarse, grid, [](double k, double x) { return x / (k + x); }, false);
    for (int i = 0; i < count; ++i) {
      if (sites == 1) {
        candidates.push_back({grid[i]});
        scores.push_back(gram.Residual({i}));
        continue;
      }
      for (int j = i + 1; j < count; ++j) {
        candidates.push_back({grid[i], grid[j]});
        scores.push_back(gram.Residual({i, j}));
      }
    }
  }
  const std::vector<TNonlinear> kinds(candidates.front().size(),
                                      TNonlinear{TStepKind::Factor, grid[1] / grid[0]});
  RefineBest(basis, candidates, kinds, coarse, q, TRefine::Solve, scores, 2, 1e-6);
  return ProjectedFit(basis, q, d);
}

// ---- peaks ----

double PeakValue(TPeakShape shape, double u) {
  switch (shape) {
    case TPeakShape::Gaussian:
      return std::exp(-0.5 * u * u);
    case TPeakShape::Lorentzian:
      return 1.0 / (1.0 + u * u);
    case TPeakShape::PseudoVoigt:
      break;
  }
  return std::exp(-std::numbers::ln2 * u * u);  // the Gaussian half of a pseudo-Voigt
}

// q per peak: centre, width. Columns per peak: its shape at unit amplitude (two for a
// pseudo-Voigt: its Lorentzian and its Gaussian part, of the same half width), then the
// baseline's 1 (and x).
TBasis PeakBasis(TPeakShape shape, int peaks, TBaseline baseline) {
  return [shape, peaks, baseline](std::span<const double> q, const TStartData& d,
                                  Eigen::MatrixXd& cols) {
    const int perPeak = shape == TPeakShape::PseudoVoigt ? 2 : 1;
    const Eigen::Index n = static_cast<Eigen::Index>(d.Size());
    cols.resize(n, peaks * perPeak + (baseline == TBaseline::Linear ? 2 : 1));
    for (Eigen::Index r = 0; r < n; ++r) {
      const double x = d.X[static_cast<std::size_t>(r)];
      int c = 0;
      for (int p = 0; p < peaks; ++p) {
        const double u = (x - q[2 * p]) / q[2 * p + 1];
        if (shape == TPeakShape::PseudoVoigt) {
          cols(r, c++) = PeakValue(TPeakShape::Lorentzian, u);
          cols(r, c++) = PeakValue(TPeakShape::PseudoVoigt, u);
        } else {
          cols(r, c++) = PeakValue(shape, u);
        }
      }
      cols(r, c++) = 1.0;
      if (baseline == TBaseline::Linear) cols(r, c) = x;
    }
  };
}

// The half width at half height of the peak at row top of the curve r: from the rows either
// side where r first falls below half its height; one side alone when the other runs off
// the data; a fiftieth of the span when neither is found.
double HalfWidth(const TStartData& d, const std::vector<double>& r, std::size_t top) {
  const double half = 0.5 * r[top];
  double left = kNaN, right = kNaN;
  for (std::size_t i = top; i-- > 0;) {
    if (r[i] < half) {
      left = d.X[top] - d.X[i];
      break;
    }
  }
  for (std::size_t i = top + 1; i < r.size(); ++i) {
    if (r[i] < half) {
      right = d.X[i] - d.X[top];
      break;
    }
  }
  double width = std::isfinite(left) && std::isfinite(right) ? 0.5 * (left + right)
                 : std::isfinite(left)                      ? left
                 : std::isfinite(right)                     ? right
                                                            : 0.02 * d.Span();
  // At least the spacing of the rows: a peak narrower than that has no shape in the data.
  const double spacing = d.Span() / static_cast<double>(std::max<std::size_t>(d.Size() - 1, 1));
  return std::max(width, spacing);
}

}  // namespace

// ---- the rules ----

std::vector<double> DecayOnePhase(const TStartData& d) {
  return ExpStart(d, {1, true, false}, false);
}
std::vector<double> DecayOnePhaseToZero(const TStartData& d) {
  return ExpStart(d, {1, false, false}, false);
}
std::vector<double> DecayTwoPhases(const TStartData& d) {
  return ExpStart(d, {2, true, false}, false);
}
std::vector<double> DecayTwoPhasesToZero(const TStartData& d) {
  return ExpStart(d, {2, false, false}, false);
}
std::vector<double> DecayThreePhases(const TStartData& d) {
  return ExpStart(d, {3, true, false}, false);
}
std::vector<double> DecayThreePhasesToZero(const TStartData& d) {
  return ExpStart(d, {3, false, false}, false);
}
std::vector<double> AssociationOnePhase(const TStartData& d) {
  return ExpStart(d, {1, false, true}, false);
}
std::vector<double> AssociationOnePhaseOffset(const TStartData& d) {
  // y0 + (top - y0)(1 - exp(-k x)) = y0 + a (1 - exp(-k x)) with top = y0 + a.
  const std::vector<double> v = ExpStart(d, {1, true, true}, true);  // y0, a, k
  return {v[0], v[0] + v[1], v[2]};
}
std::vector<double> AssociationTwoPhases(const TStartData& d) {
  return ExpStart(d, {2, true, true}, true);
}
std::vector<double> AssociationThreePhases(const TStartData& d) {
  return ExpStart(d, {3, true, true}, true);
}

std::vector<double> ExponentialGrowth(const TStartData& d) {
  // ln y = ln y0 + k x over the rows of the sign of most of the data, weighted by y^2 (the
  // logarithm shrinks the deviations of large values by that much).
  double sign = 0.0;
  for (double y : d.Y) sign += y > 0.0 ? 1.0 : y < 0.0 ? -1.0 : 0.0;
  sign = sign >= 0.0 ? 1.0 : -1.0;
  std::vector<double> t, u, w;
  for (std::size_t i = 0; i < d.Size(); ++i) {
    const double y = sign * d.Y[i];
    if (y > 0.0) {
      t.push_back(d.X[i]);
      u.push_back(std::log(y));
      w.push_back(d.W[i] * y * y);
    }
  }
  const TLine line = FitLine(t, u, w);
  std::vector<double> q = {std::isfinite(line.Slope) && line.Slope > 0.0 ? line.Slope
                                                                           : 1.0 / d.Span()};
  const TBasis basis = [](std::span<const double> k, const TStartData& data, Eigen::MatrixXd& cols) {
    cols.resize(static_cast<Eigen::Index>(data.Size()), 1);
    for (std::size_t r = 0; r < data.Size(); ++r) cols(static_cast<Eigen::Index>(r), 0) = std::exp(k[0] * data.X[r]);
  };
  const TLinearFit fit = RefineProjected(basis, q, std::vector<TNonlinear>{{TStepKind::Factor, 2.0}}, d);
  return {fit.Coefficients(0), q[0]};
}

std::vector<double> Logistic3Dose(const TStartData& d) { return DoseStart(d, false, false); }
std::vector<double> Logistic4Dose(const TStartData& d) { return DoseStart(d, true, false); }
std::vector<double> Logistic5Dose(const TStartData& d) { return DoseStart(d, true, true); }
std::vector<double> Logistic3LogDose(const TStartData& d) { return LogDoseStart(d, false, false); }
std::vector<double> Logistic4LogDose(const TStartData& d) { return LogDoseStart(d, true, false); }
std::vector<double> Logistic5LogDose(const TStartData& d) { return LogDoseStart(d, true, true); }
// vmax x^n/(k^n + x^n) is the three-parameter dose-response curve with ec50 = k, hill = n.
std::vector<double> Hill(const TStartData& d) { return DoseStart(d, false, false); }

std::vector<double> Boltzmann(const TStartData& d) {
  // 1/(1+exp((v50-x)/slope)): logit f = (x - v50)/slope, searched as the rate 1/slope.
  const TShape g = [](std::span<const double> q, double x) {
    return 1.0 / (1.0 + std::exp(-q[0] * (x - q[1])));
  };
  const std::vector<double> v = RateMidpointStart(d, true, g, Logit);  // bottom, top, 1/slope, v50
  return {v[0], v[1], v[3], 1.0 / v[2]};
}

std::vector<double> LogisticGrowth(const TStartData& d) {
  const TShape g = [](std::span<const double> q, double x) {
    return 1.0 / (1.0 + std::exp(-q[0] * (x - q[1])));
  };
  return RateMidpointStart(d, false, g, Logit);
}

std::vector<double> Gompertz(const TStartData& d) {
  // exp(-exp(-k(x-xm))): -ln(-ln f) = k (x - xm).
  const TShape g = [](std::span<const double> q, double x) {
    return std::exp(-std::exp(-q[0] * (x - q[1])));
  };
  return RateMidpointStart(d, false, g, [](double f) { return -std::log(-std::log(f)); });
}

std::vector<double> Richards(const TStartData& d) {
  // (1 + nu exp(-k(x-xm)))^(-1/nu): ln((f^-nu - 1)/nu) = -k (x - xm), a line for every nu;
  // nu from 1/4 to 4 (1: the logistic curve), each with its line.
  const TShape g = [](std::span<const double> q, double x) {
    return WithinShapes(q[2], std::pow(1.0 + q[2] * std::exp(-q[0] * (x - q[1])), -1.0 / q[2]));
  };
  std::vector<std::vector<double>> candidates;
  for (double nu : {0.25, 0.5, 1.0, 2.0, 4.0}) {
    const TLine line = MiddleLine(
        d, false, [nu](double f) { return -std::log((std::pow(f, -nu) - 1.0) / nu); },
        [](double x) { return x; });
    double k = line.Slope;
    double xm = -line.Intercept / line.Slope;
    if (!std::isfinite(k) || k <= 0.0 || !std::isfinite(xm)) {
      k = DefaultSlope(d);
      xm = FractionX(d, false, 0.5);
    }
    candidates.push_back({k, xm, nu});
  }
  return SigmoidStart(
      d, g, false, candidates,
      {{TStepKind::Factor, 1.5}, {TStepKind::Add, 0.1 * d.Span()}, {TStepKind::Factor, 1.5}});
}

std::vector<double> WeibullGrowth(const TStartData& d) {
  // 1 - exp(-(x/s)^c): ln(-ln(1-f)) = c ln x - c ln s.
  const TShape g = [](std::span<const double> q, double x) {
    return 1.0 - std::exp(-std::pow(x / q[0], q[1]));
  };
  const TLine line = MiddleLine(
      d, false, [](double f) { return std::log(-std::log(1.0 - f)); },
      [](double x) { return std::log(x); });
  double c = line.Slope;
  double s = std::exp(-line.Intercept / line.Slope);
  if (!std::isfinite(c) || c <= 0.0 || !std::isfinite(s)) {
    c = 1.0;
    s = FractionX(d, false, 1.0 - std::exp(-1.0));
  }
  return SigmoidStart(d, g, false, {{s, c}}, {{TStepKind::Factor, 1.5}, {TStepKind::Factor, 1.5}});
}

std::vector<double> MichaelisMenten(const TStartData& d) {
  std::vector<double> q;
  const TLinearFit fit = SaturationFit(d, 1, false, q);
  return {fit.Coefficients(0), q[0]};
}

std::vector<double> SubstrateInhibition(const TStartData& d) {
  std::vector<double> q;
  const TLinearFit fit = SaturationFit(d, 1, true, q);
  return {fit.Coefficients(0), q[0], q[1]};
}

std::vector<double> TwoSiteBinding(const TStartData& d) {
  std::vector<double> q;
  const TLinearFit fit = SaturationFit(d, 2, false, q);
  return {fit.Coefficients(0), q[0], fit.Coefficients(1), q[1]};
}

std::vector<double> Peaks(const TStartData& d, TPeakShape shape, int peaks, TBaseline baseline) {
  const std::size_t n = d.Size();
  const std::vector<double> smooth = Smoothed(d);
  // Baseline: the lower end's level (constant), or the line through both ends' levels.
  const std::size_t endRows = std::min(n, std::max<std::size_t>(3, n / 10));
  const double lowLevel = EndMean(d, false);
  const double highLevel = EndMean(d, true);
  double b0 = std::min(lowLevel, highLevel);
  double b1 = 0.0;
  if (baseline == TBaseline::Linear) {
    const double xl = 0.5 * (d.X[0] + d.X[endRows - 1]);
    const double xh = 0.5 * (d.X[n - endRows] + d.X[n - 1]);
    b1 = xh > xl ? (highLevel - lowLevel) / (xh - xl) : 0.0;
    b0 = lowLevel - b1 * xl;
  }
  std::vector<double> rest(n);
  for (std::size_t i = 0; i < n; ++i) rest[i] = smooth[i] - (b0 + b1 * d.X[i]);
  // Each peak at the largest maximum of what the earlier peaks leave; its own shape (at
  // the found height, centre and half width) is then taken off.
  std::vector<double> q;
  for (int p = 0; p < peaks; ++p) {
    const std::size_t top =
        static_cast<std::size_t>(std::max_element(rest.begin(), rest.end()) - rest.begin());
    const double height = rest[top];
    const double half = HalfWidth(d, rest, top);
    // The width parameter: a Gaussian's standard deviation, otherwise the half width.
    const double width = shape == TPeakShape::Gaussian ? half / std::sqrt(2.0 * std::numbers::ln2)
                                                       : half;
    const double centre = d.X[top];
    q.push_back(centre);
    q.push_back(width);
    for (std::size_t i = 0; i < n; ++i) {
      rest[i] -= height * PeakValue(shape == TPeakShape::PseudoVoigt ? TPeakShape::Lorentzian : shape,
                                    (d.X[i] - centre) / width);
    }
  }
  std::vector<TNonlinear> kinds;
  for (int p = 0; p < peaks; ++p) {
    kinds.push_back({TStepKind::Add, 0.5 * q[2 * p + 1]});
    kinds.push_back({TStepKind::Factor, 1.5});
  }
  const TBasis basis = PeakBasis(shape, peaks, baseline);
  const TLinearFit fit = SolveProjected(basis, q, kinds, d, 1e-6);
  // The peaks in order of their centres.
  std::vector<int> order(static_cast<std::size_t>(peaks));
  for (int p = 0; p < peaks; ++p) order[static_cast<std::size_t>(p)] = p;
  std::sort(order.begin(), order.end(), [&q](int a, int b) { return q[2 * a] < q[2 * b]; });
  const int perPeak = shape == TPeakShape::PseudoVoigt ? 2 : 1;
  std::vector<double> values;
  for (int p : order) {
    if (shape == TPeakShape::PseudoVoigt) {
      // a (eta L + (1 - eta) G) = l L + g G: a = l + g, eta = l / a within 0..1.
      const double l = fit.Coefficients(2 * p);
      const double gpart = fit.Coefficients(2 * p + 1);
      const double a = l + gpart;
      const double eta = a != 0.0 ? std::clamp(l / a, 0.0, 1.0) : 0.5;
      values.insert(values.end(), {a, q[2 * p], q[2 * p + 1], eta});
    } else {
      values.insert(values.end(), {fit.Coefficients(p), q[2 * p], q[2 * p + 1]});
    }
  }
  values.push_back(fit.Coefficients(peaks * perPeak));
  if (baseline == TBaseline::Linear) values.push_back(fit.Coefficients(peaks * perPeak + 1));
  return values;
}

std::vector<double> PowerLaw(const TStartData& d) {
  // ln |y| = ln |a| + b ln x over the rows of the sign of most of the data.
  double sign = 0.0;
  for (double y : d.Y) sign += y > 0.0 ? 1.0 : y < 0.0 ? -1.0 : 0.0;
  sign = sign >= 0.0 ? 1.0 : -1.0;
  std::vector<double> t, u, w;
  for (std::size_t i = 0; i < d.Size(); ++i) {
    const double y = sign * d.Y[i];
    if (y > 0.0) {
      t.push_back(std::log(d.X[i]));
      u.push_back(std::log(y));
      w.push_back(d.W[i] * y * y);
    }
  }
  const TLine line = FitLine(t, u, w);
  std::vector<double> q = {std::isfinite(line.Slope) ? line.Slope : 1.0};
  const TBasis basis = [](std::span<const double> b, const TStartData& data, Eigen::MatrixXd& cols) {
    cols.resize(static_cast<Eigen::Index>(data.Size()), 1);
    for (std::size_t r = 0; r < data.Size(); ++r) cols(static_cast<Eigen::Index>(r), 0) = std::pow(data.X[r], b[0]);
  };
  const TLinearFit fit = RefineProjected(basis, q, std::vector<TNonlinear>{{TStepKind::Add, 0.25}}, d);
  return {fit.Coefficients(0), q[0]};
}

std::vector<double> Arrhenius(const TStartData& d) {
  // ln y = ln a - (ea/R)(1/x).
  std::vector<double> t, u, w;
  for (std::size_t i = 0; i < d.Size(); ++i) {
    if (d.Y[i] > 0.0) {
      t.push_back(1.0 / d.X[i]);
      u.push_back(std::log(d.Y[i]));
      w.push_back(d.W[i] * d.Y[i] * d.Y[i]);
    }
  }
  const TLine line = FitLine(t, u, w);
  double ea = -line.Slope * GasConstant;
  if (!std::isfinite(ea) || ea <= 0.0) ea = GasConstant * d.XMax();
  std::vector<double> q = {ea};
  const TBasis basis = [](std::span<const double> e, const TStartData& data, Eigen::MatrixXd& cols) {
    cols.resize(static_cast<Eigen::Index>(data.Size()), 1);
    for (std::size_t r = 0; r < data.Size(); ++r) {
      cols(static_cast<Eigen::Index>(r), 0) = std::exp(-e[0] / (GasConstant * data.X[r]));
    }
  };
  const TLinearFit fit = RefineProjected(basis, q, std::vector<TNonlinear>{{TStepKind::Factor, 1.5}}, d);
  return {fit.Coefficients(0), q[0]};
}

std::vector<double> Sine(const TStartData& d) {
  // The period at the highest peak of the periodogram of what a straight line leaves, over
  // frequencies from half a cycle to half as many cycles as rows per span (the Nyquist
  // rate of evenly spaced rows), a quarter of a cycle per span apart; then refined with the
  // sine's two phases and the offset solved at every trial.
  const std::size_t n = d.Size();
  const TLine trend = FitLine(d.X, d.Y, d.W);
  std::vector<double> rest(n);
  for (std::size_t i = 0; i < n; ++i) {
    rest[i] = d.Y[i] - (std::isfinite(trend.Slope) ? trend.Slope * d.X[i] + trend.Intercept : 0.0);
  }
  const double span = d.Span();
  const int steps = std::max(4, static_cast<int>(2 * n));
  double bestPower = -1.0;
  double bestFrequency = 1.0 / span;
  // Row i's term at frequency step k is w r exp(-2 pi i f_k (x - x0)) with f_k = k/(4 span):
  // the k-th power of its unit step, so each step multiplies the terms by their steps
  // instead of evaluating a sine and a cosine per row and frequency (the rounding this
  // accumulates over the steps stays near 1e-13).
  std::vector<std::complex<double>> unit(n), term(n);
  for (std::size_t i = 0; i < n; ++i) {
    unit[i] = std::polar(1.0, -2.0 * std::numbers::pi * 0.25 * (d.X[i] - d.X[0]) / span);
    term[i] = d.W[i] * rest[i] * unit[i];
  }
  for (int k = 2; k <= steps; ++k) {
    const double f = 0.25 * k / span;
    std::complex<double> sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      term[i] *= unit[i];
      sum += term[i];
    }
    const double power = std::norm(sum);
    if (power > bestPower) {
      bestPower = power;
      bestFrequency = f;
    }
  }
  std::vector<double> q = {1.0 / bestFrequency};
  const TBasis basis = [](std::span<const double> p, const TStartData& data, Eigen::MatrixXd& cols) {
    cols.resize(static_cast<Eigen::Index>(data.Size()), 3);
    for (std::size_t r = 0; r < data.Size(); ++r) {
      const double angle = 2.0 * std::numbers::pi * data.X[r] / p[0];
      cols(static_cast<Eigen::Index>(r), 0) = std::sin(angle);
      cols(static_cast<Eigen::Index>(r), 1) = std::cos(angle);
      cols(static_cast<Eigen::Index>(r), 2) = 1.0;
    }
  };
  // A step of a tenth of the periodogram's spacing: the search stays on its peak.
  const double step = 1.0 + 0.1 * 0.25 / (span * bestFrequency);
  const TLinearFit fit =
      SolveProjected(basis, q, std::vector<TNonlinear>{{TStepKind::Factor, step}}, d, 1e-6);
  // a sin(t + phase) = a cos(phase) sin t + a sin(phase) cos t.
  const double s = fit.Coefficients(0);
  const double c = fit.Coefficients(1);
  return {std::hypot(s, c), q[0], std::atan2(c, s), fit.Coefficients(2)};
}

std::vector<double> Polynomial(const TStartData& d, int degree) {
  const Eigen::Index n = static_cast<Eigen::Index>(d.Size());
  Eigen::MatrixXd cols(n, degree + 1);
  for (Eigen::Index r = 0; r < n; ++r) {
    double power = 1.0;
    for (int j = 0; j <= degree; ++j) {
      cols(r, j) = power;
      power *= d.X[static_cast<std::size_t>(r)];
    }
  }
  const TLinearFit fit = LinearLeastSquares(cols, d);
  return {fit.Coefficients.data(), fit.Coefficients.data() + fit.Coefficients.size()};
}

}  // namespace sa::models::rules
