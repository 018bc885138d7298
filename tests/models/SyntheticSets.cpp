// The draws of the synthetic data sets, one per model. Each says what varies and over which
// range; the ranges keep every parameter identifiable from the rows drawn (a phase or a peak
// the noise hides cannot be told apart from none).

#include "models/SyntheticSets.h"

#include <algorithm>
#include <functional>
#include <map>

namespace sa::test {
namespace {

using TDrawFn = std::function<TDraw(TRng&, int)>;

int RowsOr(int rows, int own) { return rows > 0 ? rows : own; }

// The span of x: log-uniform over three decades.
double DrawSpan(TRng& g) { return LogUniform(g, 0.1, 100.0); }
// An amplitude: log-uniform over three decades.
double DrawAmplitude(TRng& g) { return LogUniform(g, 0.1, 100.0); }

// Rates of a sum of exponentials over [0, span], ascending: the slowest decays by a factor
// e over 1/3 to 3 spans (one phase: 1/30 to 3), each next one 4 to 8 times faster.
std::vector<double> DrawRates(TRng& g, int phases, double span) {
  std::vector<double> rates;
  double k = (phases == 1 ? LogUniform(g, 0.3, 30.0) : LogUniform(g, 0.3, 3.0)) / span;
  for (int i = 0; i < phases; ++i) {
    rates.push_back(k);
    k *= LogUniform(g, 4.0, 8.0);
  }
  return rates;
}

TDraw Exponentials(TRng& g, int rows, int phases, bool constant, bool association) {
  const double span = DrawSpan(g);
  const double scale = DrawAmplitude(g) * Sign(g);
  const std::vector<double> rates = DrawRates(g, phases, span);
  TDraw d{Linear(0.0, span, RowsOr(rows, phases == 3 ? 200 : 100)), {}};
  if (constant && association) d.Truth.push_back(scale * Uniform(g, -2.0, 2.0));
  for (int i = 0; i < phases; ++i) {
    // The phases' amplitudes within a factor of 2 of each other, of one sign.
    d.Truth.push_back(phases == 1 ? scale : scale * LogUniform(g, 0.5, 2.0));
    d.Truth.push_back(rates[static_cast<std::size_t>(i)]);
  }
  if (constant && !association) d.Truth.push_back(scale * Uniform(g, -2.0, 2.0));
  return d;
}

// Plateaus of a sigmoid: the low-x one anywhere within the amplitude of 0, the high-x one
// an amplitude above or below it.
std::pair<double, double> Plateaus(TRng& g) {
  const double a = DrawAmplitude(g);
  const double bottom = a * Uniform(g, -0.5, 0.5);
  return {bottom, bottom + Sign(g) * a};
}

// Doses over four decades from anywhere between 10^-6 and 10^2; the half-way dose a decade
// or more inside them.
struct TDoses {
  std::vector<double> Log10X;
  double LogEc50;
};
TDoses Doses(TRng& g, int rows) {
  const double first = Uniform(g, -6.0, 2.0);
  return {Linear(first, first + 4.0, RowsOr(rows, 40)), first + Uniform(g, 1.0, 3.0)};
}

TDraw Dose(TRng& g, int rows, bool logDose, bool bottom, bool asymmetric) {
  const TDoses doses = Doses(g, rows);
  TDraw d;
  d.X = doses.Log10X;
  if (!logDose)
    for (double& x : d.X) x = std::pow(10.0, x);
  const auto [low, high] = Plateaus(g);
  if (bottom) d.Truth.push_back(low);
  d.Truth.push_back(bottom ? high : Sign(g) * DrawAmplitude(g));
  d.Truth.push_back(logDose ? doses.LogEc50 : std::pow(10.0, doses.LogEc50));
  d.Truth.push_back(LogUniform(g, 0.5, 3.0));
  if (asymmetric) d.Truth.push_back(LogUniform(g, 0.3, 3.0));
  return d;
}

// Concentrations log-spaced over two and a half decades up to a span.
std::vector<double> Concentrations(double span, int rows) {
  return Logarithmic(span * std::pow(10.0, -2.5), span, RowsOr(rows, 40));
}

// A growth curve over [0, span]: midpoint within the middle 60 %, rising over 1/40 to 1/4
// of the span.
TDraw Growth(TRng& g, int rows, bool shape) {
  const double span = DrawSpan(g);
  TDraw d{Linear(0.0, span, RowsOr(rows, 100)), {}};
  d.Truth = {Sign(g) * DrawAmplitude(g), LogUniform(g, 4.0, 40.0) / span, span * Uniform(g, 0.2, 0.8)};
  if (shape) d.Truth.push_back(LogUniform(g, 0.3, 3.0));
  return d;
}

// Peaks over [x0, x0 + span]: one anywhere inside the range, several at least four widths
// (each side's) apart, their widths 1 to 10 % of the span (1 to 5 % for several), their
// heights within a factor of 3 of each other.
TDraw PeaksDraw(TRng& g, int rows, int peaks, bool pseudoVoigt, bool linear) {
  const double span = DrawSpan(g);
  const double x0 = span * Uniform(g, -1.0, 1.0);
  TDraw d{Linear(x0, x0 + span, RowsOr(rows, 200)), {}};
  const double a = DrawAmplitude(g);
  std::vector<double> centres, widths;
  // Bounded redraws; the last draw is taken whatever its spacing (never reached in practice).
  for (int attempt = 0; attempt < 1000; ++attempt) {
    centres.clear();
    widths.clear();
    for (int p = 0; p < peaks; ++p) {
      widths.push_back(span * (peaks == 1 ? LogUniform(g, 0.01, 0.1) : LogUniform(g, 0.01, 0.05)));
      centres.push_back(x0 + span * Uniform(g, peaks == 1 ? 0.0 : 0.05, peaks == 1 ? 1.0 : 0.95));
    }
    bool apart = true;
    for (int p = 0; p < peaks; ++p)
      for (int q = p + 1; q < peaks; ++q)
        apart = apart && std::fabs(centres[p] - centres[q]) >= 4.0 * (widths[p] + widths[q]);
    if (apart) break;
  }
  std::vector<int> order(static_cast<std::size_t>(peaks));
  for (int p = 0; p < peaks; ++p) order[static_cast<std::size_t>(p)] = p;
  std::sort(order.begin(), order.end(), [&](int p, int q) { return centres[p] < centres[q]; });
  for (int p : order) {
    d.Truth.push_back(peaks == 1 ? a : a * LogUniform(g, 1.0 / std::sqrt(3.0), std::sqrt(3.0)));
    d.Truth.push_back(centres[p]);
    d.Truth.push_back(widths[p]);
    if (pseudoVoigt) d.Truth.push_back(Uniform(g, 0.0, 1.0));
  }
  d.Truth.push_back(a * Uniform(g, -1.0, 1.0));
  if (linear) d.Truth.push_back(a / span * Uniform(g, -1.0, 1.0));
  return d;
}

TDraw Polynomial(TRng& g, int rows, int degree) {
  const double span = DrawSpan(g);
  const double x0 = span * Uniform(g, -1.0, 1.0);
  TDraw d{Linear(x0, x0 + span, RowsOr(rows, 50)), {}};
  const double a = DrawAmplitude(g);
  for (int j = 0; j <= degree; ++j) d.Truth.push_back(a * Uniform(g, -1.0, 1.0) / std::pow(span, j));
  return d;
}

const std::map<std::string, TDrawFn>& Generators() {
  using namespace std::placeholders;
  static const std::map<std::string, TDrawFn> generators = [] {
    std::map<std::string, TDrawFn> m;
    m["exp-decay-1"] = [](TRng& g, int n) { return Exponentials(g, n, 1, true, false); };
    m["exp-decay-1-zero"] = [](TRng& g, int n) { return Exponentials(g, n, 1, false, false); };
    m["exp-decay-2"] = [](TRng& g, int n) { return Exponentials(g, n, 2, true, false); };
    m["exp-decay-2-zero"] = [](TRng& g, int n) { return Exponentials(g, n, 2, false, false); };
    m["exp-decay-3"] = [](TRng& g, int n) { return Exponentials(g, n, 3, true, false); };
    m["exp-decay-3-zero"] = [](TRng& g, int n) { return Exponentials(g, n, 3, false, false); };
    m["exp-assoc-1"] = [](TRng& g, int n) { return Exponentials(g, n, 1, false, true); };
    m["exp-assoc-1-offset"] = [](TRng& g, int n) {
      TDraw d = Exponentials(g, n, 1, true, true);  // y0, a, k: top = y0 + a
      d.Truth = {d.Truth[0], d.Truth[0] + d.Truth[1], d.Truth[2]};
      return d;
    };
    m["exp-assoc-2"] = [](TRng& g, int n) { return Exponentials(g, n, 2, true, true); };
    m["exp-assoc-3"] = [](TRng& g, int n) { return Exponentials(g, n, 3, true, true); };
    m["exp-growth"] = [](TRng& g, int n) {
      const double span = DrawSpan(g);
      return TDraw{Linear(0.0, span, RowsOr(n, 100)),
                   {Sign(g) * DrawAmplitude(g), LogUniform(g, 0.3, 5.0) / span}};
    };
    m["logistic-3pl"] = [](TRng& g, int n) { return Dose(g, n, false, false, false); };
    m["logistic-4pl"] = [](TRng& g, int n) { return Dose(g, n, false, true, false); };
    m["logistic-5pl"] = [](TRng& g, int n) { return Dose(g, n, false, true, true); };
    m["logistic-3pl-log"] = [](TRng& g, int n) { return Dose(g, n, true, false, false); };
    m["logistic-4pl-log"] = [](TRng& g, int n) { return Dose(g, n, true, true, false); };
    m["logistic-5pl-log"] = [](TRng& g, int n) { return Dose(g, n, true, true, true); };
    m["hill"] = [](TRng& g, int n) { return Dose(g, n, false, false, false); };
    const auto saturation = [](TRng& g, int n) {
      const double span = DrawSpan(g);
      return TDraw{Concentrations(span, n), {DrawAmplitude(g), span * LogUniform(g, 0.01, 1.0)}};
    };
    m["michaelis-menten"] = saturation;
    m["binding-1site"] = saturation;
    m["substrate-inhibition"] = [](TRng& g, int n) {
      const double span = DrawSpan(g);
      const double km = span * LogUniform(g, 0.01, 0.1);
      return TDraw{Concentrations(span, n),
                   {DrawAmplitude(g), km, km * LogUniform(g, 3.0, 30.0)}};
    };
    m["binding-2site"] = [](TRng& g, int n) {
      const double span = DrawSpan(g);
      const double a = DrawAmplitude(g);
      const double kd1 = span * LogUniform(g, 0.005, 0.03);
      return TDraw{Concentrations(span, n),
                   {a * LogUniform(g, 0.5, 2.0), kd1, a * LogUniform(g, 0.5, 2.0),
                    kd1 * LogUniform(g, 10.0, 30.0)}};
    };
    m["logistic-growth"] = [](TRng& g, int n) { return Growth(g, n, false); };
    m["gompertz"] = [](TRng& g, int n) { return Growth(g, n, false); };
    m["richards"] = [](TRng& g, int n) { return Growth(g, n, true); };
    m["weibull-growth"] = [](TRng& g, int n) {
      const double span = DrawSpan(g);
      return TDraw{Linear(span / 100.0, span, RowsOr(n, 100)),
                   {Sign(g) * DrawAmplitude(g), span * Uniform(g, 0.1, 0.6), LogUniform(g, 0.5, 5.0)}};
    };
    m["boltzmann"] = [](TRng& g, int n) {
      const double span = DrawSpan(g);
      const double x0 = span * Uniform(g, -1.0, 1.0);
      const auto [low, high] = Plateaus(g);
      return TDraw{Linear(x0, x0 + span, RowsOr(n, 100)),
                   {low, high, x0 + span * Uniform(g, 0.2, 0.8), span * LogUniform(g, 0.01, 0.2)}};
    };
    for (int peaks = 1; peaks <= 3; ++peaks) {
      const std::string n = std::to_string(peaks);
      m["gauss-" + n] = [peaks](TRng& g, int r) { return PeaksDraw(g, r, peaks, false, false); };
      m["lorentz-" + n] = [peaks](TRng& g, int r) { return PeaksDraw(g, r, peaks, false, false); };
      m["pvoigt-" + n] = [peaks](TRng& g, int r) { return PeaksDraw(g, r, peaks, true, false); };
    }
    m["gauss-1-linear"] = [](TRng& g, int r) { return PeaksDraw(g, r, 1, false, true); };
    m["lorentz-1-linear"] = [](TRng& g, int r) { return PeaksDraw(g, r, 1, false, true); };
    m["pvoigt-1-linear"] = [](TRng& g, int r) { return PeaksDraw(g, r, 1, true, true); };
    m["power-law"] = [](TRng& g, int n) {
      const double span = DrawSpan(g);
      return TDraw{Logarithmic(span / 100.0, span, RowsOr(n, 50)),
                   {Sign(g) * DrawAmplitude(g), Uniform(g, -3.0, 3.0)}};
    };
    m["arrhenius"] = [](TRng& g, int n) {
      const double t0 = Uniform(g, 250.0, 350.0);
      const double t1 = t0 + Uniform(g, 50.0, 150.0);
      const double ea = LogUniform(g, 5e3, 2e5);
      // The factor that puts the curve's top, at t1, at an amplitude.
      const double a = DrawAmplitude(g) * std::exp(ea / (8.314462618 * t1));
      return TDraw{Linear(t0, t1, RowsOr(n, 50)), {a, ea}};
    };
    m["sine"] = [](TRng& g, int n) {
      const double span = DrawSpan(g);
      const double x0 = span * Uniform(g, -1.0, 1.0);
      const double a = DrawAmplitude(g);
      // 1.5 to 30 cycles over the span.
      return TDraw{Linear(x0, x0 + span, RowsOr(n, 200)),
                   {a, span / LogUniform(g, 1.5, 30.0), Uniform(g, -std::numbers::pi, std::numbers::pi),
                    a * Uniform(g, -2.0, 2.0)}};
    };
    for (int degree = 1; degree <= 6; ++degree) {
      m["poly-" + std::to_string(degree)] = [degree](TRng& g, int n) { return Polynomial(g, n, degree); };
    }
    return m;
  }();
  return generators;
}

}  // namespace

std::optional<TDraw> DrawParameters(const std::string& id, TRng& g, int rows) {
  const auto it = Generators().find(id);
  if (it == Generators().end()) return std::nullopt;
  return it->second(g, rows);
}

std::optional<TSyntheticSet> DrawSet(const models::TLibraryModel& model, TRng& g, int rows) {
  std::optional<TDraw> draw = DrawParameters(model.Id, g, rows);
  if (!draw) return std::nullopt;
  TFormula formula;
  if (!formula.Compile(model.Formula)) return std::nullopt;
  for (std::size_t j = 0; j < model.Parameters.size(); ++j) {
    formula.SetValue(model.Parameters[j].Name, draw->Truth[j]);
  }
  TSyntheticSet set;
  set.X = draw->X;
  set.Truth = draw->Truth;
  const int x = formula.FindSymbolIndex("x");
  for (double xi : set.X) {
    formula.SetValueAt(x, xi);
    double y = 0.0;
    if (!formula.Evaluate(y) || !std::isfinite(y)) return std::nullopt;
    set.Y.push_back(y);
  }
  const auto [low, high] = std::minmax_element(set.Y.begin(), set.Y.end());
  set.NoiseSigma = Uniform(g, 0.01, 0.05) * (*high - *low);
  std::normal_distribution<double> noise(0.0, set.NoiseSigma);
  for (double& y : set.Y) y += noise(g);
  return set;
}

}  // namespace sa::test
