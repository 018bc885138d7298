// The 15-digit number text and the integers of the ".sa" format.

#include "files/FileNumbers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace sa {
namespace {

// Checks the conversions between numbers and file text in both directions, first against fixed
// tables and then by round trips. The round trips format a value, parse the text and format the
// result again: the second text must equal the first, while the value itself may differ beyond the
// fifteenth digit. Random values cover ordinary magnitudes, and a walk down from the largest
// double covers the end of the range. Integers have their own parser, with hexadecimal input and a
// range limit.
TEST(FileNumberFormat, ShortestFifteenDigitTextInFixedOrScientificNotation) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {100, "100"},
      {0.5, "0.5"},
      {1e-5, "1E-5"},
      {2.5e20, "2.5E20"},
      {-0.0001, "-0.0001"},
      {0.0, "0"},
      {-0.0, "0"},
      {0.000001, "1E-6"},
      {0.1 + 0.2, "0.3"},
      {1.0 / 3.0, "0.333333333333333"},
      {-2.0 / 3.0, "-0.666666666666667"},
      {123456.789, "123456.789"},
      {999999999999999.0, "999999999999999"},
      {1e15, "1E15"},
      // Rounded to 15 digits it is 1E15, so it takes the scientific form.
      {999999999999999.9, "1E15"},
      {0.00012345678901234567, "0.000123456789012346"},
      {0.000099999999999999, "9.9999999999999E-5"},
      {1.5e-300, "1.5E-300"},
      {-1.25e100, "-1.25E100"},
      // 15 digits, 1.79769313486232E308, would lie beyond the double range.
      {std::numeric_limits<double>::max(), "1.7976931348623157E308"},
      {-std::numeric_limits<double>::max(), "-1.7976931348623157E308"},
      {1.7976931348623e308, "1.7976931348623E308"},
      {std::numeric_limits<double>::denorm_min(), "4.94065645841247E-324"},
      {std::numeric_limits<double>::infinity(), "INF"},
      {-std::numeric_limits<double>::infinity(), "-INF"},
      {std::numeric_limits<double>::quiet_NaN(), "NAN"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatFileNumber(c.value), c.text) << c.value;
}

TEST(FileNumberFormat, TextReadsBackToTheSameTextAndTheValueToFifteenDigits) {
  // The fixed seed gives the same generator sequence on every run, so a failing text can be found
  // again.
  std::mt19937_64 random(20240521);
  std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
  std::uniform_int_distribution<int> exponent(-30, 30);
  for (int i = 0; i < 2000; ++i) {
    // The factor is below 10 in size and the power lies between 1E-30 and 1E30, so these values
    // stay far from overflow; the next test takes the range's end.
    const double value = mantissa(random) * std::pow(10.0, exponent(random));
    const std::string text = FormatFileNumber(value);
    const std::optional<double> back = ParseFileNumber(text);
    ASSERT_TRUE(back.has_value()) << text;
    // Rounding to 15 significant digits moves a value by at most 5 parts in 1E15, half of what
    // this relative tolerance allows.
    EXPECT_NEAR(*back, value, std::abs(value) * 1e-14) << text;
    EXPECT_EQ(FormatFileNumber(*back), text);
  }
}

// The digits of a number's mantissa without the zeros at either end: "-0.0120" gives "12".
std::string SignificantDigits(std::string_view text) {
  std::string digits;
  for (const char c : text.substr(0, text.find_first_of("eE"))) {
    if (c >= '0' && c <= '9' && !(digits.empty() && c == '0')) digits += c;
  }
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  return digits;
}

TEST(FileNumberFormat, TheDigitsAreTheValueCorrectlyRoundedToFifteen) {
  // Against printf's rounding to 15 digits, over values of every magnitude, the short
  // decimals that measured data are (whose shortest text has fewer digits than 15) and
  // subnormal ones.
  std::mt19937_64 random(20270104);
  std::uniform_int_distribution<std::uint64_t> bits;
  std::uniform_int_distribution<int> shortDigits(1, 999999999);
  std::uniform_int_distribution<int> exponent(-12, 12);
  for (int i = 0; i < 40000; ++i) {
    double value = std::bit_cast<double>(bits(random));
    if (i % 2 == 0) value = shortDigits(random) * std::pow(10.0, exponent(random));
    // Subnormal values of few bits, whose shortest texts are short too.
    if (i % 10 == 1) value = std::numeric_limits<double>::denorm_min() * (i % 1000);
    if (!std::isfinite(value) || value == 0.0 || std::fabs(value) >= 1E308) continue;
    char rounded[64];
    std::snprintf(rounded, sizeof rounded, "%.14e", value);
    const std::string text = FormatFileNumber(value);
    EXPECT_EQ(SignificantDigits(text), SignificantDigits(rounded)) << text << " for " << rounded;
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), std::strtod(rounded, nullptr))
        << text << " for " << rounded;
  }
}

