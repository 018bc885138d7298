// The derivative pass: the block evaluator's steps one at a time, each followed by the tangents
// of its result, tangent_j(r) = dr/da * tangent_j(a) + dr/db * tangent_j(b), over the rows
// whose value it just computed.
//
// Why the rows are cut the way they are: the value pass ends a block at the first row whose
// Evaluate fails (see BlockEvaluate.cpp), and a row that is not differentiable ends it as
// well, but a row that does both must report the value failure. So two ends are kept: the
// rows before the first value failure (valueRows) and before the first non-differentiable
// row (smoothRows). Values are computed for the rows up to and including row smoothRows, so
// that a value failure of that very row is still found; tangents only for the rows before
// both ends.

#include "expression/DerivativeEvaluate.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <stdexcept>

#include "expression/BlockLoops.h"
#include "expression/MathPolicy.h"
#include "expression/ProcessorFeatures.h"

namespace sa {
namespace {

using block::NonFiniteBit;
using block::TArg;

// Bit 63 is set when a tangent t is not finite while the value v it belongs to is.
inline std::uint64_t UnsmoothBit(double t, double v) {
  return NonFiniteBit(t) & ~NonFiniteBit(v);
}

// The first row whose tangent is not finite while its value is, or n.
int FirstUnsmooth(const double* t, const double* v, int n) {
  for (int i = 0; i < n; ++i) {
    if (!std::isfinite(t[i]) && std::isfinite(v[i])) return i;
  }
  return n;
}

// t[i] := pa[i] * ta[i] for the rows 0..n-1; returns the first row that is not smooth, or n.
// kPS, kTS: the partial, the tangent is one value for every row.
template <bool kPS, bool kTS>
[[gnu::always_inline]] inline int CombineOneBody(double* __restrict t, const double* pPa,
                                                 const double* pTa, const double* v, int n) {
  const TArg<kPS> pa(pPa);
  const TArg<kTS> ta(pTa);
  std::uint64_t unsmooth = 0;
  for (int i = 0; i < n; ++i) {
    const double d = pa[i] * ta[i];
    t[i] = d;
    unsmooth |= UnsmoothBit(d, v[i]);
  }
  if ((unsmooth >> 63) == 0) [[likely]]
    return n;
  return FirstUnsmooth(t, v, n);
}

// t[i] := pa[i] * ta[i] + pb[i] * tb[i].
template <bool kPaS, bool kTaS, bool kPbS, bool kTbS>
[[gnu::always_inline]] inline int CombineTwoBody(double* __restrict t, const double* pPa,
                                                 const double* pTa, const double* pPb,
                                                 const double* pTb, const double* v, int n) {
  const TArg<kPaS> pa(pPa);
  const TArg<kTaS> ta(pTa);
  const TArg<kPbS> pb(pPb);
  const TArg<kTbS> tb(pTb);
  std::uint64_t unsmooth = 0;
  for (int i = 0; i < n; ++i) {
    const double d = pa[i] * ta[i] + pb[i] * tb[i];
    t[i] = d;
    unsmooth |= UnsmoothBit(d, v[i]);
  }
  if ((unsmooth >> 63) == 0) [[likely]]
    return n;
  return FirstUnsmooth(t, v, n);
}

// Each loop twice, like the value kernels: for the baseline processor and, on x86-64, for one
// with AVX2.
template <bool kPS, bool kTS>
int CombineOne(double* t, const double* pa, const double* ta, const double* v, int n) {
  return CombineOneBody<kPS, kTS>(t, pa, ta, v, n);
}
template <bool kPaS, bool kTaS, bool kPbS, bool kTbS>
int CombineTwo(double* t, const double* pa, const double* ta, const double* pb, const double* tb,
               const double* v, int n) {
  return CombineTwoBody<kPaS, kTaS, kPbS, kTbS>(t, pa, ta, pb, tb, v, n);
}
#if SA_X86_64_KERNELS
template <bool kPS, bool kTS>
[[gnu::target("avx2")]] int CombineOneAvx2(double* t, const double* pa, const double* ta,
                                           const double* v, int n) {
  return CombineOneBody<kPS, kTS>(t, pa, ta, v, n);
}
template <bool kPaS, bool kTaS, bool kPbS, bool kTbS>
[[gnu::target("avx2")]] int CombineTwoAvx2(double* t, const double* pa, const double* ta,
                                           const double* pb, const double* tb, const double* v,
                                           int n) {
  return CombineTwoBody<kPaS, kTaS, kPbS, kTbS>(t, pa, ta, pb, tb, v, n);
}
#endif

using TCombineOne = int (*)(double* t, const double* pa, const double* ta, const double* v, int n);
using TCombineTwo = int (*)(double* t, const double* pa, const double* ta, const double* pb,
                            const double* tb, const double* v, int n);

// The loops by which of their inputs are one value for every row: bit 0 the first partial,
// bit 1 its tangent, bit 2 the second partial, bit 3 its tangent.
template <bool kAvx2, int kBits>
constexpr TCombineOne CombineOneOf() {
  constexpr bool kPS = (kBits & 1) != 0;
  constexpr bool kTS = (kBits & 2) != 0;
#if SA_X86_64_KERNELS
  if constexpr (kAvx2) return CombineOneAvx2<kPS, kTS>;
#endif
  return CombineOne<kPS, kTS>;
}
template <bool kAvx2, int kBits>
constexpr TCombineTwo CombineTwoOf() {
  constexpr bool kPaS = (kBits & 1) != 0;
  constexpr bool kTaS = (kBits & 2) != 0;
  constexpr bool kPbS = (kBits & 4) != 0;
  constexpr bool kTbS = (kBits & 8) != 0;
#if SA_X86_64_KERNELS
  if constexpr (kAvx2) return CombineTwoAvx2<kPaS, kTaS, kPbS, kTbS>;
#endif
  return CombineTwo<kPaS, kTaS, kPbS, kTbS>;
}
template <int... kBits>
constexpr TCombineOne kCombineOne[2][sizeof...(kBits)] = {{CombineOneOf<false, kBits>()...},
                                                          {CombineOneOf<true, kBits>()...}};
template <int... kBits>
constexpr TCombineTwo kCombineTwo[2][sizeof...(kBits)] = {{CombineTwoOf<false, kBits>()...},
                                                          {CombineTwoOf<true, kBits>()...}};
constexpr auto& kOne = kCombineOne<0, 1, 2, 3>;
constexpr auto& kTwo = kCombineTwo<0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15>;

constexpr double kPlusOne = 1.0;
constexpr double kMinusOne = -1.0;

}  // namespace

void TDerivativeEvaluator::Bind(const TFormula& formula, std::span<const double* const> columns,
                                std::span<const int> parameters) {
  if (parameters.size() > static_cast<std::size_t>(MaxParameters)) {
    throw std::invalid_argument("more parameters to differentiate by than the evaluator takes");
  }
  std::array<std::uint64_t, TFormula::MaxSymbols> symbolMask{};
  for (std::size_t j = 0; j < parameters.size(); ++j) {
    if (parameters[j] < 0 || parameters[j] >= formula.SymbolCount()) {
      throw std::invalid_argument("a parameter to differentiate by is not a symbol of the formula");
    }
    symbolMask[static_cast<std::size_t>(parameters[j])] |= std::uint64_t{1} << j;
  }
  values_.Bind(formula, columns);
  parameters_.assign(parameters.begin(), parameters.end());
  tangentSteps_.clear();
  failure_ = {};
  rowValues_ = nullptr;

  const std::size_t p = parameters_.size();
  const std::vector<TBlockEvaluator::TStep>& steps = values_.Steps();
  std::size_t blocks = 0;
  std::size_t slots = 0;
  for (const TBlockEvaluator::TStep& step : steps) {
    std::size_t& count = step.Shared ? slots : blocks;
    count = std::max(count, static_cast<std::size_t>(step.ResultIndex) + 1);
  }
  blockTangents_.assign(blocks * p * BlockRows, 0.0);
  sharedTangents_.assign(std::max<std::size_t>(slots * p, 1), 0.0);
  partialA_.assign(BlockRows, 0.0);
  partialB_.assign(BlockRows, 0.0);
  ones_.assign(BlockRows, 1.0);
  zeros_.assign(BlockRows, 0.0);
  spread_.assign(std::max<std::size_t>(p, 1) * BlockRows, 0.0);
  derivatives_.assign(p, zeros_.data());

  // Which parameters the value now held by each block and shared slot depends on; the value
  // pass gives a block to a new value only after the last use of the one before.
  std::vector<std::uint64_t> blockMask(blocks, 0);
  std::vector<std::uint64_t> slotMask(slots, 0);
  using TKind = TBlockEvaluator::TSourceKind;
  auto tangentOf = [&](const TBlockEvaluator::TSource& source, std::uint64_t& mask) -> TTangent {
    if (source.Index >= 0) {
      const auto index = static_cast<std::size_t>(source.Index);
      if (source.Kind == TKind::Block) {
        mask = blockMask[index];
        return {blockTangents_.data() + index * p * BlockRows, BlockRows, true};
      }
      mask = slotMask[index];
      return {sharedTangents_.data() + index * p, 1, false};
    }
    // A parameter's tangent by itself is 1; a literal, a constant or a data variable has none.
    mask = source.Symbol >= 0 ? symbolMask[static_cast<std::size_t>(source.Symbol)] : 0;
    return {ones_.data(), 0, false};
  };

  tangentSteps_.reserve(steps.size());
  for (const TBlockEvaluator::TStep& step : steps) {
    TTangentStep t;
    t.A = tangentOf(step.A, t.MaskA);
    t.B = tangentOf(step.B, t.MaskB);
    const TDerivativeRule& rule = DerivativeRule(step.Code);
    t.MaskR = rule.Constant ? 0 : (t.MaskA | t.MaskB);
    if (t.MaskR != 0) {
      const bool aShared = step.A.Kind == TKind::Shared;
      const bool bShared = !IsBinaryCode(step.Code) || step.B.Kind == TKind::Shared;
      t.PartialA = rule.A;
      t.PartialB = rule.B;
      t.ComputeA = t.MaskA != 0 && rule.A == TPartial::Computed;
      t.ComputeB = t.MaskB != 0 && rule.B == TPartial::Computed;
      if (t.ComputeA || t.ComputeB) t.Partials = rule.Kernel(aShared, bShared, step.Exponent);
      // A partial that is a constant or a shared operand's value is one value for every row.
      auto sharedPartial = [](TPartial partial, bool otherShared) {
        return partial == TPartial::One || partial == TPartial::MinusOne ||
               (partial == TPartial::OtherOperand && otherShared);
      };
      const int bits = (sharedPartial(rule.A, bShared) ? 1 : 0) | (t.A.PerRow ? 0 : 2) |
                       (sharedPartial(rule.B, aShared) ? 4 : 0) | (t.B.PerRow ? 0 : 8);
      const std::size_t isa = ProcessorHasAvx2() ? 1 : 0;
      t.OnlyA = kOne[isa][static_cast<std::size_t>(bits & 3)];
      t.OnlyB = kOne[isa][static_cast<std::size_t>(bits >> 2)];
      t.Both = kTwo[isa][static_cast<std::size_t>(bits)];
    }
    const auto index = static_cast<std::size_t>(step.ResultIndex);
    if (step.Shared) {
      t.Result = sharedTangents_.data() + index * p;
      t.ResultStride = 1;
      slotMask[index] = t.MaskR;
    } else {
      t.Result = blockTangents_.data() + index * p * BlockRows;
      t.ResultStride = BlockRows;
      blockMask[index] = t.MaskR;
    }
    tangentSteps_.push_back(t);
  }
  resultMask_ = 0;
  result_ = {};
  if (!values_.EmptyProgram()) result_ = tangentOf(values_.Result(), resultMask_);
}

// The tangents of one step's result over rows 0..rows-1 (one row for a shared step); a row
// that is not smooth there ends smoothRows.
void TDerivativeEvaluator::Differentiate(const TBlockEvaluator::TStep& step, const TTangentStep& t,
                                         int first, int rows, int& smoothRows) {
  const int n = step.Shared ? 1 : rows;
  const double* a = values_.Resolve(step.A, first);
  const double* b = values_.Resolve(step.B, first);
  const double* v = step.Result;
  if (t.Partials != nullptr) {
    t.Partials(t.ComputeA ? partialA_.data() : nullptr, t.ComputeB ? partialB_.data() : nullptr, a,
               b, v, n);
  }
  auto partial = [v](TPartial source, const double* computed, const double* other) {
    switch (source) {
      case TPartial::One:
        return &kPlusOne;
      case TPartial::MinusOne:
        return &kMinusOne;
      case TPartial::OtherOperand:
        return other;
      case TPartial::Result:
        return v;
      case TPartial::Computed:
        break;
    }
    return computed;
  };
  const double* pa = partial(t.PartialA, partialA_.data(), b);
  const double* pb = partial(t.PartialB, partialB_.data(), a);
  int smooth = n;
  for (std::uint64_t m = t.MaskR; m != 0; m &= m - 1) {
    const int j = std::countr_zero(m);
    double* out = t.Result + static_cast<std::ptrdiff_t>(j) * t.ResultStride;
    const bool inA = ((t.MaskA >> j) & 1) != 0;
    const bool inB = ((t.MaskB >> j) & 1) != 0;
    int done;
    if (inA && inB) {
      done = t.Both(out, pa, t.A.For(j), pb, t.B.For(j), v, n);
    } else if (inA) {
      done = t.OnlyA(out, pa, t.A.For(j), v, n);
    } else {
      done = t.OnlyB(out, pb, t.B.For(j), v, n);
    }
    smooth = std::min(smooth, done);
  }
  if (smooth < n) smoothRows = step.Shared ? 0 : smooth;
}

int TDerivativeEvaluator::Evaluate(int first, int count) {
  if (!Bound() || count < 1 || count > BlockRows || first < 0) {
    throw std::out_of_range("derivative evaluation of rows outside 1..BlockRows or before binding");
  }
  failure_ = {};
  std::fill(derivatives_.begin(), derivatives_.end(), zeros_.data());
  if (values_.EmptyProgram()) {
    failure_.Cause = TRowFailure::TCause::MathError;
    rowValues_ = nullptr;
    return 0;
  }
  const TEvaluationScope scope;
  int valueRows = count;
  int smoothRows = count;
  const std::vector<TBlockEvaluator::TStep>& steps = values_.Steps();
  for (std::size_t s = 0; s < steps.size(); ++s) {
    const int length = std::min(valueRows, smoothRows + 1);
    const int done = values_.RunStep(steps[s], first, length);
    if (done < length) valueRows = done;
    if (valueRows == 0) break;
    const int smooth = std::min(valueRows, smoothRows);
    if (tangentSteps_[s].MaskR != 0 && smooth > 0) {
      Differentiate(steps[s], tangentSteps_[s], first, smooth, smoothRows);
    }
  }
  int rows = valueRows;
  if (valueRows <= smoothRows) {
    if (valueRows < count) failure_ = values_.Failure();
  } else {
    rows = smoothRows;
    failure_.Cause = TRowFailure::TCause::NotDifferentiable;
  }
  rowValues_ = values_.ResultValues(first, rows);
  for (std::size_t j = 0; j < derivatives_.size(); ++j) {
    if (((resultMask_ >> j) & 1) == 0) continue;
    const double* tangent = result_.For(static_cast<int>(j));
    if (result_.PerRow) {
      derivatives_[j] = tangent;
    } else {
      double* spread = &spread_[j * BlockRows];
      std::fill(spread, spread + rows, *tangent);
      derivatives_[j] = spread;
    }
  }
  return rows;
}

int TDerivativeEvaluator::EvaluateJacobian(int begin, int rows, std::span<double> values,
                                           std::span<double> jacobian) {
  const auto p = static_cast<std::size_t>(ParameterCount());
  const auto n = static_cast<std::size_t>(std::max(rows, 0));
  if (rows < 0 || (!values.empty() && values.size() < n) || jacobian.size() < n * p) {
    throw std::invalid_argument("the Jacobian's storage does not fit the rows");
  }
  if (!Bound()) throw std::out_of_range("derivative evaluation before binding");
  failure_ = {};
  for (int first = 0; first < rows; first += BlockRows) {
    const int count = std::min(BlockRows, rows - first);
    const int done = Evaluate(begin + first, count);
    const auto row0 = static_cast<std::size_t>(first);
    if (!values.empty()) std::copy(rowValues_, rowValues_ + done, values.begin() + first);
    // Row by row, so that the table is written in order.
    std::array<const double*, MaxParameters> partials{};
    std::copy(derivatives_.begin(), derivatives_.end(), partials.begin());
    double* row = jacobian.data() + row0 * p;
    for (std::size_t i = 0; i < static_cast<std::size_t>(done); ++i, row += p) {
      for (std::size_t j = 0; j < p; ++j) row[j] = partials[j][i];
    }
    if (done < count) return first + done;
  }
  return rows;
}

}  // namespace sa
