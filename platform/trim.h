#pragma once
// The one trimming rule of the program: white space is what isspace calls
// white space in the C locale (blank, tab, CR, LF, vertical tab, form feed).

#include <string_view>

namespace platform {

// The text without leading and trailing white space.
std::string_view trim_blanks(std::string_view text);

}  // namespace platform
