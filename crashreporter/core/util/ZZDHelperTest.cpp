#include "core/util/ZZDHelper.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <regex>

#include "base/UserDefaults.h"
#include "base/test/ScopedTempContainer.h"
#include "base/test/TaskEnvironment.h"
#include "testing/ScopedTimeZone.h"

namespace zozod {
namespace {

using testing::ScopedTimeZone;

TEST(ZZDHelperTest, UuidsAreUpperCaseAndFresh) {
  std::string a = ZZDHelper::generateUUID(), b = ZZDHelper::generateUUID();
  EXPECT_TRUE(
      std::regex_match(a, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-"
                                     "[0-9A-F]{12}")))
      << a;
  EXPECT_NE(a, b);
}

TEST(ZZDHelperTest, TimeStampsAndTheCollectorOffset) {
  base::test::TaskEnvironment env;
  EXPECT_EQ(ZZDHelper::currentTimeStamp(), 1704067200000);
  env.fastForwardBy(1.2345);
  EXPECT_EQ(ZZDHelper::currentTimeStamp(), 1704067201234);

  ZZDHelper::setTimeDeltaSource(nullptr);
  EXPECT_EQ(ZZDHelper::fixedTimestamp(1000000), 1000000);
  ZZDHelper::setTimeDeltaSource([] { return std::optional<int64_t>(); });
  EXPECT_EQ(ZZDHelper::fixedTimestamp(1000000), 1000000);
  ZZDHelper::setTimeDeltaSource([] { return std::optional<int64_t>(-1500); });
  EXPECT_EQ(ZZDHelper::fixedTimestamp(1000000), 998500);
  ZZDHelper::setTimeDeltaSource(nullptr);
}

TEST(ZZDHelperTest, TimeTextsCarryTheLocalZone) {
  base::test::TaskEnvironment env;  // 2024-01-01 00:00:00 UTC
  env.fastForwardBy(0.042);
  {
    ScopedTimeZone zone("IST-5:30");
    EXPECT_EQ(ZZDHelper::getFullTimeMsStr(), "2024-01-01 05:30:00.042 +0530");
  }
  {
    ScopedTimeZone zone("NST3:30");
    EXPECT_EQ(ZZDHelper::getFullTimeMsStr(), "2023-12-31 20:30:00.042 -0330");
    EXPECT_EQ(ZZDHelper::getFullTimeStrBy(1704067200.9), "2023-12-31 20:30:00");
  }
  {
    ScopedTimeZone zone("UTC0");
    EXPECT_EQ(ZZDHelper::getFullTimeMsStr(), "2024-01-01 00:00:00.042 +0000");
  }
}

TEST(ZZDHelperTest, DigestsAndHex) {
  EXPECT_EQ(ZZDHelper::MD5(""), "D41D8CD98F00B204E9800998ECF8427E");
  EXPECT_EQ(ZZDHelper::MD5("abc"), "900150983CD24FB0D6963F7D28E17F72");
  EXPECT_EQ(ZZDHelper::SHA1("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(ZZDHelper::SHA1(""), "");
  const uint8_t bytes[] = {0x00, 0x0f, 0xa0, 0xff};
  EXPECT_EQ(ZZDHelper::hexString(bytes, true), "000FA0FF");
  EXPECT_EQ(ZZDHelper::hexString(bytes, false), "000fa0ff");
}

}  // namespace
}  // namespace zozod

namespace zozod {
namespace {

TEST(ZZDHelperDefaultsTest, ComponentAndHotFixValues) {
  base::test::ScopedTempContainer container;
  auto defaults = base::UserDefaults::standardUserDefaults();
  EXPECT_EQ(ZZDHelper::componentInfos(), "");
  EXPECT_EQ(ZZDHelper::applicationHotFixSwitch(), base::Value("0"));
  EXPECT_EQ(ZZDHelper::applicationHotFixPatchVersion(), base::Value(""));
  EXPECT_EQ(ZZDHelper::applicationHotFixAppVersion(), base::Value(""));

  defaults->setObject("ZozodSDKInfos", base::Value{{"a", 1}});
  EXPECT_EQ(ZZDHelper::componentInfos(), "[a,1] ");
  defaults->setObject("ZozodSDKInfos", base::Value{{"b", "x"}, {"a", true}});
  EXPECT_EQ(ZZDHelper::componentInfos(), "[a,1] [b,x] ");

  // With the dictionary present, a missing entry is none rather than its fallback.
  defaults->setObject("ZOZOD_COMMON_VALUES", base::Value{{"G15", "2"}});
  EXPECT_EQ(ZZDHelper::applicationHotFixSwitch(), std::nullopt);
  EXPECT_EQ(ZZDHelper::applicationHotFixPatchVersion(), base::Value("2"));
  EXPECT_EQ(ZZDHelper::applicationHotFixAppVersion(), std::nullopt);
}

TEST(ZZDHelperDefaultsTest, SmallFacts) {
  EXPECT_TRUE(ZZDHelper::isEmptyString(base::Value()));
  EXPECT_TRUE(ZZDHelper::isEmptyString(base::Value(3)));
  EXPECT_TRUE(ZZDHelper::isEmptyString(base::Value("")));
  EXPECT_FALSE(ZZDHelper::isEmptyString(base::Value(" ")));

  EXPECT_EQ(ZZDHelper::getParentProcessId(), getppid());
  std::string comm;
  std::ifstream("/proc/" + std::to_string(getppid()) + "/comm") >> comm;
  EXPECT_EQ(ZZDHelper::getParentProcessName().substr(0, comm.size()), comm);
  EXPECT_EQ(ZZDHelper::getParentProcessName().find('\n'), std::string::npos);
}

}  // namespace
}  // namespace zozod
