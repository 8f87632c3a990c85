#include "base/Uuid.h"

#include <regex>
#include <set>

#include <gtest/gtest.h>

#include "base/Random.h"

namespace base {
namespace {

TEST(UuidTest, FormatsVersion4InBothCases) {
  const std::regex upper("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
  const std::regex lower("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    Uuid uuid = Uuid::random();
    EXPECT_TRUE(std::regex_match(uuid.uuidString(), upper)) << uuid.uuidString();
    EXPECT_TRUE(std::regex_match(uuid.lowercaseString(), lower)) << uuid.lowercaseString();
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
