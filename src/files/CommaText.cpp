// Comma text, written and split the way the program has always stored its name lists.

#include "files/CommaText.h"

namespace sa {
namespace {

// The cast keeps bytes from 128 up, as in UTF-8 letters, from comparing as negative and counting
// as blanks where char is signed.
bool IsSeparatingBlank(char c) {
  return static_cast<unsigned char>(c) <= ' ';
}

// Must cover every character at which FromCommaText ends an unquoted item, or a written name would
// read back split.
bool NeedsQuotes(std::string_view name) {
  for (char c : name) {
    if (static_cast<unsigned char>(c) <= ' ' || c == ',' || c == '"') return true;
  }
  return false;
}

void AppendQuoted(std::string& out, std::string_view name) {
  out += '"';
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// quoted := '"' { char | '""' } ( '"' | end )
std::string ReadQuoted(std::string_view text, std::size_t& pos) {
  std::string item;
  // The caller has pos on the opening quote.
  ++pos;
  while (pos < text.size()) {
    if (text[pos] == '"') {
      // A doubled quote is tested before a closing one, so "a""b" reads as a"b.
      if (pos + 1 < text.size() && text[pos + 1] == '"') {
        item += '"';
        pos += 2;
        continue;
      }
      ++pos;
      return item;
    }
    item += text[pos++];
  }
  return item;
}

void SkipBlanks(std::string_view text, std::size_t& pos) {
  while (pos < text.size() && IsSeparatingBlank(text[pos])) ++pos;
}

}  // namespace

std::string ToCommaText(const std::vector<std::string>& names) {
  // Unquoted, this list would give an empty text, which reads back as no names.
  if (names.size() == 1 && names.front().empty()) return "\"\"";
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ',';
    if (NeedsQuotes(names[i])) {
      AppendQuoted(out, names[i]);
    } else {
      out += names[i];
    }
  }
  return out;
}

std::vector<std::string> FromCommaText(std::string_view text) {
  std::vector<std::string> names;
  std::size_t pos = 0;
  SkipBlanks(text, pos);
  while (pos < text.size()) {
    if (text[pos] == '"') {
      names.push_back(ReadQuoted(text, pos));
    } else {
      // At a comma the item is empty and the comma is consumed below, so ",a" gives an empty name
      // and a.
      const std::size_t start = pos;
      while (pos < text.size() && !IsSeparatingBlank(text[pos]) && text[pos] != ',') {
        ++pos;
      }
      names.emplace_back(text.substr(start, pos - start));
    }
    SkipBlanks(text, pos);
    if (pos < text.size() && text[pos] == ',') {
      ++pos;
      // Tested before blanks are skipped: "a," gives two names, "a, " only one.
      if (pos == text.size()) names.emplace_back();
      SkipBlanks(text, pos);
    }
  }
  return names;
}

}  // namespace sa
