/*
 * Drives the virtual mouse overlay with simulated fingers and compares, as text and in order, what
 * it reports to its delegate; a second group of tests paints the mouse's pieces and checks their
 * pixels. The behaviour tests build a MouseOverlayFixture, whose window holds a touch-counting
 * view beneath the overlay, and many call expand() first, which also empties the record. Fingers
 * then go through press() or the driver, and the test reads the recorded events and the frames.
 * Expected positions follow from the window or area size and the overlay's constants, so changing
 * either moves them.
 */
#include "stream/input/TouchVirtualMouseOverlayView.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/test/TaskEnvironment.h"
#include "gfx/Context.h"
#include "gfx/ImageRenderer.h"
#include "ui/test/GoldenImage.h"
#include "ui/testing/EventDriver.h"
#include "ui/view/Window.h"

namespace farview {
namespace {

// The path is built from __FILE__, so the stored images are looked up beside this source file and
// the source tree has to be present when the tests run.
std::filesystem::path mouseOverlayTestdata(const std::string& name) {
  return std::filesystem::path(__FILE__).parent_path() / "testdata" / name;
}

// Notes every report as a line of text.
class RecordingDelegate : public TouchVirtualMouseOverlayViewDelegate {
 public:
  // Left empty, which makes the overlay use its own bounds. After setting it, a test calls
  // syncLayoutToCurrentBounds() so that the overlay takes it up.
  gfx::Rect area;
  std::vector<std::string> events;

  gfx::Rect touchVirtualMouseOverlayActiveBounds(TouchVirtualMouseOverlayView&) override {
    return area;
  }
  void touchVirtualMouseOverlayMoveCursorToViewPoint(TouchVirtualMouseOverlayView&,
                                                     gfx::Point p) override {
    events.push_back(format("move %g,%g", p.x, p.y));
  }
  void touchVirtualMouseOverlaySetMouseButton(TouchVirtualMouseOverlayView&, int32_t button,
                                              bool pressed) override {
    // format() takes doubles, so the integer code goes through %g as well; 1 still prints as 1.
    events.push_back(format("button %g ", button) + (pressed ? "down" : "up"));
  }
  void touchVirtualMouseOverlayScrollByAmount(TouchVirtualMouseOverlayView&,
                                              double amount) override {
    // %g keeps six significant digits, which hides the binary rounding in sums of 0.4, so a report
    // can be compared with the plain text 2.4.
    events.push_back(format("scroll %g", amount));
  }
  void touchVirtualMouseOverlayExpandedStateDidChange(TouchVirtualMouseOverlayView&,
                                                      bool expanded) override {
    events.push_back(expanded ? "expanded" : "collapsed");
  }

  // rfind with start position 0 can match only at the very beginning, so this counts the events
  // that start with the prefix.
  size_t count(const std::string& prefix) const {
    size_t n = 0;
    for (const auto& e : events) n += e.rfind(prefix, 0) == 0;
    return n;
  }

 private:
  // snprintf ignores surplus arguments, so a pattern with a single %g simply leaves b unused. Text
  // longer than 63 characters would be cut.
  static std::string format(const char* pattern, double a, double b = 0) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, pattern, a, b);
    return buffer;
  }
};

// Counts the touches that reach it: the stream view's stand-in beneath the overlay.
class Beneath : public ui::View {
 public:
  using View::View;
  int touches = 0;
  void touchesBegan(const ui::Touches&, const ui::Event&) override { ++touches; }
};

// Members are built in this order and destroyed in reverse: env exists before the views and
// outlives them, and driver comes after the window it is given.
struct MouseOverlayFixture {
  base::test::TaskEnvironment env;
  std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>(gfx::Rect{0, 0, 800, 600});
  std::shared_ptr<Beneath> beneath = std::make_shared<Beneath>(gfx::Rect{0, 0, 800, 600});
  std::shared_ptr<TouchVirtualMouseOverlayView> overlay =
      TouchVirtualMouseOverlayView::create({0, 0, 800, 600});
  // The overlay holds its delegate weakly, so this member is what keeps the recorder alive during
  // a test.
  std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
  ui::testing::EventDriver driver{window};

