// A whole Levenberg-Marquardt fit of each NIST reference problem from both starts, as the
// window runs it (worker thread, reports, write-back), beside GSL's gsl_multifit_nlinear
// Levenberg-Marquardt on the same problem, measured in the same run. GSL evaluates the model
// through the program's own block evaluator and forms its Jacobian by forward differences,
// its default; the program takes the exact derivatives. Beside them Ceres Solver alone, the
// way its own examples fit these problems: the model as a compiled C++ functor with
// automatic derivatives, one residual block per row. The table at the end gives the time
// per fit, the model evaluations (each a pass over all rows) and the smallest LRE of both,
// and the solve's processor time against Ceres's.
#include <benchmark/benchmark.h>
#include <ceres/ceres.h>
#include <gsl/gsl_errno.h>
#include <gsl/gsl_multifit_nlinear.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "NistRuns.h"
#include "QuietRun.h"
#include "engine/methods/LeastSquares.h"
#include "expression/BlockEvaluate.h"

namespace {

using namespace sa;
using bench::MakeProblem;
using bench::StartValues;
using bench::TQuietReceiver;
using bench::TQuietSink;
using test::TNistProblem;

// The solver settings of both sides: the tolerance the program's method uses, and its
// default iteration limit.
constexpr double kTolerance = 1e-15;
// Handed to GSL's driver and to Ceres. BM_Solve passes the problem's own MaxIterations instead, so
// a change here does not reach it.
constexpr int kMaxIterations = 1000;

// The figures of one fit. The timed loops overwrite evaluations and iterations instead of adding
// to them, so the counters show the last fit, however often the benchmark repeats it. The LRE is
// worked out once, after the loop. BM_Ceres leaves evaluations at 0 and does not report it.
struct TOutcome {
  double evaluations = 0;
  double iterations = 0;
  double lre = 0;
};


// Puts the fitted values into the order of the certified ones by the number in the name: b3 goes
// to index 2. A certified parameter without a counterpart stays 0, and a number beyond the
// certified count is ignored. The text after the first character must start with a number, or
// std::stoul throws.
std::vector<double> Fitted(const TData& data, const TNistProblem& nist) {
  std::vector<double> values(nist.Certified.size(), 0.0);
  for (const TLastParam& p : data.LastParams) {
    const std::size_t k = std::stoul(p.Name.substr(1)) - 1;
    if (k < values.size()) values[k] = p.Value;
  }
  return values;
}

// The program: method 5, loss 0, default settings, a whole run in its worker thread.
void BM_Program(benchmark::State& state, const TNistProblem* nist, int start) {
  auto problem = MakeProblem(*nist, start);
  TQuietReceiver receiver;
  TOutcome outcome;
  for (auto _ : state) {
    // The run writes its result back into LastParams, so the start values must be restored before
    // each fit. Otherwise the second fit would begin at the solution of the first.
    problem->data.LastParams = StartValues(*nist, start);
    TFitRun run(test::ProblemRequest(*problem, {MethodLevenbergMarquardt, LossSquares, 0}, {}),
                receiver, problem->data, problem->model, problem->loss);
    // The fit happens in the worker, so the summary is read only after the wait, and so are the
    // fitted values in LastParams after the loop.
    run.WaitFor();
    outcome.evaluations = static_cast<double>(run.Summary().Evaluations);
    outcome.iterations = run.Summary().Steps;
  }
  outcome.lre = test::SmallestLre(Fitted(problem->data, *nist), nist->Certified);
  state.counters["evaluations"] = outcome.evaluations;
  state.counters["iterations"] = outcome.iterations;
  state.counters["lre"] = outcome.lre;
}

// The method's solve alone: the context and its prepared rows, the residuals and the
// trust-region solve, as the run's worker does them, without the thread and its reports.
class TNoMonitor final : public ILeastSquaresMonitor {
 public:
  // Does no work and answers true at every call, so the timed solve carries no cost of reporting.
  bool Iteration(int, double, const double*, double, const TLossSums&) override {
    return true;
  }
};

// The problem is made and its formula compiled once, outside the timing. The means, the context
// and the cost object are built anew in each pass and count towards the solve's time.
void BM_Solve(benchmark::State& state, const TNistProblem* nist, int start) {
  auto problem = MakeProblem(*nist, start);
  TNoMonitor monitor;
  TOutcome outcome;
  std::vector<double> best;
  // The solve's vector is in the model's symbol order; the certified values are b1..bk.
  const TParamTable params = BuildParamTable(problem->data, problem->model);
  for (auto _ : state) {
    problem->data.LastParams = StartValues(*nist, start);
    problem->data.ComputeMeanY();
    problem->data.ComputeSumW();
    TRunStats stats;
    stats.LossKind = LossSquares;
    // Built after the start values, the mean and the weight sum are set, because the solve gets
    // the problem only through ctx and cost.
    TRunContext ctx(stats, problem->data, problem->model, problem->loss);
    long long evaluations = 0;
    // The callback does the counting. The counter is local to the pass, so it starts at 0 for each
    // fit, and it must outlive cost, which refers to it.
    TResidualCost cost(ctx, [&evaluations] { ++evaluations; });
    const TLeastSquaresResult result = SolveLeastSquares(
        ctx, cost, LossSquares, static_cast<int>(problem->data.MaxIterations), monitor);
    // Kept outside the loop because the result and its context are gone when the pass ends, while
    // the LRE is computed afterwards.
    best = result.Best;
    outcome.evaluations = static_cast<double>(evaluations);
    outcome.iterations = result.Steps;
  }
  std::vector<double> fitted(nist->Certified.size(), 0.0);
  // Reorders by name: if the model's first parameter symbol is b2, best[0] goes to fitted[1].
  // Names must run from b1 to the certified count, as the number is used directly as an index.
  for (int k = 0; k < params.Count(); ++k) {
    const std::string& name = problem->model.SymbolAt(params.Symbols[k])->Name;
    fitted[std::stoul(name.substr(1)) - 1] = best[static_cast<std::size_t>(k)];
  }
  outcome.lre = test::SmallestLre(fitted, nist->Certified);
  state.counters["evaluations"] = outcome.evaluations;
  state.counters["iterations"] = outcome.iterations;
  state.counters["lre"] = outcome.lre;
}

// The model of one problem for GSL: the compiled formula over the problem's columns, its
// parameters set from GSL's vector before each pass.
struct TGslModel {
  // Sorts the formula's symbols into two kinds. A name found among the problem's variables is
  // bound to its data column, and a name of b and a number is noted as a parameter to be set
  // before each pass. Variables are looked up first, so a variable whose name looks like a
  // parameter is still treated as data.
  explicit TGslModel(const TNistProblem& nist) : y(nist.Y) {
    model.Compile(nist.Formula);
    // The problem stores X row by row, while the evaluator wants one contiguous array per
    // variable. The columns are filled to their final size before their addresses are taken below,
    // and they must not be resized later.
    columns.resize(nist.VarNames.size(), std::vector<double>(nist.Y.size()));
    for (std::size_t i = 0; i < nist.Y.size(); ++i)
      for (std::size_t v = 0; v < nist.VarNames.size(); ++v) columns[v][i] = nist.X[i][v];
    // One entry per symbol of the formula. Those that are not data columns stay null.
    std::vector<const double*> bound(static_cast<std::size_t>(model.SymbolCount()), nullptr);
    for (int s = 0; s < model.SymbolCount(); ++s) {
      const std::string& name = model.SymbolAt(s)->Name;
      const auto var = std::find(nist.VarNames.begin(), nist.VarNames.end(), name);
      if (var != nist.VarNames.end()) {
        bound[static_cast<std::size_t>(s)] = columns[var - nist.VarNames.begin()].data();
      } else if (name.size() > 1 && name[0] == 'b') {
        // b3 as symbol 5 is stored as {2, 5}: element 2 of GSL's vector goes to symbol 5. The
        // length check above keeps a lone b away from std::stoi, which would throw on the empty
        // rest.
        parameterSymbols.push_back({std::stoi(name.substr(1)) - 1, s});
      }
    }
    evaluator.Bind(model, bound);
  }

