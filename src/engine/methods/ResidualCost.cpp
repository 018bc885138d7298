// The residuals and Jacobian of the least-squares methods, evaluated a block of rows at a
// time with the model's exact derivatives, and the sums of the last two points.

#include "engine/methods/ResidualCost.h"

#include "engine/methods/SetResiduals.h"
#include "expression/BlockLoops.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <mutex>
#include <span>

namespace sa {

std::unique_ptr<TResiduals> MakeResiduals(TRunContext& ctx, std::function<void()> onEvaluation) {
  if (ctx.SetLayout.Active()) return std::make_unique<TSetResiduals>(ctx, std::move(onEvaluation));
  return std::make_unique<TResidualCost>(ctx, std::move(onEvaluation));
}

TResidualCost::TResidualCost(TRunContext& ctx, std::function<void()> onEvaluation)
    : ctx_(ctx),
      onEvaluation_(std::move(onEvaluation)),
      rows_(static_cast<int>(ctx.Prepared.Y.size())),
      n_(ctx.n()) {
  set_num_residuals(rows_);
  mutable_parameter_block_sizes()->push_back(n_);
  blocks_.push_back({0, n_});
  scales_.assign(static_cast<std::size_t>(rows_), 1.0);
  evaluator_.Bind(ctx.Model, ctx.Prepared.ModelColumns, ctx.Params.Symbols);
  point_.assign(static_cast<std::size_t>(n_), 0.0);
  deviations_.assign(static_cast<std::size_t>(rows_), 0.0);
  derivatives_.assign(static_cast<std::size_t>(rows_) * static_cast<std::size_t>(n_), 0.0);
  if (const TRowPool* pool = ctx.Prepared.Pool.get()) {
    for (int slot = 1; slot < pool->Threads(); ++slot) {
      laneEvaluators_.push_back(std::make_unique<TDerivativeEvaluator>());
      laneEvaluators_.back()->Bind(ctx.Model, ctx.Prepared.ModelColumns, ctx.Params.Symbols);
    }
    chunks_.resize(ctx.Prepared.Chunks.size());
  }
}

namespace {

// Whether every value is finite, by integer bits that vectorise (see NonFiniteBit).
bool AllFinite(std::span<const double> values) {
  std::uint64_t nonFinite = 0;
  for (const double v : values) nonFinite |= block::NonFiniteBit(v);
  return (nonFinite >> 63) == 0;
}

// deviations[i] := y[i] - predicted[i] for i < count; returns ssq plus their squares added in
// row order. Not inlined: in the caller the sum is kept on the stack, and each row's
// addition waits for its store and reload.
[[gnu::noinline]] double AddDeviations(const double* y, const double* predicted, double* deviations,
                     std::size_t count, double ssq) {
  for (std::size_t i = 0; i < count; ++i) {
    const double d = y[i] - predicted[i];
    deviations[i] = d;
    ssq += d * d;
  }
  return ssq;
}

// out[i * N + j] := -scales[i] * derivatives[j * stride + i] for the rows i < count: the
// solver's row-major Jacobian rows from columns by parameter, N being the parameter count
// of most models, so that the row's loop is unrolled. Returns true.
template <std::size_t N>
bool WriteJacobianRows(double* out, const double* scales, const double* derivatives,
                       std::size_t stride, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i, out += N) {
    const double scale = -scales[i];
    for (std::size_t j = 0; j < N; ++j) out[j] = scale * derivatives[j * stride + i];
  }
  return true;
}

// The solver's own loss function of a robust loss at scale c; null for the other losses.
// The solver applies rho to the squared residual s, so each is scaled to c^2 rho(s / c^2):
// Huber, soft L1 and Cauchy take c, arctan (whose scaled form is a atan(s / a)) takes c^2.
std::unique_ptr<ceres::LossFunction> SolverLoss(int lossKind, double c) {
  switch (lossKind) {
    case LossHuber:
      return std::make_unique<ceres::HuberLoss>(c);
    case LossSoftL1:
      return std::make_unique<ceres::SoftLOneLoss>(c);
    case LossCauchy:
      return std::make_unique<ceres::CauchyLoss>(c);
    case LossArctan:
      return std::make_unique<ceres::ArctanLoss>(c * c);
    default:
      return nullptr;
  }
}
static_assert(LossArctan == LossCount - 1, "every robust loss has its solver loss above");

}  // namespace

