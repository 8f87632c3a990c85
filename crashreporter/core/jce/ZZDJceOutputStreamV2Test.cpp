#include "core/jce/ZZDJceOutputStreamV2.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "core/jce/ZZDJceException.h"
#include "testing/HexBytes.h"

namespace zozod {
namespace {

using testing::hexBytes;

struct IntCase {
  int64_t value;
  int tag;
  const char* hex;
};

// Written by hand from the format: head (tag<<4 | type), then the big-endian payload in the
// smallest width that holds the value.
TEST(ZZDJceOutputStreamV2Test, IntegersTakeTheSmallestWidth) {
  const IntCase cases[] = {
      {0, 0, "0c"},
      {1, 0, "00 01"},
      {127, 0, "00 7f"},
      {128, 0, "01 00 80"},
      {-128, 0, "00 80"},
      {-129, 0, "01 ff 7f"},
      {32767, 1, "11 7f ff"},
      {32768, 1, "12 00 00 80 00"},
      {-32768, 1, "11 80 00"},
      {-32769, 1, "12 ff ff 7f ff"},
      {2147483647, 2, "22 7f ff ff ff"},
      {2147483648LL, 2, "23 00 00 00 00 80 00 00 00"},
      {-2147483648LL, 2, "22 80 00 00 00"},
      {-2147483649LL, 2, "23 ff ff ff ff 7f ff ff ff"},
      {std::numeric_limits<int64_t>::min(), 3, "33 80 00 00 00 00 00 00 00"},
      {std::numeric_limits<int64_t>::max(), 3, "33 7f ff ff ff ff ff ff ff"},
      // Tags up to 14 fit the head byte; 15 and above take a second byte.
      {1, 14, "e0 01"},
      {1, 15, "f0 0f 01"},
      {0, 15, "fc 0f"},
      {-1, 255, "f0 ff ff"},
  };
  for (const auto& c : cases) {
    ZZDJceOutputStreamV2 out;
    out.writeInt(c.value, c.tag);
    EXPECT_EQ(out.data(), hexBytes(c.hex)) << c.value << " at tag " << c.tag;
  }
}

TEST(ZZDJceOutputStreamV2Test, FloatsAndDoublesAreIeeeBitsBigEndian) {
  ZZDJceOutputStreamV2 out;
  out.writeFloat(1.0f, 1);
  out.writeFloat(-0.5f, 15);
  out.writeDouble(1.0, 2);
  out.writeDouble(-2.5, 3);
  EXPECT_EQ(out.data(), hexBytes("14 3f 80 00 00"
                                 "f4 0f bf 00 00 00"
                                 "25 3f f0 00 00 00 00 00 00"
                                 "35 c0 04 00 00 00 00 00 00"));
}

TEST(ZZDJceOutputStreamV2Test, StringsUseOneByteLengthsBelow256) {
  ZZDJceOutputStreamV2 out;
  out.writeString(std::string_view(""), 0);
  out.writeString(std::string_view("abc"), 3);
  out.writeString(std::string_view("\xc3\xa9"), 1);  // length counts UTF-8 bytes
  EXPECT_EQ(out.data(), hexBytes("06 00  36 03 61 62 63  16 02 c3 a9"));

  std::string s255(255, 'x'), s256(256, 'y');
  ZZDJceOutputStreamV2 shortForm;
  shortForm.writeString(std::string_view(s255), 0);
  Bytes expected = hexBytes("06 ff");
  expected.insert(expected.end(), s255.begin(), s255.end());
  EXPECT_EQ(shortForm.data(), expected);

  ZZDJceOutputStreamV2 longForm;
  longForm.writeString(std::string_view(s256), 0);
  expected = hexBytes("07 00 00 01 00");
  expected.insert(expected.end(), s256.begin(), s256.end());
  EXPECT_EQ(longForm.data(), expected);
}

TEST(ZZDJceOutputStreamV2Test, ByteDataIsAByteListWithItsCount) {
  ZZDJceOutputStreamV2 out;
  out.writeData(ByteView(), 0);
  out.writeData(ByteView(hexBytes("01 02 03")), 1);
  EXPECT_EQ(out.data(), hexBytes("0d 00 0c  1d 00 00 03 01 02 03"));
}

TEST(ZZDJceOutputStreamV2Test, MapsAndListsCarryTheirCountAtTagZero) {
  ZZDJceOutputStreamV2 out;
  out.writeDictionary({{ZZDJceValue::string("a"), ZZDJceValue::string("b")}}, 2);
  out.writeDictionary({}, 9);
  out.writeArray({ZZDJceValue::string("x"), ZZDJceValue::integer(0), ZZDJceValue::integer(300)}, 4);
  out.writeAnything(
      ZZDJceValue::map({{ZZDJceValue::string("k"), ZZDJceValue::data(hexBytes("ff"))}}), 1, true);
  EXPECT_EQ(out.data(), hexBytes("28 00 01 06 01 61 16 01 62"
                                 "98 0c"
                                 "49 00 03 06 01 78 0c 01 01 2c"
                                 "18 00 01 06 01 6b 1d 00 00 01 ff"));
}

TEST(ZZDJceOutputStreamV2Test, NoValueFailsAsTheFieldRequires) {
  ZZDJceOutputStreamV2 out;
  out.writeString(std::optional<std::string>(), 4, false);
  out.writeData(std::optional<Bytes>(), 4, false);
  out.writeObject(nullptr, 4, false);
  EXPECT_EQ(out.cursor(), 0);

  try {
    out.writeString(std::optional<std::string>(), 4, true);
    FAIL() << "a required string without a value was written";
  } catch (const WupSerializableException& e) {
    EXPECT_EQ(e.reason(),
              "-[ZZDJceOutputStreamV2 writeString:tag:required:], 292: assert(required == "
              "__objc_no) fail!");
  }
  // writeAnything of nothing fails on its own condition even when the field is optional.
  try {
    out.writeAnything(ZZDJceValue(), 4, false);
    FAIL() << "nothing was written as something";
  } catch (const WupSerializableException& e) {
    EXPECT_EQ(e.reason(),
              "-[ZZDJceOutputStreamV2 writeAnything:tag:required:], 346: assert(0) fail!");
  }
}

TEST(ZZDJceOutputStreamV2Test, GrowsPastItsInitialCapacityAndPatchesTheLength) {
  ZZDJceOutputStreamV2 out(1);
  EXPECT_EQ(out.streamSize(), 1);
  out.writeInt4(0);
  std::string big(5000, 'z');
  out.writeString(std::string_view(big), 0);
  out.patchInt4(0, static_cast<uint32_t>(out.cursor()));
  ASSERT_EQ(out.cursor(), 4 + 5 + 5000);
  Bytes data = out.data();
  EXPECT_EQ(Bytes(data.begin(), data.begin() + 9), hexBytes("00 00 13 91 07 00 00 13 88"));
  EXPECT_GE(out.streamSize(), out.cursor());
}

TEST(ZZDJceOutputStreamV2Test, DescriptionMarksTheCursor) {
  ZZDJceOutputStreamV2 out;
  out.writeInt4(0x01020304);
  out.writeInt1(5);
  EXPECT_EQ(out.description(), "<01020304 05> ^cursor <>");
}

}  // namespace
}  // namespace zozod
