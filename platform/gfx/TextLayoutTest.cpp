#include "gfx/TextLayout.h"

#include <gtest/gtest.h>

#include <thread>

#include "gfx/Context.h"
#include "gfx/ImageRenderer.h"

namespace gfx {
namespace {

TextLayout::Options withFont(double size, double maxWidth = INFINITY, int maxLines = 0) {
  TextLayout::Options o;
  o.font = Font::system(size);
  o.maxWidth = maxWidth;
  o.maxLines = maxLines;
  return o;
}

AttributedString styled(std::string_view text, LineBreakMode mode,
                        TextAlignment alignment = TextAlignment::kNatural) {
  AttributedString s(text);
  s.setParagraphStyle({alignment, mode, 0});
  return s;
}

// Columns [first, last] holding any ink, or {-1, -1} for none.
std::pair<int, int> inkColumns(const Image& image) {
  int first = -1, last = -1;
  for (int x = 0; x < image.pixelWidth(); ++x) {
    for (int y = 0; y < image.pixelHeight(); ++y) {
      if (image.colorAt(x, y).alpha() > 0.2) {
        if (first < 0) first = x;
        last = x;
        break;
      }
    }
  }
  return {first, last};
}

int inkRows(const Image& image) {
  int last = -1;
  for (int y = 0; y < image.pixelHeight(); ++y) {
    for (int x = 0; x < image.pixelWidth(); ++x) {
      if (image.colorAt(x, y).alpha() > 0.2) {
        last = y;
        break;
      }
    }
  }
  return last;
}

Image render(const TextLayout& layout, Size canvas, double scale = 1) {
  return *ImageRenderer(canvas, scale).render([&](Context& c) { c.drawText(layout, {0, 0}); });
}

TEST(TextLayoutTest, ChineseTextMeasuresOneEmPerCharacter) {
  TextLayout layout(AttributedString("你好世界"), withFont(16));
  EXPECT_NEAR(layout.size().width, 64, 1e-6);
  EXPECT_NEAR(layout.size().height, Font::system(16).lineHeight(), 1e-6);
  EXPECT_EQ(layout.lineCount(), 1);
  EXPECT_FALSE(layout.isTruncated());
  EXPECT_GT(layout.firstBaseline(), 0);
  EXPECT_LT(layout.firstBaseline(), layout.size().height);
}

// The keyboard's symbols come from the system font or its fallbacks; a private-use character from
// none of them.
TEST(TextLayoutTest, CountsCharactersNoFontCanShow) {
  EXPECT_EQ(TextLayout(AttributedString("组合键模式 ⊞ ⌘ ☑ □ ▲ ◀ ▼ ▶ ←"), withFont(16)).unknownGlyphCount(),
            0);
  EXPECT_EQ(TextLayout(AttributedString("a\uE000b\uE001"), withFont(16)).unknownGlyphCount(), 2);
}

TEST(TextLayoutTest, InkBoundsCoverTheGlyphsWithinTheLines) {
  TextLayout layout(AttributedString("[\n]"), withFont(16));
  Rect ink = layout.inkBounds();
  ASSERT_FALSE(ink.isNull());
  EXPECT_GE(ink.minY(), 0);
  EXPECT_LE(ink.maxY(), layout.size().height);
  // Two bracket glyphs are shorter than two line boxes, and sit lower in them than higher.
  EXPECT_LT(ink.height(), layout.size().height - 4);
  EXPECT_GT(ink.minY(), layout.size().height - ink.maxY());
  EXPECT_TRUE(TextLayout(AttributedString(" "), withFont(16)).inkBounds().isNull());
}

TEST(TextLayoutTest, MeasurementIsTheSameEveryTimeAndOnEveryThread) {
  const AttributedString text("连接中… Connecting to 远程桌面 (1080p)");
  const auto options = withFont(15, 120);
  const Size first = TextLayout::measure(text, options);
  EXPECT_EQ(TextLayout::measure(text, options), first);
  Size elsewhere;
  std::thread([&] { elsewhere = TextLayout::measure(text, options); }).join();
  EXPECT_EQ(elsewhere, first);
}

TEST(TextLayoutTest, WrapsAtTheWidthLimit) {
  const auto text = styled("设置 Settings 画质 Quality 帧率 Frame rate", LineBreakMode::kWordWrap);
  TextLayout wrapped(text, withFont(16, 100));
  EXPECT_GT(wrapped.lineCount(), 2);
  EXPECT_LE(wrapped.size().width, 100);
  EXPECT_NEAR(wrapped.size().height, wrapped.lineCount() * Font::system(16).lineHeight(), 1e-3);

  // Word wrap keeps "bbbbbb" whole; character wrap fills the first line.
  const auto options =
      withFont(16, TextLayout::measure(AttributedString("aaaa bbb"), withFont(16)).width);
  TextLayout byWord(styled("aaaa bbbbbb", LineBreakMode::kWordWrap), options);
  TextLayout byChar(styled("aaaa bbbbbb", LineBreakMode::kCharWrap), options);
  EXPECT_EQ(byWord.lineCount(), 2);
  EXPECT_EQ(byChar.lineCount(), 2);
  EXPECT_GT(byChar.size().width, byWord.size().width);
}

TEST(TextLayoutTest, TruncationShortensTheLastShownLine) {
  const std::string_view longText = "这是一段很长的文字，需要被截断 and truncated at the end";
  for (LineBreakMode mode : {LineBreakMode::kTruncateTail, LineBreakMode::kTruncateHead,
                             LineBreakMode::kTruncateMiddle}) {
    SCOPED_TRACE(static_cast<int>(mode));
    TextLayout one(styled(longText, mode), withFont(16, 100, 1));
    EXPECT_EQ(one.lineCount(), 1);
    EXPECT_TRUE(one.isTruncated());
    EXPECT_LE(one.size().width, 100);
    auto [first, last] = inkColumns(render(one, {140, 30}));
    EXPECT_LT(last, 100) << "nothing is drawn past the width";
  }
  TextLayout two(styled(longText, LineBreakMode::kTruncateTail), withFont(16, 100, 2));
  EXPECT_EQ(two.lineCount(), 2);
  EXPECT_TRUE(two.isTruncated());
  EXPECT_NEAR(two.size().height, 2 * Font::system(16).lineHeight(), 1e-3);

  TextLayout fits(styled("短", LineBreakMode::kTruncateTail), withFont(16, 100, 1));
  EXPECT_FALSE(fits.isTruncated());
}

TEST(TextLayoutTest, TruncationAcrossParagraphsStillMarksTheCut) {
  // The cut falls between paragraphs: the last shown line must still end in an ellipsis, which
  // makes it wider than the bare "b".
  const auto options = withFont(16, 200, 2);
  TextLayout cut(styled("a\nb\nc", LineBreakMode::kTruncateTail), options);
  EXPECT_EQ(cut.lineCount(), 2);
  EXPECT_TRUE(cut.isTruncated());
  TextLayout bare(styled("a\nb", LineBreakMode::kTruncateTail), options);
  EXPECT_FALSE(bare.isTruncated());
  EXPECT_EQ(bare.lineCount(), 2);
  Image withEllipsis = render(cut, {200, 60});
  Image without = render(bare, {200, 60});
  EXPECT_GT(inkColumns(withEllipsis).second, inkColumns(without).second);
}

TEST(TextLayoutTest, LineLimitWithoutTruncationHidesTheRest) {
  const auto text = styled("one\ntwo\nthree\nfour", LineBreakMode::kWordWrap);
  TextLayout limited(text, withFont(16, INFINITY, 2));
  TextLayout all(text, withFont(16));
  EXPECT_EQ(limited.lineCount(), 2);
  EXPECT_EQ(all.lineCount(), 4);
  EXPECT_TRUE(limited.isTruncated());
  EXPECT_NEAR(limited.size().height, all.size().height / 2, 1e-3);
  EXPECT_LT(inkRows(render(limited, {100, 120})), limited.size().height);

  // One line in clip mode does not wrap; it is cut at the width.
  TextLayout clipped(styled("clipped text that is long", LineBreakMode::kClip),
                     withFont(16, 50, 1));
  EXPECT_EQ(clipped.lineCount(), 1);
  EXPECT_EQ(clipped.size().width, 50);
  EXPECT_LT(inkColumns(render(clipped, {200, 30})).second, 50);
}

TEST(TextLayoutTest, AlignmentPlacesLinesWithinTheWidth) {
  const auto options = withFont(16, 200);
  int lefts[3];
  const TextAlignment alignments[] = {TextAlignment::kLeft, TextAlignment::kCenter,
                                      TextAlignment::kRight};
  for (int i = 0; i < 3; ++i) {
    TextLayout layout(styled("中文", LineBreakMode::kWordWrap, alignments[i]), options);
    EXPECT_NEAR(layout.size().width, 32, 1e-6) << "size is the text's, not the box's";
    lefts[i] = inkColumns(render(layout, {200, 30})).first;
  }
  EXPECT_LT(lefts[0], 4);
  EXPECT_NEAR(lefts[1], 84, 4);
  EXPECT_NEAR(lefts[2], 168, 4);
}

TEST(TextLayoutTest, RunAttributesChangeFontColourAndSpacing) {
  const auto base = withFont(16);
  const double plainWidth = TextLayout::measure(AttributedString("ABCD"), base).width;

  AttributedString kerned("ABCD", {.kern = 3});
  EXPECT_NEAR(TextLayout::measure(kerned, base).width, plainWidth + 3 * 3, 0.01);

  AttributedString mixed("小");
  mixed.append("大", {.font = Font::system(32)});
  EXPECT_NEAR(TextLayout::measure(mixed, base).width, 16 + 32, 1e-6);
  EXPECT_NEAR(TextLayout::measure(mixed, base).height, Font::system(32).lineHeight(), 1e-3);

  AttributedString spaced("一\n二\n三");
  spaced.setParagraphStyle({.lineSpacing = 5});
  EXPECT_NEAR(TextLayout::measure(spaced, base).height, 3 * Font::system(16).lineHeight() + 10,
              1e-3);

  AttributedString coloured("红", {.color = Color::kRed});
  coloured.append("黑");
  Image image = render(TextLayout(coloured, base), {32, 24}, 2);
  bool red = false, black = false;
  for (int y = 0; y < image.pixelHeight(); ++y) {
    for (int x = 0; x < image.pixelWidth(); ++x) {
      Color c = image.colorAt(x, y);
      if (c.alpha() < 0.9) continue;
      if (x < 32) red = red || (c.red() > 0.9 && c.green() < 0.1);
      if (x >= 32) black = black || (c.red() < 0.1 && c.green() < 0.1 && c.blue() < 0.1);
      EXPECT_FALSE(x >= 32 && c.red() > 0.5) << "red leaked into the default-coloured run";
    }
  }
  EXPECT_TRUE(red);
  EXPECT_TRUE(black);
}

TEST(TextLayoutTest, InlineImagesTakeTheirBoundsAndAreDrawn) {
  Image square = *ImageRenderer({20, 20}).render([](Context& c) {
    c.setFillColor(Color::kBlue);
    c.fillRect({0, 0, 20, 20});
  });
  AttributedString text;
  text.appendImage(square, {0, -4, 20, 20});
  text.append("   标题", {.color = Color::kWhite});
  const auto options = withFont(16);
  TextLayout layout(text, options);
  const double titleWidth = TextLayout::measure(AttributedString("   标题"), options).width;
  EXPECT_NEAR(layout.size().width, 20 + titleWidth, 1e-3);

  Image image = render(layout, {100, 40});
  // The image sits on the baseline, lowered by 4 points.
  const double top = layout.firstBaseline() - 16;
  Color c = image.colorAt(10, static_cast<int>(top) + 2);
  EXPECT_NEAR(c.blue(), 1, 0.01);
  EXPECT_NEAR(c.alpha(), 1, 0.01);
  EXPECT_EQ(image.colorAt(10, static_cast<int>(top) - 2).alpha(), 0);
}

TEST(TextLayoutTest, MalformedTextIsRepairedNotRejected) {
  AttributedString text(std::string_view("ok\xFF\xFE\0end", 8));
  EXPECT_EQ(text.text(),
            "ok\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
            "end");
  TextLayout layout(text);
  EXPECT_GT(layout.size().width, 0);
  EXPECT_EQ(TextLayout::measure(AttributedString()).width, 0);
}

TEST(TextLayoutTest, DrawingAtTwiceTheScaleKeepsTheGeometry) {
  TextLayout layout(AttributedString("间距 Spacing"), withFont(16));
  auto [a0, a1] = inkColumns(render(layout, {120, 30}, 1));
  auto [b0, b1] = inkColumns(render(layout, {120, 30}, 2));
  EXPECT_NEAR(b0 / 2.0, a0, 1);
  EXPECT_NEAR(b1 / 2.0, a1, 1);
}

}  // namespace
}  // namespace gfx
