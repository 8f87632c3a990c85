#include "core/jce/ZZDJceObjectV2.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/KeyedArchiver.h"
#include "base/KeyedUnarchiver.h"

#include <mutex>
#include <vector>

#include "core/jce/ZZDJceCodec.h"
#include "core/jce/ZZDJceException.h"
#include "core/jce/ZZDJceRegistry.h"
#include "core/records/RuzRecords.h"
#include "testing/HexBytes.h"

namespace zozod {
namespace {

using testing::hexBytes;

// Captures the entry points' error lines for the duration of a test.
class LogCapture {
 public:
  LogCapture() {
    std::lock_guard lock(mutex());
    lines().clear();
    ZZDJceObject::setLogHandler([](std::string_view line) {
      std::lock_guard lock(mutex());
      lines().emplace_back(line);
    });
  }
  ~LogCapture() { ZZDJceObject::setLogHandler(nullptr); }
  std::vector<std::string> take() {
    std::lock_guard lock(mutex());
    return std::move(lines());
  }

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::string>& lines() {
    static std::vector<std::string> l;
    return l;
  }
};

// A list field declared without a type description, and an unsigned 64-bit field.
class Undescribed : public ZZDJceRecord<Undescribed> {
 public:
  static constexpr std::string_view kClassName = "TestUndescribed";
  static constexpr std::string_view kJceType = "test.Undescribed";
  static const ZZDJceFieldTable& fieldTable() {
    static const ZZDJceFieldTable table(kClassName,
                                        {ZZD_JCE_FIELD(Undescribed, "jcev2_p_0_o_items", items)});
    return table;
  }
  ZZD_JCE_PROPERTY(std::optional<std::vector<std::string>>, items)
};

class Unsigned : public ZZDJceRecord<Unsigned> {
 public:
  static constexpr std::string_view kClassName = "TestUnsigned";
  static constexpr std::string_view kJceType = "test.Unsigned";
  static const ZZDJceFieldTable& fieldTable() {
    static const ZZDJceFieldTable table(kClassName,
                                        {ZZD_JCE_FIELD(Unsigned, "jcev2_p_0_o_big", big)});
    return table;
  }
  ZZD_JCE_PROPERTY(uint64_t, big, 1)
};

std::string descString(const ZZDJceTypeDesc& desc) { return extString(desc); }

TEST(ZZDJceObjectV2Test, FieldNamesCarryTagRequiredFlagAndTypeDescription) {
  auto info = ZZDJCEPropertyInfo::parse("jcev2_p_14_o_libInfos__b0x9i_VOZZDAppInfo");
  EXPECT_TRUE(info.isJCE);
  EXPECT_EQ(info.tag, 14);
  EXPECT_FALSE(info.required);
  EXPECT_EQ(info.shortName, "libInfos");
  EXPECT_EQ(info.getter, "jce_libInfos");
  EXPECT_EQ(info.setter, "setJce_libInfos");
  ASSERT_TRUE(info.ext);
  const auto& list = std::get<std::shared_ptr<const ZZDJCEPair>>(*info.ext);
  EXPECT_TRUE(list->isList());
  EXPECT_EQ(std::get<std::string>(list->value()), "ZZDAppInfo");
  EXPECT_EQ(list->description(), "<(null), ZZDAppInfo>");

  auto required = ZZDJCEPropertyInfo::parse("jcev2_p_1_r_crashTime");
  EXPECT_TRUE(required.required);
  EXPECT_EQ(required.tag, 1);
  EXPECT_FALSE(required.ext);

  // A map whose values are maps: the key description is exactly the counted characters.
  auto nested = ZZDJCEPair::parseExtString("M09ONSStringM09ONSStringONSData");
  ASSERT_TRUE(nested);
  const auto& outer = std::get<std::shared_ptr<const ZZDJCEPair>>(*nested);
  EXPECT_EQ(outer->description(), "<NSString, ZZDJCEPair>");
  const auto& inner = std::get<std::shared_ptr<const ZZDJCEPair>>(outer->value());
  EXPECT_EQ(inner->description(), "<NSString, NSData>");
  EXPECT_EQ(descString(*nested), "M09ONSStringM09ONSStringONSData");

  for (const char* bad : {"", "X", "O", "V", "M", "M9", "M09ONSStr", "M1xONSString", "M02OAOB"}) {
    auto parsed = ZZDJCEPair::parseExtString(bad);
    EXPECT_TRUE(!parsed || std::string(bad) == "M02OAOB") << bad;
  }

  try {
    ZZDJCEPropertyInfo::parse("jcev2_p_3_o__b0x9i_VONSString");
    FAIL() << "a name with four parts was accepted";
  } catch (const JCEBaseObjectException& e) {
    EXPECT_EQ(e.reason(), "Invalid JCE ext string: jcev2_p_3_o");
  }
}

TEST(ZZDJceObjectV2Test, OptionalEmptyStringIsWrittenAndNoneIsLeftOut) {
  auto info = ZZDAppInfo::object();
  info->setJce_name("n");
  info->setJce_ver(std::nullopt);
  info->setJce_UUID(std::nullopt);
  // name "n", arch "", baseAddr ""; UUID, ver and valueMap left out.
  EXPECT_EQ(info->toData(), hexBytes("06 01 6e  16 00  36 00"));
}

TEST(ZZDJceObjectV2Test, MissingOptionalFieldsKeepTheirInitialValues) {
  // type "", crashTime 0, expName "": nothing else.
  auto upload = ZZDExceptionUpload::fromData(hexBytes("06 00 1c 26 00"));
  ASSERT_TRUE(upload);
  EXPECT_TRUE(upload->jce_coldStart());
  EXPECT_EQ(upload->jce_expMessage(), "");
  EXPECT_EQ(upload->jce_session(), nullptr);

  // A required field missing fails the whole read.
  LogCapture log;
  EXPECT_EQ(ZZDExceptionUpload::fromData(hexBytes("06 00 26 00")), nullptr);
  auto lines = log.take();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(
      lines[0],
      "[Zozod][Error] -[ZZDJceObject fromData:], -[ZZDJceInputStreamV2 readNumber:required:], "
      "264: assert(required == __objc_no) fail!");
}

TEST(ZZDJceObjectV2Test, ListWithoutTypeDescriptionPacksButCannotBeRead) {
  auto record = Undescribed::object();
  record->setJce_items(std::vector<std::string>{"a"});
  auto bytes = record->toData();
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, hexBytes("09 00 01 06 01 61"));

