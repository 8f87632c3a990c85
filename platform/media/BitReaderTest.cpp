#include "media/BitReader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "media/testing/BitWriter.h"

namespace media {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(BitReaderTest, UnescapeRemovesOnlyEmulationPreventionBytes) {
  const struct {
    Bytes escaped;
    Bytes raw;
  } cases[] = {
      {{0x00, 0x00, 0x03, 0x01}, {0x00, 0x00, 0x01}},
      {{0x00, 0x00, 0x03}, {0x00, 0x00}},  // at the very end
      {{0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x00}, {0x00, 0x00, 0x00, 0x00, 0x00}},
      {{0x00, 0x00, 0x00, 0x03, 0x03}, {0x00, 0x00, 0x00, 0x03}},  // the second 03 is data
      {{0x00, 0x03, 0x00, 0x03}, {0x00, 0x03, 0x00, 0x03}},        // one zero is not enough
      {{0x01, 0x00, 0x00, 0x03, 0xff}, {0x01, 0x00, 0x00, 0xff}},
      {{}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(BitReader::unescape(c.escaped), c.raw);
}

TEST(BitReaderTest, ExpGolombRoundTripsAcrossTheWholeRange) {
  const uint64_t unsignedValues[] = {
      0, 1, 2, 7, 255, 65535, std::numeric_limits<uint32_t>::max() - 1};
  const int64_t signedValues[] = {
      0, 1, -1, 2, -2, std::numeric_limits<int32_t>::max(), -std::numeric_limits<int32_t>::max()};
  testing::BitWriter writer;
  for (uint64_t v : unsignedValues) writer.ue(v);
  for (int64_t v : signedValues) writer.se(v);
  writer.bits(0x5, 3);
  const Bytes bytes = writer.finishNal();  // long zero runs get escaped on the way
  const Bytes raw = BitReader::unescape(bytes);
  BitReader reader(raw);
  for (uint64_t v : unsignedValues) EXPECT_EQ(reader.readUnsignedExpGolomb(), v);
  for (int64_t v : signedValues) EXPECT_EQ(reader.readSignedExpGolomb(), v);
  EXPECT_EQ(reader.readBits(3), 0x5u);
  EXPECT_FALSE(reader.failed());
}

TEST(BitReaderTest, ReadingPastTheEndFailsAndYieldsZeros) {
  const Bytes bytes = {0xff};
  BitReader reader(bytes);
  EXPECT_EQ(reader.readBits(7), 0x7fu);
  EXPECT_EQ(reader.readBits(2), 0u);  // one bit left: refused whole
  EXPECT_TRUE(reader.failed());
  EXPECT_EQ(reader.readBits(1), 0u);  // and stays failed
  EXPECT_EQ(reader.bitsLeft(), 0u);

  BitReader skipping(bytes);
  skipping.skipBits(9);
  EXPECT_TRUE(skipping.failed());
}

TEST(BitReaderTest, MalformedExpGolombCodesFail) {
  const Bytes cases[] = {
      {0x00, 0x00, 0x00, 0x00, 0x80},  // 32 leading zeros: more than 32 bits of value
      {0x00, 0x00},                    // no terminating one
      {0x00, 0x01},                    // terminating one but value bits cut off
  };
  for (const Bytes& bytes : cases) {
    BitReader reader(bytes);
    EXPECT_EQ(reader.readUnsignedExpGolomb(), 0u);
    EXPECT_TRUE(reader.failed());
  }
}

}  // namespace
}  // namespace media
