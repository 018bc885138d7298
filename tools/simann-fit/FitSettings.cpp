// The --set assignments of "fit".

#include "FitSettings.h"

#include <array>

#include "CommandLine.h"
#include "NumberFormat.h"
#include "base/AsciiCase.h"
#include "engine/OpMethCalcParam.h"

namespace sa::cli {
namespace {

// The checks and messages of the start-values and method-parameter dialogs. R and Etta
// are refused only below what a run can use (R > 0 moves at all, Etta >= 0), and their
// messages say so.
struct TSetting {
  const char* name;
  bool (*accepts)(double);
  const char* message;
  double TAnnealStart::*annealField;  // the one of the two that is not null holds it
  double TData::*tableField;
};

const std::array<TSetting, 10> kSettings = {{
    {"Alpha", [](double v) { return v > 0.0; }, "Alpha must > 0", &TAnnealStart::Alpha, nullptr},
    {"Beta", [](double v) { return v > 0.0 && v < 1.0; }, "0 < Beta < 1", &TAnnealStart::Beta,
     nullptr},
    {"R", [](double v) { return v > 0.0; }, "R must > 0", &TAnnealStart::R, nullptr},
    {"C", [](double v) { return v > 0.0 && v < 1.0; }, "0< C must <1", &TAnnealStart::C, nullptr},
    {"Sigma", [](double v) { return v >= 0.0; }, "Sigma must be >=0", nullptr, &TData::Sigma},
    {"Etta", [](double v) { return v >= 0.0; }, "Etta must be >=0", nullptr, &TData::Etta},
    {"Epsilon", [](double v) { return v <= 0.001; }, "Epsilon must be <=1E-3", nullptr,
     &TData::Epsilon},
    {"H", [](double v) { return v <= 0.001; }, "H must be <=1E-3", nullptr, &TData::H},
    {"Delta", [](double v) { return v != 0.0; }, "Delta must can not be =0", nullptr,
     &TData::Delta},
    {"Gamma", [](double v) { return v > 0.0 && v < 1.0; }, "Gamma must be >0 and <1", nullptr,
     &TData::Gamma},
}};

}  // namespace

void ApplyAssignment(TData& table, TAnnealStart& annealStart, const TFormel& model,
                     const TAssignment& assignment) {
  const std::string& name = assignment.Name;
  const TFormelSymbol* symbol = model.FindSymbol(name);
  if (symbol != nullptr && IsParameterName(table, name)) {
    for (TLastParam& entry : table.LastParams) {
      if (EqualsIgnoringCase(entry.Name, name)) {
        entry.Value = assignment.Value;
        return;
      }
    }
    table.LastParams.push_back({symbol->Name, assignment.Value});
    return;
  }
  for (const TSetting& setting : kSettings) {
    if (!EqualsIgnoringCase(setting.name, name)) continue;
    if (!setting.accepts(assignment.Value)) {
      throw TUsageError("--set " + name + "=" + FormatNumber(assignment.Value) + ": " +
                        setting.message);
    }
    if (setting.annealField != nullptr) {
      annealStart.*setting.annealField = assignment.Value;
    } else {
      table.*setting.tableField = assignment.Value;
    }
    return;
  }
  if (DataColumn(table, name) >= 0) {
    throw TUsageError("--set " + name + ": '" + name + "' is a data variable, not a parameter");
  }
  throw TUsageError("--set " + name + ": '" + name +
                    "' is neither a parameter of the model nor one of Alpha, Beta, R, C, "
                    "Sigma, Etta, Epsilon, H, Delta, Gamma");
}

}  // namespace sa::cli
