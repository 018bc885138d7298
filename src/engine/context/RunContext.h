// The calculation context of one run: binds a compiled model (and user loss formula) to a
// data table, sorts names into variables, weight and parameters, and owns the run's vectors.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/Data.h"
#include "engine/context/Box.h"
#include "engine/run/RowPool.h"
#include "expression/BlockEvaluate.h"
#include "expression/Formula.h"

namespace sa {

// Kinds of names, every comparison ignoring case. A name of a formula is a data variable
// when it is one of the table's VarNames, the weight when it is "Weight" and no column name,
// and a free parameter otherwise.
// The column of the data variable name (its first position in VarNames), or -1.
int DataColumn(const TData& table, std::string_view name);
bool IsParameterName(const TData& table, std::string_view name);

// The data variables of one formula: (symbol index, column) pairs in symbol order.
struct TVarTable {
  std::vector<std::pair<int, int>> Vars;
  bool HasWeight = false;
  int WeightSymbol = -1;
  int Count() const { return static_cast<int>(Vars.size()); }
};

// Symbol indexes of parameters of the model, in symbol order.
struct TParamTable {
  std::vector<int> Symbols;
  int Count() const { return static_cast<int>(Symbols.size()); }
};

// What a loss function reads and writes besides the tables.
struct TEvalBlock {
  double* Point = nullptr;  // n doubles to evaluate
  // Normally &data.Sigma; the annealing driver points a copy of the block at a trial sigma.
  const double* SigmaRef = nullptr;
  const double* EttaRef = nullptr;  // &data.Etta
  double Result = 0.0;              // loss of the last successful evaluation
};

// What the context and the loss functions share with their run (TFitRun owns it).
struct TRunStats {
  int LossKind = 0;
  int ParamCount = 0;
  double StdErr = 0.0;
  double RSquared = 0.0;
  std::atomic<bool> Idle{true};
  // Threads that evaluate a table of ChunkedRows rows or more; 0: one per processor core.
  int EvalThreads = 0;
  // Sends a message through the run's error report (shown in the main thread).
  std::function<void(const std::string&)> ReportError;
  // Held by the worker while it evaluates a point and while it writes Sigma, LossValue and
  // LastParams; the main thread takes it to read a consistent state. The context and the
  // loss functions never take it: their caller holds it around construction, each
  // evaluation and FinishRun.
  std::mutex StateMutex;
};

// Tables of at least ChunkedRows rows are summed per chunk of ChunkRows rows (row order
// inside a chunk from 0.0, then the chunk sums in chunk order from 0.0), whatever the number
// of threads, so their loss never depends on the machine; smaller tables are summed in row
// order. Below about 10^4 rows waking the pool costs more than the threads save.
inline constexpr int ChunkRows = 32 * BlockRows;
inline constexpr int ChunkedRows = 4 * ChunkRows;

// What one chunk of rows gave: its sums, or its first failing row.
struct TChunkResult {
  double Ssq = 0.0;
  double Terms = 0.0;  // the loss's own terms (the loss formula's values for a user loss)
  // The first row of the chunk at which a formula failed, -1 when none did.
  int FailedRow = -1;
  bool InLossFormula = false;
  TRowFailure Cause;
};

// The evaluators of one pool thread besides the caller's, bound as TPreparedRows' own.
struct TRowLane {
  TBlockEvaluator Model;
  TBlockEvaluator Loss;
};

// The table as the loss functions read it over blocks of rows, prepared once when the
// context is built (nothing is allocated per evaluation), and both formulas bound to it.
// Columns are indexed by row number.
struct TPreparedRows {
  // False when the context is not Valid.
  bool Ready = false;
  // The table row of each prepared row when some rows are excluded from the fit; empty
  // when every row takes part, the prepared rows then being the table's rows themselves.
  std::vector<int> TableRows;
  // X of each column a formula uses, by column index; the other columns stay empty.
  std::vector<std::vector<double>> X;
  std::vector<double> Y;
  std::vector<double> W;        // when a formula names the weight
  std::vector<double> ScaledW;  // W / SumW, for the weighted losses
  // The scale c of a robust loss (> 0 once the run has set it; see IsRobustLoss), in the
  // units of the residuals sqrt(W) d.
  double RobustScale = 0.0;
  // The user's loss: the absolute deviation of each row at the point under test, the loss
  // formula's Obs_Pred.
  std::vector<double> ObsPred;
  // The sum of (Y - MeanY)^2 in row order from 0.0; it does not depend on the point.
  double SST = 0.0;
  // The model's bindings, one per symbol index: its column, or nullptr for a parameter.
  std::vector<const double*> ModelColumns;
  TBlockEvaluator Model;
  TBlockEvaluator Loss;  // the user's loss formula
  // A chunked table only: the pool of the run, the evaluators of its threads 1.. (thread 0
  // uses Model and Loss), one result per chunk, and the first failing chunk of the
  // evaluation under way (later chunks need not run).
  std::unique_ptr<TRowPool> Pool;
  std::vector<std::unique_ptr<TRowLane>> Lanes;
  std::vector<TChunkResult> Chunks;
  std::atomic<int> FirstFailedChunk{0};
  TBlockEvaluator& ModelAt(int slot) { return slot == 0 ? Model : Lanes[slot - 1]->Model; }
  TBlockEvaluator& LossAt(int slot) { return slot == 0 ? Loss : Lanes[slot - 1]->Loss; }
};

// Why the last loss evaluation that returned false failed.
struct TEvalFailure {
  // The first row at which a formula failed (among the rows in use, see TableRow); -1 when
  // every row evaluated and the loss value was not finite.
  int Row = -1;
  // The user's loss formula failed at Row, not the model.
  bool InLossFormula = false;
  // The math error or the fault of the formula at Row (Cause None for Row -1).
  TRowFailure Cause;

