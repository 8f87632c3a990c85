#include "core/Zozod.h"

#include <gtest/gtest.h>

namespace zozod {
namespace {

class ZozodTest : public ::testing::Test {
 protected:
  void SetUp() override { Zozod::resetForTesting(); }
  void TearDown() override { Zozod::resetForTesting(); }
};

TEST_F(ZozodTest, OnlyTheFirstStartCounts) {
  EXPECT_FALSE(Zozod::isStarted());
  EXPECT_FALSE(Zozod::startRecord());

  ZozodConfig first;
  first.setChannel("desktop");
  first.setVersion("1.2(45)");
  Zozod::startWithAppId("app-1", first);
  ZozodConfig second;
  second.setChannel("other");
  Zozod::startWithAppId("app-2", second);

  ASSERT_TRUE(Zozod::isStarted());
  auto start = Zozod::startRecord();
  ASSERT_TRUE(start);
  EXPECT_EQ(start->appId, "app-1");
  EXPECT_EQ(start->config.channel(), "desktop");
  EXPECT_EQ(start->config.version(), "1.2(45)");
}

}  // namespace
}  // namespace zozod