  MouseOverlayFixture() {
    window->addSubview(beneath);
    // Added after beneath, so it lies on top and gets the first chance at a touch.
    window->addSubview(overlay);
    window->makeKeyAndVisible();
    overlay->setDelegate(delegate);
    overlay->setVirtualMouseEnabled(true);
    // When the driver needs time to pass, it advances the test environment's clock instead of
    // sleeping.
    driver.setTimeAdvancer([this](double s) { env.fastForwardBy(s); });
  }

  // Converting to a null view gives window coordinates, which is what the driver takes. The result
  // is a snapshot: ask again after the piece has moved.
  gfx::Point centreOf(const std::shared_ptr<ui::View>& view) const {
    gfx::Rect r = view->convertRect(view->bounds(), nullptr);
    return {r.midX(), r.midY()};
  }

  // Opens the panel from wherever the ball is. ASSERT_TRUE returns only from this function, so
  // after a failed opening the calling test still goes on. Clearing the events keeps the
  // "expanded" report out of later comparisons.
  void expand() {
    driver.tap(centreOf(overlay->ballButton()));
    ASSERT_TRUE(overlay->isExpanded());
    delegate->events.clear();
  }

  // One finger: down at `from`, then moved by each step in turn, then lifted.
  void press(gfx::Point from, const std::vector<gfx::Point>& steps) {
    auto finger = driver.touchDown(from);
    gfx::Point at = from;
    // Steps add up: {5, 0}, {6, 0}, {9, 0} put the finger 5, 11 and 20 pt from where it landed,
    // and it is that distance from the start that the drag slop limits.
    for (gfx::Point step : steps) {
      at = at + step;
      driver.touchMove(finger, at);
    }
    driver.touchUp(finger);
  }
};

TEST(TouchVirtualMouseOverlayViewTest, ATapOnTheBallOpensThePanelOnItWithoutMovingTheCursor) {
  MouseOverlayFixture f;
  // The ball starts 200 pt left of the area's right edge and 165.5 pt below its top.
  EXPECT_EQ(f.overlay->ballButton()->frame(), gfx::Rect(600, 165.5, 36, 36));
  // Taken before the press, because the panel must open around the ball's resting centre and not
  // around the point where the finger lifts. The centre is (618, 183.5) and the marker's centre
  // lies 12 pt inside the panel's corner, so the panel opens at (606, 171.5).
  gfx::Point ball = f.centreOf(f.overlay->ballButton());
  f.press(ball, {{3, 4}});  // 5 pt: still a tap
  ASSERT_TRUE(f.overlay->isExpanded());
  EXPECT_EQ(f.delegate->events, (std::vector<std::string>{"expanded"}));
  EXPECT_EQ(f.overlay->panelContainer()->frame(), gfx::Rect(ball.x - 12, ball.y - 12, 166, 121));
  EXPECT_TRUE(f.overlay->ballButton()->isHidden());

  // Collapsing leaves the ball centred on the marker; exactly 6 pt is a drag, which stays closed.
  f.driver.tap(f.centreOf(f.overlay->closeButton()));
  EXPECT_FALSE(f.overlay->isExpanded());
  EXPECT_EQ(f.delegate->events.back(), "collapsed");
  f.press(f.centreOf(f.overlay->ballButton()), {{0, 6}});
  EXPECT_FALSE(f.overlay->isExpanded());
  // The collapse put the ball back at (600, 165.5). Once the drag counts, the whole 6 pt are
  // applied, without subtracting the slop.
  EXPECT_EQ(f.overlay->ballButton()->frame().origin, gfx::Point(600, 171.5));
  EXPECT_EQ(f.delegate->count("move"), 0u);

  // A ball dragged to the corner opens a panel clamped into the area.
  f.press(f.centreOf(f.overlay->ballButton()), {{100, 0}, {300, 600}});
  // The finger travels 400 pt right and 600 pt down in all, which would put the origin at (1000,
  // 771.5); the clamp leaves 800 - 36 and 600 - 36.
  EXPECT_EQ(f.overlay->ballButton()->frame().origin, gfx::Point(764, 564));
  f.driver.tap(f.centreOf(f.overlay->ballButton()));
  // The ball's centre (782, 582) asks for a panel origin of (770, 570), which is pulled back until
  // the whole panel fits.
  EXPECT_EQ(f.overlay->panelContainer()->frame().origin, gfx::Point(800 - 166, 600 - 121));
}

