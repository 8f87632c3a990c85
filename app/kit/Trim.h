// The one trim of the app: every "is this id empty" test and every stored id goes through it.
#pragma once

#include <string>
#include <string_view>

namespace farview::kit {

// The text without white space and line breaks at both ends (the full Unicode set: Zs, tab, LF,
// CR, VT, FF, U+0085, U+2028, U+2029); inner white space stays.
std::string trim(std::string_view text);

}  // namespace farview::kit
