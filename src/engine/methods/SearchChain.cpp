// A chain of the global search: its start polished (by least squares where the loss allows,
// else by a pattern search); then, as planned, adaptive annealing from there with the
// temperature measured from the spread of the loss, its end polished, and basin hops.

#include "engine/methods/SearchChain.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/methods/ChainRandom.h"
#include "engine/methods/LeastSquares.h"
#include "engine/methods/Random.h"
#include "engine/methods/ResidualCost.h"

namespace sa {
namespace {

// Annealing steps of one chain. Enough that the temperature falls through the many
// decades of the schedule; the polish then settles the last digits.
constexpr int kChainSteps = 3000;
// Points around a chain's start whose losses set its starting temperature, drawn within
// this many scales of it: the rises of the loss near a minimum, not those far away, which
// would let the walk wander over the plateaus of a model that has moved off its data.
constexpr int kProbePoints = 10;
constexpr double kProbeReach = 0.1;
// Draws tried for a start of a chain other than 0 before it falls back on the user's start,
// and for the landing point of a jump before the jump is given up.
constexpr int kStartDraws = 20;
// The acceptance temperature falls to this fraction of its start over the chain, the
// step temperatures from 1 to this.
constexpr double kFinalAcceptance = 1e-9;
constexpr double kFinalStep = 1e-6;
// A trial step is at most this many scales long along a coordinate.
constexpr double kStepReach = 1.0;
// The other chains start up to this many scales from the user's start.
constexpr double kStartReach = 1.0;
// A hop is a jump from the chain's best point of up to this many scales along every
// coordinate (as far as a chain's start lies from the user's), then a polish, kept when it
// ends lower (how many a chain makes: TChainPlan).
constexpr double kHopReach = 1.0;
// The pattern search starts with steps of this fraction of the scales and ends once every
// step is below the second.
constexpr double kPatternFirst = 0.1;
constexpr double kPatternLast = 1e-10;

}  // namespace

class TChain {
 public:
  TChain(TChainShared& shared, int chain)
      : shared_(shared),
        chain_(chain),
        random_(shared.Seed, chain),
        n_(static_cast<int>(shared.Start.size())) {}

  TChainEnd Begin(TRunContext& ctx) {
    ctx_ = &ctx;
    std::vector<double> x = shared_.Start;
    double f = 0.0;
    if (!Evaluate(x.data(), f)) return {};  // the run checked the user's start
    if (chain_ != 0) DrawStart(x, f);
    startLoss_ = f;
    best_ = x;
    bestLoss_ = f;
    reached_ = true;
    Publish(f);
    // The walk starts from the local minimum next to the start, so a chain never ends worse
    // than the local method alone would from there.
    Polish(x);
    return Reached();
  }

  TChainEnd Finish(TRunContext& ctx, const TChainPlan& plan) {
    ctx_ = &ctx;
    if (!reached_) return Flush({});
    if (plan.Anneal) {
      std::vector<double> x = best_;
      double f = bestLoss_;
      Anneal(x, f);
      // Where the cooled walk came to rest: the basin it chose, whose bottom may lie below
      // every point the walk itself visited.
      if (!Stopped()) Polish(x);
    }
    Hop(plan.Hops);
    return Flush(Reached());
  }

  double StartLoss() const { return startLoss_; }

 private:
  TChainEnd Reached() const {
    TChainEnd end;
    end.Reached = true;
    end.Point = best_;
    end.Loss = bestLoss_;
    return end;
  }

  bool Stopped() const { return shared_.Stop.load(std::memory_order_relaxed); }

  bool Evaluate(double* point, double& loss) {
    ++evaluations_;
    ctx_->Eval.Point = point;
    if (!shared_.LossFunc(*ctx_, ctx_->Eval) || !std::isfinite(ctx_->Eval.Result)) return false;
    loss = ctx_->Eval.Result;
    return true;
  }

  // A point drawn around centre: uniform in a closed interval, else within one scale of the
  // centre, folded into the box.
  void DrawAround(const std::vector<double>& centre, std::vector<double>& out, double reach) {
    const TBox& box = ctx_->Box;
    for (int k = 0; k < n_; ++k) {
      const auto i = static_cast<std::size_t>(k);
      const double u = random_.Uniform();
      const bool closed = box.Bounded && std::isfinite(box.Lower[i]) && std::isfinite(box.Upper[i]);
      out[i] = closed ? box.Lower[i] + u * (box.Upper[i] - box.Lower[i])
                      : centre[i] + (2.0 * u - 1.0) * reach * shared_.Scales[i];
    }
    if (box.Bounded) box.Reflect(out.data());
  }

