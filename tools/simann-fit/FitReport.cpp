// Writing the result of a fit.

#include "FitReport.h"

#include <exception>
#include <mutex>

#include "JsonWriter.h"
#include "NumberFormat.h"
#include "engine/LossFunctions.h"
#include "engine/OpMethCalcParam.h"
#include "engine/RunSettings.h"

namespace sa::cli {

std::optional<TPointStats> EvaluateResultPoint(TData& table, TFormel& model, TFormel& loss,
                                               int lossIndex) {
  TRunStats stats;
  stats.LossKind = lossIndex;
  // The run has passed these checks already; a second message would only repeat it.
  stats.ReportError = [](const std::string&) {};
  try {
    TOpMethCalcParam ctx(stats, table, model, loss);
    if (!ctx.Valid) return std::nullopt;
    std::lock_guard<std::mutex> lock(stats.StateMutex);
    if (!LossFunctions[static_cast<std::size_t>(lossIndex)](ctx, ctx.Eval)) return std::nullopt;
    return TPointStats{ctx.Eval.Result, stats.StdErr, stats.RSquared};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

namespace {

TLimitState StateOf(const TFitReport& report, std::size_t i) {
  return i < report.States.size() ? report.States[i] : TLimitState::Inside;
}

// How a report names an end reason and explains it. A run that ended before iterating
// (None) is reported as its method's own criterion.
struct TEndWords {
  const char* Name;
  const char* Explanation;
};

TEndWords EndWords(TEndReason reason) {
  switch (reason) {
    case TEndReason::RSquared:
      return {"r2", "R^2 reached 1"};
    case TEndReason::StepLimit:
      return {"step-limit", "the step limit of --max-steps was reached"};
    case TEndReason::Stopped:
      return {"stopped", "stopped after --max-seconds"};
    case TEndReason::Criterion:
    case TEndReason::None:
      break;
  }
  return {"criterion", "the method's own stop criterion"};
}

}  // namespace

const char* EndName(TEndReason reason) {
  return EndWords(reason).Name;
}

std::string FitText(const TFitReport& report) {
  std::string out;
  for (std::size_t i = 0; i < report.Parameters.size(); ++i) {
    const auto& [name, value] = report.Parameters[i];
    out += name + " = " + FormatNumber(value);
    switch (StateOf(report, i)) {
      case TLimitState::Fixed:
        out += " (fixed)";
        break;
      case TLimitState::AtLower:
        out += " (at lower bound)";
        break;
      case TLimitState::AtUpper:
        out += " (at upper bound)";
        break;
      case TLimitState::Inside:
        break;
    }
    out += "\n";
  }
  out += "loss: " + FormatNumber(report.Stats.Loss) + "\n";
  out += "standard error: " + FormatNumber(report.Stats.StdErr) + "\n";
  out += "R^2: " + FormatNumber(report.Stats.RSquared) + "\n";
  out += "steps: " + std::to_string(report.Run.Steps) + "\n";
  // Hooke and Jeeves keeps neither a temperature nor a line step.
  const int method = report.Request.Method;
  if (IsAnnealingMethod(method)) {
    out += "alpha: " + FormatNumber(report.Run.CurrentAlpha) + "\n";
  } else if (UsesLineSearch(method)) {
    out += "line step: " + FormatNumber(report.Run.LineStep) + "\n";
  }
  out += std::string("end: ") + EndName(report.Run.EndReason) + " (" +
         EndWords(report.Run.EndReason).Explanation + ")\n";
  return out;
}

std::string FitJson(const TFitReport& report) {
  TJsonWriter json;
  json.BeginObject();
  json.Key("parameters");
  json.BeginObject();
  for (const auto& [name, value] : report.Parameters) {
    json.Key(name);
    json.Number(value);
  }
  json.EndObject();
  json.Key("loss");
  json.Number(report.Stats.Loss);
  json.Key("stderr");
  json.Number(report.Stats.StdErr);
  json.Key("r2");
  json.Number(report.Stats.RSquared);
  json.Key("steps");
  json.Integer(report.Run.Steps);
  json.Key("alpha");
  json.Number(report.Run.CurrentAlpha);
  json.Key("line_step");
  json.Number(report.Run.LineStep);
  json.Key("end");
  json.String(EndName(report.Run.EndReason));
  json.Key("method");
  json.Integer(report.Request.Method);
  json.Key("loss_index");
  json.Integer(report.Request.LossIndex);
  json.Key("schedule");
  json.Integer(report.Request.ScheduleIndex);
  json.Key("seed");
  if (report.Seed) {
    json.Integer(*report.Seed);
  } else {
    json.Null();
  }
  json.Key("seconds");
  json.Number(report.Run.Seconds);
  json.Key("step_factor");
  json.Integer(report.Request.StepFactor);
  json.Key("fixed");
  json.BeginArray();
  for (std::size_t i = 0; i < report.Parameters.size(); ++i) {
    if (StateOf(report, i) == TLimitState::Fixed) json.String(report.Parameters[i].first);
  }
  json.EndArray();
  json.Key("at_bound");
  json.BeginObject();
  for (std::size_t i = 0; i < report.Parameters.size(); ++i) {
    const TLimitState state = StateOf(report, i);
    if (state != TLimitState::AtLower && state != TLimitState::AtUpper) continue;
    json.Key(report.Parameters[i].first);
    json.String(LimitStateName(state));
  }
  json.EndObject();
  json.EndObject();
  return json.Text() + "\n";
}

}  // namespace sa::cli
