// Letter case of names, keys, section names and extensions: only ASCII letters fold, so a
// comparison never depends on the user's locale. Every name of the program is compared this way.
#pragma once

#include <string>
#include <string_view>

namespace sa {

bool EqualsIgnoringCase(std::string_view a, std::string_view b);
// text with 'A'..'Z' turned into 'a'..'z'; every other byte unchanged.
std::string LowerAscii(std::string_view text);

}  // namespace sa
