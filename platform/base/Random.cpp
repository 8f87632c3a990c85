#include "base/Random.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include <openssl/rand.h>
#include <sys/random.h>

namespace base {

std::string randomBytes(size_t n) {
  std::string out(n, '\0');
  size_t filled = 0;
  while (filled < n) {
    ssize_t got = getrandom(out.data() + filled, n - filled, 0);
    if (got > 0) {
      filled += size_t(got);
    } else if (got < 0 && errno != EINTR) {
      break;
    }
  }
  while (filled < n) {
    size_t chunk = std::min<size_t>(n - filled, INT_MAX);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data() + filled), int(chunk)) != 1) {
      std::fprintf(stderr, "farview: no working random source\n");
      std::abort();
    }
    filled += chunk;
  }
  return out;
}

}  // namespace base
