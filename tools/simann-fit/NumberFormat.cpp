// Locale-independent number text through <charconv>, which never consults the locale.

#include "NumberFormat.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace sa::cli {

// Converts numbers to text and back. The append functions do the formatting and the Format
// functions wrap them in a new string; the parsers strip one plus sign, then demand that the whole
// text is consumed. Values that are not finite are spelled out here, but refused when parsed.
void AppendNumber(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "nan";
  } else if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
  } else {
    // The longest result has 24 characters, as in -1.7976931348623157e+308, so to_chars cannot run
    // out of room and its error code needs no test.
    char buffer[40];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 17);
    out.append(buffer, result.ptr);
  }
}

void AppendShortest(std::string& out, double value) {
  if (!std::isfinite(value)) {
    AppendNumber(out, value);
    return;
  }
  char buffer[40];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

std::string FormatNumber(double value) {
  std::string text;
  AppendNumber(text, value);
  return text;
}

std::string FormatShortest(double value) {
  std::string text;
  AppendShortest(text, value);
  return text;
}

namespace {

// from_chars takes no leading '+'; a user may well type one.
std::string_view WithoutPlus(std::string_view text) {
  // "+5" becomes "5", but "+-5" stays whole: stripped, it would pass as -5.
  if (text.size() > 1 && text.front() == '+' && text[1] != '-' && text[1] != '+') {
    text.remove_prefix(1);
  }
  return text;
}

}  // namespace

std::optional<double> ParseFiniteNumber(std::string_view text) {
  text = WithoutPlus(text);
  if (text.empty()) return std::nullopt;
  double value = 0.0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  // A value beyond the double range comes back as result_out_of_range: refused as well.
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

std::optional<std::int64_t> ParseInteger(std::string_view text) {
  text = WithoutPlus(text);
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // An out-of-range integer sets error, so it yields nothing rather than a clipped value.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace sa::cli
