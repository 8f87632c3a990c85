#include "stream/session/Utils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace farview {
namespace {

TEST(UtilsTest, HexReadsPairsAsFarAsTheirDigitsGo) {
  const struct {
    std::string hex;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"", {}},
      {"00ff7A", {0x00, 0xff, 0x7a}},
      {"1g", {0x01}},          // the valid digit alone
      {"g1", {0x00}},          // no leading digit
      {"abc", {0xab, 0x0c}},   // an odd last character is read alone
      {"-1+2", {0x00, 0x00}},  // signs are not digits
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hex);
    EXPECT_EQ(Utils::hexToBytes(c.hex), c.bytes);
  }
  EXPECT_EQ(Utils::bytesToHex({0x00, 0x0f, 0xa0, 0xff}), "000FA0FF");
  EXPECT_EQ(Utils::hexToBytes(Utils::bytesToHex({1, 2, 254})), (std::vector<uint8_t>{1, 2, 254}));
}

TEST(UtilsTest, RandomBytesDiffer) {
  EXPECT_TRUE(Utils::randomBytes(0).empty());
  const std::vector<uint8_t> a = Utils::randomBytes(32);
  ASSERT_EQ(a.size(), 32u);
  EXPECT_NE(a, Utils::randomBytes(32));
}

}  // namespace
}  // namespace farview