// The 166 by 121 panel cannot fit in 100 by 80, so area size minus panel size is negative. The
// clamp must then settle on the area's own corner and not on (-66, -41).
TEST(TouchVirtualMouseOverlayViewTest, APanelLargerThanItsAreaKeepsToTheAreasCorner) {
  MouseOverlayFixture f;
  f.delegate->area = {0, 0, 100, 80};
  f.overlay->syncLayoutToCurrentBounds();
  f.expand();
  EXPECT_EQ(f.overlay->panelContainer()->frame().origin, gfx::Point(0, 0));
  // These steps leave the finger about 14, 64 and 42 pt from its start, beyond the 6 pt slop each
  // time, hence three reports.
  f.press(f.centreOf(f.overlay->moveAreaView()), {{10, 10}, {40, 30}, {-80, -70}});
  EXPECT_EQ(f.overlay->panelContainer()->frame().origin, gfx::Point(0, 0));
  // Every movement past the slop reports the marker's centre, moved or not.
  EXPECT_EQ(f.delegate->events,
            (std::vector<std::string>{"move 12,12", "move 12,12", "move 12,12"}));
}

// The marker starts at (618, 183.5). The button goes down as soon as the finger lands; 5 pt of
// travel reports nothing, then 11 pt moves the marker by the full 11 to 629 and 20 pt to 638. The
// release comes last, so the remote side sees a drag with the button held.
TEST(TouchVirtualMouseOverlayViewTest, ButtonsPressDragAndRelease) {
  struct Case {
    const char* name;
    // A function and not a view, because each case builds its own overlay later. The lambdas spell
    // out their return type since the pieces are of different types.
    std::shared_ptr<ui::View> (*view)(TouchVirtualMouseOverlayView&);
    std::vector<std::string> events;
  } cases[] = {
      {"left",
       [](TouchVirtualMouseOverlayView& o) -> std::shared_ptr<ui::View> { return o.leftButton(); },
       {"button 1 down", "move 629,183.5", "move 638,183.5", "button 1 up"}},
      {"right",
       [](TouchVirtualMouseOverlayView& o) -> std::shared_ptr<ui::View> { return o.rightButton(); },
       {"button 3 down", "move 629,183.5", "move 638,183.5", "button 3 up"}},
      // The middle button clicks; it does not move the panel.
      {"middle",
       [](TouchVirtualMouseOverlayView& o) -> std::shared_ptr<ui::View> {
         return o.middleButton();
       },
       {"button 2 down", "button 2 up"}},
  };
  for (const auto& c : cases) {
    // A new fixture for each case, so neither the panel's place nor the record carries over.
    MouseOverlayFixture f;
    f.expand();
    ASSERT_EQ(f.overlay->panelContainer()->frame().origin, gfx::Point(606, 171.5)) << c.name;
    auto view = c.view(*f.overlay);
    // 5 pt (inside the slop), then 11, then 20 pt from the start.
    f.press(f.centreOf(view), {{5, 0}, {6, 0}, {9, 0}});
    EXPECT_EQ(f.delegate->events, c.events) << c.name;
    // The cast relies on all three pieces being Buttons. Selected is one of the states that paint
    // the pressed look, so it must be gone after the release.
    EXPECT_FALSE(std::static_pointer_cast<ui::Button>(view)->isSelected()) << c.name;
  }
}

// The downward steps reach 0.4, 0.8 and 1.2 pt. The first two report nothing but are not lost: the
// third reports 2 x 1.2 = 2.4. Counting then starts again from the finger's new place, so three
// steps back give -2.4.
TEST(TouchVirtualMouseOverlayViewTest, SlowScrollingAddsUpToOneReportOfTwiceTheDistance) {
  MouseOverlayFixture f;
  f.expand();
  auto finger = f.driver.touchDown(f.centreOf(f.overlay->scrollAreaView()));
  gfx::Point at = f.centreOf(f.overlay->scrollAreaView());
  for (int i = 0; i < 3; ++i) {
    at = at + gfx::Point{0, 0.4};
    f.driver.touchMove(finger, at);
  }
  // The strip stays pressed for as long as the finger is down, also after a report has gone out.
  EXPECT_TRUE(f.overlay->scrollAreaView()->isPressed());
  for (int i = 0; i < 3; ++i) {
    at = at + gfx::Point{0, -0.4};
    f.driver.touchMove(finger, at);
  }
  f.driver.touchUp(finger);
  EXPECT_EQ(f.delegate->events, (std::vector<std::string>{"scroll 2.4", "scroll -2.4"}));
  EXPECT_FALSE(f.overlay->scrollAreaView()->isPressed());
}

