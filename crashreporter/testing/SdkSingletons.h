// Puts a fresh instance in place of every process-wide SDK object (the next use makes it).
#pragma once

#include "core/Zozod.h"

namespace zozod::testing {

inline void resetSdkSingletons() { Zozod::resetForTesting(); }

}  // namespace zozod::testing
