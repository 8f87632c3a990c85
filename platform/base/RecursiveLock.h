// A named lock that the thread holding it may take again.
#pragma once

#include "base/Lock.h"

namespace base {

// Each lock() or successful tryLock() needs its own unlock().
using RecursiveLock = NamedLock<std::recursive_mutex>;

}  // namespace base
