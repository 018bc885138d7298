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

// value rounded to digits significant digits, in the notation FormatFileNumber describes.
// The notation is chosen on the rounded value, so 999999999999999.9 becomes 1E15, not a
// 16-digit integer.
std::string FormatWithDigits(double value, int digits) {
  // "d.ddd...e±x"
  char buffer[64];
  const std::to_chars_result scientific = std::to_chars(buffer, buffer + sizeof buffer, value,
                                                        std::chars_format::scientific, digits - 1);
  const std::string_view text(buffer, static_cast<std::size_t>(scientific.ptr - buffer));

  const bool negative = text.front() == '-';
  const std::size_t ePos = text.find('e');
  std::string mantissa;
  for (char c : text.substr(0, ePos)) {
    if (IsDigit(c)) mantissa += c;
  }
  int exponent = 0;
  std::string_view expText = text.substr(ePos + 1);
  if (expText.front() == '+') expText.remove_prefix(1);
  std::from_chars(expText.data(), expText.data() + expText.size(), exponent);
  while (mantissa.size() > 1 && mantissa.back() == '0') mantissa.pop_back();

  std::string out = negative ? "-" : "";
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
        out.append(mantissa, 0, integerDigits);
        out += '.';
        out.append(mantissa, integerDigits);
      }
    }
    return out;
  }
  out += mantissa.front();
  if (mantissa.size() > 1) {
    out += '.';
    out.append(mantissa, 1);
  }
  out += 'E';
  out += std::to_string(exponent);
  return out;
}

}  // namespace

std::string FormatFileNumber(double value) {
  if (std::isnan(value)) return kNotANumber;
  if (std::isinf(value)) return value < 0 ? kMinusInfinity : kInfinity;
  if (value == 0.0) return "0";
  std::string text = FormatWithDigits(value, kSignificantDigits);
  // Next to the largest double, rounding to 15 digits can step beyond the double range, and
  // the text would read back as an infinity; 17 digits give every double back exactly.
  // Below 1E308 the rounded value stays below the largest double, so the common values of a
  // big table's rows are never read back.
  if (std::fabs(value) < 1E308) return text;
  double back = 0.0;
  const std::from_chars_result r = std::from_chars(text.data(), text.data() + text.size(), back);
  if (r.ec == std::errc::result_out_of_range) text = FormatWithDigits(value, kExactDigits);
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