  // The callback GSL calls for the residuals, static to fit its C function pointer; data is the
  // TGslModel set as fdf.params. With the Jacobian formed by forward differences, GSL also calls
  // it once per parameter for each Jacobian. A three-parameter model thus adds 3 evaluations for
  // every Jacobian, and the count includes them.
  static int Residuals(const gsl_vector* x, void* data, gsl_vector* f) {
    auto* m = static_cast<TGslModel*>(data);
    ++m->evaluations;
    for (const auto& [k, symbol] : m->parameterSymbols)
      m->model.SetValueAt(symbol, gsl_vector_get(x, static_cast<std::size_t>(k)));
    const int rows = static_cast<int>(m->y.size());
    // Walks the rows in blocks, the last one shortened to what is left. With blocks of 100, for
    // example, 250 rows would go as 100, 100 and 50.
    for (int first = 0; first < rows; first += BlockRows) {
      const int length = std::min(BlockRows, rows - first);
      // Fewer rows than asked for means the model could not be evaluated on the whole block. The
      // pass ends with a domain error and the rest of f is left unset.
      if (m->evaluator.Evaluate(first, length) < length) return GSL_EDOM;
      const double* predicted = m->evaluator.Values();
      for (int i = 0; i < length; ++i) {
        // Predicted minus observed, the opposite sign to the Ceres functors below. The sum of
        // squares, and so the minimum, is the same.
        gsl_vector_set(f, static_cast<std::size_t>(first + i),
                       predicted[i] - m->y[static_cast<std::size_t>(first + i)]);
      }
    }
    return GSL_SUCCESS;
  }

