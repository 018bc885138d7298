// Fuzz target: the comma text of name lists and the sectioned key=value layer, alone.
//
// input := section NUL key NUL value NUL number text (missing parts are empty). The comma
// text must give back every list it writes, both for the names split from text and for the
// lines of text taken as names. The sectioned file must keep its text through a second
// reading, find each entry where its section lists it, and after a write find what was
// written (also after reading its text again), and forget an erased section.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "base/AsciiCase.h"
#include "files/CommaText.h"
#include "files/FileNumbers.h"
#include "files/Ini.h"

namespace {

using sa::fuzz::Check;

std::string_view NextPart(std::string_view& input) {
  const std::size_t nul = input.find('\0');
  const std::string_view part = input.substr(0, nul);
  input = nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);
  return part;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

bool HasBlankEnds(std::string_view text) {
  return !text.empty() && (IsBlank(text.front()) || IsBlank(text.back()));
}

bool HasLineBreak(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

// Texts that a write stores and a read finds as given: a section name that its header line
// gives back, a key that its entry line gives back, a value the reader does not trim.
bool IsCleanSection(std::string_view s) {
  return !HasLineBreak(s) && !HasBlankEnds(s) && s.find(']') == std::string_view::npos;
}
bool IsCleanKey(std::string_view k) {
  return !k.empty() && !HasLineBreak(k) && !HasBlankEnds(k) &&
         k.find_first_of("=[]") == std::string_view::npos && k.front() != ';';
}
bool IsCleanValue(std::string_view v) {
  return !HasLineBreak(v) && !HasBlankEnds(v);
}

void CheckCommaText(std::string_view text) {
  const std::vector<std::string> names = sa::FromCommaText(text);
  Check(sa::FromCommaText(sa::ToCommaText(names)) == names, "comma text of read names");

  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\n') {
      lines.emplace_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  Check(sa::FromCommaText(sa::ToCommaText(lines)) == lines, "comma text of arbitrary names");
}

// Every entry a section lists is found by its key: the value of its first entry of that key.
void CheckLookups(const sa::TIniFile& ini, std::string_view section) {
  const std::vector<sa::TIniEntry> entries = ini.SectionEntries(section);
  for (const sa::TIniEntry& entry : entries) {
    std::optional<std::string> first;
    for (const sa::TIniEntry& other : entries) {
      if (sa::EqualsIgnoringCase(other.Key, entry.Key)) {
        first = other.Value;
        break;
      }
    }
    Check(ini.FindValue(section, entry.Key) == first, "an entry not found by its key");
    ini.ReadInteger(section, entry.Key, 0);
    ini.ReadFloat(section, entry.Key, 0.0);
  }
  if (!ini.HasSection(section)) Check(entries.empty(), "entries of a missing section");
}

void CheckIni(std::string_view text, std::string_view section, std::string_view key,
              std::string_view value, double number) {
  sa::TIniFile ini(text);
  const std::string normal = ini.Text();
  Check(sa::TIniFile(normal).Text() == normal, "a second reading changed the text");

  CheckLookups(ini, section);
  for (const char* known : {"Data", "Ti", "Last Parameters", "Init Variables"}) {
    CheckLookups(ini, known);
  }

  if (IsCleanSection(section) && IsCleanKey(key) && IsCleanValue(value)) {
    ini.WriteString(section, key, value);
    Check(ini.FindValue(section, key) == std::string(value), "a written value not found");
    const sa::TIniFile reread(ini.Text());
    Check(reread.FindValue(section, key) == std::string(value), "a written value lost by its text");

    const std::string numberKey = std::string(key) + "_n";
    ini.WriteFloat(section, numberKey, number);
    // Every number written reads back: a finite one as a finite one within 15 digits, the
    // others as themselves; and what was read writes the same text again.
    const std::string text = sa::FormatFileNumber(number);
    const std::optional<double> back = sa::ParseFileNumber(text);
    Check(back.has_value(), "a written number that does not read back: " + text);
    Check(sa::fuzz::SameNumber(sa::TIniFile(ini.Text()).ReadFloat(section, numberKey, -1.0), *back),
          "a written number read back otherwise");
    Check(std::isfinite(*back) == std::isfinite(number) && std::isnan(*back) == std::isnan(number),
          "a number read back as another kind: " + text);
    Check(sa::FormatFileNumber(*back) == text, "a number read back writes another text: " + text);
    if (std::isfinite(number)) {
      Check(std::fabs(*back - number) <= 1e-14 * std::fabs(number) + 1e-300,
            "a number written with fewer than 15 digits");
    }
    const int integer =
        static_cast<int>(static_cast<unsigned>(std::bit_cast<std::uint64_t>(number)));
    ini.WriteInteger(section, numberKey, integer);
    Check(sa::TIniFile(ini.Text()).ReadInteger(section, numberKey, 0) == integer,
          "a written integer read back otherwise");

    ini.EraseSection(section);
    Check(!ini.HasSection(section) && !ini.FindValue(section, key), "an erased section stayed");
    Check(!sa::TIniFile(ini.Text()).HasSection(section), "an erased section came back");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string_view section = NextPart(input);
  const std::string_view key = NextPart(input);
  const std::string_view value = NextPart(input);
  double number = 0.0;
  if (input.size() >= sizeof number) {
    std::memcpy(&number, input.data(), sizeof number);
    input.remove_prefix(sizeof number);
  }
  CheckCommaText(input);
  CheckCommaText(value);
  CheckIni(input, section, key, value, number);
  return 0;
}
