// The sectioned text file. Lines are kept as text and only indexed, so that sections and
// comments the program does not know are written back byte for byte.

#include "files/Ini.h"

#include <utility>

#include "base/AsciiCase.h"
#include "data/Import.h"
#include "files/FileNumbers.h"

namespace sa {
namespace {

// Parses the text into preamble lines and a list of sections, each holding its raw lines and an
// index from lowercased key to the line of its first entry. Lookups find the section, go through
// that index and parse the stored line again for its value. Edits replace a line in place or add
// one through AddLine, which keeps the index in step with the lines. Output walks preamble and
// sections in stored order.
bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// The result is a view into the caller's characters, so it lives no longer than they do; text of
// blanks alone gives an empty view.
std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::optional<TIniEntry> Entry(std::string_view line) {
  const std::optional<TIniEntryView> view = IniEntryView(line);
  if (!view) return std::nullopt;
  return TIniEntry{std::string(view->Key), std::string(view->Value)};
}

}  // namespace

// header := blanks "[" name "]" anything
std::optional<std::string_view> IniSectionName(std::string_view line) {
  const std::string_view t = TrimBlanks(line);
  if (t.empty() || t.front() != '[') return std::nullopt;
  const std::size_t close = t.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  // The bracket found is at index 1 or later, so the length cannot wrap: "[ Ti ] x" gives "Ti",
  // and "[]" gives an empty name that still counts as a header.
  return TrimBlanks(t.substr(1, close - 1));
}

std::optional<TIniEntryView> IniEntryView(std::string_view line) {
  const std::string_view t = TrimBlanks(line);
  if (t.empty() || t.front() == ';') return std::nullopt;
  // The first '=' splits the line, so "a=b=c" has the key "a" and the value "b=c".
  const std::size_t eq = t.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  const std::string_view key = TrimBlanks(t.substr(0, eq));
  if (key.empty()) return std::nullopt;
  return TIniEntryView{key, TrimBlanks(t.substr(eq + 1))};
}

TIniFile::TIniFile(std::string_view text) {
  for (std::string& line : SplitLines(text)) {
    // The header test comes before any entry test, so "[a]=1" opens a section named "a" instead of
    // adding an entry.
    if (const std::optional<std::string_view> name = IniSectionName(line)) {
      TSection section;
      // The name is a view into line, so it must be copied before line is moved away.
      section.Name = std::string(*name);
      section.HeaderLine = std::move(line);
      sections_.push_back(std::move(section));
    } else if (sections_.empty()) {
      preamble_.push_back(std::move(line));
    } else {
      AddLine(sections_.back(), std::move(line));
    }
  }
}

void TIniFile::AddLine(TSection& section, std::string line) {
  if (std::optional<TIniEntry> entry = Entry(line)) {
    // The size before the push is the index the new line will get. try_emplace leaves a known key
    // alone, so after "a=1" and "A=2" the index still points at "a=1".
    section.FirstEntry.try_emplace(LowerAscii(entry->Key), section.Lines.size());
  }
  section.Lines.push_back(std::move(line));
}

std::string TIniFile::Text() const {
  std::string out;
  Write([&out](std::string_view text) { out += text; }, {}, nullptr);
  return out;
}

void TIniFile::Write(const TPut& put, std::string_view sectionName,
                     const std::function<void(const TPut& put)>& appendLines) const {
  // An empty appendLines counts as already done. Otherwise the flag limits the call to the first
  // matching section; with no match, appendLines is not called at all.
  bool appended = !appendLines;
  const auto line = [&put](const std::string& text) {
    put(text);
    put("\r\n");
  };
  for (const std::string& text : preamble_) line(text);
  for (const TSection& section : sections_) {
    line(section.HeaderLine);
    for (const std::string& text : section.Lines) line(text);
    if (!appended && EqualsIgnoringCase(section.Name, sectionName)) {
      appendLines(put);
      appended = true;
    }
  }
}

const TIniFile::TSection* TIniFile::FindSection(std::string_view name) const {
  for (const TSection& section : sections_) {
    if (EqualsIgnoringCase(section.Name, name)) return &section;
  }
  return nullptr;
}

TIniFile::TSection* TIniFile::FindSection(std::string_view name) {
  // The cast only takes back the const that as_const added, since this overload runs on a
  // non-const object.
  return const_cast<TSection*>(std::as_const(*this).FindSection(name));
}

bool TIniFile::HasSection(std::string_view section) const {
  return FindSection(section) != nullptr;
}

std::optional<std::string> TIniFile::FindValue(std::string_view section,
                                               std::string_view key) const {
  const TSection* s = FindSection(section);
  if (s == nullptr) return std::nullopt;
  const auto it = s->FirstEntry.find(LowerAscii(TrimBlanks(key)));
  if (it == s->FirstEntry.end()) return std::nullopt;
  // Indexed lines always parse as entries: AddLine indexes no others, and WriteString replaces one
  // only with a line of the same key.
  return Entry(s->Lines[it->second])->Value;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 const std::string& defaultValue) const {
  return FindValue(section, key).value_or(defaultValue);
}

int TIniFile::ReadInteger(std::string_view section, std::string_view key, int defaultValue) const {
  const std::optional<std::string> text = FindValue(section, key);
  if (!text) return defaultValue;
  return ParseFileInteger(*text).value_or(defaultValue);
}

double TIniFile::ReadFloat(std::string_view section, std::string_view key,
                           double defaultValue) const {
  const std::optional<std::string> text = FindValue(section, key);
  if (!text) return defaultValue;
  return ParseFileNumber(*text).value_or(defaultValue);
}

std::vector<TIniEntry> TIniFile::SectionEntries(std::string_view section) const {
  std::vector<TIniEntry> entries;
  if (const TSection* s = FindSection(section)) {
    // Walks the lines, not the index, so repeated keys are all listed.
    for (const std::string& line : s->Lines) {
      if (std::optional<TIniEntry> entry = Entry(line)) entries.push_back(std::move(*entry));
    }
  }
  return entries;
}

TIniFile::TSection& TIniFile::FindOrAddSection(std::string_view name) {
  if (TSection* s = FindSection(name)) return *s;
  TSection fresh;
  fresh.HeaderLine = "[" + std::string(name) + "]";
  fresh.Name = std::string(name);
  // Adding a section may move the others in memory, so a reference from an earlier call must not
  // be kept across this one.
  sections_.push_back(std::move(fresh));
  return sections_.back();
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  TSection& s = FindOrAddSection(section);
  std::string line = std::string(key) + "=" + std::string(value);
  const auto it = s.FirstEntry.find(LowerAscii(TrimBlanks(key)));
  if (it != s.FirstEntry.end()) {
    // The position and the key, apart from letter case, stay the same, so the index needs no
    // update.
    s.Lines[it->second] = std::move(line);
  } else {
    AddLine(s, std::move(line));
  }
}

void TIniFile::AppendString(std::string_view section, std::string_view key,
                            std::string_view value) {
  // A repeated key becomes a further line, while FindValue keeps returning the first one.
  AddLine(FindOrAddSection(section), std::string(key) + "=" + std::string(value));
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, int value) {
  WriteString(section, key, FormatFileInteger(value));
}

void TIniFile::WriteFloat(std::string_view section, std::string_view key, double value) {
  WriteString(section, key, FormatFileNumber(value));
}

void TIniFile::EraseSection(std::string_view section) {
  std::erase_if(sections_,
                [section](const TSection& s) { return EqualsIgnoringCase(s.Name, section); });
}

}  // namespace sa