  TFormula model;
  std::vector<std::vector<double>> columns;
  std::vector<std::pair<int, int>> parameterSymbols;  // (parameter k, symbol)
  // Evaluate takes only a row range, so it works on the model and columns given to Bind. Both must
  // stay in place for as long as it is used.
  TBlockEvaluator evaluator;
  std::vector<double> y;
  long long evaluations = 0;
};

// The formula is compiled and bound once, outside the timing. Allocating, initialising and freeing
// the workspace is part of each timed fit, as building the context is in BM_Solve.
void BM_Gsl(benchmark::State& state, const TNistProblem* nist, int start) {
  TGslModel model(*nist);
  const std::size_t p = nist->Certified.size();
  std::vector<double> x(p);
  TOutcome outcome;
  for (auto _ : state) {
    model.evaluations = 0;
    gsl_multifit_nlinear_parameters params = gsl_multifit_nlinear_default_parameters();
    params.trs = gsl_multifit_nlinear_trs_lm;
    gsl_multifit_nlinear_workspace* w =
        gsl_multifit_nlinear_alloc(gsl_multifit_nlinear_trust, &params, nist->Y.size(), p);
    // The empty braces leave df null, which makes GSL form the Jacobian by finite differences of
    // f.
    gsl_multifit_nlinear_fdf fdf{};
    fdf.f = TGslModel::Residuals;
    fdf.n = nist->Y.size();
    fdf.p = p;
    fdf.params = &model;
    // A copy, because the view needs writable memory and the problem is const.
    std::vector<double> start0 = nist->Start[start];
    gsl_vector_view x0 = gsl_vector_view_array(start0.data(), p);
    int info = 0;
    // The initialisation already evaluates the model at the start point. If that fails, there is
    // nothing to iterate on and the driver is skipped.
    if (gsl_multifit_nlinear_init(&x0.vector, &fdf, w) == GSL_SUCCESS) {
      // The three tolerances are for the step, the gradient and the change of the residuals. A fit
      // that stops at the iteration limit is still timed, and its LRE shows how close it came.
      gsl_multifit_nlinear_driver(kMaxIterations, kTolerance, kTolerance, kTolerance, nullptr,
                                  nullptr, &info, w);
    }
    // The position vector belongs to the workspace, so the values and the iteration count are
    // taken before it is freed. They are already in the order b1..bk, so no reordering by name is
    // needed.
    for (std::size_t k = 0; k < p; ++k) x[k] = gsl_vector_get(gsl_multifit_nlinear_position(w), k);
    outcome.iterations = static_cast<double>(gsl_multifit_nlinear_niter(w));
    gsl_multifit_nlinear_free(w);
    outcome.evaluations = static_cast<double>(model.evaluations);
  }
  outcome.lre = test::SmallestLre(x, nist->Certified);
  state.counters["evaluations"] = outcome.evaluations;
  state.counters["iterations"] = outcome.iterations;
  state.counters["lre"] = outcome.lre;
}

// ---- Ceres Solver alone: each model as a compiled functor b, x -> predicted ----

template <class T> T Sq(T v) { return v * v; }
const double kPi = std::acos(-1.0);

// In each of these functors T is double for plain values and a Ceres Jet when derivatives are
// wanted. The math functions are called unqualified so that argument lookup finds the Jet
// overloads. The data x stays double and carries no derivatives. Indices count from 0, so b[0] is
// the certified b1. This form also serves BoxBOD.
struct TMisra1a { template <class T> static T F(const T* b, const double* x) { return b[0] * (1.0 - exp(-b[1] * x[0])); } };
struct TChwirut { template <class T> static T F(const T* b, const double* x) { return exp(-b[0] * x[0]) / (b[1] + b[2] * x[0]); } };
struct TLanczos {
  template <class T> static T F(const T* b, const double* x) {
    return b[0] * exp(-b[1] * x[0]) + b[2] * exp(-b[3] * x[0]) + b[4] * exp(-b[5] * x[0]);
  }
};
struct TGauss {
  template <class T> static T F(const T* b, const double* x) {
    return b[0] * exp(-b[1] * x[0]) + b[2] * exp(-Sq(x[0] - b[3]) / Sq(b[4])) +
           b[5] * exp(-Sq(x[0] - b[6]) / Sq(b[7]));
  }
};
// The base is data and the exponent a parameter, so the derivative contains log(x[0]), which needs
// a positive x.
struct TDanWood { template <class T> static T F(const T* b, const double* x) { return b[0] * pow(x[0], b[1]); } };
struct TMisra1b { template <class T> static T F(const T* b, const double* x) { return b[0] * (1.0 - 1.0 / Sq(1.0 + b[1] * x[0] / 2.0)); } };
struct TKirby2 {
  template <class T> static T F(const T* b, const double* x) {
    const double v = x[0];
    return (b[0] + b[1] * v + b[2] * v * v) / (1.0 + b[3] * v + b[4] * v * v);
  }
};
struct TRational3 {  // Hahn1, Thurber
  template <class T> static T F(const T* b, const double* x) {
    const double v = x[0];
    return (b[0] + b[1] * v + b[2] * v * v + b[3] * v * v * v) /
           (1.0 + b[4] * v + b[5] * v * v + b[6] * v * v * v);
  }
};
// The one functor here that reads x[1], which is why the row functors carry two variables.
struct TNelson { template <class T> static T F(const T* b, const double* x) { return b[0] - b[1] * x[0] * exp(-b[2] * x[1]); } };
struct TMgh17 { template <class T> static T F(const T* b, const double* x) { return b[0] + b[1] * exp(-x[0] * b[3]) + b[2] * exp(-x[0] * b[4]); } };
struct TMisra1c { template <class T> static T F(const T* b, const double* x) { return b[0] * (1.0 - 1.0 / sqrt(1.0 + 2.0 * b[1] * x[0])); } };
struct TMisra1d { template <class T> static T F(const T* b, const double* x) { return b[0] * b[1] * x[0] / (1.0 + b[1] * x[0]); } };
struct TRoszman1 { template <class T> static T F(const T* b, const double* x) { return b[0] - b[1] * x[0] - atan(b[2] / (x[0] - b[3])) / kPi; } };
// b[3] and b[6] are periods in units of x, beside a fixed period of 12: at x = 12, w / 12 is 2 pi,
// a full cycle. The cosine and sine of that fixed period depend on data alone and are computed in
// plain double.
struct TEnso {
  template <class T> static T F(const T* b, const double* x) {
    const double w = 2.0 * kPi * x[0];
    return b[0] + b[1] * cos(w / 12.0) + b[2] * sin(w / 12.0) + b[4] * cos(w / b[3]) +
           b[5] * sin(w / b[3]) + b[7] * cos(w / b[6]) + b[8] * sin(w / b[6]);
  }
};
struct TMgh09 { template <class T> static T F(const T* b, const double* x) { const double v = x[0]; return b[0] * (v * v + v * b[1]) / (v * v + v * b[2] + b[3]); } };
struct TRat42 { template <class T> static T F(const T* b, const double* x) { return b[0] / (1.0 + exp(b[1] - b[2] * x[0])); } };
struct TMgh10 { template <class T> static T F(const T* b, const double* x) { return b[0] * exp(b[1] / (x[0] + b[2])); } };
struct TEckerle4 { template <class T> static T F(const T* b, const double* x) { return (b[0] / b[1]) * exp(-0.5 * Sq((x[0] - b[2]) / b[1])); } };
struct TRat43 { template <class T> static T F(const T* b, const double* x) { return b[0] / pow(1.0 + exp(b[1] - b[2] * x[0]), 1.0 / b[3]); } };
// b[1] + x[0] has to stay positive, since pow of a negative base with a fractional exponent gives
// NaN.
struct TBennett5 { template <class T> static T F(const T* b, const double* x) { return b[0] * pow(b[1] + x[0], -1.0 / b[2]); } };

// One row's residual y - predicted over the one parameter block of K values.
template <class M>
struct TRowFunctor {
  // Called by Ceres with T = double for the residual alone and with Jets when the Jacobian row is
  // needed too. It always returns true, so it never reports a failed evaluation itself.
  template <class T>
  bool operator()(const T* b, T* r) const {
    r[0] = y - M::F(b, x);
    return true;
  }
  // A problem with one variable fills only x[0]; x[1] keeps its 0, and the one-variable models do
  // not read it.
  double x[2] = {0.0, 0.0};
  double y = 0.0;
};

// Every row's residual in one block, as the program's solve has them.
template <class M>
struct TAllRowsFunctor {
  // Keeps a reference, not a copy, so the problem data must outlive the functor. In CeresSolve it
  // does, as the functor goes with the local ceres::Problem.
  explicit TAllRowsFunctor(const TNistProblem& nist) : nist(nist) {}
  template <class T>
  bool operator()(const T* b, T* r) const {
    double x[2] = {0.0, 0.0};
    for (std::size_t i = 0; i < nist.Y.size(); ++i) {
      // The second bound protects the fixed array of two.
      for (std::size_t v = 0; v < nist.X[i].size() && v < 2; ++v) x[v] = nist.X[i][v];
      r[i] = nist.Y[i] - M::F(b, x);
    }
    return true;
  }
  const TNistProblem& nist;
};

// Builds the problem (one residual block per row, or one of all rows) and solves it from b
// with the program's settings; the iterations made.
using TCeresSolve = std::function<int(const TNistProblem&, double* b, bool oneBlock)>;

// K is the number of parameters and must cover every index M::F reads, since Ceres sizes the
// derivatives by it. The Ceres problem is built on each call, so its construction is part of the
// time. The solution is written into b in place.
template <class M, int K>
int CeresSolve(const TNistProblem& nist, double* b, bool oneBlock) {
  ceres::Problem problem;
  if (oneBlock) {
    // DYNAMIC moves the number of residuals to run time, here the row count given as the second
    // argument. The null loss function means plain least squares. Ceres owns what is created with
    // new: the problem deletes the cost function, which deletes its functor.
    problem.AddResidualBlock(new ceres::AutoDiffCostFunction<TAllRowsFunctor<M>, ceres::DYNAMIC, K>(
                                 new TAllRowsFunctor<M>(nist), static_cast<int>(nist.Y.size())),
                             nullptr, b);
  }
  // With one block the condition is false from the outset and no row is added a second time.
  for (std::size_t i = 0; i < nist.Y.size() && !oneBlock; ++i) {
    auto* row = new TRowFunctor<M>;
    for (std::size_t v = 0; v < nist.X[i].size() && v < 2; ++v) row->x[v] = nist.X[i][v];
    row->y = nist.Y[i];
    problem.AddResidualBlock(new ceres::AutoDiffCostFunction<TRowFunctor<M>, 1, K>(row), nullptr, b);
  }
  ceres::Solver::Options options;
  options.trust_region_strategy_type = ceres::LEVENBERG_MARQUARDT;
  options.linear_solver_type = ceres::DENSE_QR;
  options.max_num_iterations = kMaxIterations;
  options.function_tolerance = kTolerance;
  options.gradient_tolerance = kTolerance;
  options.parameter_tolerance = kTolerance;
  options.logging_type = ceres::SILENT;
  ceres::Solver::Summary summary;
  ceres::Solve(options, &problem, &summary);
  // Rejected trial steps count as iterations too.
  return summary.num_successful_steps + summary.num_unsuccessful_steps;
}

// Maps a problem's name to the solver for its functor, hiding the template arguments behind one
// signature. Problems of the same form share a functor, such as Gauss1 to Gauss3. The number must
// match the functor: TEnso reads b[0] to b[8], hence 9.
const std::map<std::string, TCeresSolve>& CeresSolves() {
  static const std::map<std::string, TCeresSolve> solves = {
      {"Misra1a", CeresSolve<TMisra1a, 2>},   {"Chwirut2", CeresSolve<TChwirut, 3>},
      {"Chwirut1", CeresSolve<TChwirut, 3>},  {"Lanczos3", CeresSolve<TLanczos, 6>},
      {"Gauss1", CeresSolve<TGauss, 8>},      {"Gauss2", CeresSolve<TGauss, 8>},
      {"DanWood", CeresSolve<TDanWood, 2>},   {"Misra1b", CeresSolve<TMisra1b, 2>},
      {"Kirby2", CeresSolve<TKirby2, 5>},     {"Hahn1", CeresSolve<TRational3, 7>},
      {"Nelson", CeresSolve<TNelson, 3>},     {"MGH17", CeresSolve<TMgh17, 5>},
      {"Lanczos1", CeresSolve<TLanczos, 6>},  {"Lanczos2", CeresSolve<TLanczos, 6>},
      {"Gauss3", CeresSolve<TGauss, 8>},      {"Misra1c", CeresSolve<TMisra1c, 2>},
      {"Misra1d", CeresSolve<TMisra1d, 2>},   {"Roszman1", CeresSolve<TRoszman1, 4>},
      {"ENSO", CeresSolve<TEnso, 9>},         {"MGH09", CeresSolve<TMgh09, 4>},
      {"Thurber", CeresSolve<TRational3, 7>}, {"BoxBOD", CeresSolve<TMisra1a, 2>},
      {"Rat42", CeresSolve<TRat42, 3>},       {"MGH10", CeresSolve<TMgh10, 3>},
      {"Eckerle4", CeresSolve<TEckerle4, 3>}, {"Rat43", CeresSolve<TRat43, 4>},
      {"Bennett5", CeresSolve<TBennett5, 3>},
  };
  return solves;
}

void BM_Ceres(benchmark::State& state, const TNistProblem* nist, int start, bool oneBlock) {
  // Looked up before the timing starts. A problem whose name has no entry makes at() throw, so a
  // new problem needs its line in the map.
  const TCeresSolve& solve = CeresSolves().at(nist->Name);
  std::vector<double> b;
  TOutcome outcome;
  for (auto _ : state) {
    // The solve overwrites b, so each fit gets a fresh copy of the start values.
    b = nist->Start[start];
    outcome.iterations = solve(*nist, b.data(), oneBlock);
  }
  outcome.lre = test::SmallestLre(b, nist->Certified);
  state.counters["iterations"] = outcome.iterations;
  state.counters["lre"] = outcome.lre;
}

// Keeps each benchmark's time per fit and counters for the side-by-side table.
class TTableReporter : public benchmark::ConsoleReporter {
 public:
  struct TRow {
    double seconds = 0;  // wall time per fit
    double cpu = 0;      // processor time per fit, of the benchmark's thread
    std::map<std::string, double> counters;
  };
  // Collects the figures on their way to the console. With repetitions, each one overwrites the
  // row before it, so the tables show the last.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // Aggregates such as the mean over repetitions, and runs that ended in an error, leave no
      // row.
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      // The function name is the name as registered, such as Run/Misra1a/start1, without the
      // suffix for real time that the console shows. The lookups in main rely on this.
      TRow& row = rows[run.run_name.function_name];
      // The adjusted time is per iteration and in the benchmark's own unit, so 250 becomes 2.5e-4
      // s. Each registration in main must therefore keep the microsecond unit.
      row.seconds = run.GetAdjustedRealTime() * 1e-6;  // the unit is microseconds
      row.cpu = run.GetAdjustedCPUTime() * 1e-6;
      for (const auto& [name, counter] : run.counters) row.counters[name] = counter.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, TRow> rows;
};

// Takes a copy, so sorting leaves the caller's list alone. {4, 1, 2} gives 2, {10, 1, 4, 2} gives
// 0.5 * (2 + 4) = 3, and an empty list gives 0.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n == 0 ? 0.0 : n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

}  // namespace

