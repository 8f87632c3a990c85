#include "kit/DataHelpers.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>

#include "base/Bundle.h"
#include "base/Strings.h"

namespace farview::kit {
namespace {

std::string toHex(std::string_view bytes, const char* digits) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}
std::string lowerHex(std::string_view bytes) { return toHex(bytes, "0123456789abcdef"); }

std::string evpDigest(const EVP_MD* md, std::string_view bytes) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), out, &length, md, nullptr);
  return std::string(reinterpret_cast<char*>(out), length);
}

// MD2 and MD4 are not in the system's default crypto provider (MD2 not at all), so they are ours.
constexpr std::array<uint8_t, 256> kMd2Substitution = {
    41,  46,  67,  201, 162, 216, 124, 1,   61,  54,  84,  161, 236, 240, 6,   19,  98,  167, 5,
    243, 192, 199, 115, 140, 152, 147, 43,  217, 188, 76,  130, 202, 30,  155, 87,  60,  253, 212,
    224, 22,  103, 66,  111, 24,  138, 23,  229, 18,  190, 78,  196, 214, 218, 158, 222, 73,  160,
    251, 245, 142, 187, 47,  238, 122, 169, 104, 121, 145, 21,  178, 7,   63,  148, 194, 16,  137,
    11,  34,  95,  33,  128, 127, 93,  154, 90,  144, 50,  39,  53,  62,  204, 231, 191, 247, 151,
    3,   255, 25,  48,  179, 72,  165, 181, 209, 215, 94,  146, 42,  172, 86,  170, 198, 79,  184,
    56,  210, 150, 164, 125, 182, 118, 252, 107, 226, 156, 116, 4,   241, 69,  157, 112, 89,  100,
    113, 135, 32,  134, 91,  207, 101, 230, 45,  168, 2,   27,  96,  37,  173, 174, 176, 185, 246,
    28,  70,  97,  105, 52,  64,  126, 15,  85,  71,  163, 35,  221, 81,  175, 58,  195, 92,  249,
    206, 186, 197, 234, 38,  44,  83,  13,  110, 133, 40,  132, 9,   211, 223, 205, 244, 65,  129,
    77,  82,  106, 220, 55,  200, 108, 193, 171, 250, 36,  225, 123, 8,   12,  189, 177, 74,  120,
    136, 149, 139, 227, 99,  232, 109, 233, 203, 213, 254, 59,  0,   29,  57,  242, 239, 183, 14,
    102, 88,  208, 228, 166, 119, 114, 248, 235, 117, 75,  10,  49,  68,  80,  180, 143, 237, 31,
    26,  219, 153, 141, 51,  159, 17,  131, 20};

std::string md2(std::string_view input) {
  size_t pad = 16 - input.size() % 16;
  std::string message(input);
  message.append(pad, static_cast<char>(pad));
  // Checksum block appended after the padding.
  std::array<uint8_t, 16> checksum{};
  uint8_t last = 0;
  for (size_t block = 0; block < message.size(); block += 16) {
    for (size_t j = 0; j < 16; ++j) {
      uint8_t c = static_cast<uint8_t>(message[block + j]);
      checksum[j] ^= kMd2Substitution[c ^ last];
      last = checksum[j];
    }
  }
  message.append(reinterpret_cast<const char*>(checksum.data()), checksum.size());
  std::array<uint8_t, 48> x{};
  for (size_t block = 0; block < message.size(); block += 16) {
    for (size_t j = 0; j < 16; ++j) {
      x[16 + j] = static_cast<uint8_t>(message[block + j]);
      x[32 + j] = x[16 + j] ^ x[j];
    }
    uint8_t t = 0;
    for (int round = 0; round < 18; ++round) {
      for (auto& byte : x) {
        byte ^= kMd2Substitution[t];
        t = byte;
      }
      t = static_cast<uint8_t>(t + round);
    }
  }
  return std::string(reinterpret_cast<const char*>(x.data()), 16);
}

uint32_t rotl(uint32_t v, int s) { return (v << s) | (v >> (32 - s)); }

