// Dynamic data from outside the program (web messages, documents, stored records).
#pragma once

#include <nlohmann/json.hpp>

namespace base {

using Value = nlohmann::json;

}  // namespace base
