/*
 * Checks the segmented control both as a plain object and inside a window. The fixture puts three
 * equal segments in a window, drives them with simulated touches and records the selected index at
 * each value change. The tests of list edits, widths and title attributes need no touches and
 * build a bare control instead. The last test draws the window and samples single pixels.
 */
#include "ui/control/SegmentedControl.h"

#include <gtest/gtest.h>

#include "base/test/TaskEnvironment.h"
#include "ui/test/GoldenImage.h"
#include "ui/testing/EventDriver.h"
#include "ui/view/Window.h"

namespace ui {
namespace {

struct SegmentedFixture {
  // Member order matters: members are built from top to bottom, and the driver's initialiser reads
  // the window. The environment comes first, so it also outlives the rest.
  base::test::TaskEnvironment env;
  std::shared_ptr<Window> window = std::make_shared<Window>(gfx::Rect{0, 0, 400, 100});
  // Three segments of 100 points.
  std::shared_ptr<SegmentedControl> control =
      std::make_shared<SegmentedControl>(std::vector<std::string>{"跟随", "左拖拽", "右拖拽"});
  testing::EventDriver driver{window};
  std::vector<int> reported;

  SegmentedFixture() {
    control->setFrame({0, 0, 300, 32});
    window->addSubview(control);
    control->addAction(
        [this](Control& c, const Event*) {
          // Reads the index inside the action, so the tests also prove that the selection is
          // updated before it is reported.
          reported.push_back(static_cast<SegmentedControl&>(c).selectedSegmentIndex());
        },
        kControlEventValueChanged);
  }
};

TEST(SegmentedControlTest, TapsSelectAndReportOnlyChanges) {
  SegmentedFixture f;
  EXPECT_EQ(f.control->selectedSegmentIndex(), SegmentedControl::kNoSegment);
  // Points 150 and 250 lie in segments 1 and 2. The second tap on 1 changes nothing, so two
  // reports come from three taps.
  f.driver.tap({150, 16});
  f.driver.tap({150, 16});
  f.driver.tap({250, 16});
  EXPECT_EQ(f.reported, (std::vector<int>{1, 2}));

  // Code selects silently; out-of-range indexes select nothing.
  f.control->setSelectedSegmentIndex(0);
  f.control->setSelectedSegmentIndex(7);
  EXPECT_EQ(f.control->selectedSegmentIndex(), SegmentedControl::kNoSegment);

  // A touch that slides to another segment selects where it lifts; one lifted off the control
  // selects nothing.
  f.driver.drag({50, 16}, {260, 16}, 3);
  // The lift at y 90 is 58 points below the control, near enough for the base control to count it
  // as inside. The selection must stay put all the same, because no segment lies under the finger.
  f.driver.drag({50, 16}, {50, 90}, 3);
  EXPECT_EQ(f.reported, (std::vector<int>{1, 2, 2}));

  // A disabled segment cannot be chosen.
  f.control->setEnabledForSegment(false, 0);
  f.driver.tap({50, 16});
  EXPECT_EQ(f.control->selectedSegmentIndex(), 2);
}

TEST(SegmentedControlTest, MomentaryReportsEveryTap) {
  SegmentedFixture f;
  f.control->setMomentary(true);
  f.driver.tap({50, 16});
  // The same segment twice: an ordinary control would report the first tap alone.
  f.driver.tap({50, 16});
  EXPECT_EQ(f.reported, (std::vector<int>{0, 0}));
}

TEST(SegmentedControlTest, EditingSegmentsKeepsTheSelectionOnItsSegment) {
  SegmentedControl control(std::vector<std::string>{"a", "b", "c"});
  control.setSelectedSegmentIndex(1);
  // The selection was on "b" at 1 and has to move to 2 with it. Removing the new segment brings it
  // back to 1, and removing 1 then takes "b" itself away.
  control.insertSegment("new", 0);
  EXPECT_EQ(control.selectedSegmentIndex(), 2);
  EXPECT_EQ(control.titleForSegment(0), "new");
  control.removeSegment(0);
  EXPECT_EQ(control.selectedSegmentIndex(), 1);
  control.removeSegment(1);
  EXPECT_EQ(control.selectedSegmentIndex(), SegmentedControl::kNoSegment);
  EXPECT_EQ(control.numberOfSegments(), 2u);
  // Index 5 is past the end: the write is ignored rather than appending, and the read gives no
  // title.
  control.setTitle("z", 5);
  EXPECT_EQ(control.titleForSegment(5), std::nullopt);
}

TEST(SegmentedControlTest, FixedWidthsAndTheRestShared) {
  SegmentedControl control(std::vector<std::string>{"a", "b", "c"});
  control.setFrame({0, 0, 300, 32});
  // Segment 1 takes 60 of the 300 points and the other two share 240, 120 each.
  control.setWidth(60, 1);
  EXPECT_EQ(control.rectForSegment(0), (gfx::Rect{0, 0, 120, 32}));
  EXPECT_EQ(control.rectForSegment(1), (gfx::Rect{120, 0, 60, 32}));
  EXPECT_EQ(control.rectForSegment(2), (gfx::Rect{180, 0, 120, 32}));
  EXPECT_EQ(control.segmentAtPoint({179, 5}), 1);
  // The right edge itself is already outside, whereas 179 is still within the segment that spans
  // 120 to 180.
  EXPECT_EQ(control.segmentAtPoint({300, 5}), SegmentedControl::kNoSegment);
}

TEST(SegmentedControlTest, TitleAttributesFallBackToNormal) {
  SegmentedControl control;
  control.setTitleTextAttributes({gfx::Font::system(15), gfx::Color::kRed, 0});
  // No font is given here, so the size of 15 must come through from the normal state.
  control.setTitleTextAttributes({std::nullopt, gfx::Color::kWhite, 0}, kControlStateSelected);
  gfx::TextAttributes selected =
      control.titleTextAttributesForState(kControlStateSelected | kControlStateHighlighted);
  EXPECT_EQ(selected.font, gfx::Font::system(15));
  EXPECT_EQ(selected.color, gfx::Color::kWhite);
  EXPECT_EQ(control.titleTextAttributesForState(kControlStateDisabled).color, gfx::Color::kRed);
}

TEST(SegmentedControlTest, DrawsTheSelectedSegmentInItsTint) {
  SegmentedFixture f;
  // At scale 1 a pixel of the snapshot matches a point of the window, so the sample positions can
  // be read as layout coordinates.
  f.window->setScale(1);
  f.window->setBackgroundColor(gfx::Color::kWhite);
  f.control->setSelectedSegmentTintColor(gfx::Color::kRed);
  f.control->setSelectedSegmentIndex(1);
  auto image = f.window->snapshot();
  // Segment 1 starts at 100 and its backing at (102, 2) with a corner radius of 6. This pixel is
  // clear of the rounded corner and well to the left of the centred title.
  test::expectColor(image->colorAt(110, 4), gfx::Color::kRed);
  EXPECT_NE(image->colorAt(10, 4), gfx::Color::kRed.toRGB());
}

}  // namespace
}  // namespace ui
