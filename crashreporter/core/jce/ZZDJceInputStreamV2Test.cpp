#include "core/jce/ZZDJceInputStreamV2.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "core/jce/ZZDJceCodec.h"
#include "core/jce/ZZDJceException.h"
#include "core/jce/ZZDJceObjectV2.h"
#include "testing/HexBytes.h"

namespace zozod {
namespace {

using testing::hexBytes;

// Small records for the tests: one that knows a single field, and one that nests itself.
class Known : public ZZDJceRecord<Known> {
 public:
  static constexpr std::string_view kClassName = "TestKnown";
  static constexpr std::string_view kJceType = "test.Known";
  static const ZZDJceFieldTable& fieldTable() {
    static const ZZDJceFieldTable table(kClassName,
                                        {ZZD_JCE_FIELD(Known, "jcev2_p_0_o_name", name),
                                         ZZD_JCE_FIELD(Known, "jcev2_p_2_o_count", count)});
    return table;
  }
  ZZD_JCE_PROPERTY(std::optional<std::string>, name, "initial")
  ZZD_JCE_PROPERTY(int32_t, count, 7)
};

class Node : public ZZDJceRecord<Node> {
 public:
  static constexpr std::string_view kClassName = "TestNode";
  static constexpr std::string_view kJceType = "test.Node";
  static const ZZDJceFieldTable& fieldTable() {
    static const ZZDJceFieldTable table(kClassName,
                                        {ZZD_JCE_FIELD(Node, "jcev2_p_0_o_child", child)});
    return table;
  }
  ZZD_JCE_PROPERTY(std::shared_ptr<Node>, child)
};

std::string reasonOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const WupSerializableException& e) {
    return e.reason();
  }
  return "no failure";
}

TEST(ZZDJceInputStreamV2Test, ReadsIntegersOfEveryWidth) {
  const std::pair<const char*, int64_t> cases[] = {
      {"0c", 0},
      {"00 7f", 127},
      {"00 80", -128},
      {"01 00 80", 128},
      {"01 ff 7f", -129},
      {"02 00 00 80 00", 32768},
      {"02 80 00 00 00", std::numeric_limits<int32_t>::min()},
      {"03 00 00 00 00 80 00 00 00", 2147483648LL},
      {"03 80 00 00 00 00 00 00 00", std::numeric_limits<int64_t>::min()},
  };
  for (const auto& [hex, value] : cases) {
    Bytes bytes = hexBytes(hex);
    ZZDJceInputStreamV2 in(bytes);
    EXPECT_EQ(in.readInt(0), value) << hex;
    EXPECT_TRUE(in.atEnd());
  }
  Bytes twoByteHead = hexBytes("f0 0f 05  f1 ff ff ff");
  ZZDJceInputStreamV2 in(twoByteHead);
  EXPECT_EQ(in.readInt(15), 5);
  EXPECT_EQ(in.readInt(255), -1);
}

TEST(ZZDJceInputStreamV2Test, ReadsNumbersWithTheirKind) {
  Bytes bytes = hexBytes("04 3f 80 00 00  15 c0 04 00 00 00 00 00 00  2c  31 01 00");
  ZZDJceInputStreamV2 in(bytes);
  auto f = in.readNumber(0, true);
  auto d = in.readNumber(1, true);
  auto zero = in.readNumber(2, true);
  auto i16 = in.readNumber(3, true);
  EXPECT_EQ(f->kind, ZZDJceNumber::Kind::Float);
  EXPECT_EQ(f->real, 1.0);
  EXPECT_EQ(d->kind, ZZDJceNumber::Kind::Double);
  EXPECT_EQ(d->real, -2.5);
  EXPECT_EQ(zero->integer, 0);
  EXPECT_EQ(i16->kind, ZZDJceNumber::Kind::Int16);
  EXPECT_EQ(i16->integer, 256);
}

TEST(ZZDJceInputStreamV2Test, StringsAndBytes) {
  std::string s256(256, 'q');
  Bytes bytes = hexBytes("06 00  16 03 61 62 63  27 00 00 01 00");
  bytes.insert(bytes.end(), s256.begin(), s256.end());
  Bytes tail = hexBytes("36 02 c3 28  4d 00 0c  5d 00 00 02 aa bb  66 01 7a");
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  ZZDJceInputStreamV2 in(bytes);
  EXPECT_EQ(in.readString(0, true), "");
  EXPECT_EQ(in.readString(1, true), "abc");
  EXPECT_EQ(in.readString(2, true), s256);
  // Bytes that are not UTF-8 read as the empty string, and the cursor still moves past them.
  EXPECT_EQ(in.readString(3, true), "");
  EXPECT_EQ(in.readData(4, true), Bytes());
  EXPECT_EQ(in.readData(5, true), hexBytes("aa bb"));
  EXPECT_EQ(in.readString(6, true), "z");
}

