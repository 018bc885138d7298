// A table of several data sets for the fits' tests: rows {set, x, y}, the decay model with
// an amplitude and a baseline per set and one rate, and a run of a TSetsFit to its end.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "data/Data.h"
#include "engine/run/CallQueue.h"
#include "engine/sets/SetsFit.h"
#include "expression/Formula.h"

namespace sa::test {

// rows[s] are set s's observations at xs.
inline TData DecaySets(const std::vector<double>& xs, const std::vector<std::vector<double>>& ys) {
  std::vector<TDataRec> rows;
  for (std::size_t s = 0; s < ys.size(); ++s) {
    for (std::size_t i = 0; i < xs.size(); ++i) {
      TDataRec row(1);
      row.X[0] = xs[i];
      row.Y = ys[s][i];
      row.Set = static_cast<std::uint16_t>(s);
      rows.push_back(row);
    }
  }
  TData table(1, std::move(rows));
  table.VarNames = {"x"};
  table.Formula = "a*exp(-k*x)+c";
  table.LastParams = {{"a", 1.0}, {"k", 1.0}, {"c", 0.0}};
  for (std::size_t s = 0; s < ys.size(); ++s) table.SetNames.push_back("S" + std::to_string(s + 1));
  return table;
}

// Four noisy decays of one rate 0.7 (an exact formula, so every test sees the same table).
inline TData FourDecays() {
  std::vector<double> xs;
  for (int i = 0; i < 9; ++i) xs.push_back(0.5 * i);
  const double a[] = {2.0, 3.5, 1.2, 5.0};
  const double c[] = {0.3, -0.2, 0.8, 0.1};
  const double k[] = {0.7, 0.72, 0.68, 0.7};
  std::vector<std::vector<double>> ys(4);
  for (std::size_t s = 0; s < 4; ++s)
    for (std::size_t i = 0; i < xs.size(); ++i)
      ys[s].push_back(a[s] * std::exp(-k[s] * xs[i]) + c[s] + 0.03 * std::sin(7.0 * i + s));
  return DecaySets(xs, ys);
}

class TSetsRecorder : public ISetsFitReceiver {
 public:
  void SetsFitError(const std::string& message) override { errors.push_back(message); }
  void SetsFitEnded(const TSetsFitSummary&) override { ++ends; }
  std::vector<std::string> errors;
  int ends = 0;
};

// Fits table as its SetFitMode says, to the end; the summary.
inline TSetsFitSummary FitSets(TData& table, const TRunRequest& request) {
  TFormula model;
  TFormula loss;
  EXPECT_TRUE(model.Compile(table.Formula));
  loss.Compile(table.LossFormula);
  TSetsRecorder receiver;
  TSetsFit fit(request, receiver, table, model, loss);
  fit.WaitFor();
  EXPECT_EQ(receiver.ends, 1);
  EXPECT_TRUE(receiver.errors.empty()) << receiver.errors.front();
  return fit.Summary();
}

}  // namespace sa::test
