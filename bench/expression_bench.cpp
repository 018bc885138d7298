// Time per row of a loss evaluation for five model formulas over 1000 rows: set x, evaluate
// the model, add the squared residual. TFormel::Evaluate beside a hand-written lambda of the
// same formula (the limit) and, when it is installed, muparser.
#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "expression/Tformel.h"

#if defined(SA_HAVE_MUPARSER)
#include <muParser.h>
#endif

namespace {

constexpr int kRows = 1000;

struct TParameter {
  const char* Name;
  double Value;
};

struct TModel {
  const char* Label;
  const char* Text;
  // The same formula for muparser, whose constant of pi is spelled "_pi".
  const char* MuparserText;
  std::vector<TParameter> Parameters;
  std::function<double(const double* b, double x)> Lambda;
};

const std::vector<TModel>& Models() {
  static const std::vector<TModel> models = {
      {"F1",
       "a*x+b",
       "a*x+b",
       {{"a", 2.0}, {"b", 1.0}},
       [](const double* b, double x) { return b[0] * x + b[1]; }},
      {"F2",
       "b1*(1-exp(-b2*x))",
       "b1*(1-exp(-b2*x))",
       {{"b1", 240.0}, {"b2", 0.3}},
       [](const double* b, double x) { return b[0] * (1 - std::exp(-b[1] * x)); }},
      {"F3",
       "(b1+b2*x+b3*x^2+b4*x^3)/(1+b5*x+b6*x^2+b7*x^3)",
       "(b1+b2*x+b3*x^2+b4*x^3)/(1+b5*x+b6*x^2+b7*x^3)",
       {{"b1", 1288.0},
        {"b2", 1491.0},
        {"b3", 583.0},
        {"b4", 75.4},
        {"b5", 0.966},
        {"b6", 0.398},
        {"b7", 0.0497}},
       [](const double* b, double x) {
         return (b[0] + b[1] * x + b[2] * x * x + b[3] * x * x * x) /
                (1 + b[4] * x + b[5] * x * x + b[6] * x * x * x);
       }},
      {"F4",
       "b1*exp(-b2*x)+b3*exp(-(x-b4)^2/b5^2)+b6*exp(-(x-b7)^2/b8^2)",
       "b1*exp(-b2*x)+b3*exp(-(x-b4)^2/b5^2)+b6*exp(-(x-b7)^2/b8^2)",
       {{"b1", 100.0},
        {"b2", 0.01},
        {"b3", 90.0},
        {"b4", 3.0},
        {"b5", 1.5},
        {"b6", 70.0},
        {"b7", 7.0},
        {"b8", 1.2}},
       [](const double* b, double x) {
         const double u = x - b[3];
         const double v = x - b[6];
         return b[0] * std::exp(-b[1] * x) + b[2] * std::exp(-(u * u) / (b[4] * b[4])) +
                b[5] * std::exp(-(v * v) / (b[7] * b[7]));
       }},
      {"F5",
       "b1-b2*x-atan(b3/(x-b4))/pi",
       "b1-b2*x-atan(b3/(x-b4))/_pi",
       {{"b1", 0.2}, {"b2", -6e-6}, {"b3", 1200.0}, {"b4", -180.0}},
       [](const double* b, double x) {
         return b[0] - b[1] * x - std::atan(b[2] / (x - b[3])) / std::numbers::pi;
       }},
  };
  return models;
}

// x from 0.1 to 10 and observations near the model.
struct TRows {
  std::vector<double> X;
  std::vector<double> Y;
};

TRows MakeRows(const TModel& model) {
  std::vector<double> b;
  for (const TParameter& p : model.Parameters) b.push_back(p.Value);
  TRows rows;
  for (int i = 0; i < kRows; ++i) {
    const double x = 0.1 + 9.9 * i / (kRows - 1);
    rows.X.push_back(x);
    rows.Y.push_back(model.Lambda(b.data(), x) * (1.0 + 0.01 * std::sin(i)));
  }
  return rows;
}

void ReportPerRow(benchmark::State& state) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kRows);
  state.counters["per_row"] = benchmark::Counter(
      kRows, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Evaluate(benchmark::State& state, const TModel& model) {
  const TRows rows = MakeRows(model);
  sa::TFormel formula;
  if (!formula.Compile(model.Text)) {
    state.SkipWithError(formula.ErrorText().c_str());
    return;
  }
  for (const TParameter& p : model.Parameters) formula.SetValue(p.Name, p.Value);
  const int x = formula.FindSymbolIndex("x");
  for (auto _ : state) {
    double sum = 0.0;
    for (int i = 0; i < kRows; ++i) {
      formula.SetValueAt(x, rows.X[i]);
      double value = 0.0;
      formula.Evaluate(value);
      const double residual = rows.Y[i] - value;
      sum += residual * residual;
    }
    benchmark::DoNotOptimize(sum);
  }
  ReportPerRow(state);
}

void BM_Lambda(benchmark::State& state, const TModel& model) {
  const TRows rows = MakeRows(model);
  std::vector<double> b;
  for (const TParameter& p : model.Parameters) b.push_back(p.Value);
  // Opaque to the optimiser like a model chosen at run time.
  auto lambda = model.Lambda;
  benchmark::DoNotOptimize(lambda);
  for (auto _ : state) {
    double sum = 0.0;
    for (int i = 0; i < kRows; ++i) {
      const double residual = rows.Y[i] - lambda(b.data(), rows.X[i]);
      sum += residual * residual;
    }
    benchmark::DoNotOptimize(sum);
  }
  ReportPerRow(state);
}

#if defined(SA_HAVE_MUPARSER)
void BM_Muparser(benchmark::State& state, const TModel& model) {
  const TRows rows = MakeRows(model);
  std::vector<double> values;
  for (const TParameter& p : model.Parameters) values.push_back(p.Value);
  double x = 0.0;
  mu::Parser parser;
  try {
    for (std::size_t i = 0; i < values.size(); ++i) {
      parser.DefineVar(model.Parameters[i].Name, &values[i]);
    }
    parser.DefineVar("x", &x);
    parser.SetExpr(model.MuparserText);
    parser.Eval();
  } catch (const mu::Parser::exception_type& e) {
    state.SkipWithError(e.GetMsg().c_str());
    return;
  }
  for (auto _ : state) {
    double sum = 0.0;
    for (int i = 0; i < kRows; ++i) {
      x = rows.X[i];
      const double residual = rows.Y[i] - parser.Eval();
      sum += residual * residual;
    }
    benchmark::DoNotOptimize(sum);
  }
  ReportPerRow(state);
}
#endif

// Registered per formula, the three evaluators side by side.
const bool kRegistered = [] {
  for (const TModel& model : Models()) {
    const std::string label = model.Label;
    benchmark::RegisterBenchmark((label + "/Evaluate").c_str(), BM_Evaluate, std::cref(model));
    benchmark::RegisterBenchmark((label + "/Lambda").c_str(), BM_Lambda, std::cref(model));
#if defined(SA_HAVE_MUPARSER)
    benchmark::RegisterBenchmark((label + "/muparser").c_str(), BM_Muparser, std::cref(model));
#endif
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
