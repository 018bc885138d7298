// The five model formulas every benchmark measures (F1 to F5), each with its parameter
// values, its text for muparser and a hand-written C++ lambda of the same formula (the limit),
// and the data tables of the benchmarks that run the engine on them.
#pragma once

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <string_view>
#include <vector>

#include "data/Data.h"

namespace sa::bench {

struct TBenchModel {
  const char* Label;
  const char* Text;
  // The same formula for muparser, whose constant of pi is spelled "_pi".
  const char* MuparserText;
  std::vector<TLastParam> Parameters;
  std::function<double(const double* b, double x)> Lambda;
};

inline const std::vector<TBenchModel>& BenchmarkModels() {
  static const std::vector<TBenchModel> models = {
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

// The models of the given labels, in the order given.
inline std::vector<TBenchModel> BenchmarkModels(std::initializer_list<std::string_view> labels) {
  std::vector<TBenchModel> chosen;
  for (std::string_view label : labels) {
    for (const TBenchModel& model : BenchmarkModels()) {
      if (label == model.Label) chosen.push_back(model);
    }
  }
  return chosen;
}

inline std::vector<double> ParameterValues(const TBenchModel& model) {
  std::vector<double> b;
  for (const TLastParam& p : model.Parameters) b.push_back(p.Value);
  return b;
}

// x from 0.1 to 10 and observations near the model: 1 % off by sin(frequency * row), so no
// point fits exactly. The expression benchmark uses frequency 1, the engine's problem 7.
inline std::unique_ptr<TData> ModelTable(const TBenchModel& model, int rows, double frequency) {
  auto data = std::make_unique<TData>(rows, 1);
  const std::vector<double> b = ParameterValues(model);
  for (int i = 0; i < rows; ++i) {
    TDataRec row(1);
    row.X[0] = 0.1 + 9.9 * i / (rows - 1);
    row.Y = model.Lambda(b.data(), row.X[0]) * (1.0 + 0.01 * std::sin(frequency * i));
    data->SetRow(i, row);
  }
  data->VarNames = {"x"};
  data->Formula = model.Text;
  data->ComputeMeanY();
  data->ComputeSumW();
  return data;
}

// The engine's problem: 200 rows of frequency 7, the run starting 5 % off every parameter.
inline constexpr int kEngineRows = 200;
inline std::unique_ptr<TData> EngineProblem(const TBenchModel& model) {
  auto data = ModelTable(model, kEngineRows, 7.0);
  for (TLastParam p : model.Parameters) {
    p.Value *= 1.05;
    data->LastParams.push_back(p);
  }
  return data;
}

}  // namespace sa::bench
