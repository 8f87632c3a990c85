// Colours written as hexadecimal text, the way the screens' designs give them.
#pragma once

#include <optional>
#include <string_view>

#include "gfx/Color.h"

namespace farview::kit {

// "#RRGGBB", "0xRRGGBB" or "RRGGBB", with an optional alpha pair after the colour, in any case
// and with white space around it; also the short forms "#RGB" and "#RGBA", where each digit
// stands for itself repeated ("F" as "FF"). A pair that does not start with a hexadecimal digit
// reads as 0. Any other length gives nothing.
std::optional<gfx::Color> colorWithHexString(std::string_view text);

}  // namespace farview::kit
