// The calculation context of one run: the kinds of names, the variable and parameter tables,
// the checks a run must pass before it may iterate, and the start point.

#include "engine/context/RunContext.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <thread>

#include "base/Messages.h"
#include "engine/settings/RunSettings.h"
#include "engine/settings/SettingRules.h"
#include "engine/sets/SetTables.h"
#include "expression/LossFormulaCheck.h"

namespace sa {
namespace {

constexpr std::string_view kWeightName = "Weight";
constexpr std::string_view kObsPredName = "Obs_Pred";

// Names are ASCII; folding bytes by hand keeps the comparison independent of the process
// locale, which the GUI sets to the user's.
char FoldCase(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return FoldCase(x) == FoldCase(y);
         });
}

void Report(TRunStats& run, const std::string& message) {
  if (run.ReportError) {
    run.ReportError(message);
  } else {
    ShowError(message);
  }
}

// While the loss formula is checked in the worker, its error messages must reach the run's
// own error report, not the program-wide sink of the main thread. Anything else the check
// might show goes where it would have gone without this sink.
class TRunReportSink final : public IMessageSink {
 public:
  explicit TRunReportSink(TRunStats& run) : run_(run), outer_(MessageSink()) {}
  void Error(const std::string& text) override { run_.ReportError(text); }
  void Exception(const std::string& text) override { run_.ReportError(text); }
  void Info(const std::string& text) override {
    if (outer_ != nullptr) outer_->Info(text);
  }
  TAnswer Ask(const std::string& text, TAskButtons buttons) override {
    return outer_ != nullptr ? outer_->Ask(text, buttons) : TAnswer::Cancel;
  }

 private:
  TRunStats& run_;
  IMessageSink* outer_;
};

bool CheckUserLoss(TRunStats& run, const TFormula& model, const TFormula& loss) {
  if (!run.ReportError) return CheckLossFormula(model, loss.Text());
  TRunReportSink sink(run);
  TScopedThreadSink scope(&sink);
  return CheckLossFormula(model, loss.Text());
}

}  // namespace

int DataColumn(const TData& table, std::string_view name) {
  // Only names that have a column in every row count; a longer list would index past X.
  const int count = std::min(static_cast<int>(table.VarNames.size()), table.VarCount);
  for (int column = 0; column < count; ++column) {
    if (EqualsNoCase(table.VarNames[static_cast<std::size_t>(column)], name)) return column;
  }
  return -1;
}

bool IsParameterName(const TData& table, std::string_view name) {
  return DataColumn(table, name) < 0 && !EqualsNoCase(name, kWeightName);
}

TVarTable BuildVarTable(const TData& table, const TFormula& formula) {
  TVarTable vars;
  for (int index = 0; index < formula.SymbolCount(); ++index) {
    const std::string& name = formula.SymbolAt(index)->Name;
    const int column = DataColumn(table, name);
    if (column >= 0) {
      vars.Vars.emplace_back(index, column);
    } else if (EqualsNoCase(name, kWeightName)) {
      vars.HasWeight = true;
      vars.WeightSymbol = index;
    }
  }
  return vars;
}

TParamTable BuildParamTable(const TData& table, const TFormula& formula) {
  TParamTable params;
  for (int index = 0; index < formula.SymbolCount(); ++index) {
    if (IsParameterName(table, formula.SymbolAt(index)->Name)) params.Symbols.push_back(index);
  }
  return params;
}

double StartValue(const TData& table, const TFormula& model, int symbol) {
  double value = model.SymbolAt(symbol)->Value;
  const std::string& name = model.SymbolAt(symbol)->Name;
  // As LastParamsToFormula gives them: the last entry of the name wins.
  for (const TLastParam& entry : table.LastParams) {
    if (EqualsNoCase(entry.Name, name)) value = entry.Value;
  }
  return value;
}

void SetParameters(TFormula& formula, const TParamTable& params, const double* vector) {
  const int n = params.Count();
  for (int k = 0; k < n; ++k) {
    formula.SetValueAt(params.Symbols[static_cast<std::size_t>(k)], vector[k]);
  }
}