// A button held while the panel closes or the mouse is switched off comes up at once, and only
// once.
TEST(TouchVirtualMouseOverlayViewTest, AHeldButtonIsReleasedOnceWhenThePanelGoes) {
  {
    MouseOverlayFixture f;
    f.expand();
    auto holding = f.driver.touchDown(f.centreOf(f.overlay->leftButton()));
    // A second finger closes the panel while the first still rests on the left button.
    f.driver.tap(f.centreOf(f.overlay->closeButton()));
    EXPECT_FALSE(f.overlay->isExpanded());
    f.driver.touchUp(holding);
    // The release comes before "collapsed", so the delegate has no button down when it learns that
    // the panel has gone. Lifting the first finger afterwards adds nothing.
    EXPECT_EQ(f.delegate->events,
              (std::vector<std::string>{"button 1 down", "button 1 up", "collapsed"}));
  }
  {
    MouseOverlayFixture f;
    f.expand();
    auto holding = f.driver.touchDown(f.centreOf(f.overlay->rightButton()));
    f.overlay->setVirtualMouseEnabled(false);
    // 30 pt is well past the slop, so an interaction that had survived the switch-off would show
    // up here as a move event.
    f.driver.touchMove(holding, f.centreOf(f.overlay->rightButton()) + gfx::Point{30, 0});
    f.driver.touchUp(holding);
    EXPECT_EQ(f.delegate->events,
              (std::vector<std::string>{"button 3 down", "button 3 up", "collapsed"}));
    EXPECT_TRUE(f.overlay->isHidden());
    // Switching off a collapsed overlay reports nothing.
    f.delegate->events.clear();
    // The mouse comes back with its panel closed, so switching it off again has no change of state
    // to report.
    f.overlay->setVirtualMouseEnabled(true);
    f.overlay->setVirtualMouseEnabled(false);
    EXPECT_TRUE(f.delegate->events.empty());
  }
}

// The window losing focus cancels the touch: the button comes up.
TEST(TouchVirtualMouseOverlayViewTest, LosingFocusReleasesAHeldButton) {
  MouseOverlayFixture f;
  f.expand();
  // With the middle button pressed first, the expected releases follow the order of the touches
  // and not that of the button codes.
  f.driver.touchDown(f.centreOf(f.overlay->middleButton()));
  f.driver.touchDown(f.centreOf(f.overlay->leftButton()));
  f.driver.cancelAll();
  EXPECT_EQ(f.delegate->events, (std::vector<std::string>{"button 2 down", "button 1 down",
                                                          "button 2 up", "button 1 up"}));
  // Cancelling ends the touches only; the panel stays open.
  EXPECT_TRUE(f.overlay->isExpanded());
}

TEST(TouchVirtualMouseOverlayViewTest, TouchesOffThePiecesReachTheViewBeneath) {
  MouseOverlayFixture f;
  f.expand();
  gfx::Point panel = f.overlay->panelContainer()->frame().origin;
  // The first three points lie inside the panel's frame, so they reach the view beneath only if
  // hitTest passes over the container's empty parts as well as points outside it.
  for (gfx::Point p : {panel + gfx::Point{26, 60},   // gap after the drag strip
                       panel + gfx::Point{140, 60},  // gap before the close button
                       panel + gfx::Point{154, 40},  // below the close button
                       gfx::Point{20, 20}}) {        // off the panel
    int before = f.beneath->touches;
    f.driver.tap(p);
    EXPECT_EQ(f.beneath->touches, before + 1) << p.x << "," << p.y;
  }
  EXPECT_TRUE(f.delegate->events.empty());
  EXPECT_TRUE(f.overlay->isExpanded());
  // This point is on the drag strip, so the overlay keeps the tap and the count stays at the 4
  // from the loop.
  f.driver.tap(panel + gfx::Point{12, 60});
  EXPECT_EQ(f.beneath->touches, 4);
}