  LogCapture log;
  EXPECT_EQ(Undescribed::fromData(*bytes), nullptr);
  auto lines = log.take();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0],
            "[Zozod][Error] -[ZZDJceObject fromData:], -[ZZDJceInputStreamV2 "
            "readAnything:required:description:], 510: assert(0) fail!");
}

TEST(ZZDJceObjectV2Test, UnsignedSixtyFourBitFieldsFailBothWays) {
  LogCapture log;
  EXPECT_EQ(Unsigned::object()->toData(), std::nullopt);
  EXPECT_EQ(Unsigned::fromData(hexBytes("0c")), nullptr);
  auto lines = log.take();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0],
            "[Zozod][Error] -[ZZDJceObject toData], -[ZZDJceObjectV2 __pack:]_block_invoke, 95: "
            "assert(0) fail!");
  EXPECT_EQ(lines[1],
            "[Zozod][Error] -[ZZDJceObject fromData:], -[ZZDJceObjectV2 __unpack:]_block_invoke, "
            "156: assert(0) fail!");
}

TEST(ZZDJceObjectV2Test, RequiredObjectSetToNoneCannotBePacked) {
  LogCapture log;
  auto security = ZZDRuzSecurity::object();
  security->setJce_encKey(std::nullopt);
  EXPECT_EQ(security->toData(), std::nullopt);
  auto lines = log.take();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0],
            "[Zozod][Error] -[ZZDJceObject toData], -[ZZDJceOutputStreamV2 "
            "writeAnything:tag:required:], 346: assert(0) fail!");
}

TEST(ZZDJceObjectV2Test, EmptyBytesGiveNoRecordAndTrailingBytesAreIgnored) {
  EXPECT_EQ(ZZDRuzSecurity::fromData(Bytes()), nullptr);
  auto security = ZZDRuzSecurity::fromData(hexBytes("06 01 61 16 01 62 ff ff"));
  ASSERT_TRUE(security);
  EXPECT_EQ(security->jce_encKey(), "a");
  EXPECT_EQ(security->jce_encPubKey(), "b");
}

TEST(ZZDJceObjectV2Test, DescriptionIndentsNestedRecordsOneLevelDeeper) {
  auto security = ZZDRuzSecurity::object();
  security->setJce_encKey("k");
  security->setJce_encPubKey("p");
  auto strategy = ZZDRuzStrategy::object();
  strategy->setJce_security(security);
  strategy->setJce_valueMap(ZZDStringMap{{"B1", "1"}});
  EXPECT_EQ(strategy->description(),
            "\r{\r"
            "    jce_enable: 1\r"
            "    jce_enableUserInfo: 1\r"
            "    jce_enableQuery: 1\r"
            "    jce_url: \r"
            "    jce_expUrl: \r"
            "    jce_security: \r    {\r        jce_encKey: k\r        jce_encPubKey: p\r    }\r\r"
            "    jce_valueMap: {B1 = 1;}\r"
            "    jce_strategylastUpdateTime: 0\r"
            "    jce_httpsUrl: \r"
            "    jce_httpsExpUrl: \r"
            "    jce_eventRecordCount: 0\r"
            "    jce_eventTimeInterval: 0\r"
            "}\r");
}

