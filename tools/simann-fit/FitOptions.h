// The command line of "fit": which project, the settings that replace the project's own,
// the limits of the run and what to print or save.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "data/Data.h"
#include "engine/run/RunRequest.h"

namespace sa::cli {

struct TAssignment {
  std::string Name;
  double Value = 0.0;
};

// "--bounds NAME=LOW:HIGH": the interval of a parameter; an empty side is open.
struct TBoundsOption {
  std::string Name;
  std::optional<double> Lower;
  std::optional<double> Upper;
};

struct TFitOptions {
  bool Help = false;
  std::string Project;
  // Each replaces the project's index when given (method 0..6, loss 0..6, schedule 0..7).
  std::optional<int> Method;
  std::optional<int> Loss;
  std::optional<int> Schedule;
  int StepFactor = 1;  // 1..100, the trackbar's position in a new window
  // The generator's state; none: seeded from the clock.
  std::optional<std::int32_t> Seed;
  std::optional<std::int64_t> MaxSteps;  // >= 0
  std::optional<double> MaxSeconds;      // in (0, MaxRunSeconds], wall time (the engine's)
  int Threads = 0;                       // of a global search; 0: one per core
  std::vector<TAssignment> Sets;         // in command-line order; a later one wins
  std::vector<std::string> Fixes;        // --fix NAME: held at its start value
  std::vector<TBoundsOption> Bounds;     // in command-line order; a later one wins
  // A library model that replaces the project's model and start values (an id the
  // library has).
  std::optional<std::string> ModelLibrary;
  // --exclude ROWS: rows (from 0, ascending, each once) left out of the fit besides those
  // the project excludes.
  std::vector<int> Exclude;
  // --outliers Q: detect outliers at the false discovery rate Q (percent, in (0, 50)) before
  // the fit, which then leaves them out.
  std::optional<double> Outliers;
  std::optional<std::string> SaveTo;
  // Each row's variables, observation, weight, fitted value, residual and band half-widths.
  std::optional<std::string> ResidualsTo;
  bool Json = false;
  bool Quiet = false;
  // Profile-likelihood intervals; Monte Carlo intervals from K simulated data sets (2..10^6).
  bool Profile = false;
  std::optional<int> MonteCarlo;
  bool ResampleResiduals = false;  // the Monte Carlo sets draw the fit's residuals instead
  // A project of several data sets: --mode separate|global replaces its fit mode, --share
  // NAME[,NAME...] its shared parameters (the others are fitted per set).
  std::optional<TSetFitMode> Mode;
  std::optional<std::vector<std::string>> Share;
};

// Raises TUsageError for an unknown option, a missing or malformed value or a value out
// of its range, and when PROJECT is missing (unless --help was given) or given twice.
TFitOptions ParseFitOptions(std::vector<std::string> args);

// Why the outputs cannot be written, or nothing: --save or --residuals naming the project
// itself, or the two naming one file (by any path, see SameFile). Either would replace a
// file the command reads or writes with another, so nothing is written at all.
std::optional<std::string> OutputClash(const TFitOptions& options);

// "NAME=LOW:HIGH" with a non-empty name and each side empty or a finite number; raises
// TUsageError otherwise, its message starting with "--bounds".
TBoundsOption ParseBoundsOption(const std::string& text);

// "3,7,10-12": row numbers from 1 and ranges of them, as rows from 0 in ascending order,
// each once; raises TUsageError otherwise, its message starting with "--exclude".
std::vector<int> ParseRowList(const std::string& text);

// "NAME=VALUE" with a non-empty name and a finite number; raises TUsageError otherwise,
// its message starting with option unless that is empty.
TAssignment ParseAssignment(const std::string& option, const std::string& text);

}  // namespace sa::cli
