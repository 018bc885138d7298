// Number text: the display format, reading typed and stored numbers, and independence of
// the process locale.

#include "base/NumberText.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/Import.h"

namespace sa {
namespace {

// Nine significant digits decide between the plain and the exponent form: 123456789 still fits and
// stays plain, while 1e9 needs a tenth digit and becomes "1e+09". At the small end 0.0001 stays
// plain and 0.00001 becomes "1e-05". Trailing zeros are dropped.
TEST(FloatToText, FormatsNineSignificantDigitsWithAPoint) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {0.1, "0.1"},
      {1234567890.0, "1.23456789e+09"},
      {0.00001, "1e-05"},
      {100.0, "100"},
      {0.0001, "0.0001"},
      {123456789.0, "123456789"},
      {1e9, "1e+09"},
      {1.0 / 3.0, "0.333333333"},
      {-2.5, "-2.5"},
      {0.0, "0"},
      {1e-300, "1e-300"},
      {std::numeric_limits<double>::max(), "1.79769313e+308"},
      {std::numeric_limits<double>::infinity(), "inf"},
  };
  for (const Case& c : cases) EXPECT_EQ(FloatToText(c.value), c.text) << c.value;
}

TEST(FormatDouble, WritesOneDoubleWithTheGivenFormat) {
  EXPECT_EQ(FormatDouble("%lg", 0.5), "0.5");
  EXPECT_EQ(FormatDouble("%.15lg", 0.1), "0.1");
  EXPECT_EQ(FormatDouble("%.17lg", 0.1), "0.10000000000000001");
  EXPECT_EQ(FormatDouble("Ti=%lg ", 2.5), "Ti=2.5 ");
  // "%%" prints one percent sign. The width of 5 pads "2.3" with two blanks, which join the blank
  // of the format to make three.
  EXPECT_EQ(FormatDouble("100%% %5.1f", 2.3), "100%   2.3");
  // Longer than any small buffer: all 309 digits of the integer part arrive.
  const std::string big = FormatDouble("%f", 1e308);
  // The 7 are the point and the six decimals that "%f" writes by default.
  EXPECT_EQ(big.size(), 309u + 7u);
  EXPECT_EQ(big.substr(0, 4), "1000");
}

TEST(FormatDouble, RefusesFormatsThatAreNotOneDoubleConversion) {
  // Each of these would make a printf-style call read something other than exactly one double:
  // another type, two values, an extra width for "%*g", a pointer for "%n", or nothing at all.
  // Such a mismatch is undefined behaviour, so the format must be refused before it is used.
  for (const char* format : {"%d", "%s", "%lg %lg", "plain", "%Lg", "%*g", "%n", "%"}) {
    EXPECT_THROW(FormatDouble(format, 1.0), std::invalid_argument) << format;
  }
  EXPECT_THROW(FormatDouble(nullptr, 1.0), std::invalid_argument);
}

// Blanks around the number are allowed, but any other leftover character refuses the whole text.
// Overflow and underflow differ: "1e400" gives no value, while "1e-400" gives 0. A written "inf"
// is still accepted. The separator is exclusive: with ',' the text "1.5" is refused, just as "1,5"
// is with '.'.
TEST(TryTextToFloat, ReadsTheWholeTextAsOneNumber) {
  struct Case {
    const char* text;
    char separator;
    std::optional<double> value;
  };
  const Case cases[] = {
      {"1.5", '.', 1.5},
      {"  -1.5\t", '.', -1.5},
      {"+.5", '.', 0.5},
      {"5.", '.', 5.0},
      {"1e-6", '.', 1e-6},
      {"-2.5E+3", '.', -2500.0},
      {"1e-400", '.', 0.0},
      {"inf", '.', std::numeric_limits<double>::infinity()},
      {"1,5", ',', 1.5},
      {"-,5", ',', -0.5},
      {"", '.', std::nullopt},
      {"   ", '.', std::nullopt},
      {"-", '.', std::nullopt},
      {".", '.', std::nullopt},
      {"1.5x", '.', std::nullopt},
      {"1 5", '.', std::nullopt},
      {"1.5.3", '.', std::nullopt},
      {"1e", '.', std::nullopt},
      {"0x10", '.', std::nullopt},
      {"1e400", '.', std::nullopt},
      {"-1e400", '.', std::nullopt},
      {"-INF", '.', -std::numeric_limits<double>::infinity()},
      {"1,5", '.', std::nullopt},
      {"1.5", ',', std::nullopt},
      {"1,5,3", ',', std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\" with '" + c.separator + "'");
    EXPECT_EQ(TryTextToFloat(c.text, c.separator), c.value);
    // No case reads as -777, so the fallback can't be mistaken for a number that was read.
    const double fallback = -777.0;
    EXPECT_EQ(TextToFloatDef(c.text, fallback, c.separator), c.value.value_or(fallback));
  }
}

