#include "core/jce/ZZDUniPacket.h"

#include <gtest/gtest.h>

#include "core/jce/ZZDJCE.h"
#include "core/records/RuzRecords.h"
#include "testing/HexBytes.h"

namespace zozod {
namespace {

using testing::asBytes;
using testing::hexBytes;

// A minimal reply as the collector sends it: result 0, cmd 0, serverTime 1 700 000 000 000, every
// optional string left out; request id 0.
constexpr const char* kGoldenReply =
    "00 00 00 53 10 02 2c 3c 4c 56 09 52 75 7a 53 65 72 76 65 72 66 04 73 79 6e 63"
    "7d 00 00 30 08 00 01 06 06 64 65 74 61 69 6c 18 00 01 06 0f 72 75 7a 2e 52 65"
    "73 70 6f 6e 73 65 50 6b 67 1d 00 00 0d 0a 0c 1c 43 00 00 01 8b cf e5 68 00 0b"
    "8c 98 0c a8 0c";

TEST(ZZDUniPacketTest, GoldenReplyParsesAndIsWrittenBackByteForByte) {
  Bytes golden = hexBytes(kGoldenReply);
  ASSERT_EQ(golden.size(), 83u);
  auto packet = ZZDUniPacket::fromData(golden);
  ASSERT_TRUE(packet);
  EXPECT_EQ(packet->iVersion(), 2);
  EXPECT_EQ(packet->sServantName(), "RuzServer");
  EXPECT_EQ(packet->sFuncName(), "sync");
  EXPECT_EQ(packet->objectKeyWithName("detail"), "ruz.ResponsePkg");
  auto response = packet->getObjectAttr<ZZDResponsePkg>("detail");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->jce_result(), 0);
  EXPECT_EQ(response->jce_cmd(), 0);
  EXPECT_EQ(response->jce_serverTime(), 1700000000000);
  EXPECT_EQ(response->jce_status(), "");  // absent: the initial value stays

  auto reply = ZZDUniPacket::packet();
  reply->setIRequestId(0);
  reply->setSServantName("RuzServer");
  reply->setSFuncName("sync");
  auto built = ZZDResponsePkg::object();
  built->setJce_gatewayIp(std::nullopt);
  built->setJce_status(std::nullopt);
  built->setJce_qimei(std::nullopt);
  built->setJce_serverTime(1700000000000);
  ASSERT_TRUE(reply->putObjectAttr("detail", *built));
  EXPECT_EQ(reply->toData(), golden);
}

TEST(ZZDUniPacketTest, RequestBodyLayout) {
  auto packet = ZZDUniPacket::packet();
  packet->setIRequestId(0x12345678);
  packet->setSServantName("RuzServer");
  packet->setSFuncName("sync");
  ASSERT_TRUE(packet->putObjectAttr("detail", *ZZDRequestPkg::object()));
  // By hand: length 127; the attribute map (88 bytes) holds "detail" -> {"ruz.RequestPkg" ->
  // the fresh request (52 bytes of fields) written as a record at tag 0}.
  Bytes expected = hexBytes(
      "00 00 00 7f 10 02 2c 3c 42 12 34 56 78"
      "56 09 52 75 7a 53 65 72 76 65 72 66 04 73 79 6e 63"
      "7d 00 00 58"
      "  08 00 01 06 06 64 65 74 61 69 6c"
      "  18 00 01 06 0e 72 75 7a 2e 52 65 71 75 65 73 74 50 6b 67"
      "  1d 00 00 36 0a"
      "    0c 16 00 26 00 36 00 46 00 56 00 6c 7d 00 0c 86 00 96 00"
      "    b6 00 cc d6 00 e6 00 f6 0f 00 fc 10"
      "    f6 11 00 f6 12 00 f6 13 00 f6 14 00 f6 15 00 f6 16 00 f6 17 00"
      "  0b"
      "8c 98 0c a8 0c");
  EXPECT_EQ(packet->toData(), expected);
}

TEST(ZZDUniPacketTest, LengthFieldMustMatchTheWholeBody) {
  Bytes golden = hexBytes(kGoldenReply);
  Bytes longer = golden;
  longer.push_back(0);
  Bytes wrongLength = golden;
  wrongLength[3] = 0x54;
  Bytes truncated(golden.begin(), golden.end() - 1);
  truncated[3] = 0x52;  // consistent length, but the last field is cut
  for (const Bytes& bad :
       {longer, wrongLength, truncated, Bytes(golden.begin(), golden.begin() + 3), Bytes()}) {
    EXPECT_EQ(ZZDUniPacket::fromData(bad), nullptr);
  }
}

TEST(ZZDUniPacketTest, AttributeEntriesMustHoldOneValueOfTheAskedType) {
  ZZDUniAttribute attributes;
  auto response = ZZDResponsePkg::object();
  response->setJce_result(3);
  ASSERT_TRUE(attributes.setObject(*response, "detail"));
  EXPECT_EQ(attributes.objectWithName<ZZDResponsePkg>("detail")->jce_result(), 3);
  EXPECT_EQ(attributes.objectWithName<ZZDResponsePkg>("missing"), nullptr);
  // Stored under another type name: the typed read refuses it, the untyped one does not.
  ASSERT_TRUE(attributes.setObject(*response, "other", "ruz.Other"));
  EXPECT_EQ(attributes.objectWithName<ZZDResponsePkg>("other"), nullptr);
  EXPECT_NE(attributes.objectWithName<ZZDResponsePkg>("other", std::nullopt), nullptr);

  ZZDAttributeMap twoTypes{{"detail", {{"a", Bytes{0x0c}}, {"b", Bytes{0x0c}}}}};
  attributes.setJce_uniAttributes(twoTypes);
  EXPECT_EQ(attributes.objectWithName<ZZDResponsePkg>("detail", std::nullopt), nullptr);

  ZZDUniAttribute data;
  ASSERT_TRUE(data.setData(hexBytes("01 02"), "blob"));
  EXPECT_EQ(data.attrValueWithName("blob", "list<char>"), hexBytes("0d 00 00 02 01 02"));
}

TEST(ZZDUniPacketTest, StrategyTravelsGzippedThenEncrypted) {
  auto strategy = ZZDRuzStrategy::object();
  strategy->setJce_httpsUrl("https://collector.invalid/ruz/sync");
  strategy->setJce_eventTimeInterval(60);
  auto sealed =
      dataByENCryptDESWithKey(*dataByGZipCompressingWithError(*strategy->toData()), "Q[%J%J%]");
  ASSERT_TRUE(sealed);

  auto opened = dataByGZipDecompressingDataWithError(*dataByDECryptDESWithKey(*sealed, "Q[%J%J%]"));
  ASSERT_TRUE(opened);
  auto decoded = ZZDRuzStrategy::fromData(*opened);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->jce_httpsUrl(), "https://collector.invalid/ruz/sync");
  EXPECT_EQ(decoded->jce_eventTimeInterval(), 60);
}

}  // namespace
}  // namespace zozod