TEST(ZZDJceInputStreamV2Test, AbsentFieldsLeaveTheCursorAndRequiredOnesFail) {
  Bytes bytes = hexBytes("16 01 61");
  ZZDJceInputStreamV2 in(bytes);
  EXPECT_EQ(in.readString(0, false), std::nullopt);
  EXPECT_EQ(in.cursor(), 0);
  EXPECT_EQ(reasonOf([&] { in.readString(0, true); }),
            "-[ZZDJceInputStreamV2 readString:required:], 298: assert(required == __objc_no) "
            "fail!");
  EXPECT_EQ(in.readString(1, true), "a");
  // At the end every further field is absent, whatever tag the last head carried.
  EXPECT_EQ(in.readString(1, false), std::nullopt);
  EXPECT_EQ(in.readNumber(0, false), std::nullopt);
}

TEST(ZZDJceInputStreamV2Test, WrongTypesFailWithTheirConditions) {
  Bytes text = hexBytes("06 00");
  EXPECT_EQ(reasonOf([&] {
              ZZDJceInputStreamV2 in(text);
              in.readNumber(0, true);
            }),
            "-[ZZDJceInputStreamV2 readNumber:required:], 287: assert(0) fail!");
  Bytes number = hexBytes("00 01");
  EXPECT_EQ(reasonOf([&] {
              ZZDJceInputStreamV2 in(number);
              in.readData(0, true);
            }),
            "-[ZZDJceInputStreamV2 readData:required:], 342: assert(_headType == (13)) fail!");
}

TEST(ZZDJceInputStreamV2Test, MapsKeepTheLaterOfTwoEqualKeys) {
  Bytes bytes = hexBytes("08 00 02  06 01 6b 16 01 31  06 01 6b 16 01 32");
  ZZDJceInputStreamV2 in(bytes);
  auto desc = ZZDJCEPair::parseExtString("M09ONSStringONSString");
  ZZDJceValue map = in.readAnything(0, true, &*desc);
  ASSERT_EQ(map.kind(), ZZDJceValue::Kind::Map);
  ASSERT_EQ(map.asMap().size(), 1u);
  EXPECT_EQ(map.asMap().begin()->second.asString(), "2");

  ZZDJceInputStreamV2 typed(bytes);
  ZZDStringMap m;
  ASSERT_TRUE(ZZDJceCodec<ZZDStringMap>::read(typed, m, 0, true, &*desc));
  EXPECT_EQ(m, (ZZDStringMap{{"k", "2"}}));
}

TEST(ZZDJceInputStreamV2Test, NestedRecordsSkipWhatTheirClassDoesNotKnow) {
  // A record at tag 1: its known name, an unknown record (with a byte list, a map and an empty
  // record inside), the count, an unknown long string; then one more field after the record.
  // Fields are matched in order, so the count is asked for while the unknown record is next
  // and stays absent; the skipping consumes it.
  Bytes bytes = hexBytes(
      "1a"
      "  06 01 6e"
      "  1a 0d 00 00 02 01 02  18 00 01 0c 1c  2a 0b 0b"
      "  20 05"
      "  37 00 00 00 01 78"
      "0b"
      "26 01 41");
  ZZDJceInputStreamV2 in(bytes);
  std::shared_ptr<Known> known;
  ASSERT_TRUE(ZZDJceCodec<std::shared_ptr<Known>>::read(in, known, 1, true, nullptr));
  EXPECT_EQ(known->jce_name(), "n");
  EXPECT_EQ(known->jce_count(), 7);  // absent when asked for: the unknown field came first
  EXPECT_EQ(in.readString(2, true), "A");
  EXPECT_TRUE(in.atEnd());
}

TEST(ZZDJceInputStreamV2Test, EmptyRecordReadsWithInitialValues) {
  Bytes bytes = hexBytes("0a 0b");
  ZZDJceInputStreamV2 in(bytes);
  std::shared_ptr<Known> known;
  ASSERT_TRUE(ZZDJceCodec<std::shared_ptr<Known>>::read(in, known, 0, true, nullptr));
  EXPECT_EQ(known->jce_name(), "initial");
  EXPECT_EQ(known->jce_count(), 7);
  EXPECT_TRUE(in.atEnd());
}

TEST(ZZDJceInputStreamV2Test, TruncatedInputAlwaysFails) {
  // Every proper prefix that cuts a value must fail, never read past the end.
  const char* values[] = {
      "f0",                 // two-byte head without its tag
      "02 00 00",           // 32-bit payload cut short
      "06 05 61 62",        // string shorter than its length
      "07 00 00",           // long-string length cut short
      "07 ff ff ff ff",     // negative length
      "0d 00 02 01",        // byte count cut short
      "0d 00 00 05 01 02",  // fewer bytes than counted
      "09 02 7f ff ff ff",  // list count of 2^31-1 with nothing behind it
      "0a 06 01 6e",        // record without its end
      "0a 1a 1a 1a",        // nested begins without ends
      "0a 0e",              // unknown type code while skipping
  };
  auto desc = ZZDJCEPair::parseExtString("VONSString");
  for (const char* hex : values) {
    Bytes bytes = hexBytes(hex);
    std::string reason = reasonOf([&] {
      ZZDJceInputStreamV2 again(bytes);
      switch (bytes[0] & 0x0F) {
        case 9:
          again.readAnything(0, true, &*desc);
          break;
        case 10: {
          std::shared_ptr<Known> known;
          ZZDJceCodec<std::shared_ptr<Known>>::read(again, known, 0, true, nullptr);
          break;
        }
        case 13:
          again.readData(0, true);
          break;
        case 6:
        case 7:
          again.readString(0, true);
          break;
        default:
          again.readInt(0);
      }
    });
    EXPECT_NE(reason, "no failure") << hex;
  }
}

