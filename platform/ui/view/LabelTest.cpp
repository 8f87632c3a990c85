/*
 * Checks a label's measured sizes, the cache behind them, shrinking to fit, vertical centring and
 * the switch between plain and attributed text. The tests use labels on their own, outside any
 * view tree, and mostly compare their answers with each other or with a gfx::TextLayout built from
 * the same font, which keeps them from depending on exact font metrics. One test renders into an
 * image and looks at its pixels.
 */
#include "ui/view/Label.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "gfx/Context.h"
#include "gfx/ImageRenderer.h"
#include "gfx/TextLayout.h"

namespace ui {
namespace {

TEST(LabelTest, SizesFollowTextLinesAndWidth) {
  auto label = std::make_shared<Label>();
  EXPECT_EQ(label->intrinsicContentSize(), gfx::Size(0, 0));
  label->setText("Hello");
  gfx::Size one = label->intrinsicContentSize();
  EXPECT_GT(one.width, 20);
  // Equal to its own ceiling: the width must be a whole number of points.
  EXPECT_EQ(one.width, std::ceil(one.width));
  label->setText("Hello Hello");
  EXPECT_GT(label->intrinsicContentSize().width, one.width);

  // Several lines wrap at the preferred width, or at the width asked about.
  const std::string words = "one two three four five six seven eight nine ten eleven twelve";
  label->setText(words);
  label->setNumberOfLines(0);
  label->setPreferredMaxLayoutWidth(80);
  gfx::Size wrapped = label->intrinsicContentSize();
  EXPECT_LE(wrapped.width, 80);
  EXPECT_GE(wrapped.height, 3 * one.height);
  // The preferred width is still 80 here, so shorter text shows that the width asked about wins
  // over it.
  gfx::Size fits = label->sizeThatFits({120, 0});
  EXPECT_LE(fits.width, 120);
  EXPECT_LT(fits.height, wrapped.height);
  label->setNumberOfLines(2);
  // The 2 points of slack leave room for rounding the two heights separately.
  EXPECT_NEAR(label->sizeThatFits({80, 0}).height, 2 * one.height, 2);
}

TEST(LabelTest, RemeasuresAfterEveryChangeOfWhatIsMeasured) {
  // Each label is measured at the widths a layout asks for, changed, and measured again against
  // a label given the same change before any measuring.
  const std::string words = "one two three four five six seven eight";
  const std::vector<std::pair<const char*, std::function<void(Label&)>>> changes = {
      {"text", [](Label& l) { l.setText("one two"); }},
      {"text and back", [](Label& l) {
         // The measuring in between puts the other text's size into the cache before the first
         // text returns, so each size must be matched to its own text.
         const std::string before = l.text();
         l.setText("one two");
         (void)l.sizeThatFits({90, 0});
         l.setText(before);
       }},
      {"font", [](Label& l) { l.setFont(gfx::Font::system(30)); }},
      {"lines", [](Label& l) { l.setNumberOfLines(1); }},
      {"attributed", [](Label& l) {
         l.setAttributedText(gfx::AttributedString("一二三四五六七八九十 一二三四五六七八九十",
                                                   {.font = gfx::Font::system(24)}));
       }},
      {"attributed, then plain", [](Label& l) {
         // Measured at 90, a width the plain words were measured at too, so a size kept for one
         // kind of text must not answer for the other.
         l.setAttributedText(gfx::AttributedString("x", {.font = gfx::Font::system(24)}));
         (void)l.sizeThatFits({90, 0});
         // The same string as `words`, so sizes measured before the change may still be kept.
         l.setText("one two three four five six seven eight");
       }},
      {"preferred width", [](Label& l) { l.setPreferredMaxLayoutWidth(40); }},
      {"colour", [](Label& l) { l.setTextColor(gfx::Color::kRed); }},
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    auto used = std::make_shared<Label>(), fresh = std::make_shared<Label>();
    for (auto* label : {used.get(), fresh.get()}) {
      label->setText(words);
      label->setNumberOfLines(0);
      label->setPreferredMaxLayoutWidth(90);
    }
    // Only `used` is measured before the change; a stale size would make it differ from `fresh`
    // below.
    for (double width : {0.0, 90.0, 60.0}) (void)used->sizeThatFits({width, 0});
    (void)used->intrinsicContentSize();
    change(*used);
    change(*fresh);
    EXPECT_EQ(used->intrinsicContentSize(), fresh->intrinsicContentSize());
    for (double width : {0.0, 90.0, 60.0})
      EXPECT_EQ(used->sizeThatFits({width, 0}), fresh->sizeThatFits({width, 0})) << width;
  }
}

TEST(LabelTest, ShrinksToFitBeforeTruncating) {
  auto label = std::make_shared<Label>(gfx::Rect{0, 0, 100, 30});
  label->setText("A rather long title for this label");
  EXPECT_EQ(label->fontScaleForCurrentBounds(), 1);
  label->setAdjustsFontSizeToFitWidth(true);
  label->setMinimumScaleFactor(0.3);
  double scale = label->fontScaleForCurrentBounds();
  EXPECT_LT(scale, 1);
  EXPECT_GE(scale, 0.3);
  // Lays the text out again without the label, at the returned scale, to compare with the label's
  // 100 points of width.
  gfx::TextLayoutOptions options;
  options.font = label->font().withSize(label->font().pointSize() * scale);
  EXPECT_LE(gfx::TextLayout(label->text(), options).size().width, 100);
  // The minimum holds even when the text still does not fit.
  label->setMinimumScaleFactor(0.9);
  EXPECT_EQ(label->fontScaleForCurrentBounds(), 0.9);
  // Short text keeps its size.
  label->setText("Hi");
  EXPECT_EQ(label->fontScaleForCurrentBounds(), 1);
}

// Two-line text shrinks until both lines fit the height and width, never below the minimum.
TEST(LabelTest, MultiLineTextShrinksToFitWidthAndHeight) {
  auto label = std::make_shared<Label>(gfx::Rect{0, 0, 60, 80});
  label->setFont(gfx::Font::system(16, gfx::FontWeight::kSemibold));
  label->setNumberOfLines(2);
  // The line break forces two lines and each holds one narrow character, so the height, not the
  // width, decides the scale.
  label->setText("~\n`");
  label->setAdjustsFontSizeToFitWidth(true);
  label->setMinimumScaleFactor(0.5);
  EXPECT_EQ(label->fontScaleForCurrentBounds(), 1);

  double twoLines = label->sizeThatFits({60, 0}).height;
  label->setFrame({0, 0, 60, twoLines * 0.8});
  double scale = label->fontScaleForCurrentBounds();
  // Four fifths of the height should give a scale near 0.8; the range around it allows for rounded
  // line heights.
  EXPECT_LT(scale, 0.85);
  EXPECT_GT(scale, 0.6);
  gfx::TextLayoutOptions options;
  options.font = label->font().withSize(16 * scale);
  options.maxWidth = 60;
  options.maxLines = 2;
  EXPECT_LE(gfx::TextLayout("~\n`", options).size().height, twoLines * 0.8);

  // Wrapped words count too: a long text in a narrow label needs a smaller font.
  label->setFrame({0, 0, 50, twoLines});
  label->setText("Pause Break");
  EXPECT_EQ(label->fontScaleForCurrentBounds(), 1);
  label->setNumberOfLines(1);
  label->setNumberOfLines(2);
  // Two words fit the two lines at full size; a third exceeds the limit, so the font must shrink
  // although the frame is the same.
  label->setText("Pause Break Scroll");
  EXPECT_LT(label->fontScaleForCurrentBounds(), 1);

  // Still too big at the minimum: the minimum.
  label->setMinimumScaleFactor(0.72);
  label->setText("~\n`");
  // At 0.72 the font is 11.52 points, and a height of 28 leaves 14 for each line.
  label->setFrame({0, 0, 60, 28});
  EXPECT_EQ(label->fontScaleForCurrentBounds(), 0.72);
}

// Shrinking text that is still taller than the label is centred on it, so both lines lose the
// same amount.
TEST(LabelTest, OverflowingTextStaysCentred) {
  auto label = std::make_shared<Label>(gfx::Rect{0, 0, 40, 20});
  label->setFont(gfx::Font::system(16));
  label->setTextColor(gfx::Color::kBlack);
  label->setNumberOfLines(2);
  label->setText("|\n|");
  label->setAdjustsFontSizeToFitWidth(true);
  // A minimum of 1 rules out any shrinking while keeping the setting on, so two 16-point lines
  // must overflow the height of 20.
  label->setMinimumScaleFactor(1);
  // The label is drawn 20 points down in an image 60 high, which leaves 20 points above and below
  // it to catch the overflow.
  gfx::Image image = *gfx::ImageRenderer({40, 60}).render([&](gfx::Context& c) {
    c.translate(0, 20);
    label->draw(c, label->bounds());
  });
  int first = -1, last = -1;
  for (int y = 0; y < image.pixelHeight(); ++y) {
    for (int x = 0; x < image.pixelWidth(); ++x) {
      // One inked pixel is enough for a row; rows run downwards, so `first` is set once and `last`
      // keeps moving.
      if (image.colorAt(x, y).alpha() > 0.5) {
        if (first < 0) first = y;
        last = y;
        break;
      }
    }
  }
  ASSERT_GE(first, 0);
  // The label covers rows 20 to 40, so its middle is 20 + 20 / 2 = 30; the 3 allows for ink that
  // is not centred within its line.
  EXPECT_NEAR((first + last) / 2.0, 30, 3);
}

TEST(LabelTest, AttributedTextReplacesPlainText) {
  auto label = std::make_shared<Label>();
  label->setText("plain");
  gfx::AttributedString rich("big", {gfx::Font::system(40), std::nullopt, 0});
  rich.append(" small");
  // The second run has no attributes of its own, so the 40-point run sets the height.
  label->setAttributedText(rich);
  EXPECT_EQ(label->text(), "big small");
  EXPECT_GT(label->intrinsicContentSize().height, gfx::Font::system(40).lineHeight() - 1);
  // The same string as before the attributed text: setting it must still drop the attributed text.
  label->setText("plain");
  EXPECT_FALSE(label->attributedText());
  EXPECT_LT(label->intrinsicContentSize().height, 30);
}

}  // namespace
}  // namespace ui
