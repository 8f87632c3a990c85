#include "kit/Trim.h"

#include <gtest/gtest.h>

#include <string>

namespace farview::kit {
namespace {

TEST(TrimTest, RemovesUnicodeWhiteSpaceAndLineBreaksAtBothEndsOnly) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"", ""},
      {"   ", ""},
      {"kelvo018abc", "kelvo018abc"},
      {" \t\r\n\v\fpc 1\n", "pc 1"},
      {"a \t b", "a \t b"},                              // inner white space stays
      {"\u00a0\u3000\u2003id\u2028\u2029\u0085", "id"},  // NBSP, ideographic, em space, breaks
      {"\u200bid", "\u200bid"},                          // zero-width space is not white space
      {"\u3000\u2028", ""},
      {"\xe4\xb8\xad\xe6\x96\x87 ", "\xe4\xb8\xad\xe6\x96\x87"},  // multi-byte text survives
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trim(c.input), c.expected) << "input: " << c.input;
  }
}

}  // namespace
}  // namespace farview::kit
