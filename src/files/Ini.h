// A sectioned key=value text file held in memory: the lookups and the in-place updates the
// ".sa" project format needs, with every line the program does not touch kept as it was.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace sa {

struct TIniEntry {
  std::string Key;    // as written, blanks around it removed
  std::string Value;  // blanks around it removed
};

// The parts of one line: the name of a section header, or the key and value of an entry
// (both trimmed of blanks; none for a comment, a line without '=' or an empty key).
std::optional<std::string_view> IniSectionName(std::string_view line);
struct TIniEntryView {
  std::string_view Key;
  std::string_view Value;
};
std::optional<TIniEntryView> IniEntryView(std::string_view line);

class TIniFile {
 public:
  TIniFile() = default;
  // text := { line } ; lines end with CR LF, LF or CR.
  // section := blanks "[" name "]" ... ; entry := key "=" value ; lines before the first
  // section, lines without '=', lines whose first non-blank character is ';' and lines
  // with an empty key belong to the file but are no entries.
  explicit TIniFile(std::string_view text);

  // Every line, each ended by CR LF.
  std::string Text() const;
  // The same lines handed to put piece by piece, with the lines appendLines puts (each ended
  // by CR LF) at the end of the first section of that name: for a section too big to hold
  // line by line, and a text too big to hold whole.
  using TPut = std::function<void(std::string_view text)>;
  void Write(const TPut& put, std::string_view section,
             const std::function<void(const TPut& put)>& appendLines) const;

  // Section names and keys compare without regard to ASCII letter case; the first
  // matching entry of the first matching section counts.
  bool HasSection(std::string_view section) const;
  std::optional<std::string> FindValue(std::string_view section, std::string_view key) const;
  std::string ReadString(std::string_view section, std::string_view key,
                         const std::string& defaultValue) const;
  // Decimal or 0x hexadecimal; the default for text that is no integer.
  int ReadInteger(std::string_view section, std::string_view key, int defaultValue) const;
  // The 15-digit number syntax; the default for text that is no number.
  double ReadFloat(std::string_view section, std::string_view key, double defaultValue) const;
  // The entries of the first matching section, in file order.
  std::vector<TIniEntry> SectionEntries(std::string_view section) const;

  // Replaces the value of the first matching entry, or appends the entry at the end of the
  // first matching section, or appends a new section at the end of the file.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  // Appends the entry at the end of the section (made as by WriteString) even when the
  // section holds the key already: for sections that list pairs, not settings.
  void AppendString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int value);
  void WriteFloat(std::string_view section, std::string_view key, double value);
  // Removes every section of that name with all its lines; other lines stay in place.
  void EraseSection(std::string_view section);

 private:
  struct TSection {
    std::string HeaderLine;
    std::string Name;
    std::vector<std::string> Lines;
    // Lowercased key -> index in Lines of its first entry.
    std::unordered_map<std::string, std::size_t> FirstEntry;
  };

  const TSection* FindSection(std::string_view name) const;
  TSection* FindSection(std::string_view name);
  TSection& FindOrAddSection(std::string_view name);
  void AddLine(TSection& section, std::string line);

  std::vector<std::string> preamble_;
  std::vector<TSection> sections_;
};

}  // namespace sa
