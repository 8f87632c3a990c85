#include "core/jce/ZZDJCE.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

namespace zozod {

std::optional<Bytes> dataByGZipCompressingWithError(ByteView data, ZZDError* error) {
  return dataByGZipCompressingAtLevel(data, Z_DEFAULT_COMPRESSION, 31, 8, Z_DEFAULT_STRATEGY,
                                      error);
}

std::optional<Bytes> dataByGZipCompressingAtLevel(ByteView data, int level, int windowSize,
                                                  int memoryLevel, int strategy, ZZDError* error) {
  if (data.empty()) return Bytes();
  if (data.size() > UINT_MAX) {
    setError(error, Z_BUF_ERROR, "Error deflating payload");
    return std::nullopt;
  }
  z_stream stream{};
  int result = deflateInit2(&stream, level, Z_DEFLATED, windowSize, memoryLevel, strategy);
  if (result != Z_OK) {
    setError(error, result, "Failed deflateInit");
    return std::nullopt;
  }
  // Sized once from zlib's bound instead of growing a kilobyte at a time: the bytes are the same.
  Bytes out(deflateBound(&stream, static_cast<uLong>(data.size())) + 16);
  stream.next_in = const_cast<Bytef*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  do {
    if (stream.total_out >= out.size()) out.resize(out.size() + 1024);
    stream.next_out = out.data() + stream.total_out;
    stream.avail_out = static_cast<uInt>(out.size() - stream.total_out);
    result = deflate(&stream, Z_FINISH);
  } while (result == Z_OK || result == Z_BUF_ERROR);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (result != Z_STREAM_END) {
    setError(error, result, "Error deflating payload");
    return std::nullopt;
  }
  return out;
}

std::optional<Bytes> dataByGZipDecompressingDataWithError(ByteView data, ZZDError* error) {
  return dataByGZipDecompressingDataWithWindowSize(data, 31, error);
}

std::optional<Bytes> dataByGZipDecompressingDataWithWindowSize(ByteView data, int windowSize,
                                                               ZZDError* error, size_t maxOutput) {
  if (data.empty()) return Bytes();
  if (data.size() > UINT_MAX) {
    setError(error, Z_BUF_ERROR, "Error inflating payload");
    return std::nullopt;
  }
  z_stream stream{};
  int result = inflateInit2(&stream, windowSize);
  if (result != Z_OK) {
    setError(error, result, "Failed inflateInit");
    return std::nullopt;
  }
  stream.next_in = const_cast<Bytef*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  Bytes out(std::max<size_t>(std::min(data.size() + data.size() / 2, maxOutput), 64));
  while (true) {
    stream.next_out = out.data() + stream.total_out;
    stream.avail_out = static_cast<uInt>(std::min<size_t>(out.size() - stream.total_out, UINT_MAX));
    result = inflate(&stream, Z_FINISH);
    if (result == Z_STREAM_END) break;
    // A buffer error with room left means the input ran out: a truncated stream, which would
    // otherwise make this loop grow the buffer for ever.
    bool needsRoom = (result == Z_OK || result == Z_BUF_ERROR) && stream.avail_out == 0;
    if (!needsRoom || out.size() >= maxOutput) {
      if (result == Z_OK || result == Z_STREAM_END) result = Z_BUF_ERROR;
      break;
    }
    out.resize(std::min(out.size() + out.size() / 2, maxOutput));
  }
  out.resize(stream.total_out);
  inflateEnd(&stream);
  if (result != Z_STREAM_END) {
    setError(error, result, "Error inflating payload");
    return std::nullopt;
  }
  return out;
}

namespace {

struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

// Single DES from the default provider: three-key DES with all three keys equal is single DES.
std::optional<Bytes> des(ByteView data, std::string_view key, bool encrypt, ZZDError* error) {
  const char* failure = encrypt ? "Failed ENCryptDES" : "Failed DECryptDES";
  if (data.empty()) return Bytes();
  if (key.size() < 8 || data.size() > INT_MAX - 16) {
    setError(error, kCCParamError, failure);
    return std::nullopt;
  }
  if (!encrypt && data.size() % 8 != 0) {
    setError(error, kCCAlignmentError, failure);
    return std::nullopt;
  }
  unsigned char tripled[24];
  for (int i = 0; i < 3; ++i) std::memcpy(tripled + 8 * i, key.data(), 8);
  const auto* iv = reinterpret_cast<const unsigned char*>(key.data());
  std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> context(EVP_CIPHER_CTX_new());
  if (!context ||
      EVP_CipherInit_ex(context.get(), EVP_des_ede3_cbc(), nullptr, tripled, iv, encrypt) != 1) {
    setError(error, kCCMemoryFailure, failure);
    return std::nullopt;
  }
  // (length + 8) rounded down to a multiple of 8: room for the padding block.
  Bytes out((data.size() + 8) & ~size_t{7});
  int written = 0, last = 0;
  if (EVP_CipherUpdate(context.get(), out.data(), &written, data.data(),
                       static_cast<int>(data.size())) != 1 ||
      EVP_CipherFinal_ex(context.get(), out.data() + written, &last) != 1) {
    setError(error, kCCDecodeError, failure);
    return std::nullopt;
  }
  out.resize(static_cast<size_t>(written + last));
  return out;
}

}  // namespace

std::optional<Bytes> dataByENCryptDESWithKey(ByteView data, std::string_view key, ZZDError* error) {
  return des(data, key, true, error);
}

std::optional<Bytes> dataByDECryptDESWithKey(ByteView data, std::string_view key, ZZDError* error) {
  return des(data, key, false, error);
}

}  // namespace zozod