TEST(ZZDJceInputStreamV2Test, NestingIsCappedInsteadOfExhaustingTheStack) {
  // A record type that contains itself, nested far deeper than the cap.
  Bytes bytes;
  for (int i = 0; i < 100000; ++i) bytes.push_back(0x0A);
  for (int i = 0; i < 100000; ++i) bytes.push_back(0x0B);
  ZZDJceInputStreamV2 in(bytes);
  std::shared_ptr<Node> node;
  EXPECT_NE(reasonOf([&] { ZZDJceCodec<std::shared_ptr<Node>>::read(in, node, 0, true, nullptr); }),
            "no failure");

  // Within the cap the same shape reads fine.
  Bytes shallow;
  for (int i = 0; i < 50; ++i) shallow.push_back(0x0A);
  for (int i = 0; i < 50; ++i) shallow.push_back(0x0B);
  ZZDJceInputStreamV2 ok(shallow);
  ASSERT_TRUE(ZZDJceCodec<std::shared_ptr<Node>>::read(ok, node, 0, true, nullptr));
  int depth = 0;
  for (auto n = node; n; n = n->jce_child()) ++depth;
  EXPECT_EQ(depth, 50);
}

TEST(ZZDJceInputStreamV2Test, HostileCountsDoNotAllocateBeyondTheInput) {
  // A list that claims 2^31-1 elements, then ends: fails after the input runs out.
  Bytes bytes = hexBytes("09 02 7f ff ff ff 0c 0c");
  ZZDJceInputStreamV2 in(bytes);
  std::vector<int64_t> list;
  auto desc = ZZDJCEPair::parseExtString("VONSNumber");
  EXPECT_NE(reasonOf([&] { ZZDJceCodec<std::vector<int64_t>>::read(in, list, 0, true, &*desc); }),
            "no failure");
  // A byte list longer than the input.
  Bytes data = hexBytes("0d 00 02 7f ff ff ff 01");
  ZZDJceInputStreamV2 in2(data);
  EXPECT_EQ(reasonOf([&] { in2.readData(0, true); }),
            "-[ZZDJceInputStreamV2 readBytes:], 239: assert(_cursor + length <= _streamSize) "
            "fail!");
}

TEST(ZZDJceInputStreamV2Test, UnusableDescriptionsFail) {
  Bytes bytes = hexBytes("0c");
  ZZDJceInputStreamV2 in(bytes);
  ZZDJceTypeDesc unknown = std::string("NSArray");
  EXPECT_EQ(reasonOf([&] { in.readAnything(0, false, &unknown); }),
            "-[ZZDJceInputStreamV2 readAnything:required:description:], 510: assert(0) fail!");
  EXPECT_EQ(reasonOf([&] { in.readAnything(0, false, nullptr); }),
            "-[ZZDJceInputStreamV2 readAnything:required:description:], 510: assert(0) fail!");
}

TEST(ZZDJceInputStreamV2Test, ListsOfEmptyRecordsStopAtTheDecodingBudget) {
  // Two bytes of input per empty record would otherwise become a whole record in memory each.
  auto listOfEmptyRecords = [](int32_t count) {
    Bytes bytes = hexBytes("09 02");
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(uint8_t(count >> shift));
    for (int32_t i = 0; i < count; ++i) {
      bytes.push_back(0x0A);
      bytes.push_back(0x0B);
    }
    return bytes;
  };
  auto desc = ZZDJCEPair::parseExtString("VOTestKnown");
  ASSERT_TRUE(desc);
  Bytes few = listOfEmptyRecords(1000);
  ZZDJceInputStreamV2 small(few);
  std::vector<std::shared_ptr<Known>> records;
  ASSERT_TRUE(ZZDJceCodec<std::vector<std::shared_ptr<Known>>>::read(small, records, 0, true,
                                                                     &*desc));
  EXPECT_EQ(records.size(), 1000u);
  EXPECT_EQ(records.back()->jce_count(), 7);

  Bytes many = listOfEmptyRecords(100000);
  ZZDJceInputStreamV2 large(many);
  EXPECT_NE(reasonOf([&] {
              ZZDJceCodec<std::vector<std::shared_ptr<Known>>>::read(large, records, 0, true,
                                                                     &*desc);
            }),
            "no failure");
}

}  // namespace
}  // namespace zozod
