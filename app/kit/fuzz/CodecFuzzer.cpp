// Text and compressed forms from outside: Base64, hexadecimal, zlib and gzip. The first byte picks
// the decoder; whatever decodes must re-encode to something that decodes to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kit/DataHelpers.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  using namespace farview::kit;
  switch (data[0] % 4) {
    case 0:
      if (auto bytes = dataWithBase64EncodedString(input)) {
        if (dataWithBase64EncodedString(base64EncodedString(*bytes)) != bytes) std::abort();
      }
      break;
    case 1:
      if (auto bytes = dataWithHexString(input)) {
        if (dataWithHexString(hexString(*bytes)).value_or("") != *bytes) std::abort();
      }
      break;
    case 2:
      if (auto bytes = gzipInflate(input)) {
        if (bytes->size() > kMaxInflatedSize) std::abort();
        if (gzipInflate(*gzipDeflate(*bytes)) != bytes) std::abort();
      }
      break;
    default:
      if (auto bytes = zlibInflate(input)) {
        if (bytes->size() > kMaxInflatedSize) std::abort();
        if (zlibInflate(*zlibDeflate(*bytes)) != bytes) std::abort();
      }
      break;
  }
  return 0;
}