// The panel goes from (606, 171.5) to (334, 79) and takes the marker with it, yet no move is
// reported: a layout change must not drag the remote cursor along.
TEST(TouchVirtualMouseOverlayViewTest, ALayoutSyncPullsThePanelBackSilently) {
  MouseOverlayFixture f;
  f.expand();
  f.delegate->area = {0, 0, 500, 200};
  f.overlay->syncLayoutToCurrentBounds();
  EXPECT_EQ(f.overlay->panelContainer()->frame().origin, gfx::Point(500 - 166, 200 - 121));
  // The hidden ball is kept centred on the marker: 12 pt in from the panel's corner, less half of
  // the ball's 36 pt, gives (328, 73).
  EXPECT_EQ(f.overlay->ballButton()->frame().origin,
            gfx::Point(500 - 166 + 12 - 18, 200 - 121 + 12 - 18));
  EXPECT_TRUE(f.delegate->events.empty());
}

// A stream starts laid out in the window it came from (portrait) and turns landscape after: the
// ball keeps its default place in each layout until the user moves it.
TEST(TouchVirtualMouseOverlayViewTest, TheBallsDefaultPlaceFollowsTheLayoutUntilTheUserMovesIt) {
  MouseOverlayFixture f;
  // Large enough for both layouts: the first needs 844 pt of height, the second 1280 pt of width.
  f.window->setFrame({0, 0, 1280, 844});
  f.beneath->setFrame({0, 0, 1280, 844});
  const struct {
    gfx::Rect area;
    gfx::Point ball;
  } layouts[] = {{{0, 0, 390, 844}, {190, 165.5}}, {{0, 0, 1280, 720}, {1080, 165.5}}};
  // The default x is the area's width less 200, so 390 gives 190 and 1280 gives 1080. Frame and
  // area are both set before the sync, which must see the new layout.
  for (const auto& layout : layouts) {
    f.delegate->area = layout.area;
    f.overlay->setFrame(layout.area);
    f.window->layoutIfNeeded();
    f.overlay->syncLayoutToCurrentBounds();
    EXPECT_EQ(f.overlay->ballButton()->frame().origin, layout.ball);
  }
  // 500 pt left of 1080. From this drag on, the ball's place belongs to the user.
  f.press(f.centreOf(f.overlay->ballButton()), {{-100, 0}, {-400, 0}});
  EXPECT_EQ(f.overlay->ballButton()->frame().origin, gfx::Point(580, 165.5));
  // The default for this width would be 800. The ball at 580 already lies inside the new area, so
  // neither the default nor the clamp may move it.
  f.delegate->area = {0, 0, 1000, 600};
  f.overlay->syncLayoutToCurrentBounds();
  EXPECT_EQ(f.overlay->ballButton()->frame().origin, gfx::Point(580, 165.5))
      << "a ball the user placed stays";
}

// ---- artwork ----

gfx::Image renderView(ui::View& view, double scale = 2) {
  // Calls draw() directly, so a piece can be painted without a window or a layer.
  return *gfx::ImageRenderer(view.bounds().size, scale).render([&](gfx::Context& c) {
    view.draw(c, view.bounds());
  });
}

TEST(TouchVirtualMouseArtworkTest, AnyKindButZeroDrawsTheRightButton) {
  TouchVirtualMouseShapeButton right(1, {0, 0, 55, 70}), two(2, {0, 0, 55, 70}),
      left(0, {0, 0, 55, 70});
  EXPECT_EQ(renderView(two).bgraPixels(), renderView(right).bgraPixels());
  // Shows that the two shapes do differ; without this the equality above would prove little.
  EXPECT_NE(renderView(left).bgraPixels(), renderView(right).bgraPixels());
}

TEST(TouchVirtualMouseArtworkTest, OnlyAChangeOfPressedAsksForARepaint) {
  base::test::TaskEnvironment env;
  auto window = std::make_shared<ui::Window>(gfx::Rect{0, 0, 120, 60});
  auto move = std::make_shared<TouchVirtualMouseMoveBackgroundView>(gfx::Rect{0, 0, 108, 51});
  auto scroll = std::make_shared<TouchVirtualMouseScrollBackgroundView>(gfx::Rect{0, 0, 28, 36});
  window->addSubview(move);
  window->addSubview(scroll);
  // Painting once clears the repaint flags, which gives the checks below a known start.
  ASSERT_TRUE(window->snapshot());
  EXPECT_FALSE(move->layer()->needsDisplay());
  move->setPressed(false);
  scroll->setPressed(false);
  EXPECT_FALSE(move->layer()->needsDisplay());
  EXPECT_FALSE(scroll->layer()->needsDisplay());
  move->setPressed(true);
  scroll->setPressed(true);
  EXPECT_TRUE(move->layer()->needsDisplay());
  EXPECT_TRUE(scroll->layer()->needsDisplay());
}

