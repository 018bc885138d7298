// The annealing driver of methods 0 (standard) and 1 (adaptive): random trial points
// around the current point, Barker's acceptance rule and a falling temperature.

#include <algorithm>
#include <cmath>

#include "engine/run/MethodRun.h"

namespace sa {
namespace {

// The loop ends when the temperature is at or below this.
constexpr double MinTemperature = 1e-307;
// Keeps 1/u finite in the acceptance test; u is 0 for one state of the generator.
constexpr double AcceptanceOffset = 0.000001;

// Barker's rule, written so that a loss that is not a number counts as lower and equal
// losses go to the random test: a worse point is taken with a probability of about
// 1/(1 + e^((f - best)/T)). Draws only when the trial is not better.
bool Accept(double f, double best, double temperature) {
  if (!(f >= best)) return true;
  const double u = Random();
  const double v = 1.0 / (u + AcceptanceOffset) - 1.0;
  return v > 0.0 && !(f - best >= temperature * std::log(v));
}

}  // namespace

bool Anneal(TMethodRun& run) {
  std::unique_ptr<TRunContext> context = run.BuildContext();
  if (!run.Begin(*context)) return run.End();
  TRunContext& ctx = *context;
  TData& data = run.DataTable;
  const int n = ctx.n();
  const bool adaptive = UsesTemperaturePerParameter(run.Method);
  const bool likelihood = UsesSigma(run.LossKind);

  double temperature = run.Settings.AnnealStart.Alpha;
  run.SetCurrentAlpha(temperature);
  const double beta = run.Settings.AnnealStart.Beta;
  const double stepScale = run.Settings.AnnealStart.R;
  const double c = run.Settings.AnnealStart.C;

  double* x = ctx.Current.data();
  double* trial = ctx.Work[0].data();
  double* direction = ctx.Work[1].data();
  double* paramTemperatures = ctx.Work[2].data();  // adaptive annealing only
  // The table keeps one initial temperature per free parameter of the model; a fixed one's
  // entry stays for the runs that free it again.
  const auto initialTemperature = [&](int k) {
    return data.Ti[static_cast<std::size_t>(ctx.ParamPosition[static_cast<std::size_t>(k)])];
  };
  if (adaptive) {
    run.WithStateLock([&] { data.ResizeTi(ctx.AllParams.Count()); });
    for (int k = 0; k < n; ++k) paramTemperatures[k] = initialTemperature(k);
  }

  // The trial block evaluates the trial point with the trial Sigma; the context's own
  // block keeps the table's Sigma for the start point.
  double trialSigma = data.Sigma;
  TEvalBlock trialBlock = ctx.Eval;
  trialBlock.Point = trial;
  trialBlock.SigmaRef = &trialSigma;

  if (!run.Evaluate(ctx, ctx.Eval)) return run.EndAtUnusableStart();
  double best = ctx.Eval.Result;
  run.SetLossValue(best);
  run.Progress(TProgressVariant::Annealing);

  const double startTemperature = temperature;
  int k = 0;
  run.SetStep(k);
  for (;;) {
    if (run.StopBefore(k)) break;
    if (!(temperature > MinTemperature)) {
      run.EndBy(TEndReason::Criterion);
      break;
    }
    // The step factor is read afresh: the window may move its trackbar during the run.
    const double scale = (run.StepFactor() * stepScale) / std::sqrt(static_cast<double>(n));
    RandomDirection(run.Method, paramTemperatures, n, direction);
    TrialPoint(x, direction, scale, n, trial);
    if (ctx.Box.Bounded) ctx.Box.Reflect(trial);

    // A trial that cannot be evaluated is only counted: T, the parameter temperatures and
    // the trial Sigma stay.
    if (run.Evaluate(ctx, trialBlock)) {
      const double f = trialBlock.Result;
      if (Accept(f, best, temperature)) {
        std::copy_n(trial, n, x);
        best = f;
        run.SetSigmaAndLoss(trialSigma, best);
        run.Progress(TProgressVariant::Annealing);
        if (run.PerfectFit()) {
          run.EndBy(TEndReason::RSquared);
          break;
        }
      }
      temperature = run.RateFunc(temperature, startTemperature, n, beta, k);
      run.SetCurrentAlpha(temperature);
      if (adaptive) {
        for (int p = 0; p < n; ++p) {
          paramTemperatures[p] =
              run.RateFunc(paramTemperatures[p], initialTemperature(p), n, c, k);
        }
      }
      if (likelihood) trialSigma = TrialSigma(data.Sigma, scale);
    }
    ++k;
    run.SetStep(k);
  }

  if (run.Succeeded()) run.FinishRun(ctx, x, best);
  return run.End();
}

}  // namespace sa