void TResidualCost::AddTo(ceres::Problem& problem, double* x, ceres::Solver::Options& options) {
  options.linear_solver_type = ceres::DENSE_QR;
  if (!IsRobustLoss(ctx_.Run.LossKind)) {
    problem.AddResidualBlock(this, nullptr, x);
    return;
  }
  // A robust loss weighs each row's residual, so each row is a block of its own; the blocks
  // share the cost's one evaluation of all rows per point. The problem owns neither.
  if (rowBlocks_.empty()) {
    robustLoss_ = SolverLoss(ctx_.Run.LossKind, ctx_.Prepared.RobustScale);
    for (int i = 0; i < rows_; ++i) rowBlocks_.push_back(std::make_unique<TRowResidual>(*this, i, n_));
  }
  for (const std::unique_ptr<TRowResidual>& block : rowBlocks_)
    problem.AddResidualBlock(block.get(), robustLoss_.get(), x);
}

void TResidualCost::SetScales(const std::vector<double>& scales) {
  scales_ = scales;
}

bool TResidualCost::SamePoint(const std::vector<double>& a, const double* b) const {
  // Bitwise, so that a point the solver asks for again is recognised exactly.
  return std::equal(a.begin(), a.end(), b, [](double x, double y) {
    return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y);
  });
}

const TLossSums* TResidualCost::SumsAt(const double* point) const {
  if (current_.Valid && SamePoint(current_.Point, point)) return &current_.Sums;
  if (accepted_.Valid && SamePoint(accepted_.Point, point)) return &accepted_.Sums;
  return nullptr;
}

template <class TForm>
bool TResidualCost::ForChunks(const TForm& form) const {
  auto task = [&](int chunk, int slot) {
    const int begin = chunk * ChunkRows;
    chunks_[static_cast<std::size_t>(chunk)].Ok = form(begin, std::min(begin + ChunkRows, rows_), slot);
  };
  ctx_.Prepared.Pool->Run(static_cast<int>(chunks_.size()), task);
  return std::all_of(chunks_.begin(), chunks_.end(), [](const TChunk& c) { return c.Ok; });
}

bool TResidualCost::FormRows(TDerivativeEvaluator& evaluator, int begin, int end,
                             TLossSums& s) const {
  const TPreparedRows& p = ctx_.Prepared;
  const TLossRow& loss = *FindLossRow(ctx_.Run.LossKind);
  const bool plain = loss.Term == nullptr && loss.Rho == nullptr;
  const auto rows = static_cast<std::size_t>(rows_);
  // The sums in locals: through s they would be stored and reloaded at every row, since
  // the deviations written beside them might alias them.
  double ssq = s.Ssq;
  double terms = s.Terms;
  std::uint64_t nonFinite = 0;
  // Block by block while the block's values and tangents are in the first-level cache.
  for (int first = begin; first < end; first += BlockRows) {
    const int count = std::min(BlockRows, end - first);
    if (evaluator.Evaluate(first, count) < count) return false;
    const auto row0 = static_cast<std::size_t>(first);
    const auto length = static_cast<std::size_t>(count);
    const double* y = p.Y.data() + row0;
    double* deviations = deviations_.data() + row0;
    if (plain) {
      ssq = AddDeviations(y, evaluator.Values(), deviations, length, ssq);
    } else {
      const double* predicted = evaluator.Values();
      for (std::size_t i = 0; i < length; ++i) {
        const std::size_t row = row0 + i;
        const double d = y[i] - predicted[i];
        deviations[i] = d;
        ssq += d * d;
        if (loss.Term != nullptr) terms += loss.Term(d, loss.Weighted ? p.ScaledW[row] : 1.0);
        if (loss.Rho != nullptr) terms += loss_terms::RobustTerm(loss.Rho, d, p.W[row], p.RobustScale);
      }
    }
    for (int j = 0; j < n_; ++j) {
      const double* tangent = evaluator.Derivative(j);
      double* column = derivatives_.data() + static_cast<std::size_t>(j) * rows + row0;
      for (std::size_t i = 0; i < length; ++i) {
        column[i] = tangent[i];
        nonFinite |= block::NonFiniteBit(tangent[i]);
      }
    }
  }
  s.Ssq = ssq;
  s.Terms = terms;
  // A derivative beyond the double range makes the point unusable for the solver, even
  // where the loss itself could be formed.
  return (nonFinite >> 63) == 0;
}

