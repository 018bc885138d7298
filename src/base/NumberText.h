// Numbers as text: the "%.9lg" display format, locale-independent reading, and the
// characters a number is made of.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sa {

// printf "%.9lg" with '.' as the decimal point, whatever the process locale.
std::string FloatToText(double value);
// A text of FloatToText's widest shape (sign, nine digits, an exponent of "+" and three
// digits, as from 1e100 on), for sizing the cells and labels that show its results; wider
// than the fixed-point shape of as many digits ("-0.000123456789") in proportional fonts too.
inline constexpr char WidestFloatText[] = "-1.23456789e+100";
// printf with a format of one double conversion ("%lg", "%.15lg", ...), always with '.'.
std::string FormatDouble(const char* format, double value);

// The whole text (blanks around allowed) as a number, read with '.' (strtod syntax in the
// "C" locale); decimalSeparator replaces '.' when the caller reads a user's typed number.
std::optional<double> TryTextToFloat(std::string_view text, char decimalSeparator = '.');
double TextToFloatDef(std::string_view text, double defaultValue, char decimalSeparator = '.');

// strtod in the "C" locale from the start of text; the count of characters it took (0: none).
std::size_t ReadLeadingDouble(std::string_view text, double& value);

// The whole text is a decimal number: optional sign, digits with an optional '.', an
// optional exponent (e or E, optional sign, digits); at least one mantissa digit.
bool IsDecimalNumberSyntax(std::string_view text);

// The digits, '+', '-' and '.'.
bool IsNumberChar(char c);

}  // namespace sa
