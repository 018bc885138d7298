// The residuals of a global fit by set: each set's rows evaluated with its own values and
// the exact derivatives, cached as the one-block residuals are, and the solver's blocks.

#include "engine/methods/SetResiduals.h"

#include <ceres/ordered_groups.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <mutex>

namespace sa {
namespace {

// Evaluates each set's rows at its local vector and serves the solver's residuals and Jacobians
// and the loss sums from that one result. The solver enters through a set's Evaluate, other
// callers through TSetResiduals, which gathers each set's local vector from x; both end in the
// same per-set cache. A fresh evaluation writes into the shared model, evaluator and deviations,
// so sets must be evaluated one after another. Cached points match by bits: a NaN equals itself,
// while 0.0 and -0.0 differ.
bool SamePoint(const std::vector<double>& a, const double* b) {
  return std::equal(a.begin(), a.end(), b, [](double x, double y) {
    return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y);
  });
}

}  // namespace

// The residual block of one set: its rows, over the shared block (when it has coordinates)
// and the set's own block (when it has). A point is the set's local vector: the shared
// coordinates, then its own.
class TSetResiduals::TSetCost final : public ceres::CostFunction {
 public:
  TSetCost(const TSetResiduals& owner, int set)
      : owner_(owner),
        set_(set),
        span_(owner.ctx_.SetLayout.Sets[static_cast<std::size_t>(set)]),
        q_(owner.ctx_.SetLayout.SharedCoordinates),
        m_(span_.Coordinates),
        rows_(span_.End - span_.Begin),
        count_(owner.ctx_.AllParams.Count()) {
    set_num_residuals(rows_);
    // An absent block is left out, not given size zero, so without shared coordinates the set's
    // own block is number 0. AddTo and Evaluate rely on this order.
    if (q_ > 0) mutable_parameter_block_sizes()->push_back(q_);
    if (m_ > 0) mutable_parameter_block_sizes()->push_back(m_);
    point_.assign(static_cast<std::size_t>(q_ + m_), 0.0);
    predicted_.assign(static_cast<std::size_t>(rows_), 0.0);
    derivatives_.assign(static_cast<std::size_t>(rows_) * static_cast<std::size_t>(count_), 0.0);
  }

  bool HasShared() const { return q_ > 0; }
  bool HasOwn() const { return m_ > 0; }
  int FirstOwn() const { return span_.FirstCoordinate; }

  // The set's local vector of the optimised vector x.
  void Gather(const double* x, std::vector<double>& local) const {
    // With q_ = 2, FirstCoordinate = 5 and m_ = 3, local becomes x[0], x[1], x[5], x[6], x[7].
    local.resize(static_cast<std::size_t>(q_ + m_));
    std::copy_n(x, q_, local.begin());
    std::copy_n(x + span_.FirstCoordinate, m_, local.begin() + q_);
  }

  // A point that failed is remembered too, and fails again without a second evaluation.
  bool EvaluateAt(const double* local) const {
    if (pointValid_ && SamePoint(point_, local)) return pointOk_;
    return EvaluateFresh(local);
  }

  const TLossSums* SumsAt(const double* local) const {
    if (current_.Valid && SamePoint(current_.Point, local)) return &current_.Sums;
    if (accepted_.Valid && SamePoint(accepted_.Point, local)) return &accepted_.Sums;
    return nullptr;
  }