// Just inside each piece's edge lies the white line of the idle look; pressed, that spot shows
// the pressed blue.
TEST(TouchVirtualMouseArtworkTest, PressedLooksHaveNoWhiteLine) {
  auto probe = [](ui::View& view, gfx::Point at) {
    // The image has two pixels to a point, so 2.25 lands in pixel 4 and 67.75 in pixel 135.
    return renderView(view).colorAt(static_cast<int>(at.x * 2), static_cast<int>(at.y * 2));
  };
  using virtual_mouse_palette::kPressedBlue;
  const gfx::Color white = gfx::Color::kWhite;

  TouchVirtualMouseMoveBackgroundView move({0, 0, 108, 51});
  TouchVirtualMouseScrollBackgroundView scroll({0, 0, 28, 36});
  TouchVirtualMouseMiddleButton middle({0, 0, 28, 28});
  TouchVirtualMouseShapeButton left(0, {0, 0, 55, 70});
  TouchVirtualMouseShapeButton right(1, {0, 0, 55, 70});
  struct Probe {
    ui::View* view;
    gfx::Point at;
    // The two shape buttons are switched by different states, highlighted and selected, and either
    // one must give the pressed look.
    std::function<void(bool)> press;
  } probes[] = {
      {&move, {2.25, 10}, [&](bool p) { move.setPressed(p); }},
      {&scroll, {2.25, 18}, [&](bool p) { scroll.setPressed(p); }},
      {&middle, {2.25, 14}, [&](bool p) { middle.setSelected(p); }},
      {&left, {20, 67.75}, [&](bool p) { left.setHighlighted(p); }},
      {&right, {35, 67.75}, [&](bool p) { right.setSelected(p); }},
  };
  for (auto& p : probes) {
    ui::test::expectColor(probe(*p.view, p.at), white, 24 / 255.0);
    p.press(true);
    ui::test::expectColor(probe(*p.view, p.at), kPressedBlue, 24 / 255.0);
  }
}

