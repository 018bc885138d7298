// The extension behind the simannfit package: NumPy arrays in, the batch fitter over them
// with the interpreter's lock released, arrays out. The package's Python side shapes the
// arguments (python/simannfit/__init__.py); this side takes them in one canonical layout.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/AsciiCase.h"
#include "base/Messages.h"
#include "batch/CurveModel.h"
#include "batch/FitMany.h"
#include "data/Data.h"
#include "engine/run/CallQueue.h"
#include "engine/run/FitRun.h"
#include "engine/settings/LossRows.h"
#include "engine/settings/MethodRows.h"
#include "expression/Formula.h"

namespace py = pybind11;
using sa::batch::TCurveModel;
using sa::batch::TCurveOptions;
using sa::batch::TCurveResult;

namespace {

using TArray = py::array_t<double, py::array::c_style | py::array::forcecast>;

// Each entry point that takes a model compiles it through here, so a model that does not compile
// reaches Python as a ValueError with the same text. Only sa::TError is turned; other exceptions
// pass on unchanged.
TCurveModel Compile(const std::string& model, const std::vector<std::string>& variables) {
  try {
    return sa::batch::CompileCurveModel(model, variables);
  } catch (const sa::TError& e) {
    throw py::value_error(e.what());
  }
}

std::vector<std::string> Parameters(const std::string& model,
                                    const std::vector<std::string>& variables) {
  return Compile(model, variables).Parameters;
}

// Copies the arguments without checking them. FitMany has the result checked by Validate once the
// number of parameters is known.
TCurveOptions Options(const std::vector<bool>& fixed, const std::vector<double>& lower,
                      const std::vector<double>& upper, bool weighted, double tolerance,
                      int maxIterations, bool keepStatistics) {
  TCurveOptions options;
  options.Fixed = fixed;
  options.Lower = lower;
  options.Upper = upper;
  options.Weighted = weighted;
  options.Tolerance = tolerance;
  options.MaxIterations = maxIterations;
  options.KeepStatistics = keepStatistics;
  return options;
}

// The statistics of one fit as the package's FitResult reads them.
py::object StatisticsDict(const sa::TFitStatistics& s, py::ssize_t p) {
  // Builds Python objects, so the caller must hold the interpreter's lock. p must be the model's
  // parameter count, because it sizes the arrays and steps through the flat covariance.
  py::dict d;
  d["available"] = s.Available();
  py::dict figures;
  for (const sa::TFitFigure& f : sa::FitFigures(s)) {
    // An unknown figure gets no key at all, so a reader must test for the key rather than for NaN.
    if (!sa::FigureKnown(s, f)) continue;
    if (f.Integer) {
      figures[f.Key] = static_cast<long long>(f.Value);
    } else {
      figures[f.Key] = f.Value;
    }
  }
  d["figures"] = figures;
  // These arrays start with undefined contents. The loops below therefore write every cell, with
  // NaN where there is no value.
  py::array_t<double> cov({p, p}), low(p), high(p), stderrs(p);
  auto C = cov.mutable_unchecked<2>();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (py::ssize_t a = 0; a < p; ++a) {
    for (py::ssize_t b = 0; b < p; ++b) {
      // The covariance is stored row by row: with p = 3, the cell a = 1, b = 2 is element 1 * 3 +
      // 2 = 5.
      C(a, b) = s.Available() ? s.Covariance[static_cast<std::size_t>(a * p + b)] : nan;
    }
    const sa::TParameterStatistics& ps = s.Parameters[static_cast<std::size_t>(a)];
    // A fixed or unidentifiable parameter has NaN for its limits and standard error even when the
    // statistics are available; its covariance cells are still copied as they stand.
    const bool known = s.Available() && ps.Identifiable && !ps.Fixed;
    low.mutable_at(a) = known ? ps.CiLow : nan;
    high.mutable_at(a) = known ? ps.CiHigh : nan;
    stderrs.mutable_at(a) = known ? ps.StdErr : nan;
  }
  d["covariance"] = cov;
  d["ci95_low"] = low;
  d["ci95_high"] = high;
  d["stderr"] = stderrs;
  py::list notes;
  for (const std::string& note : sa::StatisticsNotes(s)) notes.append(note);
  d["notes"] = notes;
  return d;
}

// X: (1 or curves, variables, rows); Y: (curves, rows); W: (curves, rows) or empty;
// P0: (curves, parameters).
py::dict FitMany(const std::string& modelText, const std::vector<std::string>& variables,
                 const TArray& x, const TArray& y, const std::optional<TArray>& w, const TArray& p0,
                 const std::vector<bool>& fixed, const std::vector<double>& lower,
                 const std::vector<double>& upper, bool weighted, double tolerance,
                 int maxIterations, int threads, bool keepStatistics) {
  // The model comes first because its parameter count is needed to check the options and the shape
  // of p0.
  const TCurveModel model = Compile(modelText, variables);
  const TCurveOptions options =
      Options(fixed, lower, upper, weighted, tolerance, maxIterations, keepStatistics);
  const std::string refusal = options.Validate(static_cast<int>(model.Parameters.size()));
  if (!refusal.empty()) throw py::value_error(refusal);
  // The numbers of dimensions are checked before any extent is read, since shape(2) of a
  // two-dimensional array would raise an error of its own.
  if (x.ndim() != 3 || y.ndim() != 2 || p0.ndim() != 2) throw py::value_error("internal: shapes");
  const py::ssize_t curves = y.shape(0);
  const py::ssize_t rows = y.shape(1);
  const py::ssize_t vars = x.shape(1);
  const py::ssize_t p = static_cast<py::ssize_t>(model.Parameters.size());
  // One block of x serves all curves. With a single curve this is true as well, and the offsets
  // come out the same.
  const bool sharedX = x.shape(0) == 1;
  // y sets the number of curves and rows, and the other arrays must agree with it. The raw pointer
  // arithmetic below has no bounds checks and relies on this test.
  if ((!sharedX && x.shape(0) != curves) || x.shape(2) != rows ||
      vars != static_cast<py::ssize_t>(variables.size()) || p0.shape(0) != curves ||
      p0.shape(1) != p || (w && (w->ndim() != 2 || w->shape(0) != curves || w->shape(1) != rows))) {
    throw py::value_error("internal: shapes");
  }
  // TArray guarantees contiguous C order, so plain pointers reach every element. They are taken
  // here, under the lock, because the workers must not touch Python objects; the arguments keep
  // the arrays alive during the call.
  const double* xs = x.data();
  const double* ys = y.data();
  const double* ws = w ? w->data() : nullptr;
  const double* starts = p0.data();
  py::array_t<double> params({curves, p}), stderrs({curves, p});
  py::array_t<double> rss(curves), r2(curves);
  py::array_t<std::int32_t> iterations(curves), evaluations(curves);
  py::array_t<bool> ok(curves);
  // These views write straight to the array memory without calling Python or checking bounds,
  // which lets the workers fill the results while the lock is released.
  auto P = params.mutable_unchecked<2>();
  auto E = stderrs.mutable_unchecked<2>();
  auto R = rss.mutable_unchecked<1>();
  auto R2 = r2.mutable_unchecked<1>();
  auto I = iterations.mutable_unchecked<1>();
  auto V = evaluations.mutable_unchecked<1>();
  auto O = ok.mutable_unchecked<1>();
  // The reasons of the curves that did not end "ok", and the kept statistics, by curve.
  std::mutex failedMutex;
  // Filled in the order in which curves finish, not by index, and shared by all workers, hence the
  // mutex.
  std::vector<std::pair<py::ssize_t, std::string>> failed;
  // Sized before the fit so that each worker assigns its own curve's slot without a lock and the
  // vector never reallocates meanwhile. It stays empty when statistics are not wanted.
  std::vector<std::optional<sa::TFitStatistics>> kept(keepStatistics ? static_cast<std::size_t>(curves) : 0);
  {
    // Other Python threads can run during the fit. The enclosing braces take the lock back before
    // the lists and dicts below are built, also when an exception leaves the block.
    py::gil_scoped_release release;
    // The column pointers of each curve, made on the worker that fits it.
    auto curve = [&](int i) {
      // Each worker thread has its own buffer and reuses it from curve to curve, so the next call
      // on the same thread overwrites these pointers.
      thread_local std::vector<const double*> columns;
      const py::ssize_t cx = sharedX ? 0 : i;
      columns.resize(static_cast<std::size_t>(vars));
      for (py::ssize_t v = 0; v < vars; ++v) {
        // x lies as curve, variable, row. With 2 variables and 100 rows, variable 1 of curve 3
        // starts at (3 * 2 + 1) * 100 = 700; with a shared x it starts at 100 for every curve.
        columns[static_cast<std::size_t>(v)] = xs + (cx * vars + v) * rows;
      }
      return sa::batch::TCurveView{columns, ys + i * rows, ws ? ws + i * rows : nullptr,
                                   static_cast<int>(rows), {starts + i * p, static_cast<std::size_t>(p)}};
    };
    // Each result goes into its rows of the arrays on the worker that fitted it (rows of
    // different curves never overlap), so no table of results is kept.
    auto done = [&](int i, TCurveResult& r) {
      for (py::ssize_t j = 0; j < p; ++j) {
        P(i, j) = r.Params[static_cast<std::size_t>(j)];
        E(i, j) = r.StdErr[static_cast<std::size_t>(j)];
      }
      R(i) = r.Rss;
      R2(i) = r.R2;
      I(i) = r.Iterations;
      V(i) = r.Evaluations;
      O(i) = r.Ok();
      if (keepStatistics) kept[static_cast<std::size_t>(i)] = std::move(r.Statistics);
      if (!r.Ok()) {
        // Only curves that did not end well take the lock, so successful ones never wait for each
        // other here.
        std::lock_guard<std::mutex> lock(failedMutex);
        failed.emplace_back(i, sa::batch::StatusText(r));
      }
    };
    // Both callbacks hold references to locals of this function, so they must not be called after
    // FitCurves has returned.
    sa::batch::FitCurves(model, options, static_cast<int>(curves), threads, curve, done);
  }
  // Pairs sort by curve index first, which the single forward pass below depends on.
  std::sort(failed.begin(), failed.end());
  py::list status;
  const py::str okText("ok");
  auto nextFailed = failed.begin();
  for (py::ssize_t i = 0; i < curves; ++i) {
    // With failures at curves 1 and 4, curve 0 gets "ok", curve 1 takes the first text and moves
    // the iterator on, curves 2 and 3 get "ok", and curve 4 takes the second. Out of order, a
    // failure would be passed over and reported as "ok".
    if (nextFailed != failed.end() && nextFailed->first == i) {
      status.append(py::str(nextFailed->second));
      ++nextFailed;
    } else {
      status.append(okText);
    }
  }
  py::list statistics;
  if (keepStatistics) {
    for (const std::optional<sa::TFitStatistics>& s : kept) {
      // A curve without statistics gets None, so list positions still match curve indices.
      statistics.append(s ? StatisticsDict(*s, p) : py::object(py::none()));
    }
  }
  py::dict out;
  out["params"] = params;
  out["stderr"] = stderrs;
  out["rss"] = rss;
  out["r2"] = r2;
  out["iterations"] = iterations;
  out["evaluations"] = evaluations;
  out["ok"] = ok;
  out["status"] = status;
  if (keepStatistics) out["statistics"] = statistics;
  return out;
}

// Keeps a run's messages instead of showing them: the first error is the fit's status.
class TRecordingSink : public sa::IMessageSink {
 public:
  // Later errors are dropped, as they often follow from the first. An empty text counts as no
  // error and leaves the place free.
  void Error(const std::string& text) override {
    if (FirstError.empty()) FirstError = text;
  }
  void Info(const std::string&) override {}
  // Nobody is there to answer, so every question is declined: Cancel for OkCancel, No for the two
  // kinds that offer it.
  sa::TAnswer Ask(const std::string&, sa::TAskButtons buttons) override {
    return buttons == sa::TAskButtons::OkCancel ? sa::TAnswer::Cancel : sa::TAnswer::No;
  }
  void Exception(const std::string& text) override { Error(text); }
  std::string FirstError;
};

// One curve fitted by the program's own run of any method and loss: a table of its rows
// with the model, start values and limits, run as the window's Calculate runs it.
py::dict FitWithEngine(const std::string& modelText, const std::vector<std::string>& variables,
                       const TArray& x, const TArray& y, const std::optional<TArray>& w,
                       const std::vector<double>& p0, const std::vector<bool>& fixed,
                       const std::vector<double>& lower, const std::vector<double>& upper,
                       int method, int loss, int maxIterations, std::optional<std::int32_t> seed,
                       double sigma, std::optional<std::int64_t> maxSteps,
                       std::optional<double> maxSeconds) {
  // Here x is (variables, rows) and y and w hold one value per row, without the curve dimension of
  // FitMany. p0, fixed, lower and upper carry one entry per parameter, in the order of
  // curve.Parameters.
  const TCurveModel curve = Compile(modelText, variables);
  const auto rows = static_cast<int>(y.shape(0));
  const auto vars = static_cast<int>(variables.size());
  sa::TData table(rows, vars);
  table.VarNames = variables;
  table.Formula = modelText;
  table.MaxIterations = maxIterations;
  table.Sigma = sigma;
  for (int r = 0; r < rows; ++r) {
    sa::TDataRec& row = table.GetRow(r);
    // The table is filled by row while x is stored by variable, hence the swapped indices. at()
    // checks its indices and raises an IndexError for an x that is too small.
    for (int v = 0; v < vars; ++v) row.X[static_cast<std::size_t>(v)] = x.at(v, r);
    row.Y = y.at(r);
    row.W = w ? w->at(r) : 1.0;
  }
  const std::size_t p = curve.Parameters.size();
  for (std::size_t j = 0; j < p; ++j) {
    // LastParams carries the start values into the run, and the fitted values are read back from
    // the same list afterwards.
    table.LastParams.push_back({curve.Parameters[j], p0[j]});
    sa::TParamLimit limit;
    limit.Name = curve.Parameters[j];
    limit.Fixed = fixed[j];
    // An infinite or NaN bound means no limit and leaves the side unset: lower 0 with upper
    // infinity sets Lower alone.
    if (std::isfinite(lower[j])) limit.Lower = lower[j];
    if (std::isfinite(upper[j])) limit.Upper = upper[j];
    if (limit.HasAny()) table.ParamLimits.push_back(limit);
  }
  sa::TFormula model;
  sa::TFormula lossFormula;
  lossFormula.Compile(table.LossFormula);
  if (!model.Compile(table.Formula)) throw py::value_error(model.ErrorText());
  sa::TRunRequest request;
  request.Method = method;
  request.Loss = loss;
  // The settings are read from the table, so its fields must be filled in before this call.
  request.Settings.ReadTable(table);
  request.Limits.Seed = seed;
  request.Limits.MaxSteps = maxSteps;
  request.Limits.MaxSeconds = maxSeconds;
  const std::string refusal = request.Validate();
  if (!refusal.empty()) throw py::value_error(refusal);
  request.Limits.Threads = 1;
  request.Limits.ProgressIntervalMs = 1000;
  // Keeps the first error for the status below. Its methods touch no Python object, so the run may
  // call them while the interpreter's lock is released.
  struct TQuietReceiver : sa::IRunReceiver {
    void RunProgress(const sa::TProgress&) override {}
    void RunError(const std::string& message) override {
      if (Error.empty()) Error = message;
    }
    void EndOfRun(sa::TFormula&, bool) override {}
    std::string Error;
  } receiver;
  TRecordingSink sink;
  // Puts the earlier sink back however the function is left. The guard is declared after the sink
  // and so destroyed before it, which keeps the program-wide pointer from outliving its target.
  struct TSinkGuard {
    explicit TSinkGuard(sa::IMessageSink* sink) : previous(sa::MessageSink()) { sa::SetMessageSink(sink); }
    ~TSinkGuard() { sa::SetMessageSink(previous); }
    sa::IMessageSink* previous;
  } guard(&sink);
  sa::TRunSummary summary;
  {
    sa::TFitRun run(request, receiver, table, model, lossFormula);
    if (run.Started()) {
      // The lock is released only while waiting. A run that did not start is not waited for, but
      // its summary is still read for the reason.
      py::gil_scoped_release release;
      run.WaitFor();
    }
    summary = run.Summary();
  }
  py::dict out;
  std::vector<double> params(p);
  for (std::size_t j = 0; j < p; ++j) {
    // The start value stands unless the table holds a parameter of that name, compared without
    // regard to ASCII case.
    params[j] = p0[j];
    for (const sa::TLastParam& last : table.LastParams) {
      if (sa::EqualsIgnoringCase(last.Name, curve.Parameters[j])) params[j] = last.Value;
    }
  }
  out["params"] = params;
  std::string status = "ok";
  if (!summary.Success) {
    // The most specific reason wins: the run's own error, then the first message caught by the
    // sink, then the general end message.
    status = !receiver.Error.empty() ? receiver.Error
             : !sink.FirstError.empty() ? sink.FirstError
                                        : summary.EndMessage;
  }
  out["status"] = status;
  out["end"] = summary.EndMessage;
  out["loss"] = summary.LossValue;
  // Takes whichever counter is larger: Iterations 0 with Steps 500 gives 500. A failed run reports
  // 0.
  out["iterations"] = summary.Success ? std::max(summary.Iterations, summary.Steps) : 0;
  out["evaluations"] = summary.Evaluations;
  out["statistics"] = summary.Statistics ? StatisticsDict(*summary.Statistics, static_cast<py::ssize_t>(p))
                                         : py::object(py::none());
  return out;
}

// Every method and loss by index and the name the command line takes.
std::vector<std::pair<int, std::string>> MethodNames() {
  std::vector<std::pair<int, std::string>> names;
  // The cast gives Python a plain int; pybind11 turns the result into a list of (index, name)
  // tuples.
  for (const auto& row : sa::MethodRows) names.emplace_back(static_cast<int>(row.Index), row.Name);
  return names;
}

std::vector<std::pair<int, std::string>> LossNames() {
  std::vector<std::pair<int, std::string>> names;
  for (const auto& row : sa::LossRows) names.emplace_back(static_cast<int>(row.Index), row.Name);
  return names;
}

}  // namespace

