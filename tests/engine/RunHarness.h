// Test harness for runs: a small problem (table, model, loss formula, start block), a
// receiver that records every report, and a loop that serves MainThreadQueue() until the end.
#pragma once

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "data/Data.h"
#include "engine/run/CallQueue.h"
#include "engine/context/RunContext.h"
#include "engine/settings/RunSettings.h"
#include "engine/run/FitRun.h"
#include "expression/Formula.h"

namespace sa::test {

// What one fit needs besides its indexes. Rows are {x1, ..., xn, y} or {x1, ..., xn, y, w}.
struct TProblem {
  TProblem(const std::vector<std::string>& varNames, const std::vector<std::vector<double>>& rows,
           const std::string& formula, std::vector<TLastParam> start = {},
           const std::string& lossFormula = "Obs_Pred")
      : data(static_cast<int>(rows.size()), static_cast<int>(varNames.size())) {
    const int vars = static_cast<int>(varNames.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      TDataRec row(vars);
      for (int v = 0; v < vars; ++v)
        row.X[static_cast<std::size_t>(v)] = rows[i][static_cast<std::size_t>(v)];
      row.Y = rows[i][static_cast<std::size_t>(vars)];
      if (rows[i].size() > static_cast<std::size_t>(vars) + 1)
        row.W = rows[i][static_cast<std::size_t>(vars) + 1];
      data.SetRow(static_cast<int>(i), row);
    }
    data.VarNames = varNames;
    data.Formula = formula;
    data.LossFormula = lossFormula;
    data.LastParams = std::move(start);
    compiled = model.Compile(formula) && loss.Compile(lossFormula);
  }

  // The last parameter value of name, or NaN when the table has none.
  double Last(const std::string& name) const {
    for (const TLastParam& p : data.LastParams)
      if (p.Name == name) return p.Value;
    return std::numeric_limits<double>::quiet_NaN();
  }

  TData data;
  TFormula model;
  TFormula loss;
  TAnnealStart annealStart;
  bool compiled = false;
};

// One report as the window received it.
struct TRunEvent {
  enum class Kind { Progress, Error, End };
  Kind kind = Kind::Progress;
  TProgress progress;
  std::string message;
  bool success = false;
  std::thread::id thread;
};

// Records each report with the thread it came in; optional hooks act inside a report.
class TRecordingReceiver : public IRunReceiver {
 public:
  void RunProgress(const TProgress& progress) override {
    events.push_back({TRunEvent::Kind::Progress, progress, {}, false, std::this_thread::get_id()});
    if (onProgress) onProgress(progress);
  }
  void RunError(const std::string& message) override {
    events.push_back({TRunEvent::Kind::Error, {}, message, false, std::this_thread::get_id()});
    if (onError) onError(message);
  }
  void EndOfRun(TFormula& model, bool success) override {
    events.push_back({TRunEvent::Kind::End, {}, {}, success, std::this_thread::get_id()});
    if (onEnd) onEnd(model, success);
  }

  std::vector<TProgress> Progress() const {
    std::vector<TProgress> out;
    for (const TRunEvent& e : events)
      if (e.kind == TRunEvent::Kind::Progress) out.push_back(e.progress);
    return out;
  }
  std::vector<std::string> Errors() const {
    std::vector<std::string> out;
    for (const TRunEvent& e : events)
      if (e.kind == TRunEvent::Kind::Error) out.push_back(e.message);
    return out;
  }
  int EndCount() const {
    int count = 0;
    for (const TRunEvent& e : events) count += e.kind == TRunEvent::Kind::End ? 1 : 0;
    return count;
  }
  // Exactly one end report, and it is the last event.
  bool EndedOnce() const { return EndCount() == 1 && events.back().kind == TRunEvent::Kind::End; }
  bool EndSuccess() const { return !events.empty() && events.back().success; }

