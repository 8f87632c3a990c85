/*
 * Checks a scroll view's offsets, drags, deceleration, paging, zooming and touch arbitration
 * against simulated time. Most tests call the pan, pinch and offset methods directly on the view,
 * while the gesture tests put it in a window and send input through an event driver. A recording
 * delegate keeps the order of the callbacks, and can also redirect a scroll or supply the view to
 * zoom. Glides and animations move only as the task environment's clock is advanced, so a test
 * acts, fast-forwards, then compares the settled offset, scale and log.
 */
#include "ui/view/ScrollView.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/test/TaskEnvironment.h"
#include "ui/control/Slider.h"
#include "ui/test/ExpectGeometry.h"
#include "ui/testing/EventDriver.h"
#include "ui/view/Window.h"

namespace ui {
namespace {

using test::expectPoint;

// Phase callbacks go into the log in order, while the per-step scroll and zoom callbacks are only
// counted. An exact comparison of the log therefore doesn't depend on how many steps an animation
// took.
class RecordingScrollDelegate : public ScrollViewDelegate {
 public:
  std::vector<std::string> log;
  std::shared_ptr<View> zoomed;
  int scrolls = 0;
  int zooms = 0;
  std::optional<gfx::Point> redirect;

  void scrollViewDidScroll(ScrollView&) override { ++scrolls; }
  void scrollViewDidZoom(ScrollView&) override { ++zooms; }
  void scrollViewWillBeginDragging(ScrollView&) override { log.push_back("willBeginDragging"); }
  void scrollViewWillEndDragging(ScrollView&, gfx::Point, gfx::Point* target) override {
    log.push_back("willEndDragging");
    // The target is an in-out argument: writing to it changes where the scroll comes to rest. With
    // no redirect set it is left as the scroll view proposed it.
    if (redirect) *target = *redirect;
  }
  void scrollViewDidEndDragging(ScrollView&, bool decelerate) override {
    log.push_back(decelerate ? "didEndDragging decelerating" : "didEndDragging");
  }
  void scrollViewWillBeginDecelerating(ScrollView&) override {
    log.push_back("willBeginDecelerating");
  }
  void scrollViewDidEndDecelerating(ScrollView&) override { log.push_back("didEndDecelerating"); }
  void scrollViewDidEndScrollingAnimation(ScrollView&) override {
    log.push_back("didEndScrollingAnimation");
  }
  // Null until a test sets it, so a plain Fixture offers no view to zoom.
  std::shared_ptr<View> viewForZooming(ScrollView&) override { return zoomed; }
  void scrollViewWillBeginZooming(ScrollView&, const std::shared_ptr<View>&) override {
    log.push_back("willBeginZooming");
  }
  void scrollViewDidEndZooming(ScrollView&, const std::shared_ptr<View>&, double) override {
    log.push_back("didEndZooming");
  }
};

// Content of 1000 by 800 in a 300 by 200 view gives offsets from (0, 0) to (700, 600), the limits
// the drag tests rely on. The environment is declared first, so it exists before the scroll view
// and outlives it.
struct Fixture {
  base::test::TaskEnvironment env;
  std::shared_ptr<ScrollView> scroll = std::make_shared<ScrollView>(gfx::Rect{0, 0, 300, 200});
  std::shared_ptr<RecordingScrollDelegate> delegate = std::make_shared<RecordingScrollDelegate>();
  Fixture() {
    scroll->setDelegate(delegate);
    scroll->setContentSize({1000, 800});
  }
};

TEST(ScrollViewOffsetTest, RangeFollowsContentSizeInsetsAndBounds) {
  struct Case {
    const char* name;
    gfx::Size content;
    gfx::EdgeInsets inset;
    gfx::Point min, max;
  };
  // Insets are listed top, left, bottom, right. In the second case the minimum is (-20, -10) and
  // the maximum is 1000 - 300 + 40 = 740 by 800 - 200 + 30 = 630. When the content fits, the
  // maximum would fall below the minimum (50 - 200 = -150 against -10 in the last case), so it is
  // held at the minimum.
  const Case cases[] = {
      {"larger content", {1000, 800}, {}, {0, 0}, {700, 600}},
      {"insets extend both ends", {1000, 800}, {10, 20, 30, 40}, {-20, -10}, {740, 630}},
      {"content that fits does not move", {100, 50}, {}, {0, 0}, {0, 0}},
      {"fitting content with insets", {100, 50}, {10, 0, 0, 0}, {0, -10}, {0, -10}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto scroll = std::make_shared<ScrollView>(gfx::Rect{0, 0, 300, 200});
    scroll->setContentSize(c.content);
    scroll->setContentInset(c.inset);
    expectPoint(scroll->minimumContentOffset(), c.min);
    expectPoint(scroll->maximumContentOffset(), c.max);
    // One point overshoots low on x and high on y, so a single call checks both limits.
    expectPoint(scroll->clampedContentOffset({-1000, 5000}), {c.min.x, c.max.y});
  }
}

TEST(ScrollViewDragTest, WithoutBounceDraggingStopsAtTheEdges) {
  Fixture f;
  f.scroll->setBounces(false);
  f.scroll->panBegan();
  f.scroll->panChanged({-50, -30});
  expectPoint(f.scroll->contentOffset(), {50, 30});
  // The offset moves against the finger: from a start at (0, 0) this asks for (-200, 2000), which
  // is cut to the nearest edge on each axis separately.
  f.scroll->panChanged({200, -2000});
  expectPoint(f.scroll->contentOffset(), {0, 600});
  f.scroll->panEnded({0, 0});
  EXPECT_EQ(f.delegate->log,
            (std::vector<std::string>{"willBeginDragging", "willEndDragging", "didEndDragging"}));
  EXPECT_FALSE(f.scroll->isDecelerating());
}

TEST(ScrollViewDragTest, BouncingPastAnEdgeFollowsLessAndSettlesBack) {
  Fixture f;
  f.scroll->setContentSize({300, 800});  // only vertical scrolling
  f.scroll->panBegan();
  // The content is exactly as wide as the view, so x has no range and must not move even though
  // bouncing is on. On y the pull goes past the top edge, and the offset follows by less than the
  // finger's 100 points.
  f.scroll->panChanged({-80, 100});
  gfx::Point pulled = f.scroll->contentOffset();
  EXPECT_EQ(pulled.x, 0);
  EXPECT_LT(pulled.y, 0);
  EXPECT_GT(pulled.y, -100);
  f.scroll->panChanged({0, 200});
  EXPECT_LT(f.scroll->contentOffset().y, pulled.y);
  // The translation counts from the start of the drag, so the pull is now 200 points, not 300, and
  // the offset must stay above -110.
  EXPECT_GT(f.scroll->contentOffset().y, -200 * 0.55);

  // Released at zero velocity, yet the view still counts as decelerating, because it has to travel
  // back from beyond the edge.
  f.scroll->panEnded({0, 0});
  EXPECT_TRUE(f.scroll->isDecelerating());
  f.env.fastForwardBy(1);
  expectPoint(f.scroll->contentOffset(), {0, 0});
  EXPECT_FALSE(f.scroll->isDecelerating());
  EXPECT_EQ(f.delegate->log.back(), "didEndDecelerating");
}

TEST(ScrollViewDragTest, AnOffsetSetMidDragEndsThatDragsMomentum) {
  Fixture f;
  f.scroll->setContentOffset({100, 100});
  f.scroll->panBegan();
  f.scroll->panChanged({0, -20});
  // The drag had moved the offset to 120. Setting it from code takes over: the release at 400
  // points per second must neither glide nor return to the dragged position.
  f.scroll->setContentOffset({100, 150});
  f.scroll->panEnded({0, -400});
  EXPECT_FALSE(f.scroll->isDecelerating());
  expectPoint(f.scroll->contentOffset(), {100, 150});

  f.scroll->panBegan();  // the next drag flings again
  f.scroll->panChanged({0, -20});
  f.scroll->panEnded({0, -400});
  EXPECT_TRUE(f.scroll->isDecelerating());
}

TEST(ScrollViewDragTest, FlicksGlideOnAndStopInsideTheContent) {
  Fixture f;
  f.scroll->setContentOffset({100, 100});
  f.scroll->panBegan();
  f.scroll->panChanged({0, -20});
  f.scroll->panEnded({0, -400});  // finger moving up: content moves on downward
  EXPECT_EQ(f.delegate->log,
            (std::vector<std::string>{"willBeginDragging", "willEndDragging",
                                      "didEndDragging decelerating", "willBeginDecelerating"}));
  // The drag itself has already reported scrolls, so the count is taken here to show that the
  // glide reports its own.
  int scrollsBefore = f.delegate->scrolls;
  f.env.fastForwardBy(0.1);
  double early = f.scroll->contentOffset().y;
  EXPECT_GT(early, 120);
  EXPECT_GT(f.delegate->scrolls, scrollsBefore);
  f.env.fastForwardBy(5);
  // 400 points per second decaying by 0.998 a millisecond covers about 200 points.
  EXPECT_NEAR(f.scroll->contentOffset().y, 120 + 400 * 0.499, 1);
  EXPECT_EQ(f.delegate->log.back(), "didEndDecelerating");

  // A fast flick towards the end stops at the end; the delegate can move the target.
  f.delegate->log.clear();
  f.scroll->panBegan();
  // Without a panChanged first, the whole movement comes from the release velocity.
  f.scroll->panEnded({-10000, -10000});
  f.env.fastForwardBy(5);
  expectPoint(f.scroll->contentOffset(), {700, 600});
  f.delegate->redirect = gfx::Point{10, 20};
  f.scroll->panBegan();
  // Zero velocity at the end of the content would leave the view at (700, 600), so the move to
  // (10, 20) is due to the redirect alone.
  f.scroll->panEnded({0, 0});
  f.env.fastForwardBy(1);
  expectPoint(f.scroll->contentOffset(), {10, 20});

  // A new touch stops the glide where it is.
  f.delegate->redirect.reset();
  // The redirect has to be cleared first, or this fling would settle at (10, 20) again.
  f.scroll->panBegan();
  f.scroll->panEnded({0, -3000});
  f.env.fastForwardBy(0.05);
  f.scroll->panBegan();
  // Read after the touch lands, then compared a second later: a glide still running would have
  // moved it.
  double caught = f.scroll->contentOffset().y;
  f.env.fastForwardBy(1);
  EXPECT_EQ(f.scroll->contentOffset().y, caught);
  EXPECT_FALSE(f.scroll->isDecelerating());
}

TEST(ScrollViewDragTest, PagingSettlesOnPages) {
  struct Case {
    const char* name;
    double drag;      // finger translation, horizontal
    double velocity;  // finger velocity at release
    double page;      // expected page index (300 points each)
  };
  // Each case starts on page 1, at offset 300. A slow release goes to the nearest page: a drag of
  // -100 ends at 400, or 1.33 pages, and returns to 1, while -200 ends at 500, or 1.67, and goes
  // to 2. A flick takes the next page in its direction, so 330 goes to 2 and 270 to 0. The long
  // throw is released at 590 and still stops at 2.
  const Case cases[] = {
      {"short slow drag returns", -100, 0, 1},
      {"long slow drag moves on", -200, 0, 2},
      {"short flick moves on", -30, -300, 2},
      {"flick back", 30, 300, 0},
      {"a long throw still turns one page", -290, -9000, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.scroll->setPagingEnabled(true);
    f.scroll->setContentSize({1500, 200});
    f.scroll->setContentOffset({300, 0});
    f.scroll->panBegan();
    f.scroll->panChanged({c.drag, 0});
    f.scroll->panEnded({c.velocity, 0});
    f.env.fastForwardBy(1);
    expectPoint(f.scroll->contentOffset(), {c.page * 300, 0});
  }
}

TEST(ScrollViewDragTest, AnimatedOffsetsArriveOnTheRunLoop) {
  Fixture f;
  f.scroll->setContentOffset({200, 100}, true);
  // The call only starts the animation; the offset doesn't change until the clock runs.
  EXPECT_EQ(f.scroll->contentOffset(), gfx::Point(0, 0));
  f.env.fastForwardBy(0.15);
  EXPECT_GT(f.scroll->contentOffset().x, 100);  // eased out: past half way at half time
  EXPECT_LT(f.scroll->contentOffset().x, 200);
  f.env.fastForwardBy(0.2);
  EXPECT_EQ(f.scroll->contentOffset(), gfx::Point(200, 100));
  // A scroll started from code reports its end but none of the dragging or decelerating callbacks.
  EXPECT_EQ(f.delegate->log, (std::vector<std::string>{"didEndScrollingAnimation"}));
  // Offsets set in code are not clamped.
  f.scroll->setContentOffset({-50, 5000});
  EXPECT_EQ(f.scroll->contentOffset(), gfx::Point(-50, 5000));
}

// The base constructor runs first, and its frame and content size are replaced here. The view is
// now 300 by 300 over a 400 by 400 content view, which the scale limits let range from 200 to 1600
// points a side.
struct ZoomFixture : Fixture {
  std::shared_ptr<View> content = std::make_shared<View>(gfx::Rect{0, 0, 400, 400});
  ZoomFixture() {
    scroll->setFrame({0, 0, 300, 300});
    scroll->addSubview(content);
    scroll->setContentSize({400, 400});
    scroll->setMinimumZoomScale(0.5);
    scroll->setMaximumZoomScale(4);
    delegate->zoomed = content;
  }
};

TEST(ScrollViewZoomTest, ZoomToRectFillsTheBoundsWithinLimits) {
  struct Case {
    const char* name;
    gfx::Rect rect;
    double scale;
    gfx::Point offset;
  };
  // The scale is the smaller of 300 / width and 300 / height, held between 0.5 and 4; the offset
  // is the rect's scaled centre less 150, then clamped. For "wide rect" that is min(1.5, 6) = 1.5,
  // and the centre (100, 125) becomes (150, 187.5), giving (0, 37.5). For "far corner" 375 * 4 -
  // 150 = 1350 is cut to 1600 - 300 = 1300.
  const Case cases[] = {
      {"centred", {150, 150, 100, 100}, 3, {450, 450}},
      {"wide rect limits by width", {0, 100, 200, 50}, 1.5, {0, 37.5}},
      // Scale 6 wanted, 4 allowed; the offset that centres it would be negative.
      {"corner", {0, 0, 50, 50}, 4, {0, 0}},
      // Too small a scale is raised to the minimum; the content fits, so the offset is 0.
      {"larger than the content", {0, 0, 1000, 1000}, 0.5, {0, 0}},
      {"far corner clamps", {350, 350, 50, 50}, 4, {1300, 1300}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ZoomFixture f;
    f.scroll->zoomToRect(c.rect);
    EXPECT_DOUBLE_EQ(f.scroll->zoomScale(), c.scale);
    expectPoint(f.scroll->contentOffset(), c.offset);
    EXPECT_EQ(f.scroll->contentSize(), gfx::Size(400 * c.scale, 400 * c.scale));
    // The zoomed view sits at the content's origin at its new scale.
    EXPECT_EQ(f.content->frame(), gfx::Rect(0, 0, 400 * c.scale, 400 * c.scale));
    // The rect's centre is in the middle of the bounds unless the edge stopped it.
    gfx::Point centre = f.content->convertPoint({c.rect.midX(), c.rect.midY()}, f.scroll.get());
    // The cases stopped by an edge, or whose content fits, are skipped because their centre can't
    // reach the middle. Making one side a std::string compares the text of the names rather than
    // their pointers.
    if (c.offset != gfx::Point(0, 0) && c.name != std::string("far corner clamps")) {
      expectPoint(centre - f.scroll->contentOffset(), {150, 150});
    }
  }
}

TEST(ScrollViewZoomTest, AnimatedZoomAndScaleLimits) {
  ZoomFixture f;
  f.scroll->zoomToRect({100, 100, 50, 50}, true);
  EXPECT_EQ(f.scroll->zoomScale(), 1);
  f.env.fastForwardBy(0.5);
  EXPECT_EQ(f.scroll->zoomScale(), 4);
  // The scale of 6 is cut to 4, and the rect's centre at 125 lands at 500, less half the view's
  // 300.
  expectPoint(f.scroll->contentOffset(), {350, 350});
  EXPECT_EQ(f.delegate->log,
            (std::vector<std::string>{"didEndScrollingAnimation", "didEndZooming"}));
  // The zoom has to pass through intermediate scales rather than jump to the last one.
  EXPECT_GT(f.delegate->zooms, 5);

  // setZoomScale keeps the middle of the view where it is.
  f.scroll->setZoomScale(2);
  // At scale 4 the middle shows scaled position 500; at scale 2 the same content is at 250, so the
  // offset becomes 100.
  expectPoint(f.scroll->contentOffset(), {(350 + 150) / 2.0 - 150, (350 + 150) / 2.0 - 150});
  f.scroll->setZoomScale(100);
  EXPECT_EQ(f.scroll->zoomScale(), 4);
  // Without a view to zoom nothing zooms.
  f.delegate->zoomed = nullptr;
  // The scale is within the limits, so only the missing view can be what keeps it at 4.
  f.scroll->setZoomScale(1);
  EXPECT_EQ(f.scroll->zoomScale(), 4);
}

TEST(ScrollViewZoomTest, PinchKeepsTheContentUnderTheFingers) {
  ZoomFixture f;
  f.scroll->setContentOffset({50, 50});
  gfx::Point start{150, 100};  // in the scroll view's coordinates: content point (150, 100)
  f.scroll->pinchBegan(start);
  EXPECT_TRUE(f.scroll->isZooming());
  f.scroll->pinchChanged(2, start);
  EXPECT_EQ(f.scroll->zoomScale(), 2);
  // The content point (150, 100) is still 100 and 50 points into the visible area.
  expectPoint(f.content->convertPoint({150, 100}, f.scroll.get()) - f.scroll->contentOffset(),
              {100, 50});
  // Moving the fingers drags the content along.
  gfx::Point moved = gfx::Point{120, 70} + f.scroll->contentOffset();
  // The point is in coordinates that scroll with the content, which is why the offset was added to
  // the place in the visible area, (120, 70).
  f.scroll->pinchChanged(3, moved);
  expectPoint(f.content->convertPoint({150, 100}, f.scroll.get()) - f.scroll->contentOffset(),
              {120, 70});
  f.scroll->pinchChanged(10, moved);
  // The maximum already holds while the fingers are down, not just once the pinch ends.
  EXPECT_EQ(f.scroll->zoomScale(), 4);
  f.scroll->pinchEnded();
  EXPECT_FALSE(f.scroll->isZooming());
  gfx::Point offset = f.scroll->contentOffset();
  // Clamping changes nothing, so the offset is within range as soon as the pinch ends, without any
  // time passing.
  EXPECT_EQ(offset, f.scroll->clampedContentOffset(offset));
  EXPECT_EQ(f.delegate->log, (std::vector<std::string>{"willBeginZooming", "didEndZooming"}));
}

// The view's own recognizers turn real input into drags and zooms.
TEST(ScrollViewGestureTest, FingerDragsWheelNotchesAndPinchesMoveTheContent) {
  Fixture f;
  auto window = std::make_shared<Window>(gfx::Rect{0, 0, 300, 200});
  window->addSubview(f.scroll);
  auto zoomed = std::make_shared<View>(gfx::Rect{0, 0, 1000, 800});
  f.scroll->addSubview(zoomed);
  f.delegate->zoomed = zoomed;
  f.scroll->setMaximumZoomScale(4);
  f.scroll->setBounces(false);
  testing::EventDriver driver(window);
  // Ties the driver's gesture durations to the simulated clock, so the recognizers and the glide
  // share one time.
  driver.setTimeAdvancer([&](double seconds) { f.env.fastForwardBy(seconds); });

  driver.drag({150, 150}, {150, 50}, 10, 0.5);
  f.env.fastForwardBy(5);
  EXPECT_EQ(f.delegate->log.front(), "willBeginDragging");
  // The finger travels 100 points up; the bound leaves room for a little movement lost before the
  // drag is recognized.
  EXPECT_GE(f.scroll->contentOffset().y, 90);
  EXPECT_NEAR(f.scroll->contentOffset().x, 0, 1e-6);

  double before = f.scroll->contentOffset().y;
  driver.scrollWheel({150, 100}, -3);
  f.env.fastForwardBy(5);
  EXPECT_NE(f.scroll->contentOffset().y, before);

  driver.pinch({150, 100}, 50, 100, 10, 0.2);
  f.env.fastForwardBy(1);
  // The fingers spread from 50 to 100 apart, which doubles the scale from 1.
  EXPECT_NEAR(f.scroll->zoomScale(), 2, 0.1);
}


// A slider in a horizontal strip: who gets a drag that starts on it. A drag along the track that
// starts on the thumb is the slider's (it keeps it from the scroll view), one that starts on the
// track beside the thumb the strip's.
TEST(ScrollViewGestureTest, ContentTouchesFollowDelayCancelAndScrollEnabled) {
  struct Case {
    const char* name;
    bool delays, canCancel, offOnTouchDown;
    double start;     // where the finger lands; the thumb's centre is at 264
    bool downAtOnce;  // the slider tracks before the finger moves
    bool scrolls;     // else the slider moves
  };
  const Case cases[] = {
      {"default", false, true, false, 270, true, false},
      {"off the thumb", false, true, false, 200, true, true},
      {"touch-down turns scrolling off", false, true, true, 270, true, false},
      {"delayed", true, true, false, 270, false, false},
      {"delayed, off the thumb", true, true, false, 200, false, true},
      {"not cancellable", false, false, false, 270, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.scroll->setContentSize({1000, 200});
    f.scroll->setBounces(false);
    f.scroll->setDelaysContentTouches(c.delays);
    f.scroll->setCanCancelContentTouches(c.canCancel);
    EXPECT_EQ(f.scroll->delaysContentTouches(), c.delays);
    auto window = std::make_shared<Window>(gfx::Rect{0, 0, 300, 200});
    window->addSubview(f.scroll);
    auto slider = std::make_shared<Slider>(gfx::Rect{20, 80, 260, 40});
    slider->setMaximumValue(100);
    f.scroll->addSubview(slider);
    int downs = 0, cancels = 0;
    slider->addAction(
        [&](Control&, const Event*) {
          ++downs;
          // Switches scrolling off from inside the touch-down callback, while the touch is being
          // delivered. The next action turns it back on however the touch ends, which the last
          // check of the loop confirms.
          if (c.offOnTouchDown) f.scroll->setScrollEnabled(false);
        },
        kControlEventTouchDown);
    slider->addAction(
        [&](Control&, const Event*) {
          if (c.offOnTouchDown) f.scroll->setScrollEnabled(true);
        },
        kControlEventTouchUpInside | kControlEventTouchUpOutside | kControlEventTouchCancel);
    slider->addAction([&](Control&, const Event*) { ++cancels; }, kControlEventTouchCancel);
    testing::EventDriver driver(window);
    driver.setTimeAdvancer([&](double seconds) { f.env.fastForwardBy(seconds); });

    // The thumb sits at the slider's right end; the finger goes left, which scrolls the strip
    // forward or pulls the slider down.
    slider->setValue(100);
    auto finger = driver.touchesDown({{c.start, 100}}).front();
    // With delayed content touches the slider hasn't heard of the finger yet, as it hasn't moved
    // and no time has passed.
    EXPECT_EQ(downs, c.downAtOnce ? 1 : 0);
    // Ten steps of 20 points to the left, 200 in all, for either starting place.
    for (double x = c.start - 20; x >= c.start - 200; x -= 20) driver.touchMove(finger, {x, 100});
    driver.touchUp(finger);
    f.env.fastForwardBy(5);
    if (c.scrolls) {
      EXPECT_GT(f.scroll->contentOffset().x, 100);
      // If the slider had begun tracking, the strip must have cancelled it when it took the drag.
      // With the delay it may have seen nothing, and both counts are then 0.
      EXPECT_EQ(cancels, downs);
    } else {
      EXPECT_EQ(f.scroll->contentOffset().x, 0);
      EXPECT_LT(slider->value(), 50);
      // In the delayed case the count was 0 on landing, so this shows that the touch did reach the
      // slider later.
      EXPECT_GT(downs, 0);
      EXPECT_EQ(cancels, 0);
    }
    EXPECT_TRUE(f.scroll->isScrollEnabled());
  }
}

TEST(ScrollViewGestureTest, DirectionalLockKeepsADragToItsMainAxis) {
  // Up and left, three times as far across as down: only a locked drag ignores the vertical part.
  for (bool locked : {false, true}) {
    SCOPED_TRACE(locked);
    Fixture f;
    f.scroll->setBounces(false);
    f.scroll->setDirectionalLockEnabled(locked);
    auto window = std::make_shared<Window>(gfx::Rect{0, 0, 300, 200});
    window->addSubview(f.scroll);
    testing::EventDriver driver(window);
    driver.setTimeAdvancer([&](double seconds) { f.env.fastForwardBy(seconds); });
    // 150 points left and 50 up, both of which raise the offset. The bounds of 100 and 30 leave
    // room for movement lost to recognition, while the locked y must be exactly 0 even after the
    // glide.
    driver.drag({250, 150}, {100, 100}, 10, 0.5);
    f.env.fastForwardBy(5);
    EXPECT_GT(f.scroll->contentOffset().x, 100);
    if (locked) {
      EXPECT_EQ(f.scroll->contentOffset().y, 0);
    } else {
      EXPECT_GT(f.scroll->contentOffset().y, 30);
    }
  }
}

}  // namespace
}  // namespace ui
