// Lists of names as one line of comma text, the form the "Vars" entry of both project
// formats keeps the variable names in.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sa {

// The names separated by commas. A name holding a character of code 0..32 (blank or
// control), a comma or a double quote is enclosed in double quotes with each quote inside
// doubled; a list of one empty name gives "\"\"" and an empty list an empty text.
std::string ToCommaText(const std::vector<std::string>& names);

// list := blanks [ item { blanks [ "," blanks ] item } ]
// Splits at commas and, outside quotes, at blanks (codes 0..32); blanks around items are
// skipped; a quoted item runs to its closing quote ("" inside stands for one quote) or to
// the end of the text. A comma at the very end adds an empty name, so every list that
// ToCommaText writes reads back as itself.
std::vector<std::string> FromCommaText(std::string_view text);

}  // namespace sa