  std::vector<TRunEvent> events;
  std::function<void(const TProgress&)> onProgress;
  std::function<void(const std::string&)> onError;
  std::function<void(TFormula&, bool)> onEnd;
};

struct TRunIndexes {
  int method = 0;
  int loss = 0;
  int schedule = 0;
};

// Every report handed over: the tests see each one, not a sample of them.
inline TRunRequest EveryReport(std::optional<std::int64_t> stepLimit = std::nullopt) {
  TRunRequest request;
  request.Limits.MaxSteps = stepLimit;
  request.Limits.ProgressIntervalMs = 0;
  return request;
}

// The request with the indexes, the problem's start block and step factor, and the
// method settings its table holds.
inline TRunRequest ProblemRequest(const TProblem& problem, TRunIndexes indexes,
                                  TRunRequest request = EveryReport(), int stepFactor = 1) {
  request.Method = indexes.method;
  request.Loss = indexes.loss;
  request.Schedule = indexes.schedule;
  request.Settings.AnnealStart = problem.annealStart;
  request.Settings.StepFactor = stepFactor;
  request.Settings.ReadTable(problem.data);
  return request;
}

inline std::unique_ptr<TFitRun> StartRun(TProblem& problem, IRunReceiver& receiver,
                                         TRunIndexes indexes, TRunRequest request = EveryReport(),
                                         int stepFactor = 1) {
  return std::make_unique<TFitRun>(ProblemRequest(problem, indexes, request, stepFactor), receiver,
                                   problem.data, problem.model, problem.loss);
}

// Serves the main-thread queue until the run's end report has been carried out.
inline void ServeUntilFinished(TFitRun& run) {
  MainThreadQueue().ServeUntil([&run] { return run.Finished(); });
}

// Starts a run and waits for its end, serving its reports in this thread.
inline std::unique_ptr<TFitRun> RunToEnd(TProblem& problem, IRunReceiver& receiver,
                                         TRunIndexes indexes, TRunRequest options = EveryReport(),
                                         int stepFactor = 1) {
  std::unique_ptr<TFitRun> run = StartRun(problem, receiver, indexes, options, stepFactor);
  run->WaitFor();
  return run;
}

// The info text of a successful annealing run's end, as printf fills "End of iterations
// after %d steps\nAlpha= %.lg"; the other methods name their own figure in place of Alpha.
inline std::string EndText(int steps, const std::string& alpha) {
  return "End of iterations after " + std::to_string(steps) + " steps\nAlpha= " + alpha;
}
inline std::string EndText(int steps, const std::string& figure, const std::string& value) {
  return "End of iterations after " + std::to_string(steps) + " steps\n" + figure + "= " + value;
}

// y = 2x + 1 with small deviations at x = 0..4, model a*x+b: no point fits it exactly, so
// no run ends by R^2, and the least-squares answer is known in closed form.
inline std::unique_ptr<TProblem> NoisyLine(double a = 0.0, double b = 0.0) {
  return std::make_unique<TProblem>(
      std::vector<std::string>{"x"},
      std::vector<std::vector<double>>{{0, 1.1}, {1, 2.9}, {2, 5.05}, {3, 6.95}, {4, 9.0}}, "a*x+b",
      std::vector<TLastParam>{{"a", a}, {"b", b}});
}

// The least-squares line through the rows (slope, intercept).
inline std::pair<double, double> LeastSquaresLine(const TData& data) {
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  const double n = data.RowCount;
  for (const TDataRec& row : data.Rows) {
    sx += row.X[0];
    sy += row.Y;
    sxx += row.X[0] * row.X[0];
    sxy += row.X[0] * row.Y;
  }
  const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
  return {slope, (sy - slope * sx) / n};
}

// y = 3*exp(-0.5x) exactly at x = 0..5, model b1*exp(-b2*x), started at b1 = 1, b2 = 0.1.
inline std::unique_ptr<TProblem> Decay() {
  std::vector<std::vector<double>> rows;
  for (int i = 0; i <= 5; ++i) rows.push_back({double(i), 3.0 * std::exp(-0.5 * i)});
  return std::make_unique<TProblem>(std::vector<std::string>{"x"}, rows, "b1*exp(-b2*x)",
                                    std::vector<TLastParam>{{"b1", 1.0}, {"b2", 0.1}});
}

// Sum of squared deviations of a model given as a function of x, over the problem's rows.
inline double SumOfSquares(const TData& data, const std::function<double(double)>& model) {
  double ssq = 0.0;
  for (const TDataRec& row : data.Rows) {
    const double d = row.Y - model(row.X[0]);
    ssq += d * d;
  }
  return ssq;
}

}  // namespace sa::test
