// The process-wide generator, its behaviour under concurrent draws, the eight schedules and
// the random-step rules of the annealing methods.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#include "engine/methods/Random.h"
#include "engine/settings/RunSettings.h"

namespace sa {
namespace {

// The generator is one per process: every test that draws seeds it first.

TEST(Random, DrawsFromStateOneMatchTheMinimalStandardSequence) {
  SeedRandom(1);
  struct Draw {
    double u;
    std::int32_t state;
  };
  const Draw expected[] = {
      {0.24258612526701118, 408344269},
      {0.1450073626567644, 366231752},
      {0.13874417223909133, 379160413},
  };
  for (const Draw& d : expected) {
    EXPECT_EQ(Random(), d.u);
    EXPECT_EQ(RandomState(), d.state);
  }
}

TEST(Random, SeedingRestartsTheSequence) {
  SeedRandom(408344269);
  const double second = Random();
  SeedRandom(1);
  Random();
  EXPECT_EQ(Random(), second);
}

TEST(Random, DrawsStayInTheHalfOpenUnitInterval) {
  for (const std::int32_t seed : {0, 1, 32767, 2147483646, 2147483647, -1, -2147483647 - 1}) {
    SeedRandom(seed);
    for (int i = 0; i < 1000; ++i) {
      const double u = Random();
      ASSERT_GE(u, 0.0) << "seed " << seed;
      ASSERT_LT(u, 1.0) << "seed " << seed;
    }
  }
}

TEST(Random, TheMaskAndItsPartnerLeadToTheFixedPoint) {
  for (const std::int32_t seed : {123459876, 2024023771}) {
    SeedRandom(seed);
    Random();
    EXPECT_EQ(Random(), 0.0);
    EXPECT_EQ(RandomState(), 123459876);
  }
}

TEST(Random, ClockSeedIsAValueOfRand) {
  SeedRandomFromClock();
  EXPECT_GE(RandomState(), 0);
  EXPECT_LE(RandomState(), RAND_MAX);
}

// Every draw must be one indivisible step of the state: threads drawing at once must give
// exactly the values of the same number of draws made one after another, none lost (two
// threads starting from one state) and none repeated.
TEST(Random, ConcurrentDrawsUseEveryStateTransitionExactlyOnce) {
  constexpr int kThreads = 8;
  constexpr int kDraws = 5000;
  constexpr std::int32_t kSeed = 20240611;

  SeedRandom(kSeed);
  std::vector<double> sequential(kThreads * kDraws);
  for (double& u : sequential) u = Random();
  const std::int32_t endState = RandomState();

  SeedRandom(kSeed);
  std::vector<std::vector<double>> drawn(kThreads, std::vector<double>(kDraws));
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&drawn, t] {
        for (double& u : drawn[static_cast<std::size_t>(t)]) u = Random();
      });
    }
  }
  std::vector<double> concurrent;
  for (const auto& part : drawn) concurrent.insert(concurrent.end(), part.begin(), part.end());

  EXPECT_EQ(RandomState(), endState);
  std::sort(sequential.begin(), sequential.end());
  std::sort(concurrent.begin(), concurrent.end());
  EXPECT_EQ(concurrent, sequential);
}

TEST(Schedules, ValuesAfterTheFirstSteps) {
  struct Case {
    int index;
    double alpha0;
    int n;
    double beta;
    std::vector<double> expected;  // after steps i = 0, 1, 2, ...
  };
  const double ln = std::log(2.0);
  const Case cases[] = {
      {0, 100.0, 1, 0.5, {100.0, 50.0, 100.0 / 3.0}},
      {1, 100.0, 1, 0.5, {100.0 / ln, 100.0 / std::log(3.0)}},
      {2, 100.0, 1, 0.5, {100.0 * std::exp(-0.5), 100.0 * std::exp(-1.0)}},
      {4, 100.0, 4, 0.5, {100.0, 100.0 / std::pow(2.0, 0.25), 100.0 / std::pow(3.0, 0.25)}},
      {5, 100.0, 1, 0.5, {0.5, 0.25, 0.125}},
      {5, 7.0, 3, 0.5, {0.5, 0.25, 0.125}},
      {6, 100.0, 1, 0.5, {100.0, 100.0 / std::sqrt(2.0), 100.0 / std::sqrt(3.0)}},
      {7, 100.0, 2, 0.5, {100.0 * std::exp(-0.5), 100.0 * std::exp(-0.5 * std::sqrt(2.0))}},
  };
  for (const Case& c : cases) {
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      // The current temperature is deliberately off the sequence: only schedule 3 reads it.
      EXPECT_DOUBLE_EQ(Schedules[static_cast<std::size_t>(c.index)](1234.0, c.alpha0, c.n, c.beta,
                                                                    static_cast<int>(i)),
                       c.expected[i])
          << ScheduleCaptions[static_cast<std::size_t>(c.index)] << " after step " << i;
    }
  }
}

