#include "gfx/Context.h"

#include <gtest/gtest.h>

#include <numbers>

#include "gfx/ImageRenderer.h"
#include "gfx/TestColor.h"

namespace gfx {
namespace {

Image draw(Size size, const std::function<void(Context&)>& fn, double scale = 1) {
  auto image = ImageRenderer(size, scale).render(fn);
  EXPECT_TRUE(image);
  return *image;
}

// A 4 x 4 image whose left half is opaque and whose right half is clear.
Image halfMask() {
  return draw({4, 4}, [](Context& c) {
    c.setFillColor(Color::kBlack);
    c.fillRect({0, 0, 2, 4});
  });
}

TEST(ContextTest, DestinationInKeepsTheDestinationOnlyUnderTheImage) {
  // The tint recipe: fill with a colour, then draw the image with destination-in.
  Image out = draw({8, 4}, [](Context& c) {
    c.setFillColor(Color::kRed);
    c.fillRect({0, 0, 8, 4});
    c.drawImage(halfMask(), {0, 0, 4, 4}, {.blendMode = BlendMode::kDestinationIn});
  });
  expectColorNear(out.colorAt(1, 1), Color::kRed);
  expectColorNear(out.colorAt(3, 1), Color::kClear);
  // Outside the image's rectangle the destination is untouched.
  expectColorNear(out.colorAt(6, 1), Color::kRed);
}

TEST(ContextTest, UnboundedModesStayInsideFilledShapes) {
  Image out = draw({4, 1}, [](Context& c) {
    c.setFillColor(Color::kBlue);
    c.fillRect({0, 0, 4, 1});
    c.setBlendMode(BlendMode::kDestinationIn);
    c.setFillColor(Color::kBlack.withAlpha(0.5));
    c.fillRect({0, 0, 2, 1});
  });
  expectColorNear(out.colorAt(0, 0), Color::kBlue.withAlpha(0.5));
  expectColorNear(out.colorAt(3, 0), Color::kBlue);
}

TEST(ContextTest, BlendModesCombineColours) {
  const struct {
    BlendMode mode;
    Color expected;
  } cases[] = {
      {BlendMode::kNormal, Color::fromRGBA(0, 0, 1)},
      {BlendMode::kMultiply, Color::fromRGBA(0, 0, 0.5)},
      {BlendMode::kScreen, Color::fromRGBA(0.5, 0.5, 1)},
      {BlendMode::kLighten, Color::fromRGBA(0.5, 0.5, 1)},
      {BlendMode::kDarken, Color::fromRGBA(0, 0, 0.5)},
      {BlendMode::kDifference, Color::fromRGBA(0.5, 0.5, 0.5)},
      {BlendMode::kPlusLighter, Color::fromRGBA(0.5, 0.5, 1)},
      {BlendMode::kClear, Color::kClear},
      {BlendMode::kDestinationOver, Color::fromWhite(0.5)},
      {BlendMode::kDestinationOut, Color::kClear},
      {BlendMode::kXOR, Color::kClear},
  };
  for (const auto& c : cases) {
    Image out = draw({1, 1}, [&](Context& ctx) {
      ctx.setFillColor(Color::fromWhite(0.5));
      ctx.fillRect({0, 0, 1, 1});
      ctx.setBlendMode(c.mode);
      ctx.setFillColor(Color::kBlue);
      ctx.fillRect({0, 0, 1, 1});
    });
    SCOPED_TRACE(static_cast<int>(c.mode));
    expectColorNear(out.colorAt(0, 0), c.expected, 2.0 / 255);
  }
}

TEST(ContextTest, FillRulesDecideWhetherAnInnerLoopIsAHole) {
  Path ring = Path::rect({0, 0, 6, 6});
  ring.addRect({2, 2, 2, 2});  // same direction as the outer loop
  for (FillRule rule : {FillRule::kNonZero, FillRule::kEvenOdd}) {
    ring.setFillRule(rule);
    Image out = draw({6, 6}, [&](Context& c) { c.fillPath(ring); });
    expectColorNear(out.colorAt(0, 0), Color::kBlack);
    expectColorNear(out.colorAt(3, 3), rule == FillRule::kEvenOdd ? Color::kClear : Color::kBlack);
  }
}

TEST(ContextTest, StrokesUseWidthCapAndJoin) {
  // A horizontal line 2 wide from x 2 to 6 along y 3: butt caps end at the points, square caps
  // reach one half-width beyond.
  for (LineCap cap : {LineCap::kButt, LineCap::kSquare}) {
    Image out = draw({8, 6}, [&](Context& c) {
      c.setStrokeColor(Color::kGreen);
      c.setLineWidth(2);
      c.setLineCap(cap);
      Path line;
      line.moveTo({2, 3});
      line.lineTo({6, 3});
      c.strokePath(line);
    });
    expectColorNear(out.colorAt(3, 2), Color::kGreen);
    expectColorNear(out.colorAt(3, 0), Color::kClear);
    expectColorNear(out.colorAt(1, 2), cap == LineCap::kSquare ? Color::kGreen : Color::kClear);
  }
  // A miter join fills the outer corner of a right angle; a bevel join cuts it off.
  for (LineJoin join : {LineJoin::kMiter, LineJoin::kBevel}) {
    Image out = draw({10, 10}, [&](Context& c) {
      c.setLineWidth(4);
      c.setLineJoin(join);
      Path corner;
      corner.moveTo({8, 2});
      corner.lineTo({2, 2});
      corner.lineTo({2, 8});
      c.strokePath(corner);
    });
    expectColorNear(out.colorAt(0, 0), join == LineJoin::kMiter ? Color::kBlack : Color::kClear);
  }
}

TEST(ContextTest, ClipAndTransformAreSavedAndRestored) {
  Image out = draw({8, 8}, [](Context& c) {
    c.save();
    c.clipToRect({0, 0, 4, 4});
    c.translate(1, 1);
    c.setFillColor(Color::kRed);
    c.fillRect({0, 0, 8, 8});  // clipped to the top-left quarter
    c.restore();
    c.setFillColor(Color::kBlue);
    c.fillRect({6, 6, 2, 2});  // neither clipped nor moved any more
  });
  expectColorNear(out.colorAt(0, 0), Color::kClear);  // the translation moved the fill
  expectColorNear(out.colorAt(2, 2), Color::kRed);
  expectColorNear(out.colorAt(5, 5), Color::kClear);  // the clip held
  expectColorNear(out.colorAt(7, 7), Color::kBlue);
  expectColorNear(out.colorAt(5, 7), Color::kClear);
}

TEST(ContextTest, TransformsComposeInUserSpaceOverTheRenderScale) {
  draw(
      {10, 10},
      [](Context& c) {
        EXPECT_EQ(c.transform(), AffineTransform::scale(2, 2));
        c.translate(3, 0);
        c.rotate(std::numbers::pi / 2);
        Point p = c.transform().apply(Point(1, 0));
        EXPECT_NEAR(p.x, 6, 1e-9);
        EXPECT_NEAR(p.y, 2, 1e-9);
        c.concat(AffineTransform::scale(0, 1));  // singular: ignored
        EXPECT_NEAR(c.transform().apply(Point(1, 0)).x, 6, 1e-9);
      },
      2);
}

TEST(ContextTest, AlphaMultipliesEverythingDrawn) {
  Image out = draw({3, 1}, [](Context& c) {
    c.setAlpha(0.5);
    c.setFillColor(Color::kRed.withAlpha(0.5));
    c.fillRect({0, 0, 1, 1});
    c.drawImage(halfMask(), {1, 0, 1, 1});  // only the opaque half's left column shows at 1 px
    c.setAlpha(2);                          // clamped
    c.setFillColor(Color::kBlue);
    c.fillRect({2, 0, 1, 1});
  });
  expectColorNear(out.colorAt(0, 0), Color::kRed.withAlpha(0.25));
  EXPECT_NEAR(out.colorAt(1, 0).alpha(), 0.25, 0.02);  // half mask, halved again
  expectColorNear(out.colorAt(2, 0), Color::kBlue);
}

TEST(ContextTest, LinearGradientPaintsBetweenItsEndsUnlessExtended) {
  Gradient gradient({Color::kRed, Color::kBlue});
  for (bool extend : {false, true}) {
    Image out = draw({100, 1}, [&](Context& c) {
      c.drawLinearGradient(gradient, {20, 0}, {80, 0}, extend, extend);
    });
    SCOPED_TRACE(extend);
    expectColorNear(out.colorAt(20, 0), Color::kRed, 0.03);
    expectColorNear(out.colorAt(79, 0), Color::kBlue, 0.03);
    expectColorNear(out.colorAt(50, 0), Color::fromRGBA(0.5, 0, 0.5), 0.03);
    expectColorNear(out.colorAt(5, 0), extend ? Color::kRed : Color::kClear);
    expectColorNear(out.colorAt(95, 0), extend ? Color::kBlue : Color::kClear);
  }
  // Uneven locations move the middle colour.
  Gradient stops({Color::kRed, Color::kGreen, Color::kBlue}, {0, 0.1, 1});
  Image out = draw({100, 1}, [&](Context& c) { c.drawLinearGradient(stops, {0, 0}, {100, 0}); });
  expectColorNear(out.colorAt(10, 0), Color::kGreen, 0.03);
}

TEST(ContextTest, TemplateImagesTakeTheTintAndOthersIgnoreIt) {
  Image mask = halfMask();
  for (RenderingMode mode : {RenderingMode::kTemplate, RenderingMode::kOriginal}) {
    Image out = draw({4, 4}, [&](Context& c) {
      c.drawImage(mask.withRenderingMode(mode), {0, 0, 4, 4}, {.tint = Color::kOrange});
    });
    expectColorNear(out.colorAt(0, 0),
                    mode == RenderingMode::kTemplate ? Color::kOrange : Color::kBlack);
    expectColorNear(out.colorAt(3, 3), Color::kClear);
  }
}

TEST(ContextTest, DrawImageScalesIntoTheRectangle) {
  Image out = draw({8, 4}, [](Context& c) { c.drawImage(halfMask(), {0, 0, 8, 4}); });
  expectColorNear(out.colorAt(0, 0), Color::kBlack);
  expectColorNear(out.colorAt(2, 2), Color::kBlack);
  expectColorNear(out.colorAt(5, 2), Color::kClear);
  expectColorNear(out.colorAt(7, 3), Color::kClear);
}

TEST(ContextTest, ForgottenRestoresDoNotLeakIntoTheCaller) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 4);
  cairo_t* cr = cairo_create(surface);
  {
    Context c(cr);
    c.restore();  // nothing saved: ignored
    c.save();
    c.clipToRect({0, 0, 1, 1});
    c.translate(2, 2);
  }
  double x1, y1, x2, y2;
  cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
  EXPECT_EQ(x2 - x1, 4);
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  EXPECT_EQ(m.x0, 0);
  EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

TEST(ContextTest, ClearRectMakesPixelsTransparentWhateverTheMode) {
  Image out = draw({2, 1}, [](Context& c) {
    c.fillRect({0, 0, 2, 1});
    c.setBlendMode(BlendMode::kMultiply);
    c.clearRect({1, 0, 1, 1});
  });
  expectColorNear(out.colorAt(0, 0), Color::kBlack);
  expectColorNear(out.colorAt(1, 0), Color::kClear);
}

}  // namespace
}  // namespace gfx