TEST(ZZDJceObjectV2Test, RegistryResolvesRecordClassesByName) {
  registerRuzRecords();
  auto& registry = ZZDJceRegistry::shared();
  ASSERT_TRUE(registry.contains("ZZDAppInfo"));
  EXPECT_FALSE(registry.contains("JCEBaseObject_ZZDAppInfo"));

  // Initial values versus all-empty fields.
  auto initial =
      std::dynamic_pointer_cast<ZZDExceptionUpload>(registry.makeInitial("ZZDExceptionUpload"));
  auto empty =
      std::dynamic_pointer_cast<ZZDExceptionUpload>(registry.makeEmpty("ZZDExceptionUpload"));
  ASSERT_TRUE(initial && empty);
  EXPECT_TRUE(initial->jce_coldStart());
  EXPECT_EQ(initial->jce_type(), "");
  EXPECT_FALSE(empty->jce_coldStart());
  EXPECT_EQ(empty->jce_type(), std::nullopt);

  // A list of records read by description alone.
  Bytes bytes = hexBytes("09 00 01 0a 06 01 61 0b");
  ZZDJceInputStreamV2 in(bytes);
  auto desc = ZZDJCEPair::parseExtString("VOZZDAppInfo");
  ZZDJceValue list = in.readAnything(0, true, &*desc);
  ASSERT_EQ(list.asList().size(), 1u);
  auto info = std::dynamic_pointer_cast<ZZDAppInfo>(list.asList()[0].asRecord());
  ASSERT_TRUE(info);
  EXPECT_EQ(info->jce_name(), "a");
  EXPECT_EQ(info->jce_arch(), "");  // initial value kept
}

bool contains(const Bytes& haystack, std::string_view needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
         haystack.end();
}

// Writes an archive that claims to hold a strategy, with whatever bytes the test gives it.
class ForgedStrategy : public base::Archivable {
 public:
  explicit ForgedStrategy(Bytes data) : data_(std::move(data)) {}
  std::string archiveClassName() const override { return "ZZDRuzStrategy"; }
  void encodeWithCoder(base::KeyedArchiver& coder) const override {
    coder.encodeData(ZZDJceObject::kArchiveDataKey, data_);
  }

 private:
  Bytes data_;
};

TEST(ZZDJceObjectV2Test, ArchivesNameTheDeclaredClassAndRoundTrip) {
  registerRuzRecords();
  auto strategy = ZZDRuzStrategy::object();
  strategy->setJce_enableQuery(false);
  strategy->setJce_valueMap(ZZDStringMap{{"B1", "0"}});
  auto archive = base::KeyedArchiver::archivedData(*strategy);
  ASSERT_TRUE(archive);
  EXPECT_TRUE(contains(*archive, "ZZDRuzStrategy"));
  EXPECT_FALSE(contains(*archive, "JCEBaseObject_"));

  auto back =
      base::KeyedUnarchiver::unarchivedObjectOfClass<ZZDRuzStrategy>(*archive, {"ZZDRuzStrategy"});
  ASSERT_TRUE(back);
  EXPECT_EQ(back->toData(), strategy->toData());
  // Not on the caller's allow list: nothing is built.
  EXPECT_EQ(base::KeyedUnarchiver::unarchivedObjectOfClass<ZZDRuzStrategy>(*archive, {}), nullptr);

  // Decoded fields start empty rather than at the class's initial values.
  auto info = ZZDAppInfo::object();
  info->setJce_arch(std::nullopt);
  auto infoBack = base::KeyedUnarchiver::unarchivedObjectOfClass<ZZDAppInfo>(
      *base::KeyedArchiver::archivedData(*info), {"ZZDAppInfo"});
  ASSERT_TRUE(infoBack);
  EXPECT_EQ(infoBack->jce_arch(), std::nullopt);
  EXPECT_EQ(infoBack->jce_UUID(), "");
}

TEST(ZZDJceObjectV2Test, DamagedArchivedRecordGivesNoRecordRatherThanAPartialOne) {
  registerRuzRecords();
  LogCapture log;
  // Required fields missing after some were read, or all of them: a partly read strategy
  // would come back with its crash reporting switched off.
  const Bytes damaged[] = {hexBytes("00 01 10 01"), hexBytes("00 01 10 01 20"), Bytes()};
  for (const Bytes& data : damaged) {
    auto archive = base::KeyedArchiver::archivedData(ForgedStrategy(data));
    ASSERT_TRUE(archive);
    auto back = base::KeyedUnarchiver::unarchivedObjectOfClass<ZZDRuzStrategy>(*archive,
                                                                               {"ZZDRuzStrategy"});
    EXPECT_EQ(back, nullptr) << data.size();
  }
}

}  // namespace
}  // namespace zozod
