#include "base/Base64.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(Base64Test, EncodesWithPadding) {
  struct Case {
    std::string bytes, text;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {std::string("\xFB\xFF\x00", 3), "+/8A"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64Encode(c.bytes), c.text);
    EXPECT_EQ(base64DecodeStrict(c.text), c.bytes) << c.text;
  }
}

TEST(Base64Test, StrictDecodingRejectsAnythingNonCanonical) {
  const char* rejected[] = {
      "Zg",        // missing padding
      "Zg=",       // short padding
      "Zm9v\n",    // line break
      "Zm 9v",     // inner space
      " Zm9v",     // leading space
      "Zg==Zg==",  // '=' inside
      "Z===",      // too much padding
      "====",      // only padding
      "=m9v",
      "Zm9v-_==",     // URL-safe alphabet
      "Zm9\xC3\xA9",  // non-ASCII
  };
  for (const char* text : rejected) EXPECT_EQ(base64DecodeStrict(text), std::nullopt) << text;
  EXPECT_EQ(base64DecodeStrict(std::string_view("Zm\0v", 4)), std::nullopt);
}

TEST(Base64Test, RoundTripsEveryByteValue) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += char(i);
  for (size_t n = 0; n <= 4; ++n) {
    std::string slice = bytes.substr(n);
    EXPECT_EQ(base64DecodeStrict(base64Encode(slice)), slice);
  }
}

}  // namespace
}  // namespace base
