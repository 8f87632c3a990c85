// Text helpers over UTF-8 std::string. Lengths, ranges and truncation count UTF-16 code units,
// the unit the rest of the app measures text in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace base {

// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool isValidUtf8(std::string_view text);

// Removes white space and line breaks at both ends: every Zs character, tab, LF, CR, VT, FF,
// U+0085, U+2028 and U+2029. Inner white space is kept.
std::string trim(std::string_view text);

}  // namespace base
