// What every method driver shares: the context built under the state lock, evaluations,
// the stop test and the success write-back.

#include <cmath>
#include <exception>

#include "engine/run/MethodRun.h"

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
      stepFactor_(request.Settings.StepFactor) {
  stats_.LossKind = request.Loss;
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