bool TResidualCost::EvaluateFresh(const double* x) const {
  std::copy_n(x, n_, point_.begin());
  pointValid_ = true;
  pointOk_ = false;
  if (onEvaluation_) onEvaluation_();

  TLossSums s;
  {
    // The window's snapshot of the model's values sees one whole point.
    std::lock_guard<std::mutex> lock(ctx_.Run.StateMutex);
    SetParameters(ctx_.Model, ctx_.Params, x);
    if (chunks_.empty()) {
      if (!FormRows(evaluator_, 0, rows_, s)) return false;
    } else {
      const bool formed = ForChunks([this](int begin, int end, int slot) {
        TChunk& chunk = chunks_[static_cast<std::size_t>(begin / ChunkRows)];
        chunk.Sums = {};
        TDerivativeEvaluator& evaluator =
            slot == 0 ? evaluator_ : *laneEvaluators_[static_cast<std::size_t>(slot - 1)];
        return FormRows(evaluator, begin, end, chunk.Sums);
      });
      if (!formed) return false;
      for (const TChunk& chunk : chunks_) {
        s.Ssq += chunk.Sums.Ssq;
        s.Terms += chunk.Sums.Terms;
      }
    }
  }
  // A deviation beyond the double range makes the point unusable for the solver, even where
  // the loss itself could be formed (a finite SSQ bounds every |d|).
  if (!std::isfinite(s.Ssq)) return false;
  s.Sst = ctx_.Prepared.SST;
  current_.Point.assign(x, x + n_);
  current_.Sums = s;
  current_.Valid = true;
  pointOk_ = true;
  return true;
}

bool TResidualCost::EvaluateAt(const double* x) const {
  if (pointValid_ && SamePoint(point_, x)) return pointOk_;
  return EvaluateFresh(x);
}

bool TResidualCost::EvaluateRow(const double* x, int i, double* residual,
                                double* jacobian) const {
  if (!EvaluateAt(x)) return false;
  const auto row = static_cast<std::size_t>(i);
  const double scale = scales_[row];
  *residual = scale * deviations_[row];
  if (!std::isfinite(*residual)) return false;
  if (jacobian != nullptr) {
    accepted_ = current_;
    const auto n = static_cast<std::size_t>(n_);
    const auto rows = static_cast<std::size_t>(rows_);
    for (std::size_t j = 0; j < n; ++j) jacobian[j] = -scale * derivatives_[j * rows + row];
  }
  return true;
}

TRowResidual::TRowResidual(const TResidualCost& cost, int row, int n) : cost_(cost), row_(row) {
  set_num_residuals(1);
  mutable_parameter_block_sizes()->push_back(n);
}

bool TRowResidual::Evaluate(double const* const* parameters, double* residuals,
                            double** jacobians) const {
  return cost_.EvaluateRow(parameters[0], row_, residuals,
                           jacobians != nullptr ? jacobians[0] : nullptr);
}

bool TResidualCost::WriteRows(int begin, int end, double* residuals, double* jacobian) const {
  const auto first = static_cast<std::size_t>(begin);
  const auto count = static_cast<std::size_t>(end - begin);
  const double* scales = scales_.data() + first;
  const double* deviations = deviations_.data() + first;
  double* r = residuals + first;
  for (std::size_t i = 0; i < count; ++i) r[i] = scales[i] * deviations[i];
  if (!AllFinite({r, count})) return false;
  if (jacobian == nullptr) return true;
  // Row-major, as the solver lays out one block: d r_i / d p_j = -s_i * d predicted_i / d p_j.
  const auto n = static_cast<std::size_t>(n_);
  const auto rows = static_cast<std::size_t>(rows_);
  const double* derivatives = derivatives_.data() + first;
  double* out = jacobian + first * n;
  switch (n) {
    case 1: return WriteJacobianRows<1>(out, scales, derivatives, rows, count);
    case 2: return WriteJacobianRows<2>(out, scales, derivatives, rows, count);
    case 3: return WriteJacobianRows<3>(out, scales, derivatives, rows, count);
    case 4: return WriteJacobianRows<4>(out, scales, derivatives, rows, count);
    case 5: return WriteJacobianRows<5>(out, scales, derivatives, rows, count);
    case 6: return WriteJacobianRows<6>(out, scales, derivatives, rows, count);
    default: break;
  }
  for (std::size_t i = 0; i < count; ++i, out += n) {
    const double scale = -scales[i];
    for (std::size_t j = 0; j < n; ++j) out[j] = scale * derivatives[j * rows + i];
  }
  return true;
}

bool TResidualCost::Evaluate(double const* const* parameters, double* residuals,
                             double** jacobians) const {
  const double* x = parameters[0];
  if (!EvaluateAt(x)) return false;
  double* jacobian = jacobians != nullptr ? jacobians[0] : nullptr;
  const bool written =
      chunks_.empty() ? WriteRows(0, rows_, residuals, jacobian)
                      : ForChunks([&](int begin, int end, int) {
                          return WriteRows(begin, end, residuals, jacobian);
                        });
  if (!written) return false;
  if (jacobian != nullptr) accepted_ = current_;
  return true;
}

}  // namespace sa