  friend bool operator==(const TEvalFailure&, const TEvalFailure&) = default;
};

// A global fit of a table of several sets: the optimised vector holds the shared
// parameters' coordinates first, then each set's own ones, set after set; each set's rows lie
// together among the prepared rows and are evaluated with that set's values.
struct TSetLayout {
  // One free parameter of the model in one set: its coordinate, or -1 when it is held at
  // Value there (fixed).
  struct TValue {
    int Symbol = 0;
    int Coordinate = -1;
    double Value = 0.0;  // the start value (the value throughout when held)
    bool Shared = false;
  };
  struct TSpan {
    int Begin = 0;  // prepared rows Begin..End-1
    int End = 0;
    int FirstCoordinate = 0;  // the set's own coordinates FirstCoordinate..+Coordinates-1
    int Coordinates = 0;
    std::vector<TValue> Values;  // every free parameter of the model, in AllParams order
  };
  int SharedCoordinates = 0;  // coordinates 0..SharedCoordinates-1
  std::vector<TSpan> Sets;    // by set index; empty: not a global fit
  bool Active() const { return !Sets.empty(); }
};

class TRunContext {
 public:
  // Builds the context in the worker thread; Valid says whether the run may go on.
  // Messages (also those of CheckLossFormula) go through run.ReportError, or ShowError when
  // it is empty. The run's LossKind must be set; data.MeanY and data.SumW must be computed.
  // Besides the model's own checks it refuses a model whose parameters are all fixed ("There
  // is no free parameter"), limits that cannot be run (ParamLimitRefusal, with the start
  // value), and settings no loss could be formed with: a table of 0 rows, the weighted
  // losses with SumW not > 0, the likelihood and the normalisation method with Sigma not > 0.
  // On success the model holds the table's LastParams, Current the start point, Eval points
  // at Current, data.Sigma and data.Etta, run.ParamCount is n and run.Idle false. On failure
  // nothing of the table changes.
  TRunContext(TRunStats& run, TData& data, TFormula& model, TFormula& loss);
  TRunContext(const TRunContext&) = delete;
  TRunContext& operator=(const TRunContext&) = delete;

