// Writing the result of a fit.

#include "FitReport.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <mutex>

#include "JsonWriter.h"
#include "NumberFormat.h"
#include "base/NumberText.h"
#include "engine/context/LossFunctions.h"
#include "engine/context/RunContext.h"
#include "engine/settings/RunSettings.h"

namespace sa::cli {

std::optional<TPointStats> EvaluateResultPoint(TData& table, TFormula& model, TFormula& loss,
                                               int lossIndex) {
  TRunStats stats;
  stats.LossKind = lossIndex;
  // The run has passed these checks already; a second message would only repeat it.
  stats.ReportError = [](const std::string&) {};
  try {
    TRunContext ctx(stats, table, model, loss);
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

namespace {

// A figure of the statistics as the text table shows it: a dash where there is none.
std::string Cell(const char* format, double value) {
  return std::isnan(value) ? std::string("-") : FormatDouble(format, value);
}

std::string Padded(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

std::string StatisticsText(const TFitStatistics& s, const TUncertaintyReport& uncertainty) {
  std::string out = "\n";
  if (s.Available()) {
    std::size_t nameWidth = 9;
    for (const TParameterStatistics& p : s.Parameters)
      nameWidth = std::max(nameWidth, p.Name.size());
    out += Padded("parameter", nameWidth + 2) + Padded("value", 19) + Padded("std. error", 15) +
           "95% interval\n";
    for (const TParameterStatistics& p : s.Parameters) {
      std::string error;
      std::string interval;
      if (p.Fixed) {
        error = "fixed";
      } else if (!p.Identifiable) {
        error = "not identifiable";
      } else {
        error = Cell("%.6g", p.StdErr);
        interval = "[" + Cell("%.10g", p.CiLow) + ", " + Cell("%.10g", p.CiHigh) + "]";
      }
      out += Padded(p.Name, nameWidth + 2) + Padded(Cell("%.10g", p.Value), 19) +
             Padded(error, 15) + interval + "\n";
    }
    for (const TFitFigure& f : FitFigures(s))
      out += std::string(f.Label) + ": " +
             (f.Integer ? std::to_string(static_cast<long long>(f.Value)) : FormatNumber(f.Value)) +
             "\n";
  }
  for (const std::string& note : StatisticsNotes(s)) out += "note: " + note + "\n";
  return out + UncertaintyText(uncertainty, s);
}

void StatisticsJson(TJsonWriter& json, const TFitStatistics& s,
                    const TUncertaintyReport& uncertainty) {
  const std::size_t count = s.Parameters.size();
  json.BeginObject();
  json.Key("available");
  json.Bool(s.Available());
  json.Key("least_squares_approximation");
  json.Bool(s.LeastSquaresApproximation);
  json.Key("weighted");
  json.Bool(s.Weighted);
  for (const TFitFigure& f : FitFigures(s)) {
    json.Key(f.Key);
    if (f.Integer) {
      json.Integer(static_cast<std::int64_t>(f.Value));
    } else {
      json.Number(f.Value);
    }
  }
  json.Key("parameters");
  json.BeginObject();
  for (std::size_t j = 0; j < count; ++j) {
    const TParameterStatistics& p = s.Parameters[j];
    json.Key(p.Name);
    json.BeginObject();
    json.Key("value");
    json.Number(p.Value);
    json.Key("stderr");
    json.Number(p.StdErr);
    json.Key("relative_stderr_percent");
    json.Number(p.RelativeStdErrPercent);
    json.Key("ci95");
    json.BeginArray();
    json.Number(p.CiLow);
    json.Number(p.CiHigh);
    json.EndArray();
    json.Key("t");
    json.Number(p.T);
    json.Key("p");
    json.Number(p.P);
    json.Key("identifiable");
    json.Bool(p.Identifiable);
    json.Key("fixed");
    json.Bool(p.Fixed);
    json.Key("on_bound");
    json.Bool(p.OnBound);
    UncertaintyParameterJson(json, uncertainty, j);
    json.EndObject();
  }
  json.EndObject();
  for (const auto& [key, matrix] :
       {std::pair{"covariance", &s.Covariance}, std::pair{"correlation", &s.Correlation}}) {
    json.Key(key);
    json.BeginArray(true);
    for (std::size_t r = 0; r < count; ++r) {
      json.BeginArray();
      for (std::size_t c = 0; c < count; ++c) json.Number((*matrix)[r * count + c]);
      json.EndArray();
    }
    json.EndArray();
  }
  json.Key("notes");
  json.BeginArray(true);
  for (const std::string& note : StatisticsNotes(s)) json.String(note);
  json.EndArray();
  UncertaintyJson(json, uncertainty);
  json.EndObject();
}

}  // namespace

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
  } else if (UsesTrustRegion(method)) {
    out += "trust region: " + FormatNumber(report.Run.TrustRegion) + "\n";
  }
  out += "evaluations: " + std::to_string(report.Run.Evaluations) + "\n";
  for (std::size_t i = 0; i < report.Run.Minima.size(); ++i) {
    const TMinimum& minimum = report.Run.Minima[i];
    out += "minimum " + std::to_string(i + 1) + ": loss " + FormatNumber(minimum.Loss) + ", " +
           std::to_string(minimum.Chains) + (minimum.Chains == 1 ? " chain:" : " chains:");
    for (const TLastParam& value : minimum.Values)
      out += " " + value.Name + " = " + FormatNumber(value.Value);
    out += "\n";
  }
  out += std::string("end: ") + EndName(report.Run.EndReason) + " (" +
         EndWords(report.Run.EndReason).Explanation + ")\n";
  if (report.Run.Statistics) out += StatisticsText(*report.Run.Statistics, report.Uncertainty);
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
  json.Key("statistics");
  if (report.Run.Statistics) {
    StatisticsJson(json, *report.Run.Statistics, report.Uncertainty);
  } else {
    json.Null();
  }
  // The distinct minima of a global search, best first; empty for the other methods.
  json.Key("minima");
  json.BeginArray();
  for (const TMinimum& minimum : report.Run.Minima) {
    json.BeginObject();
    json.Key("loss");
    json.Number(minimum.Loss);
    json.Key("chains");
    json.Integer(minimum.Chains);
    json.Key("parameters");
    json.BeginObject();
    for (const TLastParam& value : minimum.Values) {
      json.Key(value.Name);
      json.Number(value.Value);
    }
    json.EndObject();
    json.EndObject();
  }
  json.EndArray();
  json.Key("trust_region");
  json.Number(report.Run.TrustRegion);
  json.Key("evaluations");
  json.Integer(report.Run.Evaluations);
  // The solver's iterations; the other methods count only steps.
  json.Key("iterations");
  if (UsesTrustRegion(report.Request.Method)) {
    json.Integer(report.Run.Steps);
  } else {
    json.Null();
  }
  json.EndObject();
  return json.Text() + "\n";
}

}  // namespace sa::cli
