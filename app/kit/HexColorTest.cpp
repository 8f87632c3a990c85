#include "kit/HexColor.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace farview::kit {
namespace {

struct Rgba {
  int r, g, b, a;  // 0..255
};

TEST(HexColorTest, ReadsTheLongAndShortFormsAndRefusesOtherLengths) {
  struct Case {
    std::string text;
    std::optional<Rgba> expected;
  };
  const Case cases[] = {
      {"#F3F5F8", Rgba{0xF3, 0xF5, 0xF8, 255}},
      {"f3f5f8", Rgba{0xF3, 0xF5, 0xF8, 255}},
      {" \t0xF3F5F8\n ", Rgba{0xF3, 0xF5, 0xF8, 255}},
      {"0Xf3f5f8", Rgba{0xF3, 0xF5, 0xF8, 255}},
      {"F3F5F8", Rgba{0xF3, 0xF5, 0xF8, 255}},
      {"#FFBA0080", Rgba{0xFF, 0xBA, 0x00, 128}},
      {"#F3F5F", std::nullopt},  // five digits
      {"", std::nullopt},
      {"#", std::nullopt},
      {"#FFBA00801", std::nullopt},
      // Short forms: each digit stands for itself twice.
      {"#FFF", Rgba{255, 255, 255, 255}},
      {"#1A3", Rgba{0x11, 0xAA, 0x33, 255}},
      {"#F008", Rgba{255, 0, 0, 0x88}},
      // A pair reads its leading hexadecimal digits; none means 0.
      {"#GG00FF", Rgba{0, 0, 255, 255}},
      {"#1G00FF", Rgba{1, 0, 255, 255}},
      // Lengths are counted in characters, so a stray letter beyond ASCII is one, not two.
      {"#\u00c9E00FF", Rgba{0, 0, 255, 255}},
  };
  for (const Case& c : cases) {
    std::optional<gfx::Color> color = colorWithHexString(c.text);
    ASSERT_EQ(color.has_value(), c.expected.has_value()) << "\"" << c.text << "\"";
    if (!color) continue;
    EXPECT_EQ(color->model(), gfx::Color::Model::kRGB);
    EXPECT_NEAR(color->red(), c.expected->r / 255.0, 1e-6) << c.text;
    EXPECT_NEAR(color->green(), c.expected->g / 255.0, 1e-6) << c.text;
    EXPECT_NEAR(color->blue(), c.expected->b / 255.0, 1e-6) << c.text;
    EXPECT_NEAR(color->alpha(), c.expected->a / 255.0, 1e-6) << c.text;
  }
}

}  // namespace
}  // namespace farview::kit