// This stands apart from the table above because NaN is unequal to itself, so an EXPECT_EQ on the
// value would fail even for a correct result.
TEST(TryTextToFloat, ReadsNotANumberText) {
  const std::optional<double> v = TryTextToFloat("nan");
  ASSERT_TRUE(v.has_value());
  EXPECT_TRUE(std::isnan(*v));
}

// Unlike TryTextToFloat, this reads the longest numeric start and reports its length: "1.5.3"
// gives 1.5 with 3 characters taken, and "1-2" stops before the sign.
TEST(ReadLeadingDouble, TakesWhatStrtodTakes) {
  struct Case {
    const char* text;
    std::size_t taken;
    double value;
  };
  const Case cases[] = {
      {"1.5.3", 3, 1.5},    {"1-2", 1, 1.0}, {"1e-6", 4, 1e-6}, {"+.5", 3, 0.5},
      {"-1.5abc", 4, -1.5}, {"-", 0, -9.0},  {".", 0, -9.0},    {"", 0, -9.0},
  };
  for (const Case& c : cases) {
    // The rows with a count of 0 expect -9.0 back: when nothing is read, the caller's variable
    // must keep its value.
    double value = -9.0;
    EXPECT_EQ(ReadLeadingDouble(c.text, value), c.taken) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
  // The text need not be terminated where the view ends.
  const std::string line = "12345";
  double value = 0.0;
  // The digits "345" follow directly in memory, so a reader that looked for a terminator would
  // return 12345 instead of 12.
  EXPECT_EQ(ReadLeadingDouble(std::string_view(line).substr(0, 2), value), 2u);
  EXPECT_EQ(value, 12.0);
  // Long texts take the same road as short ones.
  const std::string longText = "1" + std::string(300, '0');
  EXPECT_EQ(ReadLeadingDouble(longText, value), longText.size());
  EXPECT_EQ(value, 1e300);
}

// strtod is the oracle: on random texts of number characters, and on long mantissas with
// exponents at the ends of the double range (denormals, overflow), the count taken and the
// value's bits agree.
TEST(ReadLeadingDouble, AgreesWithStrtodOnRandomTexts) {
  // The fixed seed gives the same texts in every run, so a failure can be repeated.
  std::mt19937 random(20261225);
  // The digits are repeated so that 40 of the 54 characters are digits. With an even mix, few
  // texts would begin with a number of any length.
  const std::string alphabet = "0123456789012345678901234567890123456789..--+eExX infa";
  std::vector<std::string> texts = {"0x1p3",
                                    "-0",
                                    "1e400",
                                    "-1e400",
                                    "1e-400",
                                    "4.9e-324",
                                    "2.2250738585072011e-308",
                                    "1.7976931348623159e308",
                                    "inf",
                                    "-nan",
                                    " 5",
                                    "00012.500e+02",
                                    "1.",
                                    "-.5e-3"};
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    const int length = 1 + static_cast<int>(random() % 24);
    for (int k = 0; k < length; ++k) text += alphabet[random() % alphabet.size()];
    texts.push_back(text);
    // 17 to 20 significant digits and an exponent anywhere in and beyond the range.
    std::string digits = std::to_string(random() % 9 + 1) + ".";
    // The bound is drawn again on every pass. Sixteen digits are certain, the 17th follows in
    // three of four cases, and the loop ends at 19 at the latest. With the digit before the point
    // that makes 17 to 20.
    for (int k = 0; k < 16 + static_cast<int>(random() % 4); ++k)
      digits += char('0' + random() % 10);
    // The exponent runs from -350 to 349. The cast must come before the subtraction, because the
    // generator's result is unsigned and would wrap below zero.
    texts.push_back(digits + "e" + std::to_string(static_cast<int>(random() % 700) - 350));
  }
  for (const std::string& text : texts) {
    double value = -9.0;
    const std::size_t taken = ReadLeadingDouble(text, value);
    char* end = nullptr;
    // strtod follows the process locale, so this comparison needs a locale with a decimal point.
    // The German fixture below therefore has to restore the locale it found.
    const double expected = std::strtod(text.c_str(), &end);
    const auto expectedTaken = static_cast<std::size_t>(end - text.c_str());
    ASSERT_EQ(taken, expectedTaken) << text;
    // With nothing taken, strtod returns 0 while value keeps its -9.0, so the two must not be
    // compared.
    if (expectedTaken == 0) continue;
    if (std::isnan(expected)) {
      EXPECT_TRUE(std::isnan(value)) << text;
    } else {
      // Comparing bytes also tells -0 from 0, which == treats as equal. NaN is checked separately
      // above, since its bits may differ between two correct readers.
      EXPECT_EQ(std::memcmp(&value, &expected, sizeof value), 0) << text << " " << value;
    }
  }
}