  bool Evaluate(double const* const* parameters, double* residuals,
                double** jacobians) const override {
    const double* shared = q_ > 0 ? parameters[0] : nullptr;
    const double* own = m_ > 0 ? parameters[q_ > 0 ? 1 : 0] : nullptr;
    // A null pointer comes with a count of zero, so nothing is read through it.
    std::copy_n(shared, q_, local_.begin());
    std::copy_n(own, m_, local_.begin() + q_);
    if (!EvaluateAt(local_.data())) return false;
    const std::vector<double>& scales = owner_.scales_;
    const std::vector<double>& deviations = owner_.deviations_;
    for (int i = 0; i < rows_; ++i) {
      const auto row = static_cast<std::size_t>(span_.Begin + i);
      // Scales are applied here, outside the cache, so new ones from SetScales take effect at a
      // cached point without evaluating the model again.
      residuals[i] = scales[row] * deviations[row];
      if (!std::isfinite(residuals[i])) return false;
    }
    if (jacobians == nullptr) return true;
    // Ceres asks for Jacobians at the start and at steps it accepts. Keeping these sums apart lets
    // SumsAt still answer for that point after a rejected trial has overwritten current_.
    accepted_ = current_;
    const std::vector<int>& position = owner_.ctx_.ParamPosition;
    const auto count = static_cast<std::size_t>(count_);
    // Row-major per block: d r_i / d p = -s_i * d predicted_i / d p.
    auto fill = [&](double* block, int first, int size) {
      // Ceres passes null for a block whose derivatives it does not need.
      if (block == nullptr) return;
      for (int i = 0; i < rows_; ++i) {
        const double scale = scales[static_cast<std::size_t>(span_.Begin + i)];
        const double* d = derivatives_.data() + static_cast<std::size_t>(i) * count;
        // ParamPosition turns an optimised coordinate into its column among all free parameters.
        // With size = 2, row i = 3 and k = 1 fill block[7].
        for (int k = 0; k < size; ++k)
          block[i * size + k] = -scale * d[position[static_cast<std::size_t>(first + k)]];
      }
    };
    if (q_ > 0) fill(jacobians[0], 0, q_);
    if (m_ > 0) fill(jacobians[q_ > 0 ? 1 : 0], span_.FirstCoordinate, m_);
    return true;
  }

 private:
  bool EvaluateFresh(const double* local) const {
    // The point is recorded as failed before any work, so every early return below leaves a
    // remembered failure.
    std::copy_n(local, q_ + m_, point_.begin());
    pointValid_ = true;
    pointOk_ = false;
    if (set_ == 0 && owner_.onEvaluation_) owner_.onEvaluation_();
    TRunContext& ctx = owner_.ctx_;
    const TPreparedRows& p = ctx.Prepared;
    TDerivativeEvaluator& evaluator = owner_.evaluator_;
    const auto count = static_cast<std::size_t>(count_);
    {
      // Held across both setting the values and evaluating, so no other holder of the mutex can
      // change the model in between.
      std::lock_guard<std::mutex> lock(ctx.Run.StateMutex);
      for (const TSetLayout::TValue& value : span_.Values) {
        const int c = value.Coordinate;
        // A negative coordinate marks a value that is not optimised. With q_ = 2 and
        // FirstCoordinate = 5, coordinate 6 reads local[3], where Gather put x[6].
        const double v = c < 0 ? value.Value : c < q_ ? local[c] : local[q_ + c - span_.FirstCoordinate];
        ctx.Model.SetValueAt(value.Symbol, v);
      }
      for (int first = 0; first < rows_; first += BlockRows) {
        const int length = std::min(BlockRows, rows_ - first);
        // One short block fails the whole point; the partly overwritten arrays are not used,
        // because pointOk_ is still false.
        if (evaluator.Evaluate(span_.Begin + first, length) < length) return false;
        std::copy_n(evaluator.Values(), length, predicted_.begin() + first);
        for (std::size_t j = 0; j < count; ++j) {
          // The evaluator yields one column per parameter; they are stored by row, as Evaluate
          // reads them.
          const double* d = evaluator.Derivative(static_cast<int>(j));
          for (int r = 0; r < length; ++r)
            derivatives_[static_cast<std::size_t>(first + r) * count + j] = d[r];
        }
      }
    }
    const TLossRow& loss = *FindLossRow(ctx.Run.LossKind);
    TLossSums s;
    for (int i = 0; i < rows_; ++i) {
      const auto row = static_cast<std::size_t>(span_.Begin + i);
      const double d = p.Y[row] - predicted_[static_cast<std::size_t>(i)];
      owner_.deviations_[row] = d;
      s.Ssq += d * d;
      if (loss.Term != nullptr) s.Terms += loss.Term(d, loss.Weighted ? p.ScaledW[row] : 1.0);
    }
    // The sum catches any NaN or infinite deviation, and also overflow: a finite deviation of
    // 1e200 fails here.
    if (!std::isfinite(s.Ssq)) return false;
    for (const double derivative : derivatives_)
      if (!std::isfinite(derivative)) return false;
    // Set only after every check, so a failed trial leaves the sums of the last good point in
    // place.
    current_.Point.assign(local, local + q_ + m_);
    current_.Sums = s;
    current_.Valid = true;
    pointOk_ = true;
    return true;
  }

