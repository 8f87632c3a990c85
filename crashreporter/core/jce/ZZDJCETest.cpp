#include "core/jce/ZZDJCE.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "testing/HexBytes.h"

namespace zozod {
namespace {

using testing::asBytes;
using testing::hexBytes;

constexpr std::string_view kStrategyKey = "Q[%J%J%]";

TEST(ZZDJCETest, GzipWritesTheStandardWrapperAndRoundTrips) {
  ZZDError error;
  auto compressed = dataByGZipCompressingWithError(asBytes("abc"), &error);
  ASSERT_TRUE(compressed);
  // Default level, gzip wrapper with no name and no time, Unix as the system.
  EXPECT_EQ(*compressed, hexBytes("1f 8b 08 00 00 00 00 00 00 03 4b 4c 4a 06 00"
                                  "c2 41 24 35 03 00 00 00"));
  EXPECT_EQ(dataByGZipDecompressingDataWithError(*compressed), asBytes("abc"));

  EXPECT_EQ(dataByGZipCompressingWithError(Bytes()), Bytes());
  EXPECT_EQ(dataByGZipDecompressingDataWithError(Bytes()), Bytes());

  Bytes large(300000);
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<uint8_t>(i * 7919 % 251);
  auto packed = dataByGZipCompressingWithError(large);
  ASSERT_TRUE(packed);
  EXPECT_EQ(dataByGZipDecompressingDataWithError(*packed), large);
}

TEST(ZZDJCETest, BadGzipInputFailsInsteadOfLooping) {
  auto compressed = *dataByGZipCompressingWithError(Bytes(100000, 'a'));
  struct Case {
    const char* what;
    Bytes input;
  } cases[] = {
      {"truncated", Bytes(compressed.begin(), compressed.begin() + compressed.size() / 2)},
      {"header only", Bytes(compressed.begin(), compressed.begin() + 10)},
      {"not gzip", asBytes("plain text, not compressed")},
      {"zlib wrapper", hexBytes("78 9c 4b 4c 4a 06 00 02 4d 01 27")},
  };
  for (const auto& c : cases) {
    ZZDError error;
    EXPECT_EQ(dataByGZipDecompressingDataWithError(c.input, &error), std::nullopt) << c.what;
    EXPECT_EQ(error.localizedDescription, "Error inflating payload") << c.what;
    EXPECT_EQ(error.domain, "com.duvuzar.zozod.error");
    EXPECT_NE(error.code, Z_OK) << c.what;
  }
}

TEST(ZZDJCETest, InflationIsCapped) {
  Bytes zeros(4 << 20);
  auto bomb = *dataByGZipCompressingWithError(zeros);
  ASSERT_LT(bomb.size(), 10000u);
  ZZDError error;
  EXPECT_EQ(dataByGZipDecompressingDataWithWindowSize(bomb, 31, &error, 1 << 20), std::nullopt);
  EXPECT_EQ(error.localizedDescription, "Error inflating payload");
  EXPECT_EQ(dataByGZipDecompressingDataWithError(bomb), zeros);
}

TEST(ZZDJCETest, DesMatchesTheKnownVector) {
  auto encrypted = dataByENCryptDESWithKey(asBytes("abcdefgh"), kStrategyKey);
  // 8 bytes of input take a full padding block.
  EXPECT_EQ(encrypted, hexBytes("c7 4d 43 3d e6 72 19 91 81 15 43 51 29 6c 51 70"));
  EXPECT_EQ(dataByDECryptDESWithKey(*encrypted, kStrategyKey), asBytes("abcdefgh"));

  // Only the first 8 bytes of the key count.
  EXPECT_EQ(dataByENCryptDESWithKey(asBytes("abcdefgh"), "Q[%J%J%]ignored"), encrypted);

  Bytes odd = asBytes("thirteen byte");
  auto sealed = dataByENCryptDESWithKey(odd, kStrategyKey);
  ASSERT_TRUE(sealed);
  EXPECT_EQ(sealed->size(), 16u);
  EXPECT_EQ(dataByDECryptDESWithKey(*sealed, kStrategyKey), odd);

  EXPECT_EQ(dataByENCryptDESWithKey(Bytes(), kStrategyKey), Bytes());
}

TEST(ZZDJCETest, DesFailuresCarryTheCipherStatus) {
  struct Case {
    const char* what;
    bool encrypt;
    Bytes input;
    std::string key;
    int64_t code;
  } cases[] = {
      {"short key", true, asBytes("abcdefgh"), "Q[%J", kCCParamError},
      {"unaligned", false, asBytes("1234567"), std::string(kStrategyKey), kCCAlignmentError},
      {"wrong key", false, hexBytes("c7 4d 43 3d e6 72 19 91 81 15 43 51 29 6c 51 70"),
       "\x01\x02\x03\x04\x05\x06\x07\x08", kCCDecodeError},
  };
  for (const auto& c : cases) {
    ZZDError error;
    auto result = c.encrypt ? dataByENCryptDESWithKey(c.input, c.key, &error)
                            : dataByDECryptDESWithKey(c.input, c.key, &error);
    EXPECT_EQ(result, std::nullopt) << c.what;
    EXPECT_EQ(error.code, c.code) << c.what;
    EXPECT_EQ(error.localizedDescription, c.encrypt ? "Failed ENCryptDES" : "Failed DECryptDES");
  }
}

}  // namespace
}  // namespace zozod
