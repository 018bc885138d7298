// A fit of a table of several data sets: each set on its own (runs side by side, one per
// set) or all rows in one global run, followed by separate fits for the test of sharing;
// driven from the main thread by the runs' own end reports.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/Data.h"
#include "engine/run/FitRun.h"
#include "engine/run/RunRequest.h"
#include "engine/sets/SetsSummary.h"
#include "expression/Formula.h"

namespace sa {

// The receiver of a sets fit's reports; every call comes in the main thread.
class ISetsFitReceiver {
 public:
  virtual ~ISetsFitReceiver() = default;
  // A run's progress: set is the set a separate fit belongs to, -1 for the global run.
  virtual void SetsFitProgress(int set, const TProgress& progress);
  // A run's error, its text already naming the set ("Data set NAME: ..."). Default:
  // ShowError(message).
  virtual void SetsFitError(const std::string& message);
  // The last call, with the complete summary (TSetsFit::Summary). The fit must not be
  // destroyed from inside it (its last run is still returning from its end report).
  virtual void SetsFitEnded(const TSetsFitSummary& summary) = 0;
};

// Created and destroyed in the main thread, which must serve MainThreadQueue() while the fit
// works, as for a TFitRun. The table must hold more than one set (SetCount > 1); its
// SetFitMode says how it is fitted, its SharedParams which parameters a global fit shares.
// The model and loss formulas are compiled copies for every run; the caller's are not
// touched. On success the fitted values are written back into the table: in a separate fit
// each set's values into its SetParams entry (the document's LastParams unchanged); in a
// global fit the shared ones into LastParams and the per-set ones into SetParams. The
// separate fits that a global fit runs for its comparison start from its fitted values and
// write nothing back. A run's end box is not shown: the summary says how each run ended.
class TSetsFit {
 public:
  // Starts at once. Separate fits run side by side on up to request.Limits.Threads runs at
  // a time (0: one per processor core), except with the methods that draw from the
  // program's one random generator (the annealing methods, the global search), which run
  // one set after the other so that each draws what a fit of that set alone would draw (a
  // seeded request seeds every set's run alike).
  TSetsFit(const TRunRequest& request, ISetsFitReceiver& receiver, TData& table,
           const TFormula& model, const TFormula& loss);
  // Stops every run and waits (serving the main-thread queue) if still working.
  ~TSetsFit();
  TSetsFit(const TSetsFit&) = delete;
  TSetsFit& operator=(const TSetsFit&) = delete;

  // Asks every run to stop at its next step (a separate fit not yet started is not
  // started); the fit ends with what was reached, as a failure when some run did not end
  // with success.
  void Terminate(const std::string& cause = {});
  // Main thread: serves the queue until the fit has ended (not from inside its reports).
  void WaitFor();
  bool Finished() const;
  // Main thread: runs read while the table is between two evaluations of a working global
  // run, which writes the table's LastParams and SetParams as it goes (TFitRun's
  // WithStateLocked), or, after that run, once its statistics have stopped reading the table
  // (which moves the rows out of it for a moment; this waits for them); otherwise at once,
  // as separate fits write the table only in the main thread. read must not wait for the fit.
  void WithStateLocked(const std::function<void()>& read);
  // Complete from SetsFitEnded on.
  const TSetsFitSummary& Summary() const;

  // ---- implementation ----
  struct TImpl;

 private:
  std::unique_ptr<TImpl> impl_;
};

// The end-of-run box of a successful fit of several sets: the global run's box (as a run of
// one set words it), or for separate fits one line per set, "Data set NAME: " and its
// run's box on one line.
std::string SetsEndOfRunText(const TSetsFitSummary& summary);

}  // namespace sa
