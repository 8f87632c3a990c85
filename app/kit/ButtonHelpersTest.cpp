#include "kit/ButtonHelpers.h"

#include <gtest/gtest.h>

#include <memory>

#include "base/test/TaskEnvironment.h"
#include "kit/Images.h"
#include "ui/testing/ScopedApplication.h"
#include "ui/view/Screen.h"

namespace farview::kit {
namespace {

struct ButtonFixture {
  base::test::TaskEnvironment env;
  std::shared_ptr<ui::Button> button =
      std::make_shared<ui::Button>(ui::ButtonType::kCustom, gfx::Rect{0, 0, 240, 120});
  ButtonFixture() {
    button->setImage(*imageWithColor(gfx::Color::kRed, {20, 30}));
    button->setTitle("Connect");
    button->layoutIfNeeded();
  }
  gfx::Rect image() const { return button->imageView()->frame(); }
  gfx::Rect title() const { return button->titleLabel()->frame(); }
  // Lays the button out with the style's insets.
  void arrange(int style, double space) {
    layoutEdgeInsetsStyle(*button, style, space);
    button->setNeedsLayout();
    button->layoutIfNeeded();
  }
};

TEST(ButtonHelpersTest, EdgeInsetsForEachStyle) {
  ButtonFixture f;
  const gfx::Size t = f.button->titleLabel()->intrinsicContentSize();
  const double lw = t.width, lh = t.height;
  struct Case {
    int style;
    gfx::EdgeInsets title, image;
  };
  const Case cases[] = {
      {kButtonImageTop, {0, -20, -35, 0}, {-lh - 5, 0, 0, -lw}},
      {kButtonImageLeft, {0, 5, 0, -5}, {0, -5, 0, 5}},
      {kButtonImageBottom, {-35, -20, 0, 0}, {0, 0, -lh - 5, -lw}},
      {kButtonImageRight, {0, -25, 0, 25}, {0, lw + 5, 0, -lw - 5}},
      {99, {}, {}},
  };
  for (const auto& c : cases) {
    // Measured from a button laid out without insets.
    f.arrange(99, 0);
    layoutEdgeInsetsStyle(*f.button, c.style, 10);
    EXPECT_EQ(f.button->titleEdgeInsets(), c.title) << c.style;
    EXPECT_EQ(f.button->imageEdgeInsets(), c.image) << c.style;
  }
}

TEST(ButtonHelpersTest, StylesPlaceTheImageAroundTheTitle) {
  ButtonFixture f;
  // Whole-pixel snapping moves each by up to half a point.
  constexpr double kSnap = 1;

  f.arrange(kButtonImageLeft, 10);
  EXPECT_NEAR(f.title().minX() - f.image().maxX(), 10, kSnap) << "the gap is the space";
  EXPECT_NEAR(f.title().midY(), f.image().midY(), kSnap);

  f.arrange(99, 10);
  EXPECT_NEAR(f.title().minX(), f.image().maxX(), kSnap) << "unknown style: side by side";

  f.arrange(kButtonImageRight, 10);
  EXPECT_NEAR(f.image().minX() - f.title().maxX(), 10, kSnap);

  f.arrange(99, 0);
  f.arrange(kButtonImageTop, 10);
  EXPECT_NEAR(f.image().midX(), f.title().midX(), kSnap);
  EXPECT_NEAR(f.title().minY() - f.image().maxY(), 5, kSnap);

  f.arrange(99, 0);
  f.arrange(kButtonImageBottom, 10);
  EXPECT_NEAR(f.image().midX(), f.title().midX(), kSnap);
  EXPECT_NEAR(f.image().minY() - f.title().maxY(), 5, kSnap);
}

TEST(ButtonHelpersTest, LineAndLetterSpacing) {
  base::test::TaskEnvironment env;
  ui::Label label;
  const gfx::Font& font = label.font();
  const double leading = font.lineHeight() - font.pointSize();

  // Blank text stays plain, and the label truncates at the tail all the same.
  label.setText(" \n\t ");
  label.setLineBreakMode(gfx::LineBreakMode::kWordWrap);
  changeLineSpace(label, 10, 2);
  EXPECT_FALSE(label.attributedText());
  EXPECT_EQ(label.text(), " \n\t ");
  EXPECT_EQ(label.lineBreakMode(), gfx::LineBreakMode::kTruncateTail);

  // The whole untrimmed text, spaced, and the label fits it.
  label.setNumberOfLines(0);
  label.setText(" two\nlines ");
  label.sizeToFit();
  const double plainHeight = label.height();
  changeLineSpace(label, leading);
  ASSERT_TRUE(label.attributedText());
  EXPECT_EQ(label.attributedText()->text(), " two\nlines ");
  EXPECT_EQ(label.attributedText()->paragraphStyle().lineSpacing, 0);
  EXPECT_EQ(label.attributedText()->paragraphStyle().lineBreakMode,
            gfx::LineBreakMode::kTruncateTail);

  changeLineSpace(label, leading + 12);
  EXPECT_DOUBLE_EQ(label.attributedText()->paragraphStyle().lineSpacing, 12);
  EXPECT_NEAR(label.height(), plainHeight + 12, 1);
  EXPECT_EQ(label.attributedText()->runs().front().attributes.kern, 0);

  // Letters alone: a default paragraph, no line spacing; the label widens.
  label.setNumberOfLines(1);
  label.setText("spaced");
  label.setFrame({0, 0, 10, 10});
  const double plainWidth = label.intrinsicContentSize().width;
  changeWordSpace(label, 3);
  EXPECT_EQ(label.attributedText()->runs().front().attributes.kern, 3);
  EXPECT_EQ(label.attributedText()->paragraphStyle().lineSpacing, 0);
  EXPECT_NEAR(label.width(), plainWidth + 6 * 3, 4) << "a single line takes the width it needs";

  changeLineSpace(label, leading + 4, 1.5);
  EXPECT_EQ(label.attributedText()->runs().front().attributes.kern, 1.5);
  EXPECT_DOUBLE_EQ(label.attributedText()->paragraphStyle().lineSpacing, 4);
  EXPECT_EQ(label.lineBreakMode(), gfx::LineBreakMode::kTruncateTail);
}

TEST(ButtonHelpersTest, RoundedImageHasClearCorners) {
  ui::testing::ScopedApplication app;
  ui::Screen::mainScreen()->setScale(2);
  ui::ImageView view(gfx::Rect{0, 0, 40, 30});
  gfx::Image blue = *imageWithColor(gfx::Color::kBlue, {4, 4});
  configWithRadius(view, 10, blue);
  ASSERT_TRUE(view.image());
  const gfx::Image& rounded = *view.image();
  EXPECT_EQ(rounded.size(), (gfx::Size{40, 30}));
  EXPECT_EQ(rounded.scale(), 2);
  EXPECT_EQ(rounded.colorAt(0, 0).alpha(), 0) << "corner";
  EXPECT_EQ(rounded.colorAt(79, 59).alpha(), 0) << "corner";
  EXPECT_EQ(rounded.colorAt(40, 30), gfx::Color::kBlue) << "stretched over the middle";
  EXPECT_EQ(rounded.colorAt(40, 0), gfx::Color::kBlue) << "an edge between the corners";

  // A view of no size ends with no image.
  view.setFrame({0, 0, 0, 30});
  configWithRadius(view, 10, blue);
  EXPECT_FALSE(view.image());
}

}  // namespace
}  // namespace farview::kit