void SetRowValues(TFormula& formula, const TVarTable& vars, const TDataRec& row) {
  for (const auto& [symbol, column] : vars.Vars) {
    formula.SetValueAt(symbol, row.X[static_cast<std::size_t>(column)]);
  }
  if (vars.HasWeight) formula.SetValueAt(vars.WeightSymbol, row.W);
}

TRunContext::TRunContext(TRunStats& run, TData& data, TFormula& model, TFormula& loss)
    : Run(run), Data(data), Model(model), Loss(loss) {
  Valid = true;
  const bool userLoss = UsesLossFormula(run.LossKind);
  if (userLoss && !CheckUserLoss(run, model, loss)) {
    Valid = false;
    return;
  }

  ModelVars = BuildVarTable(data, model);
  LossVars = BuildVarTable(data, loss);
  AllParams = BuildParamTable(data, model);
  if (AllParams.Count() == 0) {
    Report(run, "Function Model has no Parameters");
    Valid = false;
    return;
  }
  if (ModelVars.Count() == 0) {
    Report(run, "Function Model has no Variables");
    Valid = false;
    return;
  }
  if (!(IsGlobalFit(data) ? SelectSetParams() : SelectOptimisedParams())) return;

  const auto n = static_cast<std::size_t>(Params.Count());
  Current.assign(n, 0.0);
  for (std::vector<double>& work : Work) work.assign(n, 0.0);

  if (userLoss) {
    // Every unknown name is reported, not only the first, so the visit goes on after one.
    Links.reserve(static_cast<std::size_t>(loss.SymbolCount()));
    for (int index = 0; index < loss.SymbolCount(); ++index) {
      const std::string& name = loss.SymbolAt(index)->Name;
      if (EqualsNoCase(name, kObsPredName)) {
        ObsPredSymbol = index;
        continue;
      }
      // A column or the weight: the row supplies its value through LossVars.
      if (!IsParameterName(data, name)) continue;
      const int modelSymbol = model.FindSymbolIndex(name);
      if (modelSymbol >= 0) {
        Links.emplace_back(modelSymbol, index);
      } else {
        Report(run, "Unknown Variable " + name);
        Valid = false;
      }
    }
    if (!Valid) return;
  }

  // Settings with which no loss could be formed, refused before any point is evaluated
  // instead of letting every evaluation divide by zero.
  std::string badSettings;
  if (data.RowCount == 0) {
    badSettings = "The data table has no rows";
  } else if (IncludedRowCount(data) == 0) {
    badSettings = "Every row of the table is excluded from the fit";
  } else if (UsesWeights(run.LossKind) && !(data.SumW > 0.0)) {
    badSettings = "The sum of the weights must be > 0";
  } else if (UsesWeights(run.LossKind) && !std::isfinite(data.SumW)) {
    // Every weight over an infinite sum is 0, and so would be the loss at any point. The
    // weighted losses depend on the ratios of the weights only, so the user can scale them;
    // scaling them here would leave the statistics, which take the weights as given (the
    // reduced chi^2), to overflow all the same.
    badSettings =
        "The sum of the weights is beyond the range of numbers: divide the weights by a "
        "common factor";
  } else if (UsesSigma(run.LossKind)) {
    badSettings = SettingRefusal(SettingRule(TSettingId::Sigma), data.Sigma);
    // The dialog lets 0 pass, but no likelihood can be formed with it.
    if (badSettings.empty() && data.Sigma == 0.0) badSettings = "Sigma must be > 0";
  }
  if (!badSettings.empty()) {
    Report(run, badSettings);
    Valid = false;
    return;
  }

  LastParamsToFormula(data, model);
  for (std::size_t k = 0; k < n; ++k) Current[k] = model.SymbolAt(Params.Symbols[k])->Value;
  for (const TSetLayout::TSpan& span : SetLayout.Sets) {
    for (const TSetLayout::TValue& value : span.Values)
      if (value.Coordinate >= 0) Current[static_cast<std::size_t>(value.Coordinate)] = value.Value;
  }
  Eval.Point = Current.data();
  Eval.SigmaRef = &data.Sigma;
  Eval.EttaRef = &data.Etta;
  PrepareRows();
  run.ParamCount = Params.Count();
  run.Idle = false;
}

