// What every method driver shares: the context built under the state lock, evaluations,
// the stop test and the success write-back.

#include <cmath>
#include <exception>

#include "engine/run/MethodRun.h"

#include <algorithm>
#include <optional>

#include "engine/methods/RobustScale.h"
#include "engine/run/PreliminaryMonitor.h"

namespace sa {

TMethodRun::TMethodRun(const TRunRequest& request, TLossFunc lossFunc, TSchedule rateFunc,
                       IRunReceiver& window, TData& data, TFormula& model, TFormula& loss)
    : Method(request.Method),
      LossKind(request.Loss),
      LossFunc(lossFunc),
      RateFunc(rateFunc),
      Window(window),
      DataTable(data),
      ModelFormula(model),
      LossFormula(loss),
      Settings(request.Settings),
      Limits(request.Limits),
      OutlierOptions(request.Outliers),
      stepFactor_(request.Settings.StepFactor) {
  stats_.LossKind = request.Loss;
  stats_.EvalThreads = request.Limits.RowThreads;
  summary_.Method = request.Method;
  summary_.LossIndex = request.Loss;
  summary_.Started = true;
  stats_.ReportError = [this](const std::string& message) { ReportError(message); };
}

std::unique_ptr<TRunContext> TMethodRun::BuildContext() {
  std::unique_ptr<TRunContext> ctx;
  deferMessages_ = true;
  std::exception_ptr failure;
  try {
    std::lock_guard<std::mutex> lock(stats_.StateMutex);
    ctx = std::make_unique<TRunContext>(stats_, DataTable, ModelFormula, LossFormula);
  } catch (...) {
    failure = std::current_exception();
  }
  if (ctx && ctx->Valid && IsRobustLoss(stats_.LossKind)) SetRobustScale(*ctx);
  deferMessages_ = false;
  std::vector<TDeferred> messages;
  messages.swap(deferred_);
  for (const TDeferred& m : messages) {
    if (m.isError) {
      SendError(m.text);
    } else {
      SendInfo(m.text);
    }
  }
  if (failure) std::rethrow_exception(failure);
  return ctx;
}

void TMethodRun::SetRobustScale(TRunContext& ctx) {
  // The solver's blocks of a global fit are whole sets, which a robust loss cannot weigh
  // row by row, and the default scale is formed from one least-squares fit of one set.
  if (ctx.SetLayout.Active()) {
    ReportError("A global fit of several data sets takes no robust loss");
    ctx.Valid = false;
    return;
  }
  // A residual is sqrt(W) d: a negative weight has no such form, whatever the method.
  const std::vector<double>& w = ctx.Prepared.W;
  if (std::any_of(w.begin(), w.end(), [](double v) { return !(v >= 0.0); })) {
    ReportError("The robust losses need weights that are not negative");
    ctx.Valid = false;
    return;
  }
  double scale = DataTable.Scale;
  if (!(scale > 0.0)) {
    // Formed once, before the method's first step, from the same start values; the fit
    // shows its progress and ends at Stop, which ends the run before its method begins.
    TPreliminaryMonitor monitor(*this, ctx);
    const std::optional<double> formed =
        LeastSquaresScale(ctx, static_cast<int>(std::clamp(Settings.MaxIterations, 1.0, 1e6)),
                          [this] { CountEvaluation(); }, monitor);
    if (!formed && terminated_.load(std::memory_order_acquire)) {
      EndBy(TEndReason::Stopped);
      ctx.Valid = false;
      return;
    }
    if (!formed) {
      ReportError(
          "The scale of the robust loss cannot be formed from a least-squares fit: give "
          "Scale a value > 0");
      ctx.Valid = false;
      return;
    }
    scale = *formed;
  }
  ctx.Prepared.RobustScale = scale;
  summary_.RobustScale = scale;
}

bool TMethodRun::Begin(const TRunContext& ctx) {
  returnValue_.store(true);
  if (!ctx.Valid) returnValue_.store(false);
  return ctx.Valid;
}

void TMethodRun::FinishRun(TRunContext& ctx, const double* point, double loss) {
  WithStateLock([&] { ctx.FinishRun(point, loss); });
}

void TMethodRun::FinishRun(TRunContext& ctx, const double* point) {
  WithStateLock([&] { ctx.FinishRun(point); });
}

bool TMethodRun::Evaluate(TRunContext& ctx, TEvalBlock& block) {
  CountEvaluation();
  std::lock_guard<std::mutex> lock(stats_.StateMutex);
  return LossFunc(ctx, block);
}

bool TMethodRun::StopBefore(int k) {
  if (terminated_.load(std::memory_order_acquire)) {
    EndBy(TEndReason::Stopped);
    return true;
  }
  if (Limits.MaxSteps && k >= *Limits.MaxSteps) {
    EndBy(TEndReason::StepLimit);
    return true;
  }
  if (k >= MaxMethodSteps) {
    EndBy(TEndReason::Criterion);
    return true;
  }
  return false;
}

bool TMethodRun::PerfectFit() const {
  const double r2 = stats_.RSquared;
  return r2 == 1.0 || std::isnan(r2);
}

void TMethodRun::SetLossValue(double loss) {
  WithStateLock([&] { DataTable.LossValue = loss; });
}

void TMethodRun::SetSigmaAndLoss(double sigma, double loss) {
  WithStateLock([&] {
    DataTable.Sigma = sigma;
    DataTable.LossValue = loss;
  });
}

}  // namespace sa
