// The 15-digit number format is built from the digits std::to_chars gives, so it neither
// depends on the process locale nor on printf's exponent style ("e+20").

#include "files/FileNumbers.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>

#include "base/NumberText.h"

namespace sa {
namespace {

constexpr int kSignificantDigits = 15;
// Enough for every double to read back as itself.
constexpr int kExactDigits = 17;

// What the writer writes for the values that are no finite numbers; the reader takes them.
constexpr char kInfinity[] = "INF";
constexpr char kMinusInfinity[] = "-INF";
constexpr char kNotANumber[] = "NAN";

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

// The significant digits of a value (no trailing zeros) and its decimal exponent.
struct TDigits {
  char Mantissa[24];
  std::size_t Count = 0;
  int Exponent = 0;
  bool Negative = false;
};

// "[-]d[.ddd]e±x" as std::to_chars writes it, taken apart.
TDigits ParseScientific(const char* begin, const char* end) {
  TDigits d;
  const char* p = begin;
  d.Negative = *p == '-';
  if (d.Negative) ++p;
  for (; p != end && *p != 'e'; ++p) {
    if (IsDigit(*p)) d.Mantissa[d.Count++] = *p;
  }
  ++p;  // 'e'
  if (p != end && *p == '+') ++p;
  std::from_chars(p, end, d.Exponent);
  while (d.Count > 1 && d.Mantissa[d.Count - 1] == '0') --d.Count;
  return d;
}

// value rounded to digits significant digits (at most 17). Up to 15 digits the shortest text
// that reads back as a normal double is that rounding whenever it has no more digits: the
// 15-digit decimals lie more than four units in the last place of a normal double apart, so
// the one within half a unit is the nearest. Only the values that need more digits, and the
// subnormal ones (of fewer bits), take the slower rounding to a precision.
TDigits DigitsOf(double value, int digits) {
  char buffer[64];
  if (digits <= kSignificantDigits && std::fabs(value) >= std::numeric_limits<double>::min()) {
    const std::to_chars_result shortest =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const TDigits d = ParseScientific(buffer, shortest.ptr);
    if (d.Count <= static_cast<std::size_t>(digits)) return d;
  }
  const std::to_chars_result rounded = std::to_chars(buffer, buffer + sizeof buffer, value,
                                                     std::chars_format::scientific, digits - 1);
  return ParseScientific(buffer, rounded.ptr);
}

// value rounded to digits significant digits, in the notation FormatFileNumber describes.
// The notation is chosen on the rounded value, so 999999999999999.9 becomes 1E15, not a
// 16-digit integer.
void AppendWithDigits(std::string& out, double value, int digits) {
  const TDigits d = DigitsOf(value, digits);
  const std::string_view mantissa(d.Mantissa, d.Count);
  const int exponent = d.Exponent;
  if (d.Negative) out += '-';
  if (exponent >= -4 && exponent < kSignificantDigits) {
    if (exponent < 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out += mantissa;
    } else {
      const auto integerDigits = static_cast<std::size_t>(exponent) + 1;
      if (mantissa.size() <= integerDigits) {
        out += mantissa;
        out.append(integerDigits - mantissa.size(), '0');
      } else {
        out += mantissa.substr(0, integerDigits);
        out += '.';
        out += mantissa.substr(integerDigits);
      }
    }
    return;
  }
  out += mantissa.front();
  if (mantissa.size() > 1) {
    out += '.';
    out += mantissa.substr(1);
  }
  out += 'E';
  char exponentText[8];
  const std::to_chars_result e = std::to_chars(exponentText, exponentText + sizeof exponentText,
                                               exponent);
  out.append(exponentText, e.ptr);
}

}  // namespace

void AppendFileNumber(std::string& out, double value) {
  if (std::isnan(value)) {
    out += kNotANumber;
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? kMinusInfinity : kInfinity;
    return;
  }
  if (value == 0.0) {
    out += '0';
    return;
  }
  // Below 1E308 the rounded value stays below the largest double, so the common values of a
  // big table's rows are never read back.
  if (std::fabs(value) < 1E308) {
    AppendWithDigits(out, value, kSignificantDigits);
    return;
  }
  // Next to the largest double, rounding to 15 digits can step beyond the double range, and
  // the text would read back as an infinity; 17 digits give every double back exactly.
  std::string text;
  AppendWithDigits(text, value, kSignificantDigits);
  double back = 0.0;
  const std::from_chars_result r = std::from_chars(text.data(), text.data() + text.size(), back);
  if (r.ec == std::errc::result_out_of_range) {
    text.clear();
    AppendWithDigits(text, value, kExactDigits);
  }
  out += text;
}

std::string FormatFileNumber(double value) {
  std::string text;
  AppendFileNumber(text, value);
  return text;
}

std::optional<double> ParseFileNumber(std::string_view text) {
  text = TrimBlanks(text);
  if (text == kInfinity) return std::numeric_limits<double>::infinity();
  if (text == kMinusInfinity) return -std::numeric_limits<double>::infinity();
  if (text == kNotANumber) return std::numeric_limits<double>::quiet_NaN();
  if (!IsDecimalNumberSyntax(text)) return std::nullopt;
  double value = 0.0;
  // strtod in the "C" locale, as the row reader converts its numbers; the syntax check
  // above already made sure it takes the whole text.
  if (ReadLeadingDouble(text, value) != text.size()) return std::nullopt;
  return value;
}

std::string FormatFileInteger(int value) {
  return std::to_string(value);
}

std::optional<int> ParseFileInteger(std::string_view text) {
  text = TrimBlanks(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  // from_chars would take a sign of its own; after ours none may follow.
  if (text.front() == '+' || text.front() == '-') return std::nullopt;
  std::int64_t magnitude = 0;
  const std::from_chars_result r =
      std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
  const std::int64_t value = negative ? -magnitude : magnitude;
  if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
    return std::nullopt;
  }
  return static_cast<int>(value);
}

}  // namespace sa
