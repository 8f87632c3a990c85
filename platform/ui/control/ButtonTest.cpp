/*
 * Puts buttons through state changes, tints, insets and images and checks what their label, image
 * view and frames come to. Label text and colours are read straight after a setter, frames after a
 * layout pass, and the stretched background from the pixels of a window snapshot. Expected
 * positions are worked out from the title's measured size rather than written down, so they follow
 * the font. Insets are listed top, left, bottom, right throughout.
 */
#include "ui/control/Button.h"

#include <gtest/gtest.h>

#include "gfx/Context.h"
#include "gfx/ImageRenderer.h"
#include "ui/test/GoldenImage.h"
#include "ui/test/SolidImage.h"
#include "ui/view/Window.h"

namespace ui {
namespace {

using gfx::Color;
using test::expectColor;
using test::solid;

TEST(ButtonTest, StatesFallBackToNormal) {
  auto button = std::make_shared<Button>(ButtonType::kCustom);
  button->setTitle("Go");
  button->setTitle("Going", kControlStateHighlighted);
  button->setTitleColor(Color::kRed, kControlStateSelected);
  EXPECT_EQ(button->currentTitle(), "Go");
  // Only the selected state was given a colour, so this is the default title colour of a custom
  // button.
  EXPECT_EQ(button->currentTitleColor(), Color::kWhite);

  button->setHighlighted(true);
  EXPECT_EQ(button->currentTitle(), "Going");
  EXPECT_EQ(button->titleLabel()->text(), "Going");
  button->setHighlighted(false);
  button->setSelected(true);
  EXPECT_EQ(button->currentTitle(), "Go");
  EXPECT_EQ(button->titleLabel()->textColor(), Color::kRed);
  // Highlighted and selected together has no value of its own: normal's.
  button->setHighlighted(true);
  EXPECT_EQ(button->currentTitle(), "Go");

  // This takes the fallback itself away. With the highlight off the state is selected, which has a
  // colour but no title, so nothing is left to show and the label hides. "Going" is still stored,
  // but only for the highlighted state.
  button->setTitle(std::nullopt);
  button->setHighlighted(false);
  EXPECT_EQ(button->currentTitle(), std::nullopt);
  EXPECT_TRUE(button->titleLabel()->isHidden());
}

// The button gets no tint of its own: green reaches it from the parent. The black image has to
// come out green because a system button uses only its shape.
TEST(ButtonTest, SystemButtonsFollowTheTintAndFadeWhenPressed) {
  auto parent = std::make_shared<View>();
  parent->setTintColor(Color::kGreen);
  auto button = std::make_shared<Button>(ButtonType::kSystem);
  button->setTitle("OK");
  button->setImage(solid({10, 10}, Color::kBlack));
  parent->addSubview(button);
  EXPECT_EQ(button->titleLabel()->textColor(), Color::kGreen);
  EXPECT_EQ(button->imageView()->displayedImage()->colorAt(5, 5), Color::kGreen.toRGB());
  button->setHighlighted(true);
  // The fade is applied in two places, the alpha of the title's colour and the alpha of the image
  // view, so each is read separately.
  EXPECT_NEAR(button->titleLabel()->textColor().alpha(), 0.2, 1e-9);
  EXPECT_NEAR(button->imageView()->alpha(), 0.2, 1e-9);
  button->setHighlighted(false);
  button->setEnabled(false);
  // Asks only that a disabled title stops using the tint, not which colour replaces it.
  EXPECT_NE(button->titleLabel()->textColor(), Color::kGreen);
}

TEST(ButtonTest, LaysOutImageAndTitleWithInsets) {
  auto button = std::make_shared<Button>(ButtonType::kCustom, gfx::Rect{0, 0, 200, 60});
  button->setImage(solid({20, 20}, Color::kBlue));
  button->setTitle("Title");
  button->layoutIfNeeded();
  gfx::Size title = button->titleLabel()->sizeThatFits({0, 0});
  gfx::Rect image = button->imageView()->frame();
  gfx::Rect label = button->titleLabel()->frame();
  // Side by side, the pair centred.
  EXPECT_EQ(image.size, gfx::Size(20, 20));
  // With a title 40 wide, the pair takes 60 of the 200, so the image starts at 70 and the title at
  // 90.
  EXPECT_NEAR(image.minX(), std::round((200 - 20 - title.width) / 2), 1e-9);
  EXPECT_EQ(label.minX(), image.maxX());
  EXPECT_EQ(image.midY(), 30);

  // Content insets move the centre; image and title insets shift each by half their difference.
  button->setContentEdgeInsets({0, 40, 0, 0});
  button->setImageEdgeInsets({0, 0, 0, 10});
  button->setTitleEdgeInsets({10, 0, 0, 0});
  button->layoutIfNeeded();
  // A left content inset of 40 moves the centre right by 20, and a right image inset of 10 moves
  // the image left by 5, 15 to the right in all. The title's top inset of 10 lowers it by 5.
  EXPECT_NEAR(button->imageView()->frame().minX(), std::round(image.minX() + 20 - 5), 1e-9);
  EXPECT_NEAR(button->titleLabel()->frame().minY(), label.minY() + 5, 1e-9);

  // Content insets add to the natural size, here 40 to the width. The image and title insets still
  // set at this point only shift things and add nothing.
  EXPECT_EQ(button->intrinsicContentSize(),
            gfx::Size(20 + title.width + 40, std::max(20.0, title.height)));
  button->setContentHorizontalAlignment(ContentHorizontalAlignment::kLeft);
  // The image's own shift has to go first, or the image would not sit exactly on the content's
  // left edge at 40.
  button->setImageEdgeInsets({});
  button->layoutIfNeeded();
  EXPECT_EQ(button->imageView()->frame().minX(), 40);
}

TEST(ButtonTest, ForcedRightToLeftPutsTheImageAfterTheTitle) {
  auto button = std::make_shared<Button>(ButtonType::kCustom, gfx::Rect{0, 0, 200, 60});
  button->setImage(solid({20, 20}, Color::kBlue));
  button->setTitle("Title");
  button->setSemanticContentAttribute(SemanticContentAttribute::kForceRightToLeft);
  // Left 6 and right -6 shift the title by 6 without squeezing it. Mirrored, the shift goes left:
  // a title 40 wide moves from 70 to 64 and ends at 104, while the image stays at 110, which
  // leaves a gap of 6.
  button->setTitleEdgeInsets({0, 6, 0, -6});
  button->layoutIfNeeded();
  gfx::Size title = button->titleLabel()->sizeThatFits({0, 0});
  gfx::Rect label = button->titleLabel()->frame();
  gfx::Rect image = button->imageView()->frame();
  // The pair stays centred; the title leads and the image follows it, and the insets mirror,
  // so the title's shift opens a gap before the image.
  EXPECT_NEAR(label.minX(), std::round((200 - 20 - title.width) / 2 - 6), 1e-9);
  EXPECT_NEAR(image.minX(), std::round((200 - 20 - title.width) / 2 + title.width), 1e-9);
  EXPECT_LT(label.minX(), image.minX());
}

// A subclass that places the image and title itself after the button's own layout.
class StackedButton : public Button {
 public:
  // The base layout must run first, because it frames the same two views and would overwrite these
  // frames if it came last.
  void layoutSubviews() override {
    Button::layoutSubviews();
    imageView()->setFrame({5, 2, 10, 10});
    titleLabel()->setFrame({0, 14, bounds().width(), 6});
  }
};

TEST(ButtonTest, SubclassFramesSurviveStateChangesAndLayoutPasses) {
  auto window = std::make_shared<Window>(gfx::Rect{0, 0, 100, 100});
  auto button = std::make_shared<StackedButton>();
  button->setFrame({10, 10, 20, 20});
  // The image and the title are both too big for the 20 x 20 button, so frames set by the base
  // layout would differ from the subclass's.
  button->setImage(solid({30, 30}, Color::kBlue));
  button->setTitle("A long title");
  window->addSubview(button);
  window->layoutIfNeeded();
  EXPECT_EQ(button->imageView()->frame(), gfx::Rect(5, 2, 10, 10));
  button->setSelected(true);
  button->setTitle("Other", kControlStateSelected);
  window->snapshot();
  EXPECT_EQ(button->imageView()->frame(), gfx::Rect(5, 2, 10, 10));
  EXPECT_EQ(button->titleLabel()->frame(), gfx::Rect(0, 14, 20, 6));
}

TEST(ButtonTest, AttributedTitlesWinPerStateAndFallBackToNormal) {
  auto button = std::make_shared<Button>(ButtonType::kCustom, gfx::Rect{0, 0, 200, 40});
  button->setTitle("plain");
  // This title sets a font but no colour, and the next sets neither, so the button has to fill in
  // the rest. The run count checked below shows that doing so does not split or merge runs.
  gfx::AttributedString on("on", {gfx::Font::system(23), std::nullopt, 0});
  gfx::AttributedString off("off");
  button->setAttributedTitle(off);
  button->setAttributedTitle(on, kControlStateSelected);
  EXPECT_EQ(button->titleLabel()->text(), "off");
  button->setSelected(true);
  EXPECT_EQ(button->titleLabel()->text(), "on");
  ASSERT_TRUE(button->titleLabel()->attributedText());
  EXPECT_EQ(button->titleLabel()->attributedText()->runs().size(), on.runs().size());
  button->setHighlighted(true);  // no title of its own: the normal state's attributed one
  EXPECT_EQ(button->titleLabel()->text(), "off");
  button->setHighlighted(false);
  button->setSelected(false);
  // The selected state keeps its attributed title, but the button is no longer selected, so the
  // plain one shows. The label must also drop its attributed text, not just change its string.
  button->setAttributedTitle(std::nullopt);
  EXPECT_EQ(button->titleLabel()->text(), "plain");
  EXPECT_FALSE(button->titleLabel()->attributedText());
}

// A title taller or wider than the content stays inside it, so the label can shrink to fit.
TEST(ButtonTest, TheTitleIsLaidOutWithinTheContent) {
  auto button = std::make_shared<Button>(ButtonType::kCustom, gfx::Rect{0, 0, 30, 28});
  button->titleLabel()->setNumberOfLines(2);
  button->setFont(gfx::Font::system(16));
  button->setTitle("~\n`");
  button->setContentEdgeInsets({2, 3, 2, 3});
  button->layoutIfNeeded();
  // Guards the test itself: unless the free height of the two lines exceeds the button's 28, the
  // check below would pass without any limiting. The content is 24 x 24, from 30 - 3 - 3 and 28 -
  // 2 - 2.
  ASSERT_GT(button->titleLabel()->sizeThatFits({0, 0}).height, 28);
  gfx::Rect content = button->bounds().inset({2, 3, 2, 3});
  EXPECT_TRUE(content.contains(button->titleLabel()->frame()))
      << button->titleLabel()->frame().size.height;
}

// A 9 x 9 image: a 3-point red frame around blue, stretched to 60 x 30 keeping the frame 3 thick.
TEST(ButtonTest, StretchableBackgroundKeepsItsCaps) {
  auto framed = *gfx::ImageRenderer({9, 9}).render([](gfx::Context& c) {
    c.setFillColor(Color::kRed);
    c.fillRect({0, 0, 9, 9});
    c.setFillColor(Color::kBlue);
    c.fillRect({3, 3, 3, 3});
  });
  auto window = std::make_shared<Window>(gfx::Rect{0, 0, 60, 30});
  // At scale 1 a point is a pixel, so the positions read below can be given in points.
  window->setScale(1);
  auto button = std::make_shared<Button>(ButtonType::kCustom, gfx::Rect{0, 0, 60, 30});
  button->setBackgroundImage(framed, kControlStateNormal, gfx::EdgeInsets::uniform(3));
  window->addSubview(button);
  auto image = window->snapshot();
  expectColor(image->colorAt(1, 1), Color::kRed);
  expectColor(image->colorAt(30, 1), Color::kRed);
  expectColor(image->colorAt(58, 28), Color::kRed);
  // These two points tell caps from plain stretching. Scaled as a whole, the 3-point frame would
  // be 20 wide at each side and x = 10 and x = 50 would both be red; with caps, blue runs from 3
  // to 57.
  expectColor(image->colorAt(10, 15), Color::kBlue);
  expectColor(image->colorAt(50, 15), Color::kBlue);
  // Without a title or an image, the natural size is that of the unstretched background.
  EXPECT_EQ(button->intrinsicContentSize(), gfx::Size(9, 9));
}

}  // namespace
}  // namespace ui
