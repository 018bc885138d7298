// Numbers as the command-line tool prints them: 17 significant digits ("%.17g"), which
// give back the same double when read, always with '.' whatever the process locale.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sa::cli {

// "%.17g" of value; "nan", "inf" and "-inf" for values that are not finite.
std::string FormatNumber(double value);
// The shortest text that reads back as the same double (0.1 rather than
// 0.10000000000000001), for values shown to a reader rather than to a program.
std::string FormatShortest(double value);
// The same texts appended to out, for writers of many numbers (no string per number).
void AppendNumber(std::string& out, double value);
void AppendShortest(std::string& out, double value);

// The whole text as a decimal number ('.' as the point, an optional sign and exponent);
// nothing for any other text, for "inf" and "nan" too.
std::optional<double> ParseFiniteNumber(std::string_view text);
// The whole text as a decimal integer with an optional sign; nothing when it is no
// integer or lies outside the range of the type.
std::optional<std::int64_t> ParseInteger(std::string_view text);

}  // namespace sa::cli