  // The length of the optimised vector: the free parameters that are not fixed.
  int n() const { return Params.Count(); }
  // The rows that take part in the fit (the table's rows that are not excluded): the N of
  // every loss and statistic of the run.
  int RowsInUse() const { return static_cast<int>(Prepared.Y.size()); }
  // The table row of prepared row i.
  const TDataRec& TableRow(int i) const {
    const int row = Prepared.TableRows.empty() ? i : Prepared.TableRows[static_cast<std::size_t>(i)];
    return Data.Rows[static_cast<std::size_t>(row)];
  }
  // Success end of a method: parameters into the model, LossValue := loss, ReplaceLastParams
  // (over AllParams, so fixed parameters keep their entries).
  void FinishRun(const double* point, double loss);
  // The same without the LossValue step (Hooke and Jeeves keeps the LossValue it reported).
  void FinishRun(const double* point);

  bool Valid = true;
  TRunStats& Run;
  TData& Data;
  TFormula& Model;
  TFormula& Loss;
  TEvalBlock Eval;
  TVarTable ModelVars;
  TVarTable LossVars;
  // The optimised parameters (free and not fixed); every vector of the run is over these.
  TParamTable Params;
  // Every free parameter of the model, fixed ones included: what LastParams is rebuilt from.
  // A fixed parameter keeps the start value the model holds throughout the run.
  TParamTable AllParams;
  // For each optimised coordinate k, its position among AllParams (the index of its entry
  // in the table's Ti, which has one temperature per free parameter of the model).
  std::vector<int> ParamPosition;
  // The bounds of the optimised coordinates; Box.Bounded false when none has one.
  TBox Box;
  std::vector<double> Current;              // the start point after construction
  std::array<std::vector<double>, 8> Work;  // n doubles each, for the methods' own use
  std::vector<std::pair<int, int>> Links;   // (model symbol, loss-formula symbol), user loss
  int ObsPredSymbol = -1;
  TPreparedRows Prepared;
  TEvalFailure LastFailure;
  // Of a global fit of several sets (IsGlobalFit); inactive otherwise.
  TSetLayout SetLayout;

 private:
  // The optimised vector of a global fit: the shared coordinates, then each set's own, with
  // their start values (in Current) and bounds; false (reported) as SelectOptimisedParams.
  bool SelectSetParams();
  // The box of the selected coordinates from their limits (nullptr: unbounded); refuses a
  // run without a free parameter.
  bool AssignBox(const std::vector<const TParamLimit*>& limits);
  // Params, ParamPosition and Box from AllParams and the table's limits; false (Valid false,
  // the refusal reported) when the limits cannot be run or no parameter is left free.
  bool SelectOptimisedParams();
  void PrepareRows();
  // The pool, its evaluators and the chunk results of a table of ChunkedRows rows or more.
  void PrepareChunks(const std::vector<const double*>& modelColumns,
                     const std::vector<const double*>& lossColumns);
};

// The value the model symbol will start a run from: its LastParams entry (the last one of
// its name), else the symbol's own value.
double StartValue(const TData& table, const TFormula& model, int symbol);
// The model's free parameters at the values of one set of a global fit at point.
void SetSetParameters(TFormula& model, const TSetLayout& layout, int set, const double* point);
// formula symbol params.Symbols[k] := vector[k] for k = 0..n-1.
void SetParameters(TFormula& formula, const TParamTable& params, const double* vector);
// Each data variable := the row's X of its column; the weight symbol := the row's W.
void SetRowValues(TFormula& formula, const TVarTable& vars, const TDataRec& row);
// The tables of one formula over a table's names, in symbol order.
TVarTable BuildVarTable(const TData& table, const TFormula& formula);
TParamTable BuildParamTable(const TData& table, const TFormula& formula);

// LastParams := (Name, Value) of the model symbols listed in params, in that order.
void ReplaceLastParams(TData& table, const TFormula& model, const TParamTable& params);
// Each LastParams entry whose name the formula has takes that symbol's Value.
void FormulaToLastParams(TData& table, const TFormula& formula);
// Each formula symbol named by a LastParams entry takes the entry's value.
void LastParamsToFormula(const TData& table, TFormula& formula);
// The number of the formula's free parameters: the n a run of it would get.
int CountParameters(const TData& table, const TFormula& formula);

}  // namespace sa
