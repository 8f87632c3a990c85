#include "core/upload/ZZDJceSerializer.h"

#include <gtest/gtest.h>

#include "base/UserDefaults.h"
#include "core/jce/ZZDJCE.h"
#include "core/records/RuzRecords.h"
#include "core/store/ZZDDataManager.h"
#include "testing/CrashUploadPackage.h"
#include "testing/HexBytes.h"
#include "testing/LoopbackReceiver.h"
#include "testing/SdkSandbox.h"

namespace zozod {
namespace {

using testing::crashPackage;
using testing::hexBytes;

class ZZDJceSerializerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registerRuzRecords();
    ZZDDataManager::sharedManager()->saveValue("farview-app", ZZDTemporaryValueAppId);
  }
  testing::SdkSandbox sandbox_;
};

TEST_F(ZZDJceSerializerTest, BodyLayout) {
  const auto body = ZZDJceSerializer::dataWithJCEObject(*crashPackage());
  ASSERT_TRUE(body);
  const uint32_t length = (uint32_t{(*body)[0]} << 24) | ((*body)[1] << 16) | ((*body)[2] << 8) |
                          (*body)[3];
  EXPECT_EQ(length, body->size());
  // Version 2, packet and message type 0, then the request id (4 bytes now), servant, function.
  EXPECT_EQ(Bytes(body->begin() + 4, body->begin() + 8), hexBytes("10 02 2c 3c"));
  EXPECT_EQ((*body)[8], 0x42);
  const Bytes servantAndFunction =
      hexBytes("56 09 52 75 7a 53 65 72 76 65 72 66 04 73 79 6e 63 7d 00");
  EXPECT_EQ(Bytes(body->begin() + 13, body->begin() + 13 + servantAndFunction.size()),
            servantAndFunction);
  // After the buffer's length: the attribute map with its one "detail" entry.
  const Bytes attributeHead = hexBytes(
      "08 00 01 06 06 64 65 74 61 69 6c 18 00 01 06 0e 72 75 7a 2e 52 65 71 75 65 73 74 50 6b 67"
      "1d 00");
  auto at = std::search(body->begin(), body->end(), attributeHead.begin(), attributeHead.end());
  EXPECT_NE(at, body->end());
  // Timeout 0 and the two empty maps close the packet.
  EXPECT_EQ(Bytes(body->end() - 5, body->end()), hexBytes("8c 98 0c a8 0c"));

  testing::RecordedRequest request;
  request.body = *body;
  testing::LoopbackReceiver::decode(request);
  ASSERT_TRUE(request.package);
  EXPECT_EQ(request.package->jce_cmd(), 631);
  EXPECT_EQ(request.package->jce_platformId(), 2);
  EXPECT_EQ(request.package->jce_prodId(), "farview-app");
  EXPECT_EQ(request.package->jce_sdkVer(), "2.6.1");
  EXPECT_EQ(request.package->jce_sdkId(), "com.duvuzar.zozod");
  EXPECT_EQ(request.package->jce_networkType(), "Unknown");
  EXPECT_EQ(request.package->jce_version(), "1.2.45");
  EXPECT_EQ(request.package->jce_channel(), "Unknown");
  EXPECT_EQ((*request.package->jce_sBuffer())[0], 0x1f);  // gzip
  EXPECT_EQ(request.record, *crashPackage()->toData());
}

TEST_F(ZZDJceSerializerTest, CommandByRecordKind) {
  struct Case {
    std::shared_ptr<ZZDJceObjectV2> record;
    int cmd;
  };
  const Case cases[] = {{crashPackage(), 631}, {ZZDUserInfoPackage::object(), 641},
                        {ZZDAppInfo::object(), 0}};
  for (const auto& c : cases) {
    testing::RecordedRequest request;
    request.body = *ZZDJceSerializer::dataWithJCEObject(*c.record);
    testing::LoopbackReceiver::decode(request);
    ASSERT_TRUE(request.package);
    EXPECT_EQ(request.package->jce_cmd(), c.cmd) << c.record->className();
  }
}

