// One row per method: its index in project files, its name for the command line, its caption,
// its driver, its help topic, its progress figure, the settings it reads and the losses it takes.
#pragma once

#include <array>
#include <cstddef>

#include "engine/settings/LossRows.h"
#include "engine/settings/RowTable.h"
#include "data/SettingIds.h"

namespace sa {

class TMethodRun;

// The method indexes: the buttons of the window's method group and what project files store
// (as plain numbers, so an index never changes; a new method takes the next one).
enum TMethodIndex : int {
  MethodStandardAnnealing = 0,
  MethodAdaptiveAnnealing = 1,
  MethodGradient = 2,
  MethodHookeJeeves = 3,
  MethodFletcherReeves = 4,
  MethodLevenbergMarquardt = 5,
  MethodGlobalSearch = 6,
  MethodNelderMead = 7,
  MethodCount  // see MethodRows
};

// The drivers; each returns the run's ReturnValue and sends the end report itself.
using TMethodDriver = bool (*)(TMethodRun& run);
bool Anneal(TMethodRun& run);  // both annealing methods
bool Steepest(TMethodRun& run);
bool HookeJeeves(TMethodRun& run);
bool FletcherReeves(TMethodRun& run);
bool LevenbergMarquardt(TMethodRun& run);
bool GlobalSearch(TMethodRun& run);
bool NelderMead(TMethodRun& run);

// The third figure of a method's progress: the temperature, the line search's step, the
// trust region's radius, the chains that have ended, or none of them.
enum class TProgressFigure { Temperature, LineStep, TrustRegion, ChainsDone, None };

struct TMethodRow {
  TMethodIndex Index;
  const char* Name;     // as --method spells it
  const char* Caption;  // the window's button, its accelerator the 1-based index
  TMethodDriver Driver;
  int HelpTopic;  // the help page's number (NUMBER.html)
  TProgressFigure Figure;
  const char* ProgressCaption;  // the window's label of the third figure
  // The settings the method reads (the loss's own, Sigma and Etta, come from the loss row).
  TSettingSet Settings;
  // An annealing method: it takes the schedule, the step factor and the start values of
  // the Initialization dialog.
  bool Annealing;
  // The method works on residuals and takes only the losses with a least-squares form.
  bool ResidualLossesOnly;
};

// By index; each row's Index is its position (checked below).
inline constexpr std::array<TMethodRow, MethodCount> MethodRows = [] {
  using enum TSettingId;
  using enum TProgressFigure;
  return std::array<TMethodRow, MethodCount>{{
      {.Index = MethodStandardAnnealing,
       .Name = "standard-annealing",
       .Caption = "&1 Standard Simulated Annealing.",
       .Driver = Anneal,
       .HelpTopic = 30,
       .Figure = Temperature,
       .ProgressCaption = "Alpha:",
       .Settings = {Alpha, Beta, R, C},
       .Annealing = true,
       .ResidualLossesOnly = false},
      {.Index = MethodAdaptiveAnnealing,
       .Name = "adaptive-annealing",
       .Caption = "&2 Adaptive Simulated Annealing.",
       .Driver = Anneal,
       .HelpTopic = 40,
       .Figure = Temperature,
       .ProgressCaption = "Alpha:",
       .Settings = {Alpha, Beta, R, C, Ti},
       .Annealing = true,
       .ResidualLossesOnly = false},
      {.Index = MethodGradient,
       .Name = "gradient",
       .Caption = "&3 Gradient Method.",
       .Driver = Steepest,
       .HelpTopic = 50,
       .Figure = LineStep,
       .ProgressCaption = "Alpha:",
       .Settings = {Epsilon, H},
       .Annealing = false,
       .ResidualLossesOnly = false},
      {.Index = MethodHookeJeeves,
       .Name = "hooke-jeeves",
       .Caption = "&4 Hooke and Jeeves Method.",
       .Driver = HookeJeeves,
       .HelpTopic = 20,
       .Figure = None,
       .ProgressCaption = "Alpha:",
       .Settings = {Epsilon, Delta, Gamma},
       .Annealing = false,
       .ResidualLossesOnly = false},
      {.Index = MethodFletcherReeves,
       .Name = "fletcher-reeves",
       .Caption = "&5 Fletcher and Reeves method.",
       .Driver = FletcherReeves,
       .HelpTopic = 60,
       .Figure = LineStep,
       .ProgressCaption = "Alpha:",
       .Settings = {Epsilon, H},
       .Annealing = false,
       .ResidualLossesOnly = false},
      {.Index = MethodLevenbergMarquardt,
       .Name = "levenberg-marquardt",
       .Caption = "&6 Levenberg-Marquardt method.",
       .Driver = LevenbergMarquardt,
       .HelpTopic = 130,
       .Figure = TrustRegion,
       .ProgressCaption = "Trust region:",
       .Settings = {MaxIterations},
       .Annealing = false,
       .ResidualLossesOnly = true},
      {.Index = MethodGlobalSearch,
       .Name = "global-search",
       .Caption = "&7 Global search.",
       .Driver = GlobalSearch,
       .HelpTopic = 140,
       .Figure = ChainsDone,
       .ProgressCaption = "Chains done:",
       .Settings = {Starts},
       .Annealing = false,
       .ResidualLossesOnly = false},
      {.Index = MethodNelderMead,
       .Name = "nelder-mead",
       .Caption = "&8 Nelder-Mead simplex.",
       .Driver = NelderMead,
       .HelpTopic = 150,
       .Figure = None,
       .ProgressCaption = "Alpha:",
       .Settings = {Epsilon, MaxIterations},
       .Annealing = false,
       .ResidualLossesOnly = false},
  }};
}();

static_assert(row_table::InIndexOrder(MethodRows), "each method row sits at its index");

// The captions in index order, as the window's buttons show them.
inline constexpr std::array<const char*, MethodCount> MethodCaptions =
    row_table::CaptionsOf(MethodRows);

// The row of a method index, or null for an index outside the list.
constexpr const TMethodRow* FindMethodRow(int method) {
  return row_table::Find(MethodRows, method);
}

// Whether the method reads the setting; false for an index outside the list.
constexpr bool MethodOffers(int method, TSettingId id) {
  const TMethodRow* row = FindMethodRow(method);
  return row != nullptr && row->Settings.Has(id);
}
constexpr bool MethodShowsFigure(int method, TProgressFigure figure) {
  const TMethodRow* row = FindMethodRow(method);
  return row != nullptr && row->Figure == figure;
}

constexpr bool IsAnnealingMethod(int method) {
  const TMethodRow* row = FindMethodRow(method);
  return row != nullptr && row->Annealing;
}
// The adaptive annealing's temperature per parameter (the table's Ti).
constexpr bool UsesTemperaturePerParameter(int method) {
  return MethodOffers(method, TSettingId::Ti);
}
// The number of chains of the global search, each from its own start.
constexpr bool UsesStarts(int method) {
  return MethodOffers(method, TSettingId::Starts);
}
// The methods whose steps end in a halving line search (their progress shows its step).
constexpr bool UsesLineSearch(int method) {
  return MethodShowsFigure(method, TProgressFigure::LineStep);
}
// The methods whose steps are bounded by a trust region (their progress shows its size).
constexpr bool UsesTrustRegion(int method) {
  return MethodShowsFigure(method, TProgressFigure::TrustRegion);
}

// The losses a method can minimise: all of them, or for a method on residuals those with a
// least-squares form (the squared losses directly, the likelihood through its sum of
// squares, the absolute ones by reweighting).
constexpr bool MethodAcceptsLoss(int method, int loss) {
  const TMethodRow* row = FindMethodRow(method);
  return row == nullptr || !row->ResidualLossesOnly ||
         LeastSquaresFormOf(loss) != TLeastSquaresForm::None;
}

}  // namespace sa