  const TSetResiduals& owner_;
  const int set_;
  const TSetLayout::TSpan& span_;
  const int q_;
  const int m_;
  const int rows_;
  const int count_;
  // Sized from q_ and m_, so it must stay declared after them.
  mutable std::vector<double> local_ = std::vector<double>(static_cast<std::size_t>(q_ + m_));
  mutable std::vector<double> point_;
  mutable bool pointValid_ = false;
  mutable bool pointOk_ = false;
  mutable std::vector<double> predicted_;
  mutable std::vector<double> derivatives_;  // rows x every free parameter of the model
  mutable TPointSums current_;
  mutable TPointSums accepted_;
};

TSetResiduals::TSetResiduals(TRunContext& ctx, std::function<void()> onEvaluation)
    : ctx_(ctx), onEvaluation_(std::move(onEvaluation)) {
  const TSetLayout& layout = ctx.SetLayout;
  if (layout.SharedCoordinates > 0) blocks_.push_back({0, layout.SharedCoordinates});
  for (const TSetLayout::TSpan& span : layout.Sets)
    if (span.Coordinates > 0) blocks_.push_back({span.FirstCoordinate, span.Coordinates});
  scales_.assign(ctx.Prepared.Y.size(), 1.0);
  deviations_.assign(ctx.Prepared.Y.size(), 0.0);
  // Bound to all free parameters in AllParams order, which makes derivative j column j of each
  // set's table.
  evaluator_.Bind(ctx.Model, ctx.Prepared.ModelColumns, ctx.AllParams.Symbols);
  for (std::size_t set = 0; set < layout.Sets.size(); ++set)
    costs_.push_back(std::make_unique<TSetCost>(*this, static_cast<int>(set)));
}

// Defined here because unique_ptr needs the complete TSetCost to delete it.
TSetResiduals::~TSetResiduals() = default;

void TSetResiduals::AddTo(ceres::Problem& problem, double* x, ceres::Solver::Options& options) {
  bool anyOwn = false;
  bool anyShared = false;
  for (const auto& cost : costs_) {
    std::vector<double*> blocks;
    if (cost->HasShared()) blocks.push_back(x);
    if (cost->HasOwn()) blocks.push_back(x + cost->FirstOwn());
    // costs_ keeps ownership, so the problem must be built not to own its cost functions and must
    // not use them after this object is gone. Without a Ceres loss, weighting comes from the
    // scales alone.
    problem.AddResidualBlock(cost.get(), nullptr, blocks);
    anyOwn = anyOwn || cost->HasOwn();
    anyShared = anyShared || cost->HasShared();
  }
  if (anyShared && anyOwn) {
    // The sets' blocks are eliminated first (no residual joins two of them), leaving the
    // shared parameters' small dense system.
    auto ordering = std::make_shared<ceres::ParameterBlockOrdering>();
    for (const auto& cost : costs_)
      if (cost->HasOwn()) ordering->AddElementToGroup(x + cost->FirstOwn(), 0);
    ordering->AddElementToGroup(x, 1);
    // With 2 shared parameters and ten sets of 3 each, 32 unknowns reduce to a dense 2 x 2 system.
    options.linear_solver_type = ceres::DENSE_SCHUR;
    options.linear_solver_ordering = ordering;
  } else if (anyOwn) {
    options.linear_solver_type = ceres::SPARSE_NORMAL_CHOLESKY;
    options.sparse_linear_algebra_library_type = ceres::SUITE_SPARSE;
  } else {
    options.linear_solver_type = ceres::DENSE_QR;
  }
}

// Stops at the first set that fails, leaving later sets at their earlier points, so Deviations
// belongs to x only after true.
bool TSetResiduals::EvaluateAt(const double* x) const {
  std::vector<double> local;
  for (const auto& cost : costs_) {
    cost->Gather(x, local);
    if (!cost->EvaluateAt(local.data())) return false;
  }
  return true;
}

// Evaluates nothing: one set without a match gives null. The result points to sums_, which the
// next successful call overwrites.
const TLossSums* TSetResiduals::SumsAt(const double* point) const {
  std::vector<double> local;
  TLossSums total;
  for (const auto& cost : costs_) {
    cost->Gather(point, local);
    const TLossSums* sums = cost->SumsAt(local.data());
    if (sums == nullptr) return nullptr;
    total.Ssq += sums->Ssq;
    total.Terms += sums->Terms;
  }
  total.Sst = ctx_.Prepared.SST;
  sums_ = total;
  return &sums_;
}

}  // namespace sa