std::string md4(std::string_view input) {
  std::string message(input);
  uint64_t bitLength = static_cast<uint64_t>(input.size()) * 8;
  message.push_back(static_cast<char>(0x80));
  while (message.size() % 64 != 56) message.push_back('\0');
  for (int i = 0; i < 8; ++i) message.push_back(static_cast<char>(bitLength >> (8 * i)));
  uint32_t a0 = 0x67452301, b0 = 0xefcdab89, c0 = 0x98badcfe, d0 = 0x10325476;
  for (size_t block = 0; block < message.size(); block += 64) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) {
      const auto* p = reinterpret_cast<const uint8_t*>(message.data() + block + 4 * i);
      x[i] = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
    }
    uint32_t a = a0, b = b0, c = c0, d = d0;
    auto f = [](uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); };
    auto g = [](uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (x & z) | (y & z); };
    auto h = [](uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; };
    static constexpr int kR1[4] = {3, 7, 11, 19}, kR2[4] = {3, 5, 9, 13}, kR3[4] = {3, 9, 11, 15};
    static constexpr int kOrder3[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
    for (int i = 0; i < 16; ++i) {
      uint32_t t = rotl(a + f(b, c, d) + x[i], kR1[i % 4]);
      a = d, d = c, c = b, b = t;
    }
    for (int i = 0; i < 16; ++i) {
      int k = (i % 4) * 4 + i / 4;
      uint32_t t = rotl(a + g(b, c, d) + x[k] + 0x5a827999u, kR2[i % 4]);
      a = d, d = c, c = b, b = t;
    }
    for (int i = 0; i < 16; ++i) {
      uint32_t t = rotl(a + h(b, c, d) + x[kOrder3[i]] + 0x6ed9eba1u, kR3[i % 4]);
      a = d, d = c, c = b, b = t;
    }
    a0 += a, b0 += b, c0 += c, d0 += d;
  }
  std::string out;
  for (uint32_t v : {a0, b0, c0, d0}) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
  }
  return out;
}

const EVP_MD* hmacDigest(uint32_t alg) {
  switch (alg) {
    case kHmacSHA1: return EVP_sha1();
    case kHmacMD5: return EVP_md5();
    case kHmacSHA256: return EVP_sha256();
    case kHmacSHA384: return EVP_sha384();
    case kHmacSHA512: return EVP_sha512();
    case kHmacSHA224: return EVP_sha224();
    default: return nullptr;
  }
}

std::optional<std::string> aesCrypt(std::string_view bytes, std::string_view key,
                                    std::string_view iv, bool encrypt) {
  const EVP_CIPHER* cipher = key.size() == 16   ? EVP_aes_128_cbc()
                             : key.size() == 24 ? EVP_aes_192_cbc()
                             : key.size() == 32 ? EVP_aes_256_cbc()
                                                : nullptr;
  if (!cipher || (!iv.empty() && iv.size() != 16)) return std::nullopt;
  unsigned char zeroIv[16] = {};
  const auto* ivBytes =
      iv.empty() ? zeroIv : reinterpret_cast<const unsigned char*>(iv.data());
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      EVP_CIPHER_CTX_free);
  if (!ctx || bytes.size() > static_cast<size_t>(INT32_MAX) - 16) return std::nullopt;
  if (EVP_CipherInit_ex(ctx.get(), cipher, nullptr,
                        reinterpret_cast<const unsigned char*>(key.data()), ivBytes,
                        encrypt ? 1 : 0) != 1) {
    return std::nullopt;
  }
  std::string out(bytes.size() + 16, '\0');
  int produced = 0, last = 0;
  auto* dst = reinterpret_cast<unsigned char*>(out.data());
  if (EVP_CipherUpdate(ctx.get(), dst, &produced,
                       reinterpret_cast<const unsigned char*>(bytes.data()),
                       static_cast<int>(bytes.size())) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), dst + produced, &last) != 1) {
    return std::nullopt;
  }
  out.resize(static_cast<size_t>(produced + last));
  return out;
}

// Inflate with growing output. The buffer doubles (from 1.5 times the input) instead of growing
// by a fixed half of the input, so a small input that expands a lot takes few calls, and output
// past kMaxInflatedSize fails rather than exhausting memory.
static_assert(kMaxCompressionInputSize <= std::numeric_limits<uInt>::max());

std::optional<std::string> inflateWith(std::string_view bytes, int windowBits) {
  if (bytes.empty()) return std::string();
  if (bytes.size() > kMaxCompressionInputSize) return std::nullopt;
  z_stream stream{};
  if (inflateInit2(&stream, windowBits) != Z_OK) return std::nullopt;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  std::string out(std::min(bytes.size() + bytes.size() / 2, kMaxInflatedSize), '\0');
  size_t produced = 0;
  int status = Z_OK;
  while (status == Z_OK) {
    if (produced == out.size()) {
      if (out.size() >= kMaxInflatedSize) break;
      out.resize(std::min(out.size() * 2, kMaxInflatedSize));
    }
    size_t room = std::min<size_t>(out.size() - produced, UINT32_MAX);
    stream.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
    stream.avail_out = static_cast<uInt>(room);
    status = inflate(&stream, Z_SYNC_FLUSH);
    produced += room - stream.avail_out;
  }
  bool ended = inflateEnd(&stream) == Z_OK;
  if (status != Z_STREAM_END || !ended) return std::nullopt;
  out.resize(produced);
  return out;
}