// Every text the writer writes reads back, and writing what was read gives the same text:
// the values next to the end of the double range (which the program makes itself, as 1/0
// and its overflow policy give the largest double) and the values that are no numbers.
TEST(FileNumberFormat, EveryValueReadsBackAndWritesTheSameTextAgain) {
  constexpr double kMax = std::numeric_limits<double>::max();
  std::vector<double> values = {kMax,
                                -kMax,
                                std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::denorm_min(),
                                std::numeric_limits<double>::min()};
  double below = kMax;
  for (int i = 0; i < 300; ++i) {
    below = std::nextafter(below, 0.0);
    values.push_back(below);
  }
  for (const double value : values) {
    const std::string text = FormatFileNumber(value);
    const std::optional<double> back = ParseFileNumber(text);
    ASSERT_TRUE(back.has_value()) << text;
    EXPECT_EQ(FormatFileNumber(*back), text);
    EXPECT_EQ(std::isfinite(*back), std::isfinite(value)) << text;
    // Where 15 digits did not do, the 17-digit form gives the value itself.
    const std::string mantissa = text.substr(0, text.find('E'));
    const auto digits = std::count_if(mantissa.begin(), mantissa.end(),
                                      [](char c) { return c >= '0' && c <= '9'; });
    if (digits > 15) {
      EXPECT_EQ(*back, value) << text;
    }
  }
  EXPECT_EQ(ParseFileNumber(FormatFileNumber(kMax)), kMax);
  const std::optional<double> nan = ParseFileNumber(FormatFileNumber(std::nan("")));
  ASSERT_TRUE(nan.has_value());
  EXPECT_TRUE(std::isnan(*nan));
}

TEST(FileNumberParse, WholeValueWithSignDigitsPointAndExponent) {
  struct Case {
    const char* text;
    std::optional<double> value;
  };
  // Blanks are allowed around a number but not inside it, and a comma is no decimal point.
  // Infinity is accepted only as INF or -INF in capitals, while a number too large for a double,
  // such as 1E999, becomes infinity instead of being refused.
  const Case cases[] = {
      {"100", 100},
      {" 0.5 ", 0.5},
      {"1E-5", 1e-5},
      {"1e-5", 1e-5},
      {"2.5E20", 2.5e20},
      {"+3", 3},
      {"-.25", -0.25},
      {"5.", 5},
      {"1e+3", 1000},
      {"\t7\t", 7},
      {"", std::nullopt},
      {" ", std::nullopt},
      {".", std::nullopt},
      {"-", std::nullopt},
      {"1e", std::nullopt},
      {"1e+", std::nullopt},
      {"1,5", std::nullopt},
      {"1 2", std::nullopt},
      {"abc", std::nullopt},
      {"0x10", std::nullopt},
      {"inf", std::nullopt},
      {"nan", std::nullopt},
      {"1.5.3", std::nullopt},
      {"--1", std::nullopt},
      {"INF", std::numeric_limits<double>::infinity()},
      {" -INF ", -std::numeric_limits<double>::infinity()},
      {"+INF", std::nullopt},
      {"INFINITY", std::nullopt},
      {"1E999", std::numeric_limits<double>::infinity()},
  };
  // Comparing optionals checks presence and value at once: two empty ones are equal, and an empty
  // one never equals a number, not even 0.
  for (const Case& c : cases) EXPECT_EQ(ParseFileNumber(c.text), c.value) << '"' << c.text << '"';
}

TEST(FileIntegerParse, DecimalOrHexadecimalWithinTheRangeOfInt) {
  struct Case {
    const char* text;
    std::optional<int> value;
  };
  // The sign comes before the 0x prefix, so -0x10 is -16 and 0x-1 is refused. One step beyond the
  // int range gives no value instead of wrapping around. The smallest int is written as
  // -2147483647 - 1 because the literal 2147483648 does not fit an int.
  const Case cases[] = {
      {"12", 12},
      {"-3", -3},
      {"+4", 4},
      {" 7 ", 7},
      {"0x1F", 31},
      {"0X1f", 31},
      {"-0x10", -16},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"2147483648", std::nullopt},
      {"99999999999", std::nullopt},
      {"1.5", std::nullopt},
      {"", std::nullopt},
      {"0x", std::nullopt},
      {"0xG", std::nullopt},
      {"12abc", std::nullopt},
      {"+-1", std::nullopt},
      {"0x-1", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseFileInteger(c.text), c.value) << '"' << c.text << '"';
  }
  EXPECT_EQ(FormatFileInteger(-42), "-42");
}

}  // namespace
}  // namespace sa
