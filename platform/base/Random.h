// Bytes from the system's cryptographic random source.
#pragma once

#include <cstddef>
#include <string>

namespace base {

// n random bytes from getrandom(), with OpenSSL's generator as a fallback. Aborts rather than
// returning predictable bytes if neither source works.
std::string randomBytes(size_t n);

}  // namespace base
