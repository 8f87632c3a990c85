#include "base/Uuid.h"

#include <set>

#include <gtest/gtest.h>

#include "base/Random.h"

namespace base {
namespace {

// 8-4-4-4-12 hex digits of one case, version digit 4, variant digit 8, 9, a or b.
bool isVersion4(const std::string& text, const std::string& digits) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash != (text[i] == '-')) return false;
    if (!dash && digits.find(text[i]) == std::string::npos) return false;
  }
  return text[14] == '4' && digits.find(text[19]) >= 8 && digits.find(text[19]) <= 11;
}

TEST(UuidTest, FormatsVersion4InBothCases) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    Uuid uuid = Uuid::random();
    EXPECT_TRUE(isVersion4(uuid.uuidString(), "0123456789ABCDEF")) << uuid.uuidString();
    EXPECT_TRUE(isVersion4(uuid.lowercaseString(), "0123456789abcdef")) << uuid.lowercaseString();
    seen.insert(uuid.lowercaseString());
  }
  EXPECT_EQ(seen.size(), 64u);
}

TEST(UuidTest, RandomBytesHaveTheAskedLength) {
  EXPECT_EQ(randomBytes(0).size(), 0u);
  std::string a = randomBytes(32), b = randomBytes(32);
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
  EXPECT_EQ(randomBytes(1 << 20).size(), size_t(1) << 20);
}

}  // namespace
}  // namespace base