bool TRunContext::SelectOptimisedParams() {
  std::vector<const TParamLimit*> limits;
  for (int position = 0; position < AllParams.Count(); ++position) {
    const int symbol = AllParams.Symbols[static_cast<std::size_t>(position)];
    const std::string& name = Model.SymbolAt(symbol)->Name;
    const TParamLimit* limit = FindParamLimit(Data.ParamLimits, name);
    if (limit != nullptr) {
      if (const std::optional<std::string> refusal =
              ParamLimitRefusal(*limit, StartValue(Data, Model, symbol))) {
        Report(Run, *refusal);
        Valid = false;
        return false;
      }
      if (limit->Fixed) continue;
    }
    Params.Symbols.push_back(symbol);
    ParamPosition.push_back(position);
    limits.push_back(limit);
  }
  return AssignBox(limits);
}

bool TRunContext::AssignBox(const std::vector<const TParamLimit*>& limits) {
  if (Params.Count() == 0) {
    Report(Run, "There is no free parameter");
    Valid = false;
    return false;
  }
  Box.Assign(Params.Count());
  for (int k = 0; k < Params.Count(); ++k) {
    if (const TParamLimit* limit = limits[static_cast<std::size_t>(k)]) {
      Box.Set(k, limit->Lower.value_or(kOpenLower), limit->Upper.value_or(kOpenUpper));
    }
  }
  return true;
}

bool TRunContext::SelectSetParams() {
  const int sets = SetCount(Data);
  std::vector<int> rowsInFit(static_cast<std::size_t>(sets), 0);
  for (const TDataRec& row : Data.Rows)
    if (!row.Excluded() && row.Set < sets) ++rowsInFit[row.Set];
  for (int set = 0; set < sets; ++set) {
    if (rowsInFit[static_cast<std::size_t>(set)] == 0) {
      Report(Run, "Data set " + Data.SetNames[static_cast<std::size_t>(set)] +
                      " has no rows in the fit");
      Valid = false;
      return false;
    }
  }
  std::vector<const TParamLimit*> limits;
  // A parameter's entry in one set, a new coordinate unless it is fixed there; false when
  // its limits cannot be run from its start value.
  auto enter = [&](int position, int set, bool shared, TSetLayout::TValue& value) {
    const int symbol = AllParams.Symbols[static_cast<std::size_t>(position)];
    const std::string& name = Model.SymbolAt(symbol)->Name;
    const TParamLimit* limit =
        shared ? FindParamLimit(Data.ParamLimits, name) : LimitInSet(Data, set, name);
    value.Symbol = symbol;
    value.Shared = shared;
    value.Value = shared ? StartValue(Data, Model, symbol) : StartValueInSet(Data, set, Model, symbol);
    if (limit != nullptr) {
      if (const std::optional<std::string> refusal = ParamLimitRefusal(*limit, value.Value)) {
        Report(Run, shared ? *refusal
                           : "Data set " + Data.SetNames[static_cast<std::size_t>(set)] + ": " +
                                 *refusal);
        Valid = false;
        return false;
      }
      if (limit->Fixed) return true;
    }
    value.Coordinate = Params.Count();
    Params.Symbols.push_back(symbol);
    ParamPosition.push_back(position);
    limits.push_back(limit);
    return true;
  };
  const int count = AllParams.Count();
  std::vector<TSetLayout::TValue> shared(static_cast<std::size_t>(count));
  for (int position = 0; position < count; ++position) {
    const int symbol = AllParams.Symbols[static_cast<std::size_t>(position)];
    if (!IsSharedParameter(Data, Model.SymbolAt(symbol)->Name)) continue;
    if (!enter(position, 0, true, shared[static_cast<std::size_t>(position)])) return false;
  }
  SetLayout.SharedCoordinates = Params.Count();
  SetLayout.Sets.assign(static_cast<std::size_t>(sets), {});
  for (int set = 0; set < sets; ++set) {
    TSetLayout::TSpan& span = SetLayout.Sets[static_cast<std::size_t>(set)];
    span.FirstCoordinate = Params.Count();
    for (int position = 0; position < count; ++position) {
      TSetLayout::TValue& value = span.Values.emplace_back(shared[static_cast<std::size_t>(position)]);
      if (value.Shared) continue;
      if (!enter(position, set, false, value)) return false;
    }
    span.Coordinates = Params.Count() - span.FirstCoordinate;
  }
  return AssignBox(limits);
}

