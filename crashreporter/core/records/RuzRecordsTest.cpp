#include "core/records/RuzRecords.h"

#include <gtest/gtest.h>

#include "testing/HexBytes.h"

namespace zozod {
namespace {

using testing::hexBytes;

// The golden bytes are written by hand from the encoding's rules, field by field.
constexpr const char* kFreshStrategy = "00 01 10 01 20 01 36 00 46 00 7c 86 00 96 00 ac bc";

constexpr const char* kFreshRequest =
    "0c 16 00 26 00 36 00 46 00 56 00 6c 7d 00 0c 86 00 96 00"  // tags 0-9
    "b6 00 cc d6 00 e6 00 f6 0f 00 fc 10"                       // 11-16 (10 is none)
    "f6 11 00 f6 12 00 f6 13 00 f6 14 00 f6 15 00 f6 16 00 f6 17 00";

constexpr const char* kFreshUpload =
    "06 00 1c 26 00 36 00 46 00 56 00 66 00 86 00 ac b6 00 c6 00 f6 13 00 f0 14 01";

TEST(RuzRecordsTest, FreshRecordsPackToTheirGoldenBytes) {
  EXPECT_EQ(ZZDRuzStrategy::object()->toData(), hexBytes(kFreshStrategy));
  EXPECT_EQ(ZZDRequestPkg::object()->toData(), hexBytes(kFreshRequest));
  EXPECT_EQ(ZZDExceptionUpload::object()->toData(), hexBytes(kFreshUpload));
  EXPECT_EQ(ZZDResponsePkg::object()->toData(), hexBytes("0c 1c 36 00 4c 56 00 66 00"));
  EXPECT_EQ(ZZDSummaryInfo::object()->toData(), hexBytes("0c 1c 26 00 36 00 46 00 66 00 70 01"));
  EXPECT_EQ(ZZDUserInfoPackage::object()->toData(), hexBytes("0c 16 00 26 00"));
  EXPECT_EQ(ZZDAttachment::object()->toData(), hexBytes("0c 16 00"));
  EXPECT_EQ(ZZDAppSession::object()->toData(), hexBytes("06 00"));
  EXPECT_EQ(ZZDExceptionUploadPackage::object()->toData(), hexBytes("09 0c"));
}

TEST(RuzRecordsTest, NestedRecordsInFieldsAndLists) {
  auto strategy = ZZDRuzStrategy::object();
  strategy->setJce_security(ZZDRuzSecurity::object());
  EXPECT_EQ(strategy->toData(),
            hexBytes("00 01 10 01 20 01 36 00 46 00  5a 06 00 16 00 0b  7c 86 00 96 00 ac bc"));

  auto package = ZZDExceptionUploadPackage::object();
  package->setJce_list(std::vector{ZZDExceptionUpload::object()});
  EXPECT_EQ(package->toData(), hexBytes(std::string("09 00 01 0a ") + kFreshUpload + " 0b"));

  auto session = ZZDAppSession::object();
  session->setJce_events(std::vector<std::string>{"a", ""});
  EXPECT_EQ(session->toData(), hexBytes("06 00 19 00 02 06 01 61 06 00"));
}

TEST(RuzRecordsTest, StrategyDecodedFromItsSwitchesAloneHasEmptyDefaults) {
  auto strategy = ZZDRuzStrategy::fromData(hexBytes("00 01 10 00 20 01"));
  ASSERT_TRUE(strategy);
  EXPECT_TRUE(strategy->jce_enable());
  EXPECT_FALSE(strategy->jce_enableUserInfo());
  EXPECT_EQ(strategy->jce_url(), "");
  EXPECT_EQ(strategy->jce_httpsExpUrl(), "");
  EXPECT_EQ(strategy->jce_security(), nullptr);
  EXPECT_EQ(strategy->jce_valueMap(), std::nullopt);
  EXPECT_EQ(strategy->jce_strategylastUpdateTime(), 0);
  EXPECT_EQ(strategy->jce_eventRecordCount(), 0);

  // Equality is identity: two decodes of the same bytes are different strategies.
  auto again = ZZDRuzStrategy::fromData(hexBytes("00 01 10 00 20 01"));
  EXPECT_FALSE(strategy->isEqual(*again));
  EXPECT_TRUE(strategy->isEqual(*strategy));
}

std::shared_ptr<ZZDAppInfo> appInfo(const std::string& name) {
  auto info = ZZDAppInfo::object();
  info->setJce_name(name);
  info->setJce_arch("x86_64");
  info->setJce_UUID("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
  info->setJce_baseAddr("0x7f0000000000");
  info->setJce_ver("1.2(45)");
  info->setJce_valueMap(ZZDStringMap{{"k", "v"}});
  return info;
}

template <class T>
void expectRoundTrip(const std::shared_ptr<T>& record) {
  auto bytes = record->toData();
  ASSERT_TRUE(bytes) << T::kClassName;
  auto decoded = T::fromData(*bytes);
  ASSERT_TRUE(decoded) << T::kClassName;
  EXPECT_EQ(decoded->toData(), bytes) << T::kClassName;
  EXPECT_EQ(decoded->description(), record->description()) << T::kClassName;
}

TEST(RuzRecordsTest, EveryRecordRoundTripsWithEveryFieldSet) {
  auto request = ZZDRequestPkg::object();
  request->setJce_platformId(2);
  request->setJce_prodId("app");
  request->setJce_cmd(631);
  request->setJce_sBuffer(Bytes{0x1f, 0x8b, 0, 0xff});
  request->setJce_reserved(ZZDStringMap{{"A21", "Unknown"}, {"F12", "0"}});
  request->setJce_strategylastUpdateTime(1700000000000);
  request->setJce_uploadTime(-1);
  request->setJce_idfv("\xe4\xb8\xad");
  expectRoundTrip(request);

  auto response = ZZDResponsePkg::object();
  response->setJce_result(-3);
  response->setJce_cmd(510);
  response->setJce_sBuffer(Bytes(300, 0xab));
  response->setJce_serverTime(1700000000000);
  response->setJce_valueMap(ZZDStringMap{});
  expectRoundTrip(response);

  auto strategy = ZZDRuzStrategy::object();
  strategy->setJce_enable(false);
  auto security = ZZDRuzSecurity::object();
  security->setJce_encKey("%~&R=R&?");
  security->setJce_encPubKey("Q[%J%J%]");
  strategy->setJce_security(security);
  strategy->setJce_valueMap(ZZDStringMap{{"B1", "1"}, {"B2", "0"}});
  strategy->setJce_eventTimeInterval(60);
  strategy->setJce_eventRecordCount(70000);
  expectRoundTrip(strategy);

  auto upload = ZZDExceptionUpload::object();
  upload->setJce_type("100");
  upload->setJce_crashTime(1700000000123);
  upload->setJce_expName("SIGSEGV");
  upload->setJce_callStack(std::string(1000, 's'));
  upload->setJce_allStacks(ZZDStringMap{{"Thread 0", "frames"}});
  auto session = ZZDAppSession::object();
  session->setJce_sessionId("s");
  session->setJce_events(std::vector<std::string>{"1", "2"});
  upload->setJce_session(session);
  upload->setJce_crashCount(2);
  upload->setJce_appInfo(appInfo("farview"));
  upload->setJce_libInfos(std::vector{appInfo("libc.so.6"), appInfo("libz.so.1")});
  upload->setJce_plugins(std::vector<std::shared_ptr<ZZDAppInfo>>{});
  auto attachment = ZZDAttachment::object();
  attachment->setJce_type(2);
  attachment->setJce_fileName("zozodlog.txt");
  attachment->setJce_data(Bytes{1, 2, 3});
  upload->setJce_attaches(std::vector{attachment});
  upload->setJce_valueMap(ZZDStringMap{{"F01", "1"}});
  upload->setJce_userMap(ZZDStringMap{{"C03_k", "v"}});
  upload->setJce_coldStart(false);
  expectRoundTrip(upload);

  auto package = ZZDExceptionUploadPackage::object();
  package->setJce_list(std::vector{upload, ZZDExceptionUpload::object()});
  expectRoundTrip(package);

  auto summary = ZZDSummaryInfo::object();
  summary->setJce_startTime(1700000000000);
  summary->setJce_startType(1);
  summary->setJce_valueMap(ZZDStringMap{{"a", "b"}});
  auto analytics = ZZDUserInfoPackage::object();
  analytics->setJce_type(1);
  analytics->setJce_list(std::vector{summary, ZZDSummaryInfo::object()});
  analytics->setJce_valueMap(ZZDStringMap{{"x", "y"}});
  expectRoundTrip(analytics);
}

TEST(RuzRecordsTest, FieldTablesFollowTheDeclaredNames) {
  const auto& infos = ZZDExceptionUpload::fieldTable().propertyInfos();
  ASSERT_EQ(infos.size(), 21u);
  for (size_t i = 0; i < infos.size(); ++i) EXPECT_EQ(infos[i].tag, static_cast<int64_t>(i));
  EXPECT_EQ(infos[14].name, "jcev2_p_14_o_libInfos__b0x9i_VOZZDAppInfo");
  EXPECT_EQ(infos[14].type, "@\"NSArray\"");
  EXPECT_EQ(infos[9].type, "@\"ZZDAppSession\"");
  EXPECT_EQ(infos[1].type, "q");
  EXPECT_EQ(infos[20].type, "B");
  EXPECT_EQ(ZZDRequestPkg::fieldTable().propertyInfos().size(), 24u);
  EXPECT_EQ(ZZDResponsePkg::fieldTable().propertyInfos()[0].type, "c");
  EXPECT_EQ(ZZDRuzStrategy::kJceType, "ruz.RuzStrategy");
  EXPECT_EQ(ZZDRuzStrategy::object()->jceType(), "ruz.RuzStrategy");
}

}  // namespace
}  // namespace zozod