std::optional<std::string> deflateWith(std::string_view bytes, int windowBits) {
  if (bytes.empty()) return std::string();
  // One call takes the whole input; more than zlib's counter holds is refused, not cut short.
  if (bytes.size() > kMaxCompressionInputSize) return std::nullopt;
  z_stream stream{};
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    return std::nullopt;
  }
  constexpr size_t kStep = 16384;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  std::string out(kStep, '\0');
  size_t produced = 0;
  int status = Z_OK;
  do {
    if (produced == out.size()) out.resize(out.size() + kStep);
    size_t room = out.size() - produced;
    stream.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
    stream.avail_out = static_cast<uInt>(room);
    status = deflate(&stream, Z_FINISH);
    produced += room - stream.avail_out;
  } while (stream.avail_out == 0 && status != Z_STREAM_ERROR);
  deflateEnd(&stream);
  if (status != Z_STREAM_END) return std::nullopt;
  out.resize(produced);
  return out;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string md2Data(std::string_view bytes) { return md2(bytes); }
std::string md4Data(std::string_view bytes) { return md4(bytes); }
std::string md5Data(std::string_view bytes) { return evpDigest(EVP_md5(), bytes); }
std::string sha1Data(std::string_view bytes) { return evpDigest(EVP_sha1(), bytes); }
std::string sha224Data(std::string_view bytes) { return evpDigest(EVP_sha224(), bytes); }
std::string sha256Data(std::string_view bytes) { return evpDigest(EVP_sha256(), bytes); }
std::string sha384Data(std::string_view bytes) { return evpDigest(EVP_sha384(), bytes); }
std::string sha512Data(std::string_view bytes) { return evpDigest(EVP_sha512(), bytes); }
std::string md2String(std::string_view bytes) { return lowerHex(md2Data(bytes)); }
std::string md4String(std::string_view bytes) { return lowerHex(md4Data(bytes)); }
std::string md5String(std::string_view bytes) { return lowerHex(md5Data(bytes)); }
std::string sha1String(std::string_view bytes) { return lowerHex(sha1Data(bytes)); }
std::string sha224String(std::string_view bytes) { return lowerHex(sha224Data(bytes)); }
std::string sha256String(std::string_view bytes) { return lowerHex(sha256Data(bytes)); }
std::string sha384String(std::string_view bytes) { return lowerHex(sha384Data(bytes)); }
std::string sha512String(std::string_view bytes) { return lowerHex(sha512Data(bytes)); }

std::optional<std::string> hmacDataUsingAlg(std::string_view bytes, uint32_t alg,
                                            std::string_view keyData) {
  const EVP_MD* md = hmacDigest(alg);
  if (!md) return std::nullopt;
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  static const unsigned char kEmpty = 0;
  const auto* key =
      keyData.empty() ? &kEmpty : reinterpret_cast<const unsigned char*>(keyData.data());
  if (!HMAC(md, key, static_cast<int>(keyData.size()),
            reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out, &length)) {
    return std::nullopt;
  }
  return std::string(reinterpret_cast<char*>(out), length);
}

std::optional<std::string> hmacStringUsingAlg(std::string_view bytes, uint32_t alg,
                                              std::string_view keyText) {
  auto data = hmacDataUsingAlg(bytes, alg, keyText.substr(0, keyText.find('\0')));
  if (!data) return std::nullopt;
  return lowerHex(*data);
}

#define FARVIEW_HMAC_SHORTHANDS(NAME, ALG)                                              \
  std::string hmac##NAME##StringWithKey(std::string_view bytes, std::string_view key) { \
    return *hmacStringUsingAlg(bytes, ALG, key);                                         \
  }                                                                                      \
  std::string hmac##NAME##DataWithKey(std::string_view bytes, std::string_view key) {   \
    return *hmacDataUsingAlg(bytes, ALG, key);                                           \
  }
FARVIEW_HMAC_SHORTHANDS(MD5, kHmacMD5)
FARVIEW_HMAC_SHORTHANDS(SHA1, kHmacSHA1)
FARVIEW_HMAC_SHORTHANDS(SHA224, kHmacSHA224)
FARVIEW_HMAC_SHORTHANDS(SHA256, kHmacSHA256)
FARVIEW_HMAC_SHORTHANDS(SHA384, kHmacSHA384)
FARVIEW_HMAC_SHORTHANDS(SHA512, kHmacSHA512)
#undef FARVIEW_HMAC_SHORTHANDS