void TRunContext::PrepareRows() {
  const bool userLoss = UsesLossFormula(Run.LossKind);
  TPreparedRows& p = Prepared;
  // Excluded rows are left out here, once, so no loss or solver ever sees them; a table
  // without any is read in place, exactly as before rows could be excluded.
  p.TableRows.clear();
  if (SetLayout.Active()) {
    // Each set's rows together, in table order within the set.
    const std::vector<std::vector<int>> bySet = RowsBySet(Data);
    for (std::size_t set = 0; set < bySet.size(); ++set) {
      TSetLayout::TSpan& span = SetLayout.Sets[set];
      span.Begin = static_cast<int>(p.TableRows.size());
      for (const int i : bySet[set])
        if (!Data.Rows[static_cast<std::size_t>(i)].Excluded()) p.TableRows.push_back(i);
      span.End = static_cast<int>(p.TableRows.size());
    }
  } else if (HasExcludedRows(Data)) {
    for (int i = 0; i < Data.RowCount; ++i)
      if (!Data.Rows[static_cast<std::size_t>(i)].Excluded()) p.TableRows.push_back(i);
  }
  const std::size_t count = p.TableRows.empty() ? Data.Rows.size() : p.TableRows.size();
  // The rows in use by index (TableRow needs Prepared.Y, not filled yet).
  const auto row = [&](std::size_t i) -> const TDataRec& {
    return Data.Rows[p.TableRows.empty() ? i : static_cast<std::size_t>(p.TableRows[i])];
  };

  p.X.assign(static_cast<std::size_t>(Data.VarCount), {});
  auto column = [&](int index) {
    std::vector<double>& x = p.X[static_cast<std::size_t>(index)];
    if (x.empty()) {
      x.resize(count);
      for (std::size_t i = 0; i < count; ++i) x[i] = row(i).X[static_cast<std::size_t>(index)];
    }
    return x.data();
  };
  p.Y.resize(count);
  for (std::size_t i = 0; i < count; ++i) p.Y[i] = row(i).Y;
  if (ModelVars.HasWeight || (userLoss && LossVars.HasWeight) || IsRobustLoss(Run.LossKind)) {
    p.W.resize(count);
    for (std::size_t i = 0; i < count; ++i) p.W[i] = row(i).W;
  }
  if (UsesWeights(Run.LossKind)) {
    p.ScaledW.resize(count);
    for (std::size_t i = 0; i < count; ++i) p.ScaledW[i] = row(i).W / Data.SumW;
  }
  double sst = 0.0;
  for (const double y : p.Y) {
    const double spread = y - Data.MeanY;
    sst += spread * spread;
  }
  p.SST = sst;

  std::vector<const double*> columns(static_cast<std::size_t>(Model.SymbolCount()), nullptr);
  for (const auto& [symbol, index] : ModelVars.Vars) {
    columns[static_cast<std::size_t>(symbol)] = column(index);
  }
  if (ModelVars.HasWeight) columns[static_cast<std::size_t>(ModelVars.WeightSymbol)] = p.W.data();
  p.ModelColumns = columns;
  p.Model.Bind(Model, p.ModelColumns);

  if (userLoss) {
    p.ObsPred.assign(count, 0.0);
    columns.assign(static_cast<std::size_t>(Loss.SymbolCount()), nullptr);
    // The row's values are set after Obs_Pred, so a column named Obs_Pred wins.
    columns[static_cast<std::size_t>(ObsPredSymbol)] = p.ObsPred.data();
    for (const auto& [symbol, index] : LossVars.Vars) {
      columns[static_cast<std::size_t>(symbol)] = column(index);
    }
    if (LossVars.HasWeight) columns[static_cast<std::size_t>(LossVars.WeightSymbol)] = p.W.data();
    p.Loss.Bind(Loss, columns);
  }
  // The sets of a global fit are evaluated one after the other, each with its own values.
  if (count >= static_cast<std::size_t>(ChunkedRows) && !SetLayout.Active())
    PrepareChunks(p.ModelColumns, columns);
  // The user's scale of a robust loss; a run replaces a 0 by the one it forms.
  p.RobustScale = Data.Scale;
  p.Ready = true;
}

