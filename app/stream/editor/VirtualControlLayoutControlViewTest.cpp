// How the editor's canvas draws each kind of control, fits its text and shows the selection.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "base/Bundle.h"
#include "base/test/TaskEnvironment.h"
#include "gfx/Path.h"
#include "stream/plans/VirtualControlLayoutBuilder.h"
#include "stream/editor/VirtualControlLayoutControlView.h"
#include "stream/overlay/StreamRuntimeImages.h"
#include "ui/test/GoldenImage.h"
#include "ui/testing/ScopedApplication.h"
#include "ui/view/Window.h"

namespace farview {
namespace {

// Builds controls from hand-made items, lays each out at a fixed frame and checks the resulting
// images, frames, fonts and visibility. The first helper below fills an item, a second wraps it in
// a view, sizes it, sets its selection and forces a layout, and a third compares the picture shown
// with a named bundle image by pixels. The tests then read the view's children through its
// accessors. The text measurer is state shared by the whole process, so the fixture resets it
// after each test. The last test draws a sheet of controls in both states and compares it with a
// stored picture.
std::shared_ptr<VirtualControlItem> editorItem(const std::string& identifier, int64_t kind,
                                               int64_t style,
                                               std::optional<std::string> image = std::nullopt,
                                               std::optional<std::string> name = std::nullopt,
                                               std::optional<std::string> detail = std::nullopt) {
  auto item = std::make_shared<VirtualControlItem>();
  item->setIdentifier(identifier);
  item->setKind(kind);
  item->setDisplayStyle(style);
  item->setImageName(std::move(image));
  item->setDisplayName(std::move(name));
  item->setDetailText(std::move(detail));
  return item;
}

// The image's pixels match the bundle's image of that name (decoded images are cached, so the
// same file gives equal pixels).
bool showsImage(const ui::ImageView& view, const char* name) {
  // Loaded with `selected` false, so the name is taken literally and a test that expects a pressed
  // picture spells out the "_pressed" name itself. The null checks make a missing image on either
  // side a failure instead of a match of two empty values.
  auto expected = StreamKeyboardEditorImageNamed(name, false);
  return view.image() && expected && view.image()->bgraPixels() == expected->bgraPixels();
}

// The frame is set before the forced layout because child frames and fitted fonts depend on the
// view's size. A new view starts unselected, so passing false for `selected` changes nothing.
std::shared_ptr<VirtualControlLayoutControlView> laidOut(std::shared_ptr<VirtualControlItem> item,
                                                         gfx::Rect frame, bool selected = false) {
  auto view = std::make_shared<VirtualControlLayoutControlView>(std::move(item));
  view->setFrame(frame);
  view->setEditingSelected(selected);
  view->layoutIfNeeded();
  return view;
}

class EditorControlViewTest : public ::testing::Test {
 protected:
  // A null function restores the text engine. Without it the lambda of the fitting test, which
  // refers to that test's dead local variables, would still be called by later tests.
  void TearDown() override { StreamKeyboardEditorSetTextMeasurerForTesting(nullptr); }
  base::test::TaskEnvironment env_;
  ui::testing::ScopedApplication app_;
};

// The item's identifier picks the drawing for pads, rockers and sticks. The WASD pad below is
// given kind 0 and style 1, which would otherwise be a text key, and still draws markers and hides
// its title.
TEST_F(EditorControlViewTest, EachKindOfControlDrawsItsArtwork) {
  auto arrowPad = laidOut(editorItem("direction_arrow_1", 1, 0), {0, 0, 120, 120});
  EXPECT_TRUE(showsImage(*arrowPad->primaryImageView(), "bg_direction"));
  EXPECT_TRUE(arrowPad->bubbleView()->isHidden());
  EXPECT_TRUE(arrowPad->secondaryImageView()->isHidden());
  for (const auto& marker : {arrowPad->topMarkerImageView(), arrowPad->leftMarkerImageView(),
                             arrowPad->rightMarkerImageView(), arrowPad->bottomMarkerImageView()}) {
    EXPECT_FALSE(marker->isHidden());
    EXPECT_TRUE(showsImage(*marker, "ic_game_up"));
  }
  // Turned to their directions; the right marker's quarter turn still covers its l x b frame.
  EXPECT_EQ(arrowPad->topMarkerImageView()->transform(), gfx::AffineTransform());
  // In a rotation matrix `a` is the cosine and `b` the sine: a quarter turn gives b = 1, a half
  // turn a = -1 and a quarter turn the other way b = -1. One upward arrow thus serves all four
  // directions.
  EXPECT_NEAR(arrowPad->rightMarkerImageView()->transform().b, 1, 1e-9);
  EXPECT_NEAR(arrowPad->bottomMarkerImageView()->transform().a, -1, 1e-9);
  EXPECT_NEAR(arrowPad->leftMarkerImageView()->transform().b, -1, 1e-9);
  gfx::Rect right = arrowPad->rightMarkerImageView()->frame();
  EXPECT_NEAR(right.width(), 37, 1e-6);   // round(120 × 0.308)
  EXPECT_NEAR(right.height(), 30, 1e-6);  // round(120 × 0.25)
  // The marker's right edge stays 10 points inside the pad's right edge, at 110 of 120.
  EXPECT_NEAR(right.maxX(), 120 - 10, 1e-6);

  // The WASD pad has a separate letter image for each direction, so its markers must stay
  // unturned; a turned letter would lie on its side.
  auto wasdPad = laidOut(editorItem("direction_wasd_1", 0, 1), {0, 0, 120, 120});
  EXPECT_TRUE(showsImage(*wasdPad->topMarkerImageView(), "ic_game_w"));
  EXPECT_TRUE(showsImage(*wasdPad->leftMarkerImageView(), "ic_game_a"));
  EXPECT_EQ(wasdPad->leftMarkerImageView()->transform(), gfx::AffineTransform());
  EXPECT_TRUE(wasdPad->titleLabel()->isHidden());

  struct Stick {
    const char* identifier;
    const char* disc;
    const char* knob;
    double side;
    double knobSide;
  };
  // Each disc is given two sizes or kinds so that both the proportional knob and its lower limit
  // are met: 28 % of the side but at least 18 for rockers, 56 % but at least 28 for sticks.
  const Stick sticks[] = {
      // Selected: the rocker discs take their pressed forms, the knobs and stick parts never do.
      {"rocker_wasd_1", "bg_wheel_wasd_pressed", "ic_wheel_control", 50, 18},  // 14 → 18
      {"rocker_arrow_1", "bg_wheel_pressed", "ic_wheel_control", 100, 28},
      {"leftStick", "StickOuter", "StickInner", 40, 28},  // 40 × 0.56 = 22.4 → 28
      {"rightStick", "StickOuter", "StickInner", 100, 56},
  };
  for (const Stick& s : sticks) {
    SCOPED_TRACE(s.identifier);
    // The frame starts at (10, 10) while the knob's centre is expected at half the side, which
    // shows that the knob is placed in the view's own coordinates and not in its parent's.
    auto view = laidOut(editorItem(s.identifier, 1, 0), {10, 10, s.side, s.side}, true);
    EXPECT_TRUE(showsImage(*view->primaryImageView(), s.disc));
    EXPECT_TRUE(showsImage(*view->secondaryImageView(), s.knob));
    EXPECT_FALSE(view->secondaryImageView()->isHidden());
    EXPECT_NEAR(view->secondaryImageView()->bounds().width(), s.knobSide, 1e-6);
    EXPECT_EQ(view->secondaryImageView()->center(), gfx::Point(s.side / 2, s.side / 2));
  }
}

TEST_F(EditorControlViewTest, StylesDecideBubbleTitleAndImage) {
  struct Case {
    int64_t style;
    bool bubble, title, image;
  };
  const Case cases[] = {
      {0, false, false, true},  // image button
      {1, true, true, false},   // text key
      {2, false, false, true},  // mouse control: titled, but the title is not shown
      {3, true, true, false},   // combination key
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    // Every case carries both an image name and a title, so only the style can decide which of
    // them appears.
    auto view = laidOut(editorItem("k", 0, c.style, "ic_key_mouse_left", "Q"), {0, 0, 60, 60});
    EXPECT_EQ(!view->bubbleView()->isHidden(), c.bubble);
    EXPECT_EQ(!view->titleLabel()->isHidden(), c.title);
    // An image view counts as showing only when it is visible and also holds an image; either half
    // alone would let an empty view pass.
    EXPECT_EQ(!view->primaryImageView()->isHidden() && view->primaryImageView()->image(), c.image);
  }
  // The mouse control takes the selected artwork; an image button never does.
  auto mouse = laidOut(editorItem("m", 0, 2, "ic_key_mouse_left"), {0, 0, 60, 60}, true);
  // The same artwork name is used for both controls, so the difference between the pressed and the
  // plain picture comes from the style alone.
  EXPECT_TRUE(showsImage(*mouse->primaryImageView(), "ic_key_mouse_left_pressed"));
  auto button = laidOut(editorItem("b", 0, 0, "ic_key_mouse_left"), {0, 0, 60, 60}, true);
  EXPECT_TRUE(showsImage(*button->primaryImageView(), "ic_key_mouse_left"));
  // A missing image leaves the view empty.
  auto missing = laidOut(editorItem("x", 0, 0, "no_such_art"), {0, 0, 60, 60});
  EXPECT_FALSE(missing->primaryImageView()->image());

  // An empty display name counts like a missing one, and the title falls back to the identifier.
  auto unnamed = laidOut(editorItem("custom_key_7", 0, 1, std::nullopt, ""), {0, 0, 60, 60});
  EXPECT_EQ(unnamed->titleLabel()->text(), "custom_key_7");
}

TEST_F(EditorControlViewTest, TitleInsetsRoundAndHold) {
  // Worked through: 20 gives 2.4, rounds to 2 and is raised to 3; 50 gives exactly 6; 100 gives 12
  // and is lowered to 10; 37.5 gives 4.5, which rounds up to 5.
  const std::pair<double, double> cases[] = {{20, 3}, {50, 6}, {100, 10}, {37.5, 5}};
  for (auto [side, inset] : cases) {
    EXPECT_EQ(StreamKeyboardEditorTitleInsets(side), gfx::EdgeInsets::uniform(inset)) << side;
  }
}

TEST_F(EditorControlViewTest, CombinationShowsItsKeysOnlyWhileSelected) {
  auto item = editorItem("hotkey_1", 0, 3, std::nullopt, "Copy", "Ctrl + C");
  auto selected = laidOut(item, {0, 0, 92, 108}, true);
  // The 108-point height splits into a 92-point square bubble, a gap of 2 and a 14-point line for
  // the keys.
  EXPECT_EQ(selected->bubbleView()->frame(), gfx::Rect(0, 0, 92, 92));
  EXPECT_FALSE(selected->detailLabel()->isHidden());
  EXPECT_EQ(selected->detailLabel()->frame(), gfx::Rect(0, 94, 92, 14));
  // 92 × 0.12 rounds to 11 and is held at 10, so the title keeps 92 - 20 = 72 points each way.
  EXPECT_EQ(selected->titleLabel()->frame(), gfx::Rect(10, 10, 72, 72));

  // The bubble keeps its size when the key line is hidden, so a control does not jump as the
  // selection moves.
  auto plain = laidOut(item, {0, 0, 92, 108}, false);
  EXPECT_EQ(plain->bubbleView()->frame(), gfx::Rect(0, 0, 92, 92));
  EXPECT_TRUE(plain->detailLabel()->isHidden());

  // Selecting again is no change: nothing is re-read.
  int refreshes = selected->refreshCountForTesting();
  selected->setEditingSelected(true);
  EXPECT_EQ(selected->refreshCountForTesting(), refreshes);
  // A real change of selection re-reads the item exactly once.
  selected->setEditingSelected(false);
  EXPECT_EQ(selected->refreshCountForTesting(), refreshes + 1);
}

TEST_F(EditorControlViewTest, FittingStepsDownByHalvesToTheSmallest) {
  // A fake engine: a text is one 10-point line up to `fits` points of font, else three lines.
  double fitsUpTo = 0;
  int measured = 0;
  // The lambda reads `fitsUpTo` by reference, so each step below changes the fake engine's answer
  // without installing it again. 1000 is far above the 40-point height and can never fit.
  StreamKeyboardEditorSetTextMeasurerForTesting(
      [&](std::string_view, const gfx::Font& font, double) {
        ++measured;
        return font.pointSize() <= fitsUpTo ? 10.0 : 1000.0;
      });
  auto fit = [](std::string_view text) {
    return StreamKeyboardEditorFittedFontSize(text, 40, 40, 20, 7, gfx::FontWeight::kSemibold);
  };
  EXPECT_EQ(fit(""), 20);
  EXPECT_EQ(measured, 0);
  fitsUpTo = 100;
  EXPECT_EQ(fit("A"), 20);
  fitsUpTo = 13.5;
  EXPECT_EQ(fit("A"), 13.5);
  fitsUpTo = 0;
  // The count restarts here so that it covers only the case where nothing fits. From 20 down to
  // 7.5 there are (20 - 7.5) / 0.5 + 1 = 26 sizes; 7 itself is returned without being measured.
  measured = 0;
  EXPECT_EQ(fit("A"), 7);
  EXPECT_EQ(measured, 26);  // 20, 19.5, … 7.5
  // With the limits the wrong way round no size is left to try, and the smallest wins.
  EXPECT_EQ(StreamKeyboardEditorFittedFontSize("A", 40, 40, 7, 9, gfx::FontWeight::kMedium), 9);
}

// Runs on the real text engine, so it compares the two sizes with each other and with the lower
// limit instead of naming exact sizes that would depend on the installed font.
TEST_F(EditorControlViewTest, RealTextShrinksToFitSmallKeys) {
  auto wide = laidOut(editorItem("k", 0, 1, std::nullopt, "Backspace"), {0, 0, 120, 120});
  auto narrow = laidOut(editorItem("k", 0, 1, std::nullopt, "Backspace"), {0, 0, 30, 30});
  EXPECT_LT(narrow->titleLabel()->font().pointSize(), wide->titleLabel()->font().pointSize());
  EXPECT_GE(narrow->titleLabel()->font().pointSize(),
            VirtualControlLayoutBuilder::resolvedTitleFontSizeForRate(1));
}

TEST_F(EditorControlViewTest, HighlightPathCutsTheLowerLeftCorner) {
  StreamKeyboardEditorTabHighlightView highlight({0, 0, 100, 40});
  // The path is made from the bounds during layout, so the layout has to run before the path is
  // read.
  highlight.layoutIfNeeded();
  EXPECT_EQ(highlight.shapeLayer()->frame(), gfx::Rect(0, 0, 100, 40));
  ASSERT_TRUE(highlight.shapeLayer()->path());
  gfx::Path cut;  // the lower-left corner cut from (22, 40) to (0, 27.2)
  cut.moveTo({0, 0});
  cut.lineTo({100, 0});
  cut.lineTo({100, 40});
  cut.lineTo({22, 40});
  cut.lineTo({0, 0.68 * 40});
  cut.close();
  EXPECT_EQ(*highlight.shapeLayer()->path(), cut);
  EXPECT_FALSE(highlight.isUserInteractionEnabled());
}

TEST_F(EditorControlViewTest, SheetOfControlsMatchesTheStoredPicture) {
  auto window = std::make_shared<ui::Window>(gfx::Rect{0, 0, 560, 220});
  window->setBackgroundColor(gfx::Color::fromRGBA(0.18, 0.3, 0.42));
  window->makeKeyAndVisible();
  const std::shared_ptr<VirtualControlItem> items[] = {
      editorItem("direction_arrow_1", 1, 0),
      editorItem("direction_wasd_1", 1, 0),
      editorItem("rocker_wasd_1", 1, 0),
      editorItem("leftStick", 1, 0),
      editorItem("AButton", 0, 0, "AButton"),
      editorItem("mouse_left_1", 0, 2, "ic_key_mouse_left"),
      editorItem("key_q", 0, 1, std::nullopt, "Q"),
      editorItem("hotkey_1", 0, 3, std::nullopt, "复制", "Ctrl + C"),
  };
  // Eight columns of 64 points at a step of 69 start at 4; the last begins at 487 and ends at 551,
  // inside the 560-point window.
  double x = 4;
  for (const auto& item : items) {
    for (bool selected : {false, true}) {
      // Both views of a column share one item, which works because a view only reads it. The plain
      // one stands in the upper row and the selected one in the lower.
      auto view = std::make_shared<VirtualControlLayoutControlView>(item);
      view->setFrame({x, selected ? 112.0 : 4.0, 64, item->displayStyle() == 3 ? 92.0 : 64});
      view->setEditingSelected(selected);
      window->addSubview(view);
    }
    x += 69;
  }
  auto snapshot = window->snapshot();
  ASSERT_TRUE(snapshot);
  // The stored picture is looked for beside this source file first. If the compiled-in path does
  // not lead there at run time, the folder is found from the bundle's location.
  std::filesystem::path here = std::filesystem::path(__FILE__).parent_path();
  if (!std::filesystem::exists(here / "testdata")) {
    here = base::Bundle::mainBundle()->bundlePath().parent_path() / "app" / "stream" / "editor";
  }
  ui::test::expectMatchesGoldenFile(*snapshot, here / "testdata" / "editor-controls.png");
}

}  // namespace
}  // namespace farview