// The pressable pieces keep their shapes' coverage between paints and colour it in. Whatever the
// scale, pixel phase and look, and however often the look changes, a piece paints the same bytes
// as a fresh one, and what drawing its shapes directly paints up to Cairo's rounding (at most
// 1/255 on a channel); the coverage is rendered again only for a new size or grid.
TEST(TouchVirtualMouseArtworkTest, KeptShapesPaintAsDrawingThemDirectly) {
  using namespace virtual_mouse_palette;
  // The move surface's paths are static and need no view, so the argument goes unused; a shape
  // button's paths come from the object itself.
  auto moveShapes = [](ui::View&) {
    return TouchVirtualMouseBodyPainter::Shapes{
        TouchVirtualMouseMoveBackgroundView::backgroundPath(),
        TouchVirtualMouseMoveBackgroundView::defaultWhiteOutlinePath(),
        TouchVirtualMouseMoveBackgroundView::defaultGrayOutlinePath()};
  };
  auto buttonShapes = [](ui::View& v) {
    auto& b = static_cast<TouchVirtualMouseShapeButton&>(v);
    return TouchVirtualMouseBodyPainter::Shapes{b.shapePath(), b.defaultWhiteOutlinePath(),
                                                b.defaultGrayOutlinePath()};
  };
  struct Piece {
    std::function<std::shared_ptr<ui::View>()> make;
    std::function<void(ui::View&, bool)> press;
    std::function<TouchVirtualMouseBodyPainter::Shapes(ui::View&)> shapes;
  };
  const Piece pieces[] = {
      {[] {
         return std::make_shared<TouchVirtualMouseMoveBackgroundView>(gfx::Rect{0, 0, 108, 51});
       },
       [](ui::View& v, bool p) {
         static_cast<TouchVirtualMouseMoveBackgroundView&>(v).setPressed(p);
       },
       moveShapes},
      {[] {
         return std::make_shared<TouchVirtualMouseShapeButton>(0, gfx::Rect{0, 0, 55, 70});
       },
       [](ui::View& v, bool p) { static_cast<TouchVirtualMouseShapeButton&>(v).setSelected(p); },
       buttonShapes},
      {[] {
         return std::make_shared<TouchVirtualMouseShapeButton>(1, gfx::Rect{0, 0, 55, 70});
       },
       [](ui::View& v, bool p) { static_cast<TouchVirtualMouseShapeButton&>(v).setHighlighted(p); },
       buttonShapes},
  };
  // The render count is not part of View, so the type is found out here. A piece that is not the
  // move surface must be a shape button, or the static cast is invalid.
  auto renders = [](ui::View& v) {
    if (auto* m = dynamic_cast<TouchVirtualMouseMoveBackgroundView*>(&v)) {
      return m->painterRenderCount();
    }
    return static_cast<TouchVirtualMouseShapeButton&>(v).painterRenderCount();
  };
  // The recipe: the body in the look's blue, then each band stroked on its edge, clipped to it.
  auto direct = [&](ui::View& view, const Piece& piece, bool pressed, double scale,
                    gfx::Point phase) {
    return *gfx::ImageRenderer(view.bounds().size, scale).render([&](gfx::Context& c) {
      // Shifts the shapes against the pixel grid: at scale 2 the phase (0.25, 0.5) is half a pixel
      // across and one whole pixel down.
      c.translate(phase.x, phase.y);
      auto s = piece.shapes(view);
      c.setFillColor(pressed ? kPressedBlue : kIdleBlue);
      c.fillPath(s.body);
      c.save();
      // Without the clip the strokes would spill over the outside of the body's edge.
      c.clip(s.body);
      c.setLineJoin(gfx::LineJoin::kMiter);
      // The order matters: grey is painted after white and wins where the two bands overlap.
      for (const auto* band : {&s.white, &s.grey}) {
        if (pressed && band == &s.white) continue;
        c.setStrokeColor(band == &s.white ? gfx::Color::kWhite : kBorderGrey);
        c.setLineWidth(band->lineWidth);
        c.strokePath(band->path);
      }
      c.restore();
      // Drawn after restore(), so the clip to the body no longer applies to these lines.
      if (auto* button = dynamic_cast<TouchVirtualMouseShapeButton*>(&view)) {
        button->drawAuxiliaryLines(c);
      }
    });
  };
  auto kept = [](ui::View& view, double scale, gfx::Point phase) {
    return *gfx::ImageRenderer(view.bounds().size, scale).render([&](gfx::Context& c) {
      c.translate(phase.x, phase.y);
      view.draw(c, view.bounds());
    });
  };
  auto largestDifference = [](const gfx::Image& a, const gfx::Image& b) {
    auto pa = a.bgraPixels(), pb = b.bgraPixels();
    // A size mismatch counts as the largest possible difference, which fails the limit of 1 and
    // keeps the loop from reading past the shorter image.
    if (pa.size() != pb.size()) return 255;
    int largest = 0;
    for (size_t i = 0; i < pa.size(); ++i) largest = std::max(largest, std::abs(pa[i] - pb[i]));
    return largest;
  };
  for (const Piece& piece : pieces) {
    auto view = piece.make();
    int expectedRenders = 0;
    for (double scale : {2.0, 1.0, 3.0}) {
      for (gfx::Point phase : {gfx::Point{0, 0}, gfx::Point{0.25, 0.5}}) {
        // Each pair of scale and phase is a new grid and costs one render; the four changes of
        // look below must add none. Three scales times two phases come to six.
        ++expectedRenders;
        for (bool pressed : {false, true, false, true}) {
          SCOPED_TRACE(::testing::Message()
                       << "scale " << scale << " phase " << phase.x << " pressed " << pressed);
          piece.press(*view, pressed);
          gfx::Image got = kept(*view, scale, phase);
          EXPECT_LE(largestDifference(direct(*view, piece, pressed, scale, phase), got), 1);
          // A new piece has kept nothing yet, so equal bytes show that the reused coverage carries
          // no trace of the look before.
          auto fresh = piece.make();
          piece.press(*fresh, pressed);
          EXPECT_TRUE(kept(*fresh, scale, phase).bgraPixels() == got.bgraPixels());
        }
        EXPECT_EQ(renders(*view), expectedRenders);
      }
    }
    // A new size renders the shapes again.
    view->setFrame({0, 0, view->bounds().width() + 2, view->bounds().height() + 2});
    piece.press(*view, false);
    EXPECT_LE(largestDifference(direct(*view, piece, false, 2, {}), kept(*view, 2, {})), 1);
    EXPECT_EQ(renders(*view), expectedRenders + 1);
  }
  // A translucent context is painted directly, as before, and keeps nothing.
  TouchVirtualMouseMoveBackgroundView move({0, 0, 108, 51});
  auto translucent = [](const std::function<void(gfx::Context&)>& draw) {
    return gfx::ImageRenderer({108, 51}, 2)
        .render([&](gfx::Context& c) {
          c.setAlpha(0.5);
          draw(c);
        })
        ->bgraPixels();
  };
  EXPECT_TRUE(translucent([&](gfx::Context& c) { move.draw(c, move.bounds()); }) ==
              translucent([&](gfx::Context& c) {
                // The same steps as direct() for the idle look. No save and restore is needed,
                // because nothing is drawn after the strokes.
                auto s = moveShapes(move);
                c.setFillColor(kIdleBlue);
                c.fillPath(s.body);
                c.clip(s.body);
                c.setLineJoin(gfx::LineJoin::kMiter);
                c.setStrokeColor(gfx::Color::kWhite);
                c.setLineWidth(s.white.lineWidth);
                c.strokePath(s.white.path);
                c.setStrokeColor(kBorderGrey);
                c.setLineWidth(s.grey.lineWidth);
                c.strokePath(s.grey.path);
              }));
  EXPECT_EQ(move.painterRenderCount(), 0);
}