TEST_F(ZZDJceSerializerTest, AppIdLimits) {
  auto store = ZZDDataManager::sharedManager();
  struct Case {
    base::ArchiveValue appId;
    bool accepted;
  };
  const Case cases[] = {{std::string(50, 'a'), true},
                        {std::string(51, 'a'), false},
                        {std::string("\xe4\xb8\xad") + std::string(49, 'a'), true},
                        {std::string(""), false},
                        {int64_t{12}, false},
                        {nullptr, false}};
  for (const auto& c : cases) {
    store->saveValue(c.appId, ZZDTemporaryValueAppId);
    EXPECT_EQ(ZZDJceSerializer::dataWithJCEObject(*crashPackage()).has_value(), c.accepted);
  }
}

TEST_F(ZZDJceSerializerTest, ReservedMapSourcesInOrder) {
  auto store = ZZDDataManager::sharedManager();
  auto reserved = [&](std::optional<ZZDJceSerializer::ReserveInfo> reserve) {
    return *ZZDJceSerializer::requestPackageWithReserveInfo(reserve)->jce_reserved();
  };
  auto plain = reserved(std::nullopt);
  EXPECT_EQ(plain["A21"], "Unknown");
  EXPECT_EQ(plain["F12"], "0");
  EXPECT_EQ(plain["F09"], "45");
  EXPECT_EQ(plain["D3"], "Farview");
  EXPECT_EQ(plain["D4"], "0");
  EXPECT_EQ(plain["G15"], "");
  EXPECT_EQ(plain["G10"], "");

  store->saveValue("user-7", ZZDTemporaryValueUserId);
  store->persistValue(base::ArchiveValue::Dictionary{{"A21", "tagged"}, {"T1", "t"}},
                      ZZDPersistentTagsDictionary);
  auto tagged = reserved(ZZDJceSerializer::ReserveInfo{{"T1", "reserve"}});
  EXPECT_EQ(tagged["A21"], "tagged");  // tags over the user id
  EXPECT_EQ(tagged["T1"], "reserve");  // the caller's entries over tags

  // Hot-fix values of any type become text; a missing one is empty.
  sandbox_.defaults()->setObject("ZOZOD_COMMON_VALUES", base::Value{{"D4", 1}, {"G10", "9.1"}});
  auto hotfix = reserved(std::nullopt);
  EXPECT_EQ(hotfix["D4"], "1");
  EXPECT_EQ(hotfix["G15"], "");
  EXPECT_EQ(hotfix["G10"], "9.1");
}

TEST_F(ZZDJceSerializerTest, RepliesAndStrategies) {
  auto golden = testing::ScriptedReply::golden().body;
  ASSERT_EQ(golden.size(), 83u);
  auto reply = ZZDJceSerializer::responsePkgWithData(golden);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->jce_result(), 0);
  EXPECT_EQ(reply->jce_serverTime(), 1700000000000);

  Bytes wrongLength = golden;
  wrongLength[3] = 0x52;
  EXPECT_FALSE(ZZDJceSerializer::responsePkgWithData(wrongLength));
  Bytes huge(ZZDJceSerializer::kMaxReplySize + 1, 0);
  EXPECT_FALSE(ZZDJceSerializer::responsePkgWithData(huge));
  EXPECT_FALSE(ZZDJceSerializer::responsePkgWithData({}));

  auto strategy = ZZDRuzStrategy::object();
  strategy->setJce_enable(false);
  strategy->setJce_url("ftp://x");
  strategy->setJce_strategylastUpdateTime(77);
  auto pushed = testing::ScriptedReply::strategy(*strategy);
  auto package = ZZDJceSerializer::responsePkgWithData(pushed.body);
  ASSERT_TRUE(package && package->jce_sBuffer());
  auto back = ZZDJceSerializer::strategyWithData(*package->jce_sBuffer(), true);
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->jce_enable());
  EXPECT_EQ(back->jce_url(), "ftp://x");
  EXPECT_EQ(back->jce_strategylastUpdateTime(), 77);

  // A payload that inflates past the limit is refused, not decoded.
  Bytes zeros(ZZDJceSerializer::kMaxReplySize + 10, 0);
  auto bomb = *dataByGZipCompressingWithError(zeros);
  auto sealed = *dataByENCryptDESWithKey(bomb, ZZDJceSerializer::kStrategyKey);
  EXPECT_LT(ZZDJceSerializer::decode(sealed).size(), ZZDJceSerializer::kMaxReplySize);
  EXPECT_FALSE(ZZDJceSerializer::strategyWithData(sealed, true));
}

}  // namespace
}  // namespace zozod
