// The library's table. Every fact about a model is in its row: the dialog, the command
// line, the help and the tests read them from here.

#include "models/ModelLibrary.h"

#include <algorithm>

#include "models/StartRules.h"

namespace sa::models {
namespace {

using rules::TBaseline;
using rules::TPeakShape;

// Builds the library of fit models once and answers lookups over it. MakeLibrary writes most
// models out as literal rows and calls PeakModel and PolynomialModel for the two families that
// follow a pattern. ModelLibrary keeps the result for the life of the program, and
// FindLibraryModel and ModelFamilies scan it in row order. Within a row, the parameters, the start
// rule's answer and the example values are tied together by position alone, so a change to one
// order must be made in all three. Rate and Free set the bounds that later clamp start values and
// become limits.
constexpr double kZero = 0.0;
// Below this shape (1 + nu*exp(...))^(-1/nu) loses its digits to rounding: 1 + nu*u keeps
// only the leading digits of nu*u, and the power magnifies the error by 1/nu. The limit
// nu -> 0 is the Gompertz model.
constexpr double kRichardsShapeFloor = 0.01;

// A parameter that cannot be negative. The bound is inclusive, so a start value of exactly 0
// passes, and there is no upper bound.
TModelParameter Rate(std::string name, std::string meaning) {
  return {std::move(name), std::move(meaning), kZero, std::nullopt};
}
// A parameter without bounds: start values are not clamped, and no limit entry arises from it.
// Amplitudes and plateaus use it because a curve may lie below its plateau or below zero.
TModelParameter Free(std::string name, std::string meaning) {
  return {std::move(name), std::move(meaning), std::nullopt, std::nullopt};
}

// Help text only: no number in it is read by the code, so a change to the exponential rules has to
// be repeated here by hand. The decay and association rows share it; exponential growth has its
// own text.
const char* const kExpRule =
    "Rates: every combination of distinct rates on a logarithmic grid from 0.03 to 300 per "
    "span of x is tried (one phase also tries the log-linear regression of the distance from "
    "the plateau at the data's far end), amplitudes and plateau solved by linear least squares "
    "at each; the best rates are then refined by Levenberg-Marquardt with the amplitudes and "
    "plateau solved at every step, and with two or three phases each rate in turn is also "
    "tried at every grid value, in case that leads to a better fit.";
// Shared by the logistic rows and the Hill equation. The linearisation works because, with s = 1,
// f = 1/(1+(ec50/x)^hill) gives ln(1/f - 1) = hill*(ln ec50 - ln x): a straight line in ln x that
// crosses zero at ec50, where f = 0.5.
const char* const kDoseRule =
    "Bottom and top from the mean of the lowest and highest tenth of the doses; EC50 and slope "
    "from the straight line through the linearised curve, ln(f^(-1/s) - 1) against the dose's "
    "logarithm, over the rows between 5 % and 95 % of the way from bottom to top (s from 1/4 "
    "to 4 for the five-parameter forms); then refined with the plateaus solved by linear least "
    "squares at every trial.";
// Shared by the rows of the "Kinetics and binding" family. With the constants held at a grid
// value, the formulas are linear in their maxima, which is why only the constants need a grid.
const char* const kSaturationRule =
    "Half-saturation constants from a logarithmic grid from a hundredth of the smallest x > 0 "
    "to a hundred times the largest x, the maxima solved by linear least squares at each; the "
    "best refined the same way.";
// Used by logistic growth, Gompertz and Boltzmann. Richards and Weibull carry their own texts in
// their rows, because their start values are found in a different way.
const char* const kGrowthRule =
    "The upper plateau from the mean of the highest tenth of x; rate and midpoint from the "
    "straight line through the linearised curve over the rows between 5 % and 95 % of the "
    "plateau; then refined with the plateau solved by linear least squares at every trial.";
// The order in the text matters: each peak is looked for in what the baseline and the earlier
// peaks leave, so a wrong baseline shifts every peak after it.
const char* const kPeakRule =
    "Baseline from the levels of the lowest and highest tenth of x; each peak in turn at the "
    "largest maximum of the smoothed data less the baseline and the peaks found before it, "
    "its width from where the curve falls to half its height either side; then centres and "
    "widths refined with heights and baseline solved by linear least squares at every trial.";

// A single peak keeps plain names (a, c, s); several peaks are numbered from 1 (a1, c1, s1, a2,
// ...), which keeps the names in one formula distinct.
std::string Suffix(int peak, int peaks) { return peaks == 1 ? "" : std::to_string(peak); }

// One row of the peak models: shape, number of peaks and baseline make the id, the name,
// the formula, the parameters and the rule.
TLibraryModel PeakModel(TPeakShape shape, int peaks, TBaseline baseline) {
  // This flag decides the id's ending, the name, the last formula term, the parameter b1 and the
  // last example value. These must agree, or the row has more parameters than values.
  const bool linear = baseline == TBaseline::Linear;
  // The first part of the id: "gauss-2", "pvoigt-3" or, with a sloping baseline,
  // "lorentz-1-linear". FindLibraryModel compares ids exactly, so a changed spelling is no longer
  // found under the old one.
  const char* shapeId = shape == TPeakShape::Gaussian     ? "gauss"
                        : shape == TPeakShape::Lorentzian ? "lorentz"
                                                          : "pvoigt";
  const char* shapeName = shape == TPeakShape::Gaussian     ? "Gaussian"
                          : shape == TPeakShape::Lorentzian ? "Lorentzian"
                                                            : "pseudo-Voigt";
  TLibraryModel model;
  model.Id = std::string(shapeId) + "-" + std::to_string(peaks) + (linear ? "-linear" : "");
  // Every count above 2 reads "Three", and the example tables below have three rows, so peaks must
  // stay within 1..3.
  const char* count = peaks == 1 ? "One" : peaks == 2 ? "Two" : "Three";
  model.Name = std::string(count) + " " + shapeName + (peaks == 1 ? " peak" : " peaks") +
               (linear ? " on a linear baseline" : " on a constant baseline");
  model.Family = "Peaks";
  for (int p = 1; p <= peaks; ++p) {
    const std::string n = Suffix(p, peaks);
    // The Gaussian's width is named s because it is a standard deviation; the other two shapes use
    // w for a half width at half height. The same number therefore means a different breadth.
    const std::string a = "a" + n, c = "c" + n, w = (shape == TPeakShape::Gaussian ? "s" : "w") + n;
    // The squared distance from the centre in units of the width, for example "((x-c2)/w2)^2". All
    // three shapes are built on this text.
    const std::string u = "((x-" + c + ")/" + w + ")^2";
    if (!model.Formula.empty()) model.Formula += "+";
    const std::string which = peaks == 1 ? "the peak" : "peak " + n;
    // Each peak adds its height, centre and width in this order, then eta for a pseudo-Voigt. The
    // example values below follow the same order.
    model.Parameters.push_back(Free(a, "height of " + which + " above the baseline"));
    model.Parameters.push_back(Free(c, "centre of " + which + " (in units of x)"));
    switch (shape) {
      case TPeakShape::Gaussian:
        // The half height is reached where 0.5*u = ln(2), that is at 1.1774 standard deviations:
        // exp(-0.5*1.1774^2) is about 0.5. That is the factor quoted in the parameter's meaning.
        model.Formula += a + "*exp(-0.5*" + u + ")";
        model.Parameters.push_back(
            Rate(w, "standard deviation of " + which + " (half width at half height 1.1774*" + w + ")"));
        break;
      case TPeakShape::Lorentzian:
        // At a distance of w from the centre u is 1, so the term is a/2: w is directly the half
        // width.
        model.Formula += a + "/(1+" + u + ")";
        model.Parameters.push_back(Rate(w, "half width at half height of " + which));
        break;
      case TPeakShape::PseudoVoigt: {
        const std::string eta = "eta" + n;
        // The factor ln(2) gives both parts the same half width: at a distance of w, 1/(1+1) and
        // exp(-ln(2)) are both 0.5, so the mixture is a/2 for any eta and w keeps its meaning
        // while eta is fitted.
        model.Formula += a + "*(" + eta + "/(1+" + u + ")+(1-" + eta + ")*exp(-ln(2)*" + u + "))";
        model.Parameters.push_back(Rate(w, "half width at half height of " + which));
        // The one parameter in the library with an upper bound. Outside 0..1 one of the two shares
        // would turn negative.
        model.Parameters.push_back({eta, "Lorentzian fraction of " + which + " (0 Gaussian, 1 Lorentzian)",
                                    0.0, 1.0});
        break;
      }
    }
  }
  // The baseline closes the formula after the last peak. One Gaussian on a constant baseline reads
  // "a*exp(-0.5*((x-c)/s)^2)+b0".
  model.Formula += linear ? "+b0+b1*x" : "+b0";
  // The baseline parameters come after those of all peaks, matching the end of the example.
  model.Parameters.push_back(Free("b0", linear ? "baseline at x = 0" : "baseline"));
  if (linear) model.Parameters.push_back(Free("b1", "slope of the baseline, per unit of x"));
  // Captured by value: the rule is kept in the library and called long after this function's
  // arguments are gone.
  model.Start = [shape, peaks, baseline](const TStartData& d) {
    return rules::Peaks(d, shape, peaks, baseline);
  };
  model.StartText = kPeakRule;
  // Peaks of heights 3, 2, 2.5 and widths 0.5 (one: 0.8) spread over 0..10, eta 0.5.
  static const double kCentres[3][3] = {{5.0}, {3.5, 6.5}, {2.5, 5.0, 7.5}};
  // Indexed by peak from 0, so a one-peak example uses only the 3.0 and a two-peak one 3.0 and
  // 2.0.
  static const double kHeights[3] = {3.0, 2.0, 2.5};
  for (int p = 0; p < peaks; ++p) {
    // One value per parameter, in the order pushed above. Two pseudo-Voigt peaks on a constant
    // baseline give 3, 3.5, 0.5, 0.5, then 2, 6.5, 0.5, 0.5, then 0.5 for b0: nine values for nine
    // parameters.
    model.Example.push_back(kHeights[p]);
    // The row is chosen by the number of peaks, the column by the peak. The unfilled places of the
    // shorter rows are zero but are not reached, because p stays below peaks.
    model.Example.push_back(kCentres[peaks - 1][p]);
    model.Example.push_back(peaks == 1 ? 0.8 : 0.5);
    if (shape == TPeakShape::PseudoVoigt) model.Example.push_back(0.5);
  }
  // The baseline level, followed by its slope when there is one. The domain and the x interval
  // keep their defaults, any x and 0..10, which is the interval the centres are spread over.
  model.Example.push_back(0.5);
  if (linear) model.Example.push_back(0.1);
  return model;
}

// The model of one degree, from 1 to 6: the name and the example are looked up by degree in tables
// whose entry 0 is only a filler, so a higher degree needs a new entry in both.
TLibraryModel PolynomialModel(int degree) {
  static const char* const kNames[] = {"", "Straight line", "Quadratic", "Cubic",
                                       "Polynomial of degree 4", "Polynomial of degree 5",
                                       "Polynomial of degree 6"};
  TLibraryModel model;
  model.Id = "poly-" + std::to_string(degree);
  model.Name = kNames[degree];
  model.Family = "Polynomials";
  for (int j = 0; j <= degree; ++j) {
    const std::string a = "a" + std::to_string(j);
    if (j > 0) model.Formula += "+";
    // The constant term has no x and the linear one no exponent, so degree 2 gives
    // "a0+a1*x+a2*x^2". LibraryModelOf compares text, so this spelling is also the one it
    // recognises.
    model.Formula += j == 0 ? a : j == 1 ? a + "*x" : a + "*x^" + std::to_string(j);
    model.Parameters.push_back(
        Free(a, j == 0 ? "value at x = 0" : "coefficient of x^" + std::to_string(j)));
  }
  model.Start = [degree](const TStartData& d) { return rules::Polynomial(d, degree); };
  // Makes GuessStartValues hand over every usable row instead of a reduced set. The solution of
  // reduced data would only approximate that of the full data, and the start would no longer be
  // the answer.
  model.ExactStart = true;
  model.StartText = "Weighted linear least squares (a column-pivoting QR): the start is the solution.";
  // The Chebyshev polynomial of the degree over -1..1 (the line 0.5 + x): every turn shows.
  static const std::vector<double> kChebyshev[] = {
      {}, {0.5, 1}, {-1, 0, 2}, {0, -3, 0, 4}, {1, 0, -8, 0, 8}, {0, 5, 0, -20, 0, 16},
      {-1, 0, 18, 0, -48, 0, 32}};
  // Coefficients from a0 upwards, matching the parameters: degree 2 holds -1, 0, 2, the curve
  // 2*x^2 - 1, which runs from 1 down to -1 and back to 1.
  model.Example = kChebyshev[degree];
  // The default interval 0..10 would hide the turns, as these curves grow steeply outside -1..1:
  // the one of degree 6 already reaches 1351 at x = 2.
  model.ExampleXMin = -1.0;
  model.ExampleXMax = 1.0;
  return model;
}

// Rows are filled by position in the order of TLibraryModel's fields: id, name, family, formula,
// parameters, domain, rule, exact start, rule text, example, its x range and the log axis. A field
// inserted in the middle of that struct shifts every literal row here. The order of the rows is
// the order callers see.
std::vector<TLibraryModel> MakeLibrary() {
  std::vector<TLibraryModel> m;
  // Shared by the one-phase decay and association rows. Exponential growth defines its own k,
  // whose meaning speaks of a doubling time.
  const TModelParameter k = Rate("k", "rate constant, per unit of x (half-life ln(2)/k)");
  // Exponential.
  m.push_back({"exp-decay-1", "One-phase exponential decay", "Exponential", "a*exp(-k*x)+c",
               {Free("a", "amplitude: the value above the plateau at x = 0"), k,
                Free("c", "plateau: the value at large x")},
               TDomain::AnyX, rules::DecayOnePhase, false, kExpRule,
               {4, 0.5, 1}, 0, 10, false});
  // The same curve with the plateau held at 0 by leaving it out of the formula, so two usable rows
  // are enough instead of three. The two-phase and three-phase decays have such a twin as well.
  m.push_back({"exp-decay-1-zero", "One-phase exponential decay to zero", "Exponential",
               "a*exp(-k*x)", {Free("a", "value at x = 0"), k}, TDomain::AnyX,
               rules::DecayOnePhaseToZero, false, kExpRule,
               {4, 0.5}, 0, 10, false});
  // Swapping (a1, k1) with (a2, k2) leaves the curve unchanged, so "slow" and "fast" are a
  // convention of the numbering and not something the formula enforces. The example keeps to it
  // with rates 0.2 and 1.5.
  m.push_back({"exp-decay-2", "Two-phase exponential decay", "Exponential",
               "a1*exp(-k1*x)+a2*exp(-k2*x)+c",
               {Free("a1", "amplitude of the slow phase"), Rate("k1", "rate of the slow phase, per unit of x"),
                Free("a2", "amplitude of the fast phase"), Rate("k2", "rate of the fast phase, per unit of x"),
                Free("c", "plateau: the value at large x")},
               TDomain::AnyX, rules::DecayTwoPhases, false, kExpRule,
               {2, 0.2, 3, 1.5, 0.5}, 0, 10, false});
  m.push_back({"exp-decay-2-zero", "Two-phase exponential decay to zero", "Exponential",
               "a1*exp(-k1*x)+a2*exp(-k2*x)",
               {Free("a1", "amplitude of the slow phase"), Rate("k1", "rate of the slow phase, per unit of x"),
                Free("a2", "amplitude of the fast phase"), Rate("k2", "rate of the fast phase, per unit of x")},
               TDomain::AnyX, rules::DecayTwoPhasesToZero, false, kExpRule,
               {2, 0.2, 3, 1.5}, 0, 10, false});
  // Seven parameters, so GuessStartValues refuses a table with fewer than seven usable rows.
  m.push_back({"exp-decay-3", "Three-phase exponential decay", "Exponential",
               "a1*exp(-k1*x)+a2*exp(-k2*x)+a3*exp(-k3*x)+c",
               {Free("a1", "amplitude of the slowest phase"), Rate("k1", "rate of the slowest phase"),
                Free("a2", "amplitude of the middle phase"), Rate("k2", "rate of the middle phase"),
                Free("a3", "amplitude of the fastest phase"), Rate("k3", "rate of the fastest phase"),
                Free("c", "plateau: the value at large x")},
               TDomain::AnyX, rules::DecayThreePhases, false, kExpRule,
               {1.5, 0.1, 1.5, 0.6, 2, 3, 0.5}, 0, 10, false});
  m.push_back({"exp-decay-3-zero", "Three-phase exponential decay to zero", "Exponential",
               "a1*exp(-k1*x)+a2*exp(-k2*x)+a3*exp(-k3*x)",
               {Free("a1", "amplitude of the slowest phase"), Rate("k1", "rate of the slowest phase"),
                Free("a2", "amplitude of the middle phase"), Rate("k2", "rate of the middle phase"),
                Free("a3", "amplitude of the fastest phase"), Rate("k3", "rate of the fastest phase")},
               TDomain::AnyX, rules::DecayThreePhasesToZero, false, kExpRule,
               {1.5, 0.1, 1.5, 0.6, 2, 3}, 0, 10, false});
  // This form passes through 0 at x = 0; data that start elsewhere need the row with an offset.
  m.push_back({"exp-assoc-1", "One-phase exponential association", "Exponential",
               "top*(1-exp(-k*x))", {Free("top", "plateau: the value at large x"), k},
               TDomain::AnyX, rules::AssociationOnePhase, false, kExpRule,
               {4, 0.5}, 0, 10, false});
  // Here top is the plateau itself and not the rise. In the example the curve goes from 1 to 4, a
  // rise of 3.
  m.push_back({"exp-assoc-1-offset", "One-phase exponential association from an offset",
               "Exponential", "y0+(top-y0)*(1-exp(-k*x))",
               {Free("y0", "value at x = 0"), Free("top", "plateau: the value at large x"), k},
               TDomain::AnyX, rules::AssociationOnePhaseOffset, false, kExpRule,
               {1, 4, 0.5}, 0, 10, false});
  // Unlike the one-phase form, this one has rises instead of a plateau parameter: the plateau is
  // y0+a1+a2, in the example 0.5+2+2 = 4.5.
  m.push_back({"exp-assoc-2", "Two-phase exponential association", "Exponential",
               "y0+a1*(1-exp(-k1*x))+a2*(1-exp(-k2*x))",
               {Free("y0", "value at x = 0"), Free("a1", "rise of the slow phase"),
                Rate("k1", "rate of the slow phase, per unit of x"), Free("a2", "rise of the fast phase"),
                Rate("k2", "rate of the fast phase, per unit of x")},
               TDomain::AnyX, rules::AssociationTwoPhases, false, kExpRule,
               {0.5, 2, 0.2, 2, 1.5}, 0, 10, false});
  m.push_back({"exp-assoc-3", "Three-phase exponential association", "Exponential",
               "y0+a1*(1-exp(-k1*x))+a2*(1-exp(-k2*x))+a3*(1-exp(-k3*x))",
               {Free("y0", "value at x = 0"), Free("a1", "rise of the slowest phase"),
                Rate("k1", "rate of the slowest phase"), Free("a2", "rise of the middle phase"),
                Rate("k2", "rate of the middle phase"), Free("a3", "rise of the fastest phase"),
                Rate("k3", "rate of the fastest phase")},
               TDomain::AnyX, rules::AssociationThreePhases, false, kExpRule,
               {0.5, 1.5, 0.1, 1.5, 0.6, 1, 3}, 0, 10, false});
  // k has the lower bound 0, so this row describes growth only; falling data belong to the decay
  // rows. With the example's k = 0.3 the value doubles every 2.31 units of x.
  m.push_back({"exp-growth", "Exponential growth", "Exponential", "y0*exp(k*x)",
               {Free("y0", "value at x = 0"), Rate("k", "growth rate, per unit of x (doubling time ln(2)/k)")},
               TDomain::AnyX, rules::ExponentialGrowth, false,
               "Rate and start value from the log-linear regression of |y| on x (weighted by y^2), "
               "then the rate refined with the start value solved by linear least squares.",
               {0.5, 0.3}, 0, 10, false});
  // Dose-response.
  const TModelParameter ec50 = Rate("ec50", "dose of the half-way response (in units of x)");
  // As the slope cannot be negative, a falling response is expressed by a bottom above the top.
  // Without the bound, the same curve could be written in two ways.
  const TModelParameter hill = Rate("hill", "Hill slope: the steepness (the curve rises from bottom to top)");
  // Unbounded, unlike ec50: the logarithm of a dose below 1 is negative, for example -2 for a dose
  // of 0.01.
  const TModelParameter logec50 = Free("logec50", "log10 of the dose of the half-way response");
  const TModelParameter bottom = Free("bottom", "response at low dose");
  const TModelParameter top = Free("top", "response at high dose");
  const TModelParameter asym = Rate("s", "asymmetry (1: the symmetric four-parameter curve)");
  // The dose forms need x > 0, as ec50/x has no value at 0. Their examples run over 0.01..100 on a
  // log axis, two decades either side of ec50 = 1, which shows the S shape evenly.
  m.push_back({"logistic-3pl", "Three-parameter logistic (dose)", "Dose-response",
               "top/(1+(ec50/x)^hill)", {top, ec50, hill}, TDomain::PositiveX,
               rules::Logistic3Dose, false, kDoseRule,
               {4, 1, 1}, 0.01, 100, true});
  m.push_back({"logistic-4pl", "Four-parameter logistic (dose)", "Dose-response",
               "bottom+(top-bottom)/(1+(ec50/x)^hill)", {bottom, top, ec50, hill},
               TDomain::PositiveX, rules::Logistic4Dose, false, kDoseRule,
               {1, 4, 1, 1}, 0.01, 100, true});
  m.push_back({"logistic-5pl", "Five-parameter logistic (dose)", "Dose-response",
               "bottom+(top-bottom)/(1+(ec50/x)^hill)^s", {bottom, top, ec50, hill, asym},
               TDomain::PositiveX, rules::Logistic5Dose, false, kDoseRule,
               {1, 4, 1, 1, 0.5}, 0.01, 100, true});
  // With x the log10 of the dose, 10^((logec50-x)*hill) equals (ec50/dose)^hill, so this is the
  // dose form on another axis. x may have any sign, and the example's -2..2 is the same span as
  // 0.01..100 without a log axis.
  m.push_back({"logistic-3pl-log", "Three-parameter logistic (log dose)", "Dose-response",
               "top/(1+10^((logec50-x)*hill))", {top, logec50, hill}, TDomain::AnyX,
               rules::Logistic3LogDose, false, kDoseRule,
               {4, 0, 1}, -2, 2, false});
  m.push_back({"logistic-4pl-log", "Four-parameter logistic (log dose)", "Dose-response",
               "bottom+(top-bottom)/(1+10^((logec50-x)*hill))", {bottom, top, logec50, hill},
               TDomain::AnyX, rules::Logistic4LogDose, false, kDoseRule,
               {1, 4, 0, 1}, -2, 2, false});
  m.push_back({"logistic-5pl-log", "Five-parameter logistic (log dose)", "Dose-response",
               "bottom+(top-bottom)/(1+10^((logec50-x)*hill))^s",
               {bottom, top, logec50, hill, asym}, TDomain::AnyX, rules::Logistic5LogDose, false,
               kDoseRule,
               {1, 4, 0, 1, 0.5}, -2, 2, false});
  // Dividing by x^n turns this into vmax/(1+(k/x)^n), the three-parameter logistic under other
  // names, which is why the dose text fits it too. The example starts at 0.05 because x must be
  // above 0.
  m.push_back({"hill", "Hill equation", "Dose-response", "vmax*x^n/(k^n+x^n)",
               {Free("vmax", "the response at saturation"), Rate("k", "x of the half-maximal response"),
                Rate("n", "Hill coefficient: the cooperativity")},
               TDomain::PositiveX, rules::Hill, false, kDoseRule,
               {4, 1, 2}, 0.05, 5, false});
  // Enzyme kinetics and binding.
  m.push_back({"michaelis-menten", "Michaelis-Menten", "Kinetics and binding", "vmax*x/(km+x)",
               {Free("vmax", "maximal rate"), Rate("km", "Michaelis constant: x of the half-maximal rate")},
               TDomain::AnyX, rules::MichaelisMenten, false, kSaturationRule,
               {4, 2}, 0, 10, false});
  // The curve rises, peaks at x = sqrt(km*ki) and falls again, so vmax is not reached. In the
  // example the peak is at sqrt(5), about 2.24, with a height near 3.17; the range up to 20 shows
  // the fall.
  m.push_back({"substrate-inhibition", "Substrate inhibition", "Kinetics and binding",
               "vmax*x/(km+x*(1+x/ki))",
               {Free("vmax", "maximal rate without inhibition"), Rate("km", "Michaelis constant"),
                Rate("ki", "inhibition constant (in units of x)")},
               TDomain::AnyX, rules::SubstrateInhibition, false, kSaturationRule,
               {6, 1, 5}, 0, 20, false});
  // The same function as Michaelis-Menten with other parameter names. It can share that rule
  // because start values are matched to parameters by position, maximum first.
  m.push_back({"binding-1site", "One-site binding", "Kinetics and binding", "bmax*x/(kd+x)",
               {Free("bmax", "maximal binding"), Rate("kd", "dissociation constant: x of half-maximal binding")},
               TDomain::AnyX, rules::MichaelisMenten, false, kSaturationRule,
               {4, 2}, 0, 10, false});
  // The sum is the same with the two sites swapped; the example puts the high-affinity site first,
  // with the smaller constant (0.2 against 5). The range reaches 20 because the weak site is only
  // at 80 % there.
  m.push_back({"binding-2site", "Two-site binding", "Kinetics and binding",
               "bmax1*x/(kd1+x)+bmax2*x/(kd2+x)",
               {Free("bmax1", "maximal binding of the high-affinity site"),
                Rate("kd1", "dissociation constant of the high-affinity site"),
                Free("bmax2", "maximal binding of the low-affinity site"),
                Rate("kd2", "dissociation constant of the low-affinity site")},
               TDomain::AnyX, rules::TwoSiteBinding, false, kSaturationRule,
               {2, 0.2, 2, 5}, 0, 20, false});
  // Growth and sigmoids.
  m.push_back({"logistic-growth", "Logistic growth", "Growth and sigmoids",
               "top/(1+exp(-r*(x-xm)))",
               {Free("top", "carrying capacity: the upper plateau"), Rate("r", "growth rate, per unit of x"),
                Free("xm", "x of the midpoint (half the capacity)")},
               TDomain::AnyX, rules::LogisticGrowth, false, kGrowthRule,
               {4, 1.5, 5}, 0, 10, false});
  // At x = xm the inner exponential is 1, so the curve is at a/e: 1.47 for the example's a = 4,
  // below the half-way value 2 of a logistic curve.
  m.push_back({"gompertz", "Gompertz growth", "Growth and sigmoids", "a*exp(-exp(-k*(x-xm)))",
               {Free("a", "the upper plateau"), Rate("k", "growth rate, per unit of x"),
                Free("xm", "x of the inflection point (a/e)")},
               TDomain::AnyX, rules::Gompertz, false, kGrowthRule,
               {4, 0.8, 4}, 0, 10, false});
  // The only lower bound above 0 in the library: a smaller nu from the start rule is raised to the
  // floor. At x = xm the curve is a*(1+nu)^(-1/nu); the example gives 4*1.5^(-2) = 1.78, between
  // Gompertz (1.47) and logistic (2).
  m.push_back({"richards", "Richards growth", "Growth and sigmoids",
               "a*(1+nu*exp(-k*(x-xm)))^(-1/nu)",
               {Free("a", "the upper plateau"), Rate("k", "growth rate, per unit of x"),
                Free("xm", "x of the curve's centre"), {"nu", "shape (1: logistic, towards 0: Gompertz)", kRichardsShapeFloor, std::nullopt}},
               TDomain::AnyX, rules::Richards, false,
               "As for logistic growth, with the linearised curve of every shape nu from 1/4 to 4 "
               "tried and the best refined.",
               {4, 1, 5, 0.5}, 0, 10, false});
  // At x = s the curve is a*(1-1/e), the 63 % of the meaning text, whatever c is. The start rule
  // takes ln x, hence the domain x > 0 and an example that begins at 0.1.
  m.push_back({"weibull-growth", "Weibull growth", "Growth and sigmoids", "a*(1-exp(-(x/s)^c))",
               {Free("a", "the upper plateau"), Rate("s", "scale: x where the curve reaches 63 % of a"),
                Rate("c", "shape")},
               TDomain::PositiveX, rules::WeibullGrowth, false,
               "The plateau from the highest tenth of x; scale and shape from the straight line "
               "of ln(-ln(1 - y/a)) against ln x; then refined with the plateau solved by linear "
               "least squares.",
               {4, 4, 2}, 0.1, 10, false});
  // slope is a width and not a rate: 1/slope plays the part of r in logistic growth, so the
  // example's 0.8 corresponds to r = 1.25. It cannot be negative, so a falling curve has bottom
  // above top.
  m.push_back({"boltzmann", "Boltzmann sigmoid", "Growth and sigmoids",
               "bottom+(top-bottom)/(1+exp((v50-x)/slope))",
               {Free("bottom", "the value at low x"), Free("top", "the value at high x"),
                Free("v50", "x of the midpoint"), Rate("slope", "width of the rise, in units of x")},
               TDomain::AnyX, rules::Boltzmann, false, kGrowthRule,
               {1, 4, 5, 0.8}, 0, 10, false});
  // Peaks.
  for (TPeakShape shape : {TPeakShape::Gaussian, TPeakShape::Lorentzian, TPeakShape::PseudoVoigt}) {
    // Each shape comes with one to three peaks on a constant baseline and then with one peak on a
    // linear one: four rows a shape, twelve in all.
    for (int peaks = 1; peaks <= 3; ++peaks) m.push_back(PeakModel(shape, peaks, TBaseline::Constant));
    m.push_back(PeakModel(shape, 1, TBaseline::Linear));
  }
  // Power and rate laws.
  m.push_back({"power-law", "Power law", "Power and rate laws", "a*x^b",
               {Free("a", "the value at x = 1"), Free("b", "the exponent")}, TDomain::PositiveX,
               rules::PowerLaw, false,
               "Exponent and factor from the straight line of ln|y| against ln x (weighted by "
               "y^2), then the exponent refined with the factor solved by linear least squares.",
               {2, 0.7}, 0.1, 10, false});
  // The gas constant is written into the formula in J/(mol K), which fixes the unit of ea and
  // requires x in kelvin. The start rule takes ln y, so the factor a is bounded at 0. The example
  // rises from about 0.0004 at 250 K to about 3 at 400 K.
  m.push_back({"arrhenius", "Arrhenius", "Power and rate laws", "a*exp(-ea/(8.314462618*x))",
               {Rate("a", "pre-exponential factor (in units of y)"),
                Rate("ea", "activation energy in J/mol (x is the temperature in K)")},
               TDomain::PositiveX, rules::Arrhenius, false,
               "Activation energy and factor from the straight line of ln y against 1/x, then the "
               "energy refined with the factor solved by linear least squares.",
               {1e7, 50000}, 250, 400, false});
  // Periodic.
  m.push_back({"sine", "Sine with unknown period", "Periodic", "a*sin(2*pi*x/p+phase)+c",
               {Rate("a", "amplitude"), Rate("p", "period, in units of x"),
                Free("phase", "phase in radians"), Free("c", "offset: the mean level")},
               TDomain::AnyX, rules::Sine, false,
               "The period at the highest peak of the periodogram of what a straight line through "
               "the data leaves; amplitude, phase and offset by linear least squares on the sine "
               "and cosine of that period, the period then refined the same way.",
               {2, 3, 0.5, 1}, 0, 10, false});
  // Polynomials.
  for (int degree = 1; degree <= 6; ++degree) m.push_back(PolynomialModel(degree));
  return m;
}

}  // namespace

// The table is built on the first call and not changed afterwards. Initialising a local static is
// thread-safe in C++, and the span and the pointers taken from it stay valid until the program
// ends.
std::span<const TLibraryModel> ModelLibrary() {
  static const std::vector<TLibraryModel> library = MakeLibrary();
  return library;
}

// The pointer leads into the static table, so the caller must not delete it and may keep it.
const TLibraryModel* FindLibraryModel(std::string_view id) {
  for (const TLibraryModel& model : ModelLibrary())
    if (model.Id == id) return &model;
  return nullptr;
}

std::vector<std::string> ModelFamilies() {
  std::vector<std::string> families;
  for (const TLibraryModel& model : ModelLibrary()) {
    // A search in the list so far, rather than a sorted set, keeps the order of first appearance:
    // "Exponential" comes first although "Dose-response" sorts before it.
    if (std::find(families.begin(), families.end(), model.Family) == families.end()) {
      families.push_back(model.Family);
    }
  }
  return families;
}

}  // namespace sa::models
