// Block kernels over the scalar operations of Arithmetic.h, MathPolicy.h and IntegerPower.h,
// which define what every operation computes (the built-in functions' through their rows,
// FunctionRows.h, which also give each function's kernel form). The plain operators run as bare loops the
// compiler vectorises, with a test for a non-finite result folded into the loop; only a
// block that met one goes through the rows again to find the first fault, so the common
// block pays nothing for the checks of the per-row path. Within a kernel the rows are taken
// in order, so the first failing row it reports is the first one of the block.

#include "expression/BlockKernels.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <utility>

#include "expression/Arithmetic.h"
#include "expression/BlockExp.h"
#include "expression/BlockLoops.h"
#include "expression/FunctionRows.h"
#include "expression/IntegerPower.h"
#include "expression/MathPolicy.h"
#include "expression/ProcessorFeatures.h"

namespace sa {
namespace {

using TFaultKind = TFloatingPointFault::Kind;
using TUnary = double (*)(double);
using TBinary = double (*)(double, double);

using block::kExponentBits;
using block::kExponentOne;
using block::NonFiniteBit;
using block::TArg;

inline int Failed(TRowFailure& failure, TRowFailure::TCause cause, int row,
                  TFaultKind fault = TFaultKind::InvalidOperation) {
  failure.Cause = cause;
  failure.Fault = fault;
  return row;
}

// The plain operators: Raw is IEEE arithmetic, which is the operator's result whenever it
// is finite; Repair gets a row whose raw result is not finite and tells whether that row
// raises a fault, correcting r where the operator gives something else.
struct TAdd {
  static double Raw(double a, double b) { return a + b; }
  static bool Repair(double a, double b, double&, TFaultKind& kind) {
    return op::NonFiniteFault(a, b, a + b, kind);
  }
};
struct TSub {
  static double Raw(double a, double b) { return a - b; }
  static bool Repair(double a, double b, double&, TFaultKind& kind) {
    return op::NonFiniteFault(a, b, a - b, kind);
  }
};
struct TMul {
  static double Raw(double a, double b) { return a * b; }
  static bool Repair(double a, double b, double&, TFaultKind& kind) {
    return op::NonFiniteFault(a, b, a * b, kind);
  }
};
// Every division by zero has a raw result that is not finite, so every one is repaired.
struct TDiv {
  static double Raw(double a, double b) { return a / b; }
  static bool Repair(double a, double b, double& r, TFaultKind& kind) {
    if (b == 0.0) {
      kind = TFaultKind::InvalidOperation;
      if (op::ZeroByZero(a, b)) return true;
      r = op::DivideByZero(a, b);
      return false;
    }
    return op::NonFiniteFault(a, b, a / b, kind);
  }
};

template <class Op, bool kA, bool kB>
[[gnu::always_inline]] inline int PlainBinaryBody(double* __restrict r, const double* pa,
                                                  const double* pb, int n, TRowFailure& failure) {
  const TArg<kA> a(pa);
  const TArg<kB> b(pb);
  std::uint64_t nonFinite = 0;
  for (int i = 0; i < n; ++i) {
    const double v = Op::Raw(a[i], b[i]);
    r[i] = v;
    nonFinite |= NonFiniteBit(v);
  }
  if ((nonFinite >> 63) == 0) [[likely]]
    return n;
  for (int i = 0; i < n; ++i) {
    if (std::isfinite(r[i])) continue;
    TFaultKind kind;
    if (Op::Repair(a[i], b[i], r[i], kind))
      return Failed(failure, TRowFailure::TCause::Fault, i, kind);
  }
  return n;
}

// Each plain loop twice: for the baseline processor and for one with AVX2, whose wider
// vectors do the same IEEE operations (one per row and operator, so nothing is fused).
template <class Op, bool kA, bool kB>
int PlainBinary(double* __restrict r, const double* a, const double* b, int n,
                TRowFailure& failure) {
  return PlainBinaryBody<Op, kA, kB>(r, a, b, n, failure);
}
#if SA_X86_64_KERNELS
template <class Op, bool kA, bool kB>
[[gnu::target("avx2")]] int PlainBinaryAvx2(double* __restrict r, const double* a, const double* b,
                                            int n, TRowFailure& failure) {
  return PlainBinaryBody<Op, kA, kB>(r, a, b, n, failure);
}
#endif

// A library function or an operator without a loop form of its own, row by row; kChecked:
// it may report a math error, which fails its row.
template <TBinary F, bool kChecked, bool kA, bool kB>
int CallBinary(double* __restrict r, const double* pa, const double* pb, int n,
               TRowFailure& failure) {
  const TArg<kA> a(pa);
  const TArg<kB> b(pb);
  for (int i = 0; i < n; ++i) {
    r[i] = F(a[i], b[i]);
    if constexpr (kChecked) {
      if (MathErrorMarked()) [[unlikely]] {
        TakeMathError();
        return Failed(failure, TRowFailure::TCause::MathError, i);
      }
    }
  }
  return n;
}

// Functions simple enough to vectorise, in both forms like the plain operators.
template <TUnary F>
[[gnu::always_inline]] inline int SimpleUnaryBody(double* __restrict r, const double* a, int n) {
  for (int i = 0; i < n; ++i) r[i] = F(a[i]);
  return n;
}
template <TUnary F>
int SimpleUnary(double* __restrict r, const double* a, const double*, int n, TRowFailure&) {
  return SimpleUnaryBody<F>(r, a, n);
}
#if SA_X86_64_KERNELS
template <TUnary F>
[[gnu::target("avx2")]] int SimpleUnaryAvx2(double* __restrict r, const double* a, const double*,
                                            int n, TRowFailure&) {
  return SimpleUnaryBody<F>(r, a, n);
}
#endif

template <TUnary F, bool kChecked>
int CallUnary(double* __restrict r, const double* a, const double*, int n, TRowFailure& failure) {
  for (int i = 0; i < n; ++i) {
    r[i] = F(a[i]);
    if constexpr (kChecked) {
      if (MathErrorMarked()) [[unlikely]] {
        TakeMathError();
        return Failed(failure, TRowFailure::TCause::MathError, i);
      }
    }
  }
  return n;
}

int FactLoop(double* __restrict r, const double* a, const double*, int n, TRowFailure& failure) {
  for (int i = 0; i < n; ++i) {
    if (op::FactOverflows(a[i])) [[unlikely]]
      return Failed(failure, TRowFailure::TCause::Fault, i, TFaultKind::Overflow);
    r[i] = op::FactUnchecked(a[i]);
  }
  return n;
}

// Round is Int of x + 0.5.
template <bool kRound>
int IntLoop(double* __restrict r, const double* a, const double*, int n, TRowFailure& failure) {
  for (int i = 0; i < n; ++i) {
    const double x = kRound ? a[i] + 0.5 : a[i];
    if (op::IntFaults(x)) [[unlikely]]
      return Failed(failure, TRowFailure::TCause::Fault, i);
    r[i] = op::IntUnchecked(x);
  }
  return n;
}

// The exact products for every row first, in a loop without branches; pow for the rows
// whose power lies too near a rounding midpoint (or outside the safe range), which the
// first loop marks with a NaN of its own (every power it keeps is finite). x^N for N >= 2
// never fails.
constexpr std::uint64_t kRetryBits = 0x7FF8'5E7A'11DE'0001u;

template <int N, bool kFma>
[[gnu::always_inline]] inline int PowIntBody(double* __restrict r, const double* a,
                                             const double* exponent, int n) {
  const double retry = std::bit_cast<double>(kRetryBits);
  unsigned missed = 0;
  for (int i = 0; i < n; ++i) {
    double power;
    const bool kept = TryIntegerPower<N, kFma>(a[i], power);
    r[i] = kept ? power : retry;
    missed |= kept ? 0u : 1u;
  }
  if (missed == 0) [[likely]]
    return n;
  for (int i = 0; i < n; ++i) {
    if (std::bit_cast<std::uint64_t>(r[i]) == kRetryBits) r[i] = math::Power(a[i], *exponent);
  }
  return n;
}

template <int N>
int PowIntLoop(double* __restrict r, const double* a, const double* exponent, int n, TRowFailure&) {
  return PowIntBody<N, false>(r, a, exponent, n);
}

#if SA_X86_64_KERNELS
// Compiled for processors with a fused multiply-add and AVX2 (its loops vectorise for AVX2)
// and chosen only on one.
template <int N>
[[gnu::target("avx2,fma")]] int PowIntLoopFma(double* __restrict r, const double* a,
                                              const double* exponent, int n, TRowFailure&) {
  return PowIntBody<N, true>(r, a, exponent, n);
}

// [fma], then exponent - MinIntegerExponent.
template <int... N>
constexpr TBlockKernel kPowIntKernels[2][sizeof...(N)] = {{PowIntLoop<N>...},
                                                          {PowIntLoopFma<N>...}};
#else
template <int... N>
constexpr TBlockKernel kPowIntKernels[1][sizeof...(N)] = {{PowIntLoop<N>...}};
#endif
constexpr auto& kPowInt = kPowIntKernels<2, 3, 4, 5, 6, 7, 8>;
static_assert(std::size(kPowInt[0]) == MaxIntegerExponent - MinIntegerExponent + 1);

// Bit 63 is set exactly when v is zero, denormal, infinite or a NaN (exponent bits all
// clear or all set): outside the normal range.
inline std::uint64_t OutsideNormalBit(double v) {
  const std::uint64_t exponent = std::bit_cast<std::uint64_t>(v) & kExponentBits;
  return (exponent + kExponentOne) | (exponent - kExponentOne);
}

// Whether any of v[0..n-1] is not a normal double.
[[gnu::always_inline]] inline bool AnyOutsideNormalBody(const double* v, int n) {
  std::uint64_t outside = 0;
  for (int i = 0; i < n; ++i) outside |= OutsideNormalBit(v[i]);
  return (outside >> 63) != 0;
}
bool AnyOutsideNormal(const double* v, int n) {
  return AnyOutsideNormalBody(v, n);
}
#if SA_X86_64_KERNELS
[[gnu::target("avx2")]] bool AnyOutsideNormalAvx2(const double* v, int n) {
  return AnyOutsideNormalBody(v, n);
}
#endif

// exp for every row, by the vector exp where it reproduces std::exp; the range policy only
// for a block where some result is not a normal double (which every result of a finite
// argument it changes is not, and none of those the vector exp computes itself is).
template <bool kAvx2, bool kVector>
int ExpLoop(double* __restrict r, const double* a, const double*, int n, TRowFailure&) {
  if constexpr (kVector) {
    if (VectorExp(r, a, n)) [[likely]]
      return n;
  } else {
    for (int i = 0; i < n; ++i) r[i] = std::exp(a[i]);
  }
#if SA_X86_64_KERNELS
  const bool outside = kAvx2 ? AnyOutsideNormalAvx2(r, n) : AnyOutsideNormal(r, n);
#else
  const bool outside = AnyOutsideNormal(r, n);
#endif
  if (!outside) [[likely]]
    return n;
  for (int i = 0; i < n; ++i) r[i] = math::ExpPolicy(a[i], r[i]);
  return n;
}

template <class Op>
TBlockKernel Plain(bool aShared, bool bShared) {
#if SA_X86_64_KERNELS
  if (ProcessorHasAvx2()) {
    if (aShared) return PlainBinaryAvx2<Op, true, false>;
    if (bShared) return PlainBinaryAvx2<Op, false, true>;
    return PlainBinaryAvx2<Op, false, false>;
  }
#endif
  if (aShared) return PlainBinary<Op, true, false>;
  if (bShared) return PlainBinary<Op, false, true>;
  return PlainBinary<Op, false, false>;
}

template <TUnary F>
TBlockKernel Simple() {
#if SA_X86_64_KERNELS
  if (ProcessorHasAvx2()) return SimpleUnaryAvx2<F>;
#endif
  return SimpleUnary<F>;
}

template <TBinary F, bool kChecked>
TBlockKernel Call(bool aShared, bool bShared) {
  if (aShared) return CallBinary<F, kChecked, true, false>;
  if (bShared) return CallBinary<F, kChecked, false, true>;
  return CallBinary<F, kChecked, false, false>;
}

// The kernels of the functions whose rows say they have their own.
TBlockKernel OwnKernel(TOpCode code) {
  switch (code) {
    case TOpCode::Exp:
#if SA_X86_64_KERNELS
      if (BlockExpIsVectorised()) return ExpLoop<true, true>;
      if (ProcessorHasAvx2()) return ExpLoop<true, false>;
#endif
      return ExpLoop<false, false>;
    case TOpCode::Fact:
      return FactLoop;
    case TOpCode::Int:
      return IntLoop<false>;
    case TOpCode::Round:
      return IntLoop<true>;
    default:
      return nullptr;
  }
}

// The kernel of each built-in function by its row, chosen when a program is bound (the
// vector forms by the processor), so the loops over the rows look nothing up.
template <std::size_t I>
TBlockKernel FunctionKernel() {
  constexpr TFunctionRow row = FunctionRows[I];
  if constexpr (row.Block == TBlockForm::Vector) {
    return Simple<row.Value>();
  } else if constexpr (row.Block == TBlockForm::Loop) {
    return CallUnary<row.Value, row.Failure == TFunctionFailure::MathError>;
  } else {
    return OwnKernel(row.Code);
  }
}
template <std::size_t... I>
constexpr std::array<TBlockKernel (*)(), sizeof...(I)> FunctionKernelTable(
    std::index_sequence<I...>) {
  return {FunctionKernel<I>...};
}
constexpr auto kFunctionKernels = FunctionKernelTable(std::make_index_sequence<FunctionCodeCount>());

}  // namespace

TBlockKernel BlockKernel(TOpCode code, bool aShared, bool bShared, int exponent) {
  // With both operands shared the operation has one result for all rows: the caller runs
  // it over one row.
  if (aShared && bShared) aShared = bShared = false;
  switch (code) {
    case TOpCode::Push:
      return nullptr;
    case TOpCode::Neg:
      return Simple<op::Neg>();
    case TOpCode::Add:
      return Plain<TAdd>(aShared, bShared);
    case TOpCode::Sub:
      return Plain<TSub>(aShared, bShared);
    case TOpCode::Mul:
      return Plain<TMul>(aShared, bShared);
    case TOpCode::Div:
      return Plain<TDiv>(aShared, bShared);
    case TOpCode::Mod:
      return Call<op::Mod, false>(aShared, bShared);
    case TOpCode::Pow:
      return Call<math::Power, true>(aShared, bShared);
    case TOpCode::PowInt:
      return kPowInt[ProcessorHasAvx2Fma() ? 1 : 0]
                    [static_cast<std::size_t>(exponent - MinIntegerExponent)];
    default:
      break;
  }
  if (IsFunctionCode(code))
    return kFunctionKernels[static_cast<std::size_t>(code) -
                            static_cast<std::size_t>(TOpCode::FirstFunction)]();
  return nullptr;
}

}  // namespace sa
