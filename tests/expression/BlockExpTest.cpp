// The vector exp gives std::exp's bits for every argument, wherever it is used, and the
// probe that decides whether it is used refuses an exp that rounds differently.

#include "expression/BlockExp.h"
#include "expression/ProcessorFeatures.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace sa::test {
namespace {

std::uint64_t Bits(double v) {
  return std::bit_cast<std::uint64_t>(v);
}

// The kernel reproduces the exp of the GNU C library since 2.28 on processors with AVX2 and
// FMA. There the kernel must be used and must match; a mismatch is the kernel's fault.
bool KernelShouldMatch() {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 28))
  return ProcessorHasAvx2Fma();
#else
  return false;
#endif
}

double Exp(double x) {
  return std::exp(x);
}

// Every value of xs through VectorExp at every offset and length up to 9 (tails shorter
// than a vector, arguments in different lanes), compared with std::exp.
void ExpectSameAsStdExp(const std::vector<double>& xs) {
  std::vector<double> r(xs.size() + 9);
  for (std::size_t start = 0; start < xs.size(); ++start) {
    for (int n = 0; n <= 9 && start + static_cast<std::size_t>(n) <= xs.size(); ++n) {
      VectorExp(r.data(), xs.data() + start, n);
      for (int i = 0; i < n; ++i) {
        const double x = xs[start + static_cast<std::size_t>(i)];
        ASSERT_EQ(Bits(r[static_cast<std::size_t>(i)]), Bits(std::exp(x)))
            << "exp(" << std::hexfloat << x << ") in a run of " << n;
      }
    }
  }
}

TEST(VectorExp, IsUsedWithTheGnuCLibraryOnProcessorsWithAvx2AndFma) {
  if (!KernelShouldMatch()) GTEST_SKIP() << "not the C library and processor the kernel is for";
  EXPECT_TRUE(BlockExpIsVectorised());
}

TEST(VectorExp, GivesStdExpsBitsAtTheEdgesOfItsRange) {
  if (!KernelShouldMatch()) GTEST_SKIP() << "not the C library and processor the kernel is for";
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<double> edges = {0.0,
                                     -0.0,
                                     DBL_TRUE_MIN,
                                     -DBL_TRUE_MIN,
                                     DBL_MIN,
                                     -DBL_MIN,
                                     0x1p-54,
                                     -0x1p-54,
                                     std::nextafter(0x1p-54, 0.0),
                                     std::nextafter(-0x1p-54, 0.0),
                                     1.0,
                                     -1.0,
                                     0.5,
                                     0x1.62e42fefa39efp-1,
                                     1e-10,
                                     -1e-10,
                                     std::nextafter(512.0, 0.0),
                                     512.0,
                                     std::nextafter(-512.0, 0.0),
                                     -512.0,
                                     709.782712893384,
                                     709.7827128933841,
                                     710.0,
                                     -708.3964185322641,
                                     -745.1332191019411,
                                     -745.1332191019412,
                                     -746.0,
                                     1000.0,
                                     -1000.0,
                                     DBL_MAX,
                                     -DBL_MAX,
                                     inf,
                                     -inf,
                                     std::numeric_limits<double>::quiet_NaN(),
                                     -std::numeric_limits<double>::quiet_NaN()};
  ExpectSameAsStdExp(edges);
}

// The block loop skips its scan for results outside the normal range when VectorExp says
// it computed every value itself, so that claim must fail for every argument it hands on.
TEST(VectorExp, ClaimsToHaveComputedEveryValueOnlyWhenItDid) {
  if (!KernelShouldMatch()) GTEST_SKIP() << "not the C library and processor the kernel is for";
  const double inf = std::numeric_limits<double>::infinity();
  struct TCase {
    double odd;  // in lane 5 of 8 arguments that are otherwise 1.5
    bool computed;
  };
  const TCase cases[] = {
      {-3.25, true},   {511.9, true},   {-511.9, true},
      {0x1p-54, true}, {512.0, false},  {-600.0, false},
      {750.0, false},  {1e-300, false}, {0.0, false},
      {inf, false},    {-inf, false},   {std::numeric_limits<double>::quiet_NaN(), false}};
  double r[8];
  for (const TCase& c : cases) {
    double xs[8] = {1.5, 1.5, 1.5, 1.5, 1.5, c.odd, 1.5, 1.5};
    EXPECT_EQ(VectorExp(r, xs, 8), c.computed) << std::hexfloat << c.odd;
    for (int i = 0; i < 8; ++i) EXPECT_EQ(Bits(r[i]), Bits(std::exp(xs[i])));
  }
  // A tail of fewer than four values goes to std::exp.
  const double xs[5] = {1, 2, 3, 4, 5};
  EXPECT_TRUE(VectorExp(r, xs, 4));
  EXPECT_FALSE(VectorExp(r, xs, 5));
  EXPECT_TRUE(VectorExp(r, xs, 0));
}

TEST(VectorExp, GivesStdExpsBitsForRandomArguments) {
  if (!KernelShouldMatch()) GTEST_SKIP() << "not the C library and processor the kernel is for";
  std::mt19937_64 random(1234);
  std::uniform_real_distribution<double> wide(-750.0, 750.0);
  std::uniform_real_distribution<double> mantissa(1.0, 2.0);
  std::vector<double> xs;
  for (int i = 0; i < 400000; ++i) {
    switch (i % 4) {
      case 0:
        xs.push_back(wide(random));
        break;
      case 1:
        xs.push_back(wide(random) / 64.0);
        break;
      case 2:
        xs.push_back(std::bit_cast<double>(random()));
        break;  // any bit pattern
      default:
        xs.push_back(std::ldexp(mantissa(random), static_cast<int>(random() % 66) - 60) *
                     ((random() & 1) != 0 ? 1.0 : -1.0));
    }
  }
  std::vector<double> r(xs.size());
  VectorExp(r.data(), xs.data(), static_cast<int>(xs.size()));
  for (std::size_t i = 0; i < xs.size(); ++i) {
    ASSERT_EQ(Bits(r[i]), Bits(std::exp(xs[i]))) << "exp(" << std::hexfloat << xs[i] << ")";
  }
}

TEST(VectorExp, TheProbeAcceptsStdExpAndRefusesAnExpThatRoundsOtherwise) {
  if (!KernelShouldMatch()) GTEST_SKIP() << "not the C library and processor the kernel is for";
  EXPECT_TRUE(VectorExpReproduces(Exp));
  // Nearly correctly rounded, through the 64-bit mantissa of long double: differs from the
  // kernel in the last bit for about one argument in a few thousand.
  EXPECT_FALSE(VectorExpReproduces(
      [](double x) { return static_cast<double>(std::exp(static_cast<long double>(x))); }));
  // One unit in the last place off only where x*128/ln2 lies within 1e-9 of k + 1/2.
  EXPECT_FALSE(VectorExpReproduces([](double x) {
    const double z = x * (128.0 / 0x1.62e42fefa39efp-1);
    const double r = std::exp(x);
    return std::fabs(z - std::floor(z) - 0.5) < 1e-9 ? std::nextafter(r, 0.0) : r;
  }));
}

}  // namespace
}  // namespace sa::test
