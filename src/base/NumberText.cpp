// Number text in the "C" locale whatever the process locale is: the GUI toolkit sets the
// user's locale for the whole process, and a data line must mean the same for every user.

#include "base/NumberText.h"

#include <locale.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace sa {
namespace {

// The "C" locale, made once for the life of the program and shared by all threads
// (a locale_t is only read by uselocale).
locale_t CLocale() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return c;
}

// Switches the calling thread to the "C" locale for the guard's lifetime.
class TCLocaleScope {
 public:
  TCLocaleScope() : previous_(uselocale(CLocale())) {}
  ~TCLocaleScope() { uselocale(previous_); }
  TCLocaleScope(const TCLocaleScope&) = delete;
  TCLocaleScope& operator=(const TCLocaleScope&) = delete;

 private:
  locale_t previous_;
};

// format := { text | "%%" } "%" flags [width] ["." precision] ["l"] conversion { text | "%%" }
// with conversion one of e E f F g G a A: anything else would make snprintf read an
// argument that was not passed.
bool IsOneDoubleFormat(const char* format) {
  int conversions = 0;
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') continue;
    ++p;
    if (*p == '%') continue;
    while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0') ++p;
    while (*p >= '0' && *p <= '9') ++p;
    if (*p == '.') {
      ++p;
      while (*p >= '0' && *p <= '9') ++p;
    }
    if (*p == 'l') ++p;
    switch (*p) {
      case 'e':
      case 'E':
      case 'f':
      case 'F':
      case 'g':
      case 'G':
      case 'a':
      case 'A':
        ++conversions;
        break;
      default:
        return false;
    }
  }
  return conversions == 1;
}

bool IsBlank(char c) {
  return static_cast<unsigned char>(c) <= ' ';
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool EqualsNoCase(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// number := [sign] ( digits ["." [digits]] | "." digits ) [("e"|"E") [sign] digits]
//         | [sign] ( "inf" | "infinity" | "nan" )
// The decimal syntax of strtod without its hexadecimal form and without "nan(...)": a
// typed "0x10" is no number a user means.
bool IsNumberSyntax(std::string_view t) {
  std::string_view rest = t;
  if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) rest.remove_prefix(1);
  if (EqualsNoCase(rest, "inf") || EqualsNoCase(rest, "infinity") || EqualsNoCase(rest, "nan")) {
    return true;
  }
  return IsDecimalNumberSyntax(t);
}

}  // namespace

std::string FormatDouble(const char* format, double value) {
  if (format == nullptr || !IsOneDoubleFormat(format)) {
    throw std::invalid_argument("FormatDouble needs a format of one double conversion");
  }
  const TCLocaleScope cLocale;
  char small[64];
  const int length = std::snprintf(small, sizeof small, format, value);
  if (length < 0) return std::string();
  if (static_cast<std::size_t>(length) < sizeof small) return std::string(small, length);
  // "%f" of a large value needs more than the small buffer.
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::snprintf(text.data(), text.size(), format, value);
  text.resize(static_cast<std::size_t>(length));
  return text;
}

std::string FloatToText(double value) {
  return FormatDouble("%.9lg", value);
}

namespace {

// from_chars for the texts it reads exactly as strtod does: a decimal number, with '-' or
// no sign, in the range of double. It is correctly rounded like glibc's strtod and needs no
// locale, at a fraction of the time on long digit strings. None for anything else (blanks,
// '+', hexadecimal, INF and NAN, a value beyond the range), which strtod then reads.
std::optional<std::size_t> ReadPlainDecimal(std::string_view text, double& value) {
  const std::size_t digit = !text.empty() && text.front() == '-' ? 1 : 0;
  if (digit >= text.size()) return std::nullopt;
  const char first = text[digit];
  const bool decimal = (first >= '0' && first <= '9') || first == '.';
  const bool hex =
      first == '0' && digit + 1 < text.size() && (text[digit + 1] == 'x' || text[digit + 1] == 'X');
  if (!decimal || hex) return std::nullopt;
  double read = 0.0;
  const std::from_chars_result r = std::from_chars(text.data(), text.data() + text.size(), read);
  if (r.ec != std::errc()) return std::nullopt;
  value = read;
  return static_cast<std::size_t>(r.ptr - text.data());
}

}  // namespace

std::size_t ReadLeadingDouble(std::string_view text, double& value) {
  if (const std::optional<std::size_t> taken = ReadPlainDecimal(text, value)) return *taken;
  // strtod needs a terminated text; numbers in data lines are short, so the copy is cheap.
  char small[128];
  std::string large;
  const char* begin;
  if (text.size() < sizeof small) {
    text.copy(small, text.size());
    small[text.size()] = '\0';
    begin = small;
  } else {
    large.assign(text);
    begin = large.c_str();
  }
  const TCLocaleScope cLocale;
  char* end = nullptr;
  const double read = std::strtod(begin, &end);
  const auto taken = static_cast<std::size_t>(end - begin);
  if (taken > 0) value = read;
  return taken;
}

std::optional<double> TryTextToFloat(std::string_view text, char decimalSeparator) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  std::string t(text);
  if (decimalSeparator != '.') {
    // The user's separator takes the place of '.', which is then no part of a number.
    if (t.find('.') != std::string::npos) return std::nullopt;
    for (char& c : t) {
      if (c == decimalSeparator) c = '.';
    }
  }
  if (!IsNumberSyntax(t)) return std::nullopt;
  double value = 0.0;
  if (ReadLeadingDouble(t, value) != t.size()) return std::nullopt;
  // Digits beyond the double range are no value (only "inf" reads as infinite); digits
  // below it read as 0 or a denormal, which is what the text means closely enough.
  if (std::isinf(value) && t.find_first_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  return value;
}

double TextToFloatDef(std::string_view text, double defaultValue, char decimalSeparator) {
  return TryTextToFloat(text, decimalSeparator).value_or(defaultValue);
}

bool IsDecimalNumberSyntax(std::string_view t) {
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  std::size_t mantissaDigits = 0;
  while (i < t.size() && IsDigit(t[i])) ++i, ++mantissaDigits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && IsDigit(t[i])) ++i, ++mantissaDigits;
  }
  if (mantissaDigits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t exponentDigits = 0;
    while (i < t.size() && IsDigit(t[i])) ++i, ++exponentDigits;
    if (exponentDigits == 0) return false;
  }
  return i == t.size();
}

bool IsNumberChar(char c) {
  return IsDigit(c) || c == '+' || c == '-' || c == '.';
}

}  // namespace sa
