// Byte-buffer helpers: digests and HMACs, CRC-32, AES-CBC, hexadecimal and Base64 text forms,
// UTF-8 and JSON decoding, zlib and gzip compression, and resource files. Bytes travel as
// std::string; a result that cannot be made is nullopt, never an exception.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/Value.h"

namespace farview::kit {

// Digests: raw bytes, and lower-case hexadecimal text (two digits a byte).
std::string md2Data(std::string_view bytes);
std::string md4Data(std::string_view bytes);
std::string md5Data(std::string_view bytes);
std::string sha1Data(std::string_view bytes);
std::string sha224Data(std::string_view bytes);
std::string sha256Data(std::string_view bytes);
std::string sha384Data(std::string_view bytes);
std::string sha512Data(std::string_view bytes);
std::string md2String(std::string_view bytes);
std::string md4String(std::string_view bytes);
std::string md5String(std::string_view bytes);
std::string sha1String(std::string_view bytes);
std::string sha224String(std::string_view bytes);
std::string sha256String(std::string_view bytes);
std::string sha384String(std::string_view bytes);
std::string sha512String(std::string_view bytes);

// HMAC algorithm numbers.
enum HmacAlgorithm : uint32_t {
  kHmacSHA1 = 0,
  kHmacMD5 = 1,
  kHmacSHA256 = 2,
  kHmacSHA384 = 3,
  kHmacSHA512 = 4,
  kHmacSHA224 = 5,
};

// The text form takes its key as text up to the first NUL; the data form uses every key byte.
// Algorithm numbers of 6 or more give nullopt.
std::optional<std::string> hmacStringUsingAlg(std::string_view bytes, uint32_t alg,
                                              std::string_view keyText);
std::optional<std::string> hmacDataUsingAlg(std::string_view bytes, uint32_t alg,
                                            std::string_view keyData);
std::string hmacMD5StringWithKey(std::string_view bytes, std::string_view key);
std::string hmacSHA1StringWithKey(std::string_view bytes, std::string_view key);
std::string hmacSHA224StringWithKey(std::string_view bytes, std::string_view key);
std::string hmacSHA256StringWithKey(std::string_view bytes, std::string_view key);
std::string hmacSHA384StringWithKey(std::string_view bytes, std::string_view key);
std::string hmacSHA512StringWithKey(std::string_view bytes, std::string_view key);
std::string hmacMD5DataWithKey(std::string_view bytes, std::string_view key);
std::string hmacSHA1DataWithKey(std::string_view bytes, std::string_view key);
std::string hmacSHA224DataWithKey(std::string_view bytes, std::string_view key);
std::string hmacSHA256DataWithKey(std::string_view bytes, std::string_view key);
std::string hmacSHA384DataWithKey(std::string_view bytes, std::string_view key);
std::string hmacSHA512DataWithKey(std::string_view bytes, std::string_view key);

// zlib's CRC-32 from 0, and the same as eight lower-case hexadecimal digits.
uint32_t crc32(std::string_view bytes);
std::string crc32String(std::string_view bytes);

// AES-CBC with PKCS#7 padding; a 16-, 24- or 32-byte key picks AES-128/192/256. The vector is 16
// bytes or empty (sixteen zero bytes). Wrong sizes or a cipher error (a bad padding) give nullopt.
std::optional<std::string> aes256EncryptWithKey(std::string_view bytes, std::string_view key,
                                                std::string_view iv);
std::optional<std::string> aes256DecryptWithkey(std::string_view bytes, std::string_view key,
                                                std::string_view iv);

// Text forms.
std::optional<std::string> utf8String(std::string_view bytes);  // nullopt for invalid UTF-8
std::string hexString(std::string_view bytes);                   // upper case
// Spaces removed, pairs read from the start (an odd last digit is ignored); a pair that does not
// start with a hexadecimal digit gives 0. Empty text (after removing spaces) gives nullopt.
std::optional<std::string> dataWithHexString(std::string_view text);
std::string base64EncodedString(std::string_view bytes);
// Standard alphabet with "=" padding at the end. White space is skipped; any other byte outside
// the alphabet ("=" inside the text included) gives nullopt rather than meaningless bytes.
std::optional<std::string> dataWithBase64EncodedString(std::string_view text);
std::optional<base::Value> jsonValueDecoded(std::string_view bytes);

// Compression. Empty input comes back unchanged; malformed or truncated input gives nullopt, and
// so does output that would grow past kMaxInflatedSize (a decompression bomb). Input longer than
// kMaxCompressionInputSize (what zlib takes in one call, just under 4 GiB) gives nullopt too,
// never a result made from its first 4 GiB.
inline constexpr size_t kMaxInflatedSize = 64u << 20;
inline constexpr size_t kMaxCompressionInputSize = 0xFFFFFFFFu;
std::optional<std::string> gzipInflate(std::string_view bytes);  // zlib or gzip wrapper
std::optional<std::string> zlibInflate(std::string_view bytes);  // zlib wrapper only
std::optional<std::string> gzipDeflate(std::string_view bytes);
std::optional<std::string> zlibDeflate(std::string_view bytes);

// The main bundle's resource file of that full name (with its extension).
std::optional<std::string> dataNamed(std::string_view name);

}  // namespace farview::kit