uint32_t crc32(std::string_view bytes) {
  uLong crc = ::crc32(0L, Z_NULL, 0);
  size_t offset = 0;
  while (offset < bytes.size()) {
    size_t chunk = std::min<size_t>(bytes.size() - offset, UINT32_MAX);
    crc = ::crc32(crc, reinterpret_cast<const Bytef*>(bytes.data() + offset),
                  static_cast<uInt>(chunk));
    offset += chunk;
  }
  return static_cast<uint32_t>(crc);
}

std::string crc32String(std::string_view bytes) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", crc32(bytes));
  return text;
}

std::optional<std::string> aes256EncryptWithKey(std::string_view bytes, std::string_view key,
                                                std::string_view iv) {
  return aesCrypt(bytes, key, iv, true);
}

std::optional<std::string> aes256DecryptWithkey(std::string_view bytes, std::string_view key,
                                                std::string_view iv) {
  return aesCrypt(bytes, key, iv, false);
}

std::optional<std::string> utf8String(std::string_view bytes) {
  if (!base::isValidUtf8(bytes)) return std::nullopt;
  return std::string(bytes);
}

std::string hexString(std::string_view bytes) { return toHex(bytes, "0123456789ABCDEF"); }

std::optional<std::string> dataWithHexString(std::string_view text) {
  std::string digits;
  for (char c : text) {
    if (c != ' ') digits.push_back(c);
  }
  if (digits.empty()) return std::nullopt;
  std::string out;
  for (size_t i = 0; i + 1 < digits.size(); i += 2) {
    // Like strtol on a two-character text: the leading hexadecimal digits, 0 when there is none.
    int high = hexDigit(digits[i]);
    int low = hexDigit(digits[i + 1]);
    int value = high < 0 ? 0 : (low < 0 ? high : high * 16 + low);
    out.push_back(static_cast<char>(value & 0xff));
  }
  return out;
}

std::string base64EncodedString(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    size_t n = std::min<size_t>(3, bytes.size() - i);
    uint32_t group = static_cast<uint8_t>(bytes[i]) << 16;
    if (n > 1) group |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    if (n > 2) group |= static_cast<uint8_t>(bytes[i + 2]);
    out.push_back(kAlphabet[(group >> 18) & 63]);
    out.push_back(kAlphabet[(group >> 12) & 63]);
    out.push_back(n > 1 ? kAlphabet[(group >> 6) & 63] : '=');
    out.push_back(n > 2 ? kAlphabet[group & 63] : '=');
  }
  return out;
}

std::optional<std::string> dataWithBase64EncodedString(std::string_view text) {
  auto value = [](unsigned char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    if (c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ') return -1;
    return -2;
  };
  size_t end = text.size();
  while (end > 0 && (text[end - 1] == '=' || value(text[end - 1]) == -1)) --end;
  std::string sextets;
  for (size_t i = 0; i < end; ++i) {
    int v = value(static_cast<unsigned char>(text[i]));
    if (v == -1) continue;
    if (v == -2) return std::nullopt;
    sextets.push_back(static_cast<char>(v));
  }
  size_t length = sextets.size();
  std::string out(length * 3 / 4, '\0');
  size_t written = 0;
  for (size_t i = 0; i < length && written < out.size(); i += 4) {
    auto at = [&](size_t k) { return k < length ? static_cast<uint32_t>(sextets[k]) : 0u; };
    uint32_t group = at(i) << 18 | at(i + 1) << 12 | at(i + 2) << 6 | at(i + 3);
    for (int shift = 16; shift >= 0 && written < out.size(); shift -= 8) {
      out[written++] = static_cast<char>((group >> shift) & 0xff);
    }
  }
  return out;
}

std::optional<base::Value> jsonValueDecoded(std::string_view bytes) {
  auto value = base::parseJson(bytes);
  // Only containers, as the system's JSON reader without fragments accepts.
  if (!value || !(value->is_object() || value->is_array())) return std::nullopt;
  return value;
}

std::optional<std::string> gzipInflate(std::string_view bytes) { return inflateWith(bytes, 47); }
std::optional<std::string> zlibInflate(std::string_view bytes) { return inflateWith(bytes, 15); }
std::optional<std::string> gzipDeflate(std::string_view bytes) { return deflateWith(bytes, 31); }
std::optional<std::string> zlibDeflate(std::string_view bytes) { return deflateWith(bytes, 15); }

std::optional<std::string> dataNamed(std::string_view name) {
  auto bundle = base::Bundle::mainBundle();
  if (!bundle) return std::nullopt;
  auto path = bundle->pathForResource(name);
  if (!path) return std::nullopt;
  std::ifstream in(*path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace farview::kit