int main(int argc, char** argv) {
  // GSL's default handler aborts the program on an error. With it off, errors come back as return
  // codes, which BM_Gsl relies on.
  gsl_set_error_handler_off();
  TQuietSink sink;
  SetMessageSink(&sink);
  // Filled completely before anything is registered: the benchmarks keep pointers to the elements,
  // which a later push_back could invalidate.
  std::vector<TNistProblem> problems;
  for (const test::TNistModel& model : test::NistModels()) {
    problems.push_back(test::LoadNistProblem(model));
  }
  for (const TNistProblem& nist : problems) {
    for (int start = 0; start < 2; ++start) {
      // The two table loops below build the same text to find their rows, so the three places must
      // change together.
      const std::string suffix = nist.Name + "/start" + std::to_string(start + 1);
      // Wall time, because the fit runs in a worker while the benchmark's own thread waits and
      // uses hardly any processor time.
      benchmark::RegisterBenchmark(("Run/" + suffix).c_str(), BM_Program, &nist, start)
          ->Unit(benchmark::kMicrosecond)
          ->UseRealTime();
      benchmark::RegisterBenchmark(("Solve/" + suffix).c_str(), BM_Solve, &nist, start)
          ->Unit(benchmark::kMicrosecond)
          ->UseRealTime();
      benchmark::RegisterBenchmark(("GSL/" + suffix).c_str(), BM_Gsl, &nist, start)
          ->Unit(benchmark::kMicrosecond)
          ->UseRealTime();
      benchmark::RegisterBenchmark(("Ceres/" + suffix).c_str(), BM_Ceres, &nist, start, false)
          ->Unit(benchmark::kMicrosecond)
          ->UseRealTime();
      benchmark::RegisterBenchmark(("CeresOneBlock/" + suffix).c_str(), BM_Ceres, &nist, start, true)
          ->Unit(benchmark::kMicrosecond)
          ->UseRealTime();
    }
  }
  benchmark::Initialize(&argc, argv);
  TTableReporter reporter;
  // Fills reporter.rows, from which both tables are made.
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf(
      "\n| Problem | Start | solve (us) | run (us) | GSL (us) | solve / GSL | run / GSL | "
      "evaluations | GSL evaluations | LRE | GSL LRE |\n"
      "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  std::vector<double> solveRatios;
  std::vector<double> runRatios;
  for (const TNistProblem& nist : problems) {
    for (int start = 0; start < 2; ++start) {
      const std::string suffix = nist.Name + "/start" + std::to_string(start + 1);
      const auto solve = reporter.rows.find("Solve/" + suffix);
      const auto run = reporter.rows.find("Run/" + suffix);
      const auto gsl = reporter.rows.find("GSL/" + suffix);
      // A filter on the command line or a failed benchmark can leave one of the three out. The fit
      // is then dropped from the table and from the ratios.
      if (solve == reporter.rows.end() || run == reporter.rows.end() || gsl == reporter.rows.end())
        continue;
      // Below 1 the program is faster: a solve of 50 us beside 200 us for GSL gives 0.25.
      const double solveRatio = solve->second.seconds / gsl->second.seconds;
      const double runRatio = run->second.seconds / gsl->second.seconds;
      solveRatios.push_back(solveRatio);
      runRatios.push_back(runRatio);
      // The program's evaluations and LRE come from the whole run, not from the bare solve.
      std::printf("| %s | %d | %.1f | %.1f | %.1f | %.2f | %.2f | %.0f | %.0f | %.1f | %.1f |\n",
                  nist.Name.c_str(), start + 1, solve->second.seconds * 1e6,
                  run->second.seconds * 1e6, gsl->second.seconds * 1e6, solveRatio, runRatio,
                  run->second.counters["evaluations"], gsl->second.counters["evaluations"],
                  run->second.counters["lre"], gsl->second.counters["lre"]);
    }
  }
  // Without any ratio, max_element would return end(), which must not be dereferenced.
  if (!solveRatios.empty()) {
    std::printf(
        "\nsolve / GSL: median %.2f, largest %.2f; run / GSL: median %.2f, largest %.2f "
        "(%zu fits)\n",
        Median(solveRatios), *std::max_element(solveRatios.begin(), solveRatios.end()),
        Median(runRatios), *std::max_element(runRatios.begin(), runRatios.end()),
        solveRatios.size());
  }
  // The solve against Ceres alone, by processor time (the solve runs on the benchmark's
  // thread, as Ceres does): a residual block per row, and one block of all rows.
  std::printf(
      "\n| Problem | Start | solve CPU (us) | Ceres, a block per row (us) | solve / it | "
      "Ceres, one block (us) | solve / it | LRE | Ceres LRE |\n"
      "|---|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  std::vector<double> perRowRatios;
  std::vector<double> oneBlockRatios;
  for (const TNistProblem& nist : problems) {
    for (int start = 0; start < 2; ++start) {
      const std::string suffix = nist.Name + "/start" + std::to_string(start + 1);
      const auto solve = reporter.rows.find("Solve/" + suffix);
      const auto perRow = reporter.rows.find("Ceres/" + suffix);
      const auto oneBlock = reporter.rows.find("CeresOneBlock/" + suffix);
      if (solve == reporter.rows.end() || perRow == reporter.rows.end() ||
          oneBlock == reporter.rows.end())
        continue;
      // Processor time here, unlike the wall time of the first table. Both lists grow together, so
      // the check for empty further down covers both.
      perRowRatios.push_back(solve->second.cpu / perRow->second.cpu);
      oneBlockRatios.push_back(solve->second.cpu / oneBlock->second.cpu);
      // Each ratio belongs to the Ceres column on its left. The Ceres LRE shown is that of the
      // variant with one block.
      std::printf("| %s | %d | %.1f | %.1f | %.3f | %.1f | %.3f | %.1f | %.1f |\n",
                  nist.Name.c_str(), start + 1, solve->second.cpu * 1e6,
                  perRow->second.cpu * 1e6, perRowRatios.back(), oneBlock->second.cpu * 1e6,
                  oneBlockRatios.back(), solve->second.counters["lre"],
                  oneBlock->second.counters["lre"]);
    }
  }
  if (!perRowRatios.empty()) {
    std::printf(
        "\nsolve CPU / Ceres CPU: a block per row median %.3f, largest %.3f; one block median "
        "%.3f, largest %.3f (%zu fits)\n",
        Median(perRowRatios), *std::max_element(perRowRatios.begin(), perRowRatios.end()),
        Median(oneBlockRatios), *std::max_element(oneBlockRatios.begin(), oneBlockRatios.end()),
        perRowRatios.size());
  }
  benchmark::Shutdown();
  return 0;
}