TEST(TouchVirtualMouseArtworkTest, PiecesLookAsStored) {
  base::test::TaskEnvironment env;
  const gfx::Color grey = gfx::Color::fromWhite(0.5);
  {
    auto window = std::make_shared<ui::Window>(gfx::Rect{0, 0, 40, 40});
    window->setScale(2);
    window->setBackgroundColor(grey);
    auto overlay = TouchVirtualMouseOverlayView::create({0, 0, 40, 40});
    window->addSubview(overlay);
    overlay->setVirtualMouseEnabled(true);
    // With no delegate set, the area is the overlay's own 40 by 40. The default place falls
    // outside it: x = 40 - 200 is raised to 0 and y = 165.5 is lowered to 40 - 36 = 4.
    ASSERT_EQ(overlay->ballButton()->frame(), gfx::Rect(0, 4, 36, 36));
    ui::test::expectMatchesGoldenFile(*window->snapshot(),
                                      mouseOverlayTestdata("virtual-mouse-ball.png"));
  }
  for (bool pressed : {false, true}) {
    auto window = std::make_shared<ui::Window>(gfx::Rect{0, 0, 166, 121});
    window->setScale(2);
    window->setBackgroundColor(grey);
    // Exactly the panel's size, so (0, 0) is the only origin that fits and the panel fills the
    // picture wherever the ball was tapped.
    auto overlay = TouchVirtualMouseOverlayView::create({0, 0, 166, 121});
    window->addSubview(overlay);
    window->makeKeyAndVisible();
    overlay->setVirtualMouseEnabled(true);
    ui::testing::EventDriver driver(window);
    gfx::Rect ball = overlay->ballButton()->frame();
    driver.tap({ball.midX(), ball.midY()});
    ASSERT_TRUE(overlay->isExpanded());
    ASSERT_EQ(overlay->panelContainer()->frame().origin, gfx::Point(0, 0));
    if (pressed) {
      // The looks are set on the pieces themselves, with no fingers involved, so all five appear
      // pressed in one picture.
      overlay->moveAreaView()->setPressed(true);
      overlay->scrollAreaView()->setPressed(true);
      overlay->leftButton()->setSelected(true);
      overlay->rightButton()->setSelected(true);
      overlay->middleButton()->setSelected(true);
    }
    ui::test::expectMatchesGoldenFile(
        *window->snapshot(), mouseOverlayTestdata(pressed ? "virtual-mouse-panel-pressed.png"
                                                          : "virtual-mouse-panel.png"));
  }
}

}  // namespace
}  // namespace farview