void TRunContext::PrepareChunks(const std::vector<const double*>& modelColumns,
                                     const std::vector<const double*>& lossColumns) {
  TPreparedRows& p = Prepared;
  const int chunks = static_cast<int>((p.Y.size() + ChunkRows - 1) / ChunkRows);
  int threads = Run.EvalThreads;
  if (threads <= 0) threads = static_cast<int>(std::thread::hardware_concurrency());
  threads = std::clamp(threads, 1, chunks);
  p.Chunks.assign(static_cast<std::size_t>(chunks), {});
  p.Lanes.clear();
  for (int slot = 1; slot < threads; ++slot) {
    auto lane = std::make_unique<TRowLane>();
    lane->Model.Bind(Model, modelColumns);
    if (UsesLossFormula(Run.LossKind)) lane->Loss.Bind(Loss, lossColumns);
    p.Lanes.push_back(std::move(lane));
  }
  p.Pool = std::make_unique<TRowPool>(threads);
}

void TRunContext::FinishRun(const double* point, double loss) {
  FinishRun(point);
  Data.LossValue = loss;
}

void TRunContext::FinishRun(const double* point) {
  if (!SetLayout.Active()) {
    SetParameters(Model, Params, point);
    ReplaceLastParams(Data, Model, AllParams);
    return;
  }
  // Each set's own values into its entry; the shared ones into LastParams, where the
  // per-set parameters keep the document's value.
  const std::size_t sets = SetLayout.Sets.size();
  if (Data.SetParams.size() < sets) Data.SetParams.resize(sets);
  for (std::size_t set = 0; set < sets; ++set) {
    std::vector<TLastParam>& values = Data.SetParams[set].Values;
    for (const TSetLayout::TValue& value : SetLayout.Sets[set].Values) {
      if (value.Shared) continue;
      const double v = value.Coordinate >= 0 ? point[value.Coordinate] : value.Value;
      const std::string& name = Model.SymbolAt(value.Symbol)->Name;
      auto same = [&name](const TLastParam& entry) { return EqualsNoCase(entry.Name, name); };
      values.erase(std::remove_if(values.begin(), values.end(), same), values.end());
      values.push_back({name, v});
    }
  }
  for (const TSetLayout::TValue& value : SetLayout.Sets.front().Values) {
    const double v = !value.Shared ? StartValue(Data, Model, value.Symbol)
                     : value.Coordinate >= 0 ? point[value.Coordinate]
                                             : value.Value;
    Model.SetValueAt(value.Symbol, v);
  }
  ReplaceLastParams(Data, Model, AllParams);
}

void SetSetParameters(TFormula& model, const TSetLayout& layout, int set, const double* point) {
  for (const TSetLayout::TValue& value : layout.Sets[static_cast<std::size_t>(set)].Values)
    model.SetValueAt(value.Symbol, value.Coordinate >= 0 ? point[value.Coordinate] : value.Value);
}

}  // namespace sa
