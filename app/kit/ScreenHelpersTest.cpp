#include "kit/ScreenHelpers.h"

#include <gtest/gtest.h>

#include <memory>
#include <typeindex>

#include "base/test/TaskEnvironment.h"
#include "ui/testing/ScopedApplication.h"
#include "ui/view/Screen.h"

namespace farview::kit {
namespace {

TEST(ScreenHelpersTest, BoundsStartFromThePortraitShape) {
  ui::testing::ScopedApplication app;
  for (gfx::Rect screen : {gfx::Rect{0, 0, 390, 844}, gfx::Rect{0, 0, 844, 390}}) {
    ui::Screen::mainScreen()->setBounds(screen);
    EXPECT_EQ(boundsForOrientation(ui::InterfaceOrientation::kLandscapeLeft),
              (gfx::Rect{0, 0, 844, 390}));
    EXPECT_EQ(boundsForOrientation(ui::InterfaceOrientation::kLandscapeRight),
              (gfx::Rect{0, 0, 844, 390}));
    EXPECT_EQ(boundsForOrientation(ui::InterfaceOrientation::kPortrait),
              (gfx::Rect{0, 0, 390, 844}));
  }
  EXPECT_EQ(currentBounds(), (gfx::Rect{0, 0, 390, 844})) << "no key window: portrait";
  EXPECT_EQ(screenScale(), screenScale());
}

struct ScrollFixture {
  base::test::TaskEnvironment env;
  std::shared_ptr<ui::ScrollView> scroll =
      std::make_shared<ui::ScrollView>(gfx::Rect{0, 0, 300, 200});
  ScrollFixture() {
    scroll->setContentSize({1000, 800});
    scroll->setContentInset({10, 20, 30, 40});
    scroll->setContentOffset({50, 60});
  }
};

TEST(ScreenHelpersTest, ScrollsToEachEdgeKeepingTheOtherAxis) {
  ScrollFixture f;
  scrollToBottom(*f.scroll, false);
  EXPECT_EQ(f.scroll->contentOffset(), (gfx::Point{50, 630}));
  scrollToLeft(*f.scroll, false);
  EXPECT_EQ(f.scroll->contentOffset(), (gfx::Point{-20, 630}));
  scrollToRight(*f.scroll);
  f.env.fastForwardBy(1);
  EXPECT_EQ(f.scroll->contentOffset(), (gfx::Point{740, 630}));
  scrollToTop(*f.scroll, false);
  EXPECT_EQ(f.scroll->contentOffset(), (gfx::Point{740, -10}));

  f.scroll->setContentSize({300, 50});
  f.scroll->setContentInset({});
  scrollToBottom(*f.scroll, false);
  EXPECT_EQ(f.scroll->contentOffset().y, -150) << "short content: negative, as computed";
}

TEST(ScreenHelpersTest, StopScrollingEndsOnlyADragsMomentum) {
  ScrollFixture f;
  stopScrolling(*f.scroll);
  EXPECT_EQ(f.scroll->contentOffset(), (gfx::Point{50, 60})) << "not dragging: no change";

  f.scroll->panBegan();
  f.scroll->panChanged({0, -20});
  stopScrolling(*f.scroll);
  EXPECT_EQ(f.scroll->contentOffset(), (gfx::Point{50, 80}));
  f.scroll->panEnded({0, -400});
  EXPECT_FALSE(f.scroll->isDecelerating()) << "a release after stopScrolling doesn't glide";
}

class Listed : public ui::ViewController {};
class ListedChild : public Listed {};

TEST(ScreenHelpersTest, PrunesExactClassesButNeverTheTop) {
  base::test::TaskEnvironment env;
  auto root = std::make_shared<ui::ViewController>();
  auto listed = std::make_shared<Listed>();
  auto subclass = std::make_shared<ListedChild>();
  auto top = std::make_shared<Listed>();
  auto navigation = std::make_shared<ui::NavigationController>(root);
  navigation->setViewControllers({root, listed, subclass, top});
  removeChildViewControllerClasses(*navigation, {std::type_index(typeid(Listed))});
  const std::vector<std::shared_ptr<ui::ViewController>> expected = {root, subclass, top};
  EXPECT_EQ(navigation->viewControllers(), expected);
}

TEST(ScreenHelpersTest, ABangIsABottomSafeArea) {
  ui::testing::ScopedApplication app;
  ui::Window window(gfx::Rect{0, 0, 390, 844});
  EXPECT_FALSE(hasBang(window));
  window.setSafeAreaInsets({47, 0, 34, 0});
  EXPECT_TRUE(hasBang(window));
}

}  // namespace
}  // namespace farview::kit