  // A point drawn around centre at which the model can be evaluated, in at most kStartDraws
  // draws; false when none could.
  bool DrawEvaluable(const std::vector<double>& centre, double reach, std::vector<double>& out,
                     double& loss) {
    for (int attempt = 0; attempt < kStartDraws; ++attempt) {
      DrawAround(centre, out, reach);
      if (Evaluate(out.data(), loss)) return true;
    }
    return false;
  }

  void DrawStart(std::vector<double>& x, double& f) {
    std::vector<double> trial(x.size());
    double loss = 0.0;
    if (DrawEvaluable(shared_.Start, kStartReach, trial, loss)) {
      x = trial;
      f = loss;
    }
  }

  // The standard deviation of the losses at the start and at a few points around it: the
  // size of the rises a chain must be able to climb at first.
  double StartTemperature(const std::vector<double>& x, double f) {
    std::vector<double> losses{f};
    std::vector<double> probe(x.size());
    for (int i = 0; i < kProbePoints; ++i) {
      DrawAround(x, probe, kProbeReach);
      double loss = 0.0;
      if (Evaluate(probe.data(), loss)) losses.push_back(loss);
    }
    double mean = 0.0;
    for (const double v : losses) mean += v / static_cast<double>(losses.size());
    double spread = 0.0;
    for (const double v : losses) spread += (v - mean) * (v - mean);
    spread = std::sqrt(spread / static_cast<double>(losses.size()));
    if (std::isfinite(spread) && spread > 0.0) return spread;
    // Every probe failed or gave the same loss: the loss's own size.
    return std::fabs(f) > 0.0 ? std::fabs(f) : 1.0;
  }

  void Anneal(std::vector<double>& x, double& f) {
    const double t0 = StartTemperature(x, f);
    // Both temperatures fall geometrically over the chain, so it explores with long steps
    // for much of its length before it settles.
    const double acceptanceRatio = std::pow(kFinalAcceptance, 1.0 / kChainSteps);
    const double stepRatio = std::pow(kFinalStep, 1.0 / kChainSteps);
    std::vector<double> trial(x.size());
    const TBox& box = ctx_->Box;
    int k = 0;
    for (; k < kChainSteps && !Stopped(); ++k) {
      const double temperature = t0 * std::pow(acceptanceRatio, k);
      const double stepTemperature = std::pow(stepRatio, k);
      for (int p = 0; p < n_; ++p) {
        const auto i = static_cast<std::size_t>(p);
        trial[i] = x[i] + kStepReach * shared_.Scales[i] *
                              AdaptiveStep(random_.Uniform(), stepTemperature);
      }
      if (box.Bounded) box.Reflect(trial.data());
      double loss = 0.0;
      if (!Evaluate(trial.data(), loss)) continue;
      // Metropolis: always down, up with probability exp(-rise / T).
      if (loss <= f || random_.Uniform() < std::exp(-(loss - f) / temperature)) {
        x = trial;
        f = loss;
        if (f < bestLoss_) {
          best_ = x;
          bestLoss_ = f;
          Publish(f);
        }
      }
    }
    shared_.Steps.fetch_add(k, std::memory_order_relaxed);
  }

  // Basin hopping that only ever goes down: every jump starts from the best point so far. A
  // jump lands where the model can be evaluated, as the polish needs to begin.
  void Hop(int hops) {
    std::vector<double> trial(best_.size());
    for (int hop = 0; hop < hops && !Stopped(); ++hop) {
      double loss = 0.0;
      if (DrawEvaluable(best_, kHopReach, trial, loss)) Polish(trial);
    }
  }

  void Publish(double loss) {
    double seen = shared_.BestLoss.load(std::memory_order_relaxed);
    while (loss < seen && !shared_.BestLoss.compare_exchange_weak(seen, loss)) {
    }
  }

  // Takes point when it evaluates below the best loss.
  void Offer(std::vector<double> point) {
    double loss = 0.0;
    if (Evaluate(point.data(), loss) && loss < bestLoss_) {
      best_ = std::move(point);
      bestLoss_ = loss;
      Publish(loss);
    }
  }