// The name must match the file name of the built extension, or Python cannot import it.
PYBIND11_MODULE(_simannfit, m) {
  m.doc() = "The compiled batch fitter of simannfit; use the simannfit package.";
  m.def("parameters", &Parameters, py::arg("model"), py::arg("variables"),
        "The model's parameters in order; ValueError with the program's message for a model that "
        "does not compile.");
  // The argument names are keywords for Python callers, so renaming one breaks them. None has a
  // default: w must be passed too, as None when there are no weights.
  m.def("fit_many", &FitMany, py::arg("model"), py::arg("variables"), py::arg("x"), py::arg("y"),
        py::arg("w"), py::arg("p0"), py::arg("fixed"), py::arg("lower"), py::arg("upper"),
        py::arg("weighted"), py::arg("tolerance"), py::arg("max_iterations"), py::arg("threads"),
        py::arg("keep_statistics"));
  // Seed, max_steps and max_seconds accept None, which arrives as an empty optional and is handed
  // to the run's limits as such.
  m.def("fit_engine", &FitWithEngine, py::arg("model"), py::arg("variables"), py::arg("x"),
        py::arg("y"), py::arg("w"), py::arg("p0"), py::arg("fixed"), py::arg("lower"),
        py::arg("upper"), py::arg("method"), py::arg("loss"), py::arg("max_iterations"),
        py::arg("seed"), py::arg("sigma"), py::arg("max_steps"), py::arg("max_seconds"));
  m.def("methods", &MethodNames);
  m.def("losses", &LossNames);
}
