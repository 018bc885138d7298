// The calculation context of one run: binds a compiled model (and user loss formula) to a
// data table, sorts names into variables, weight and parameters, and owns the run's vectors.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "data/Data.h"
#include "expression/Tformel.h"

namespace sa {

// The data variables of one formula: (symbol index, column) pairs in symbol order.
struct TVarTable {
  std::vector<std::pair<int, int>> Vars;
  bool HasWeight = false;
  int WeightSymbol = -1;
  int Count() const { return static_cast<int>(Vars.size()); }
};

// Symbol indexes of the model's free parameters, in symbol order; n = Count().
struct TParamTable {
  std::vector<int> Symbols;
  int Count() const { return static_cast<int>(Symbols.size()); }
};

// What a loss function reads and writes besides the tables.
struct TEvalBlock {
  double* Point = nullptr;           // n doubles to evaluate
  const double* SigmaRef = nullptr;  // normally &data.Sigma; annealing points a copy at a trial sigma
  const double* EttaRef = nullptr;   // &data.Etta
  double Result = 0.0;               // loss of the last successful evaluation
};

// What the context and the loss functions share with their run (ThreadIteration owns it).
struct TRunStats {
  int LossKind = 0;
  int ParamCount = 0;
  double StdErr = 0.0;
  double RSquared = 0.0;
  std::atomic<bool> Idle{true};
  // Sends a message through the run's error report (shown in the main thread).
  std::function<void(const std::string&)> ReportError;
  // Held by the worker while it evaluates a point and while it writes Sigma, LossValue and
  // LastParams; the main thread takes it to read a consistent state.
  std::mutex StateMutex;
};

class TOpMethCalcParam {
 public:
  // Builds the context in the worker thread; Valid says whether the run may go on.
  // Messages (also those of CheckLossFormula) go through run.ReportError.
  TOpMethCalcParam(TRunStats& run, TData& data, TFormel& model, TFormel& loss);

  int n() const { return Params.Count(); }
  // Success end of a method: parameters into the model, LossValue := loss, ReplaceLastParams.
  void FinishRun(const double* point, double loss);

  bool Valid = true;
  TRunStats& Run;
  TData& Data;
  TFormel& Model;
  TFormel& Loss;
  TEvalBlock Eval;
  TVarTable ModelVars;
  TVarTable LossVars;
  TParamTable Params;
  std::vector<double> Current;                // the start point after construction
  std::array<std::vector<double>, 8> Work;    // n doubles each, for the methods' own use
  std::vector<std::pair<int, int>> Links;     // (model symbol, loss-formula symbol), loss 6
  int ObsPredSymbol = -1;
};

void SetParameters(TFormel& formula, const TParamTable& params, const double* vector);
void SetRowValues(TFormel& formula, const TVarTable& vars, const TDataRec& row);

void ReplaceLastParams(TData& table, const TFormel& model, const TParamTable& params);
void FormulaToLastParams(TData& table, const TFormel& formula);
void LastParamsToFormula(const TData& table, TFormel& formula);
int CountParameters(const TData& table, const TFormel& formula);

}  // namespace sa