  // A local minimisation from point; its end is kept when it is the chain's best.
  void Polish(const std::vector<double>& point) {
    if (shared_.LeastSquaresPolish) {
      PolishLeastSquares(point);
    } else {
      PolishPattern(point);
    }
  }

  class TStopMonitor final : public ILeastSquaresMonitor {
   public:
    explicit TStopMonitor(const std::atomic<bool>& stop) : stop_(stop) {}
    bool Iteration(int, double, const double*, double, const TLossSums&) override {
      return !stop_.load(std::memory_order_relaxed);
    }

   private:
    const std::atomic<bool>& stop_;
  };

  void PolishLeastSquares(const std::vector<double>& point) {
    ctx_->Current = point;
    const std::unique_ptr<TResiduals> cost = MakeResiduals(*ctx_, [this] { ++evaluations_; });
    TStopMonitor monitor(shared_.Stop);
    TLeastSquaresResult result =
        SolveLeastSquares(*ctx_, *cost, shared_.LossKind, shared_.MaxIterations, monitor);
    if (result.Started) Offer(std::move(result.Best));
  }

  // Exploratory moves along each coordinate with a step per coordinate, a pattern move
  // after each success, and the steps halved when nothing improves.
  void PolishPattern(const std::vector<double>& point) {
    std::vector<double> base = point;
    double baseLoss = 0.0;
    if (!Evaluate(base.data(), baseLoss)) return;
    std::vector<double> steps(base.size());
    for (std::size_t i = 0; i < steps.size(); ++i) steps[i] = kPatternFirst * shared_.Scales[i];
    std::vector<double> trial(base.size());
    const TBox& box = ctx_->Box;
    while (!Stopped()) {
      std::vector<double> explored = base;
      double exploredLoss = baseLoss;
      for (std::size_t i = 0; i < base.size(); ++i) {
        for (const double sign : {1.0, -1.0}) {
          trial = explored;
          trial[i] += sign * steps[i];
          if (box.Bounded) trial[i] = std::clamp(trial[i], box.Lower[i], box.Upper[i]);
          double loss = 0.0;
          if (Evaluate(trial.data(), loss) && loss < exploredLoss) {
            explored = trial;
            exploredLoss = loss;
            break;
          }
        }
      }
      if (exploredLoss < baseLoss) {
        // The pattern move: on along the direction that just succeeded.
        for (std::size_t i = 0; i < base.size(); ++i) trial[i] = 2.0 * explored[i] - base[i];
        if (box.Bounded) box.Project(trial.data());
        base = explored;
        baseLoss = exploredLoss;
        double loss = 0.0;
        if (Evaluate(trial.data(), loss) && loss < baseLoss) {
          base = trial;
          baseLoss = loss;
        }
        continue;
      }
      bool finished = true;
      for (std::size_t i = 0; i < steps.size(); ++i) {
        steps[i] *= 0.5;
        if (steps[i] >= kPatternLast * shared_.Scales[i]) finished = false;
      }
      if (finished) break;
    }
    if (baseLoss < bestLoss_) {
      best_ = base;
      bestLoss_ = baseLoss;
      Publish(baseLoss);
    }
  }

  TChainEnd Flush(TChainEnd end) {
    shared_.Evaluations.fetch_add(evaluations_, std::memory_order_relaxed);
    return end;
  }

  TRunContext* ctx_ = nullptr;  // of the part running now
  TChainShared& shared_;
  const int chain_;
  TChainRandom random_;
  const int n_;
  bool reached_ = false;        // the chain has evaluated a point
  double startLoss_ = std::numeric_limits<double>::infinity();
  std::vector<double> best_;
  double bestLoss_ = std::numeric_limits<double>::infinity();
  std::int64_t evaluations_ = 0;
};

TSearchChain::TSearchChain(TChainShared& shared, int chain)
    : chain_(std::make_unique<TChain>(shared, chain)) {}

TSearchChain::~TSearchChain() = default;

TChainEnd TSearchChain::Begin(TRunContext& ctx) { return chain_->Begin(ctx); }

double TSearchChain::StartLoss() const { return chain_->StartLoss(); }

TChainEnd TSearchChain::Finish(TRunContext& ctx, const TChainPlan& plan) {
  return chain_->Finish(ctx, plan);
}

}  // namespace sa
