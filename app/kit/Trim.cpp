#include "kit/Trim.h"

#include "base/Strings.h"

namespace farview::kit {

std::string trim(std::string_view text) { return base::trim(text); }

}  // namespace farview::kit
