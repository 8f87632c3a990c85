// The transforms applied to packet payloads: gzip for uploaded records, and DES-CBC with PKCS#7
// padding for the strategy the collector sends back.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "core/jce/ZZDJceStream.h"
#include "core/util/ZZDError.h"

namespace zozod {

// Level -1 (zlib's default), window 31 (gzip header and trailer), memory level 8, strategy 0.
// Empty input comes back as it is. Failures give nullopt and "Failed deflateInit" or "Error
// deflating payload" with zlib's result as the code.
std::optional<Bytes> dataByGZipCompressingWithError(ByteView data, ZZDError* error = nullptr);
std::optional<Bytes> dataByGZipCompressingAtLevel(ByteView data, int level, int windowSize,
                                                  int memoryLevel, int strategy,
                                                  ZZDError* error = nullptr);

// Output is capped (a payload from the network must not inflate without bound): anything that
// would grow past kMaxInflatedSize fails like any other bad stream, as does a truncated one.
inline constexpr size_t kMaxInflatedSize = size_t{64} << 20;
// Window 31: gzip only. Errors "Failed inflateInit" and "Error inflating payload".
std::optional<Bytes> dataByGZipDecompressingDataWithError(ByteView data, ZZDError* error = nullptr);
std::optional<Bytes> dataByGZipDecompressingDataWithWindowSize(ByteView data, int windowSize,
                                                               ZZDError* error = nullptr,
                                                               size_t maxOutput = kMaxInflatedSize);

// Single DES, CBC, PKCS#7 padding; the key is the first 8 bytes of `key` and the IV is the same
// 8 bytes. Empty input comes back as it is. Failures give nullopt and "Failed ENCryptDES" /
// "Failed DECryptDES" with the cipher status as the code; keys shorter than 8 bytes are refused.
std::optional<Bytes> dataByENCryptDESWithKey(ByteView data, std::string_view key,
                                             ZZDError* error = nullptr);
std::optional<Bytes> dataByDECryptDESWithKey(ByteView data, std::string_view key,
                                             ZZDError* error = nullptr);

// Cipher status codes carried by the errors above.
inline constexpr int64_t kCCParamError = -4300;
inline constexpr int64_t kCCMemoryFailure = -4302;
inline constexpr int64_t kCCAlignmentError = -4303;
inline constexpr int64_t kCCDecodeError = -4304;

}  // namespace zozod
