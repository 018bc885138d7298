// The start rules of the library's models: each returns one start value per parameter, in
// the order of the model's parameter list, from data that keep to the model's domain.
#pragma once

#include <vector>

#include "models/StartData.h"

namespace sa::models::rules {

// Sums of exponentials: c + a1*exp(-k1*x) + ... (decay) or y0 + a1*(1-exp(-k1*x)) + ...
// (association), rates ascending.
std::vector<double> DecayOnePhase(const TStartData& d);        // a, k, c
std::vector<double> DecayOnePhaseToZero(const TStartData& d);  // a, k
std::vector<double> DecayTwoPhases(const TStartData& d);       // a1, k1, a2, k2, c
std::vector<double> DecayTwoPhasesToZero(const TStartData& d);  // a1, k1, a2, k2
std::vector<double> DecayThreePhases(const TStartData& d);     // a1, k1, a2, k2, a3, k3, c
std::vector<double> DecayThreePhasesToZero(const TStartData& d);  // a1, k1, a2, k2, a3, k3
std::vector<double> AssociationOnePhase(const TStartData& d);  // top, k
std::vector<double> AssociationOnePhaseOffset(const TStartData& d);  // y0, top, k
std::vector<double> AssociationTwoPhases(const TStartData& d);      // y0, a1, k1, a2, k2
std::vector<double> AssociationThreePhases(const TStartData& d);  // y0, a1, k1, a2, k2, a3, k3
std::vector<double> ExponentialGrowth(const TStartData& d);       // y0, k

// Sigmoids: the plateaus from the data's ends, the midpoint where the curve crosses half
// way, the slope from the linearised curve over its middle rows.
std::vector<double> Logistic3Dose(const TStartData& d);     // top, ec50, hill
std::vector<double> Logistic4Dose(const TStartData& d);     // bottom, top, ec50, hill
std::vector<double> Logistic5Dose(const TStartData& d);     // bottom, top, ec50, hill, s
std::vector<double> Logistic3LogDose(const TStartData& d);  // top, logec50, hill
std::vector<double> Logistic4LogDose(const TStartData& d);  // bottom, top, logec50, hill
std::vector<double> Logistic5LogDose(const TStartData& d);  // bottom, top, logec50, hill, s
std::vector<double> Hill(const TStartData& d);              // vmax, k, n
std::vector<double> Boltzmann(const TStartData& d);         // bottom, top, v50, slope
std::vector<double> LogisticGrowth(const TStartData& d);    // k, r, xm
std::vector<double> Gompertz(const TStartData& d);          // a, k, xm
std::vector<double> Richards(const TStartData& d);          // a, k, xm, nu
std::vector<double> WeibullGrowth(const TStartData& d);     // a, s, c

// Saturation: the half-saturation constant where the curve reaches half its top.
std::vector<double> MichaelisMenten(const TStartData& d);      // vmax, km
std::vector<double> SubstrateInhibition(const TStartData& d);  // vmax, km, ki
std::vector<double> TwoSiteBinding(const TStartData& d);       // bmax1, kd1, bmax2, kd2

// Peaks: baseline from the data's ends, then each peak in turn at the largest maximum of
// what the peaks found so far leave, its width from the half height either side.
enum class TPeakShape { Gaussian, Lorentzian, PseudoVoigt };
enum class TBaseline { Constant, Linear };
// Per peak: amplitude, centre, width (and the Lorentzian fraction eta for pseudo-Voigt),
// then b0 (and b1 for a linear baseline).
std::vector<double> Peaks(const TStartData& d, TPeakShape shape, int peaks, TBaseline baseline);

// Others.
std::vector<double> PowerLaw(const TStartData& d);    // a, b
std::vector<double> Arrhenius(const TStartData& d);   // a, ea
std::vector<double> Sine(const TStartData& d);        // a, p, phase, c
std::vector<double> Polynomial(const TStartData& d, int degree);  // a0 .. a<degree>

// The gas constant of the Arrhenius model, J/(mol K).
inline constexpr double GasConstant = 8.314462618;

}  // namespace sa::models::rules
