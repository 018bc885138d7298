// Multi-line texts kept on one line of a project file: the model formula with its line
// breaks escaped, the user loss formula with them removed.
#pragma once

#include <string>
#include <string_view>

namespace sa {

// Every CR removed and every LF replaced by the two characters '\' and 'n'.
std::string EscapeLineBreaks(std::string_view text);
// Every '\' followed by 'n' or 'N' replaced by an LF; any other '\' stays.
std::string UnescapeLineBreaks(std::string_view text);
// Every CR and every LF removed.
std::string RemoveLineBreaks(std::string_view text);

}  // namespace sa