TEST(IsNumberChar, DigitsSignsAndThePointOnly) {
  // The counter is an int because a char could never reach 256 and the loop would not end.
  for (int c = 0; c < 256; ++c) {
    const char ch = static_cast<char>(c);
    const bool expected = (ch >= '0' && ch <= '9') || ch == '+' || ch == '-' || ch == '.';
    EXPECT_EQ(IsNumberChar(ch), expected) << c;
  }
}

// A process locale with a decimal comma (as the GUI toolkit sets for a German user)
// must not change how numbers are written or read.
class GermanNumericLocale : public testing::Test {
 protected:
  void SetUp() override {
    // With nullptr setlocale only reports the current locale. The name is copied into a string,
    // since later calls may overwrite the returned buffer, and it must be saved before SetGerman
    // changes the locale.
    previous_ = std::setlocale(LC_ALL, nullptr);
    if (SetGerman()) return;
    // A machine without a compiled German locale: compile one from the glibc sources into
    // a temporary folder, so the test runs wherever the locale sources are installed.
    const std::string folder = testing::TempDir() + "sa_locales";
    std::filesystem::create_directories(folder);
    const std::string command =
        "localedef -i de_DE -f UTF-8 '" + folder + "/de_DE.UTF-8' >/dev/null 2>&1";
    if (std::system(command.c_str()) == 0) {
      // glibc searches LOCPATH for compiled locales, so it has to be set before the second
      // attempt. It stays set for the rest of the process.
      setenv("LOCPATH", folder.c_str(), 1);
      if (SetGerman()) return;
    }
    GTEST_SKIP() << "no German locale installed and none could be compiled";
  }
  // Systems spell the locale's name differently, so the first accepted one wins. A refused name
  // leaves the current locale unchanged.
  static bool SetGerman() {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "de_DE@euro", "German"}) {
      if (std::setlocale(LC_ALL, name) != nullptr) return true;
    }
    return false;
  }
  // This also runs when SetUp skips the test; previous_ is already filled by then.
  void TearDown() override { std::setlocale(LC_ALL, previous_.c_str()); }

 private:
  std::string previous_;
};

TEST_F(GermanNumericLocale, NumbersStillUseThePoint) {
  // Without this check the test could pass under a locale with a point and prove nothing.
  ASSERT_STREQ(std::localeconv()->decimal_point, ",");
  EXPECT_EQ(FloatToText(1.5), "1.5");
  EXPECT_EQ(FormatDouble("%lg", -0.25), "-0.25");
  EXPECT_EQ(TryTextToFloat("1.5"), 1.5);
  EXPECT_EQ(TryTextToFloat("1,5"), std::nullopt);
  EXPECT_EQ(TryTextToFloat("1,5", ','), 1.5);
  double value = 0.0;
  EXPECT_EQ(ReadLeadingDouble("2.75", value), 4u);
  EXPECT_EQ(value, 2.75);

  TReadNotes notes;
  // The comma separates fields here even though the locale uses it as the decimal sign. The line
  // therefore holds three numbers, X 1.5, Y 2 and W 5, and not a Y of 2.5.
  const TDataRec row = ParseDataLine("1.5\t2,5", 1, notes);
  EXPECT_EQ(row.X[0], 1.5);
  EXPECT_EQ(row.Y, 2.0);
  EXPECT_EQ(row.W, 5.0);
}

}  // namespace
}  // namespace sa
