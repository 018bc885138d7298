// Numbers and integers as the ".sa" project file writes and reads them: 15 significant
// digits with '.', whatever the user's locale, and integers in decimal or "0x" hexadecimal.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sa {

// The shortest text that gives value to 15 significant digits, without trailing zeros and
// without a point when whole. Fixed notation for 0 and for magnitudes in [0.0001, 1E15)
// (after rounding to 15 digits); otherwise mantissa, 'E', '-' for a negative exponent and
// the exponent's digits: 100, 0.5, 1E-5, 2.5E20, -0.0001. Where 15 digits would round a
// value beyond the double range (next to ±1.7976931348623157E308), 17 digits, which read
// back as the value itself. Both zeros give "0"; the values that are no numbers give
// "INF", "-INF" and "NAN". So every text written reads back, and writing what was read
// gives the same text.
std::string FormatFileNumber(double value);
// FormatFileNumber(value) appended to out, for writers of many numbers.
void AppendFileNumber(std::string& out, double value);

// value := [sign] ( digits ["." [digits]] | "." digits ) [("E"|"e") [sign] digits]
//        | "INF" | "-INF" | "NAN"
// The whole text must be the number; blanks (codes up to 32) around it are allowed.
std::optional<double> ParseFileNumber(std::string_view text);

// A decimal integer with a '-' when negative.
std::string FormatFileInteger(int value);

// integer := [sign] ( digits | ("0x"|"0X") hexdigits ), the whole text, blanks around it
// allowed. A value outside the range of int is no integer.
std::optional<int> ParseFileInteger(std::string_view text);

}  // namespace sa
