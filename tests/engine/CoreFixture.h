// A small data set, a model and a loss formula bound to a run's shared values, for tests of
// the calculation context and the loss functions; the run's error report is recorded.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "data/Data.h"
#include "engine/context/RunContext.h"
#include "expression/Formula.h"

namespace sa::test {

inline TDataRec Row(std::initializer_list<double> x, double y, double w = 1.0) {
  TDataRec row(static_cast<int>(x.size()));
  row.X.assign(x);
  row.Y = y;
  row.W = w;
  return row;
}

class TRunFixture {
 public:
  // MeanY and SumW are computed as the run's thread does before any context is built.
  TRunFixture(std::vector<std::string> varNames, std::vector<TDataRec> rows, int lossKind = 0)
      : data(static_cast<int>(varNames.size()), std::move(rows)) {
    data.VarNames = std::move(varNames);
    // The scale of the robust losses, which a run would otherwise form first.
    data.Scale = 1.0;
    data.ComputeMeanY();
    data.ComputeSumW();
    run.LossKind = lossKind;
    run.ReportError = [this](const std::string& message) { errors.push_back(message); };
  }

  // Compiles both formulas; the test fails at once when either does not compile.
  void Compile(const std::string& modelText, const std::string& lossText = "Obs_Pred") {
    ASSERT_TRUE(model.Compile(modelText)) << modelText << ": " << model.ErrorText();
    ASSERT_TRUE(loss.Compile(lossText)) << lossText << ": " << loss.ErrorText();
  }

  double Value(const std::string& name) const {
    const TFormulaSymbol* symbol = model.FindSymbol(name);
    return symbol != nullptr ? symbol->Value : -999.0;
  }

  TData data;
  TFormula model;
  TFormula loss;
  TRunStats run;
  std::vector<std::string> errors;
};

// The rows (x, Y) = (0, 1), (1, 3), (2, 5): exactly y = 2x + 1.
inline std::vector<TDataRec> LineRows(double w0 = 1.0, double w1 = 1.0, double w2 = 1.0) {
  return {Row({0.0}, 1.0, w0), Row({1.0}, 3.0, w1), Row({2.0}, 5.0, w2)};
}

}  // namespace sa::test
