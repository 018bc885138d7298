// x^n for a small constant integer n (the x^2 and x^3 of polynomial and rational models),
// bit for bit what the general power gives, at a fraction of the cost of pow.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "expression/MathPolicy.h"

namespace sa {

inline constexpr int MinIntegerExponent = 2;
inline constexpr int MaxIntegerExponent = 8;

namespace detail {

constexpr double PowerOfTwo(int e) {
  double r = 1.0;
  for (; e > 0; --e) r *= 2.0;
  for (; e < 0; ++e) r *= 0.5;
  return r;
}

// Inside [low, high] every power x^k, k <= N, and the error terms of its products are
// normal doubles: |x^k| lies within [2^-900, 2^990].
template <int N>
inline constexpr double kSafeLow = PowerOfTwo(-(900 / N));
template <int N>
inline constexpr double kSafeHigh = PowerOfTwo(990 / N);

// The rounding error e of p = a*b, so that a*b = p + e exactly (no overflow, no underflow).
// With kFma the caller must be compiled for a processor with a fused multiply-add.
template <bool kFma>
[[gnu::always_inline]] inline double ProductError(double a, double b, double p) {
  if constexpr (kFma) {
    return std::fma(a, b, -p);
  } else {
    // Dekker's product on halves of 26 bits (Veltkamp's split).
    constexpr double kSplitter = 134217729.0;  // 2^27 + 1
    const double ca = kSplitter * a;
    const double ah = ca - (ca - a);
    const double al = a - ah;
    const double cb = kSplitter * b;
    const double bh = cb - (cb - b);
    const double bl = b - bh;
    return ((ah * bh - p) + ah * bl + al * bh) + al * bl;
  }
}

// h is the double nearest to h + l (|l| <= ulp(h)/2). True when the exact power, which lies
// within 2^-100 relative of h + l, is far enough from the midpoints around h that it rounds
// to h and so does pow's result. Before its last rounding pow is within 0.011 ulp of the
// exact power, plus 4.6e-5 ulp per unit of |N ln x| (glibc's bounds: 0.511 ulp for its exp,
// 1.5 * 2^-68 relative for its log): at most 0.043 ulp for any finite result, at most 0.02
// ulp for a result within 2^-256 .. 2^256. So the exact power must lie 1/16 ulp from the
// midpoints in general, 1/32 ulp within that range, where about one argument in sixteen
// fails the test (and pow, measured, disagrees with the rounded exact power only within
// 0.011 ulp of a midpoint). Next to a power of two (|h| equal to 2^exponent(h), no mantissa
// bits) the lower midpoint is nearer; such cases are left to pow as well. Written without
// branches, so that a loop over many arguments vectorises.
inline bool RoundsSafely(double h, double l) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(h);
  const double scale = std::bit_cast<double>(bits & 0x7FF0000000000000u);  // 2^exponent(h)
  const bool moderate = (scale > 0x1p-256) & (scale < 0x1p256);
  const double margin = moderate ? 15.0 / 32.0 * 0x1p-52 : 7.0 / 16.0 * 0x1p-52;
  return (std::fabs(l) <= scale * margin) & ((std::fabs(h) != scale) | (l == 0.0));
}

// x^N as the unevaluated sum h + l with |l| <= ulp(h)/2, formed by squaring and
// multiplying by x along the bits of N; each step adds a relative error of about 2^-104.
template <int N, bool kFma>
[[gnu::always_inline]] inline void ExactishPower(double x, double& h, double& l) {
  if constexpr (N == 2) {
    const double p = x * x;
    h = p;
    l = ProductError<kFma>(x, x, p);
    return;
  } else if constexpr (N % 2 == 0) {
    // (h + l)^2 = h^2 + 2hl, dropping l^2.
    ExactishPower<N / 2, kFma>(x, h, l);
    const double p = h * h;
    const double t = 2.0 * h * l + ProductError<kFma>(h, h, p);
    h = p + t;
    l = t - (h - p);
  } else {
    // (h + l) * x = hx + lx.
    ExactishPower<N - 1, kFma>(x, h, l);
    const double p = h * x;
    const double t = l * x + ProductError<kFma>(h, x, p);
    h = p + t;
    l = t - (h - p);
  }
}

}  // namespace detail

// x^N when it can be formed without pow: true with r set to what math::Power(x, N) gives;
// false (r unspecified) for zero, denormals, huge values, infinities and NaN (the fixed
// cases and the range policy) and for the powers near a rounding midpoint. Free of
// branches, like RoundsSafely.
template <int N, bool kFma = false>
[[gnu::always_inline]] inline bool TryIntegerPower(double x, double& r) {
  static_assert(N >= MinIntegerExponent && N <= MaxIntegerExponent);
  const double ax = std::fabs(x);
  const bool inRange = (ax >= detail::kSafeLow<N>)&(ax <= detail::kSafeHigh<N>);
  double h;
  double l;
  detail::ExactishPower<N, kFma>(x, h, l);
  r = h;
  return inRange & detail::RoundsSafely(h, l);
}

// x^N, equal bit for bit to math::Power(x, exponent) where exponent is N as a double.
// The exponent is passed as a run-time value (the program's literal) because a compiler
// may rewrite pow(x, 2.0) as x*x, which pow does not always equal. Both ways of forming
// the exact products (kFma: inlined into code compiled for a fused multiply-add) give the
// same result.
template <int N, bool kFma = false>
[[gnu::always_inline]] inline double IntegerPowerOf(double x, double exponent) {
  double r;
  if (TryIntegerPower<N, kFma>(x, r)) [[likely]]
    return r;
  return math::Power(x, exponent);
}

}  // namespace sa