TEST(Schedules, GeometricScalesTheCurrentTemperatureOnly) {
  double alpha = 100.0;
  for (int i = 0; i < 5; ++i) {
    const double next = Schedules[3](alpha, 100.0, 2, 0.5, i);
    EXPECT_EQ(next, alpha / 2.0);
    alpha = next;
  }
}

TEST(Schedules, WithOneParameterTheRootSchedulesReduceToTheirPlainForms) {
  for (int i = 0; i < 10; ++i) {
    EXPECT_DOUBLE_EQ(Schedules[4](0.0, 50.0, 1, 0.3, i), Schedules[0](0.0, 50.0, 1, 0.3, i));
    EXPECT_DOUBLE_EQ(Schedules[7](0.0, 50.0, 1, 0.3, i), 50.0 * std::exp(-0.3 * (i + 1)));
  }
}

TEST(RandomDirection, StandardStepsAreUniformInMinusOneToOne) {
  SeedRandom(1);
  const double u[] = {Random(), Random(), Random()};
  SeedRandom(1);
  double y[3];
  RandomDirection(0, nullptr, 3, y);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(y[k], 2.0 * u[k] - 1.0);
}

TEST(RandomDirection, AdaptiveStepsTakeSignAndSizeFromOneDraw) {
  SeedRandom(1);
  const double u[] = {Random(), Random(), Random()};  // all below 0.5: negative components
  SeedRandom(1);
  const double temps[] = {1.0, 0.01, 100.0};
  double y[3];
  RandomDirection(1, temps, 3, y);
  for (int k = 0; k < 3; ++k) {
    const double t = temps[k];
    EXPECT_DOUBLE_EQ(y[k], -t * (std::pow(1.0 + 1.0 / t, std::fabs(2.0 * u[k] - 1.0)) - 1.0));
    EXPECT_LT(y[k], 0.0);
    EXPECT_GT(y[k], -1.0);
  }
  // With T = 1 the rule is s * (2^|2u-1| - 1); the farther u is from 1/2 the larger the step.
  EXPECT_DOUBLE_EQ(y[0], -(std::pow(2.0, 1.0 - 2.0 * u[0]) - 1.0));
}

TEST(RandomDirection, AdaptiveStepsShrinkWithTheTemperature) {
  // The same draw at a lower temperature gives a smaller step of the same sign.
  double hot = 0.0;
  double cold = 0.0;
  const double tHot = 1.0;
  const double tCold = 1e-3;
  SeedRandom(1);
  RandomDirection(1, &tHot, 1, &hot);
  SeedRandom(1);
  RandomDirection(1, &tCold, 1, &cold);
  EXPECT_LT(std::fabs(cold), std::fabs(hot));
  EXPECT_EQ(std::signbit(cold), std::signbit(hot));
}

TEST(TrialPoint, AddsTheScaledDirection) {
  const double x[] = {1.0, -2.0, 0.5};
  const double y[] = {1.0, -0.5, 0.0};
  double out[3];
  TrialPoint(x, y, 0.05, 3, out);
  EXPECT_DOUBLE_EQ(out[0], 1.05);
  EXPECT_DOUBLE_EQ(out[1], -2.025);
  EXPECT_DOUBLE_EQ(out[2], 0.5);
}

TEST(TrialSigma, DrawsUntilTheValueIsPositive) {
  // From state 1 the first draws are below 0.5, so sigma 0 needs the first draw above it.
  SeedRandom(1);
  int drawsNeeded = 0;
  double expected = 0.0;
  for (;;) {
    ++drawsNeeded;
    const double shift = (2.0 * Random() - 1.0) * 0.2;
    if (shift > 0.0) {
      expected = shift;
      break;
    }
  }
  ASSERT_GT(drawsNeeded, 1);
  SeedRandom(1);
  const double v = TrialSigma(0.0, 0.2);
  EXPECT_EQ(v, expected);
  EXPECT_GT(v, 0.0);
  EXPECT_LT(v, 0.2);

  SeedRandom(1);
  const double u = Random();
  SeedRandom(1);
  EXPECT_EQ(TrialSigma(1.0, 0.2), 1.0 + (2.0 * u - 1.0) * 0.2);
}

}  // namespace
}  // namespace sa
