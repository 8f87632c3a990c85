#include "kit/LayerTransformHelpers.h"

#include <gtest/gtest.h>

#include <numbers>

namespace farview::kit {
namespace {

constexpr double kEps = 1e-9;

TEST(LayerTransformHelpersTest, RotationRoundTripsAndDrawsAsA2DTurn) {
  ui::Layer layer;
  setTransformRotationZ(layer, std::numbers::pi / 2);
  EXPECT_NEAR(transformRotationZ(layer), std::numbers::pi / 2, kEps);
  EXPECT_NEAR(transformRotation(layer), std::numbers::pi / 2, kEps);
  const gfx::AffineTransform drawn = layer.affineTransform();
  EXPECT_NEAR(drawn.a, 0, kEps);
  EXPECT_NEAR(drawn.b, 1, kEps);
  EXPECT_NEAR(drawn.c, -1, kEps);
  EXPECT_NEAR(drawn.d, 0, kEps);

  setTransformRotationX(layer, 0.3);
  setTransformRotationY(layer, -0.4);
  EXPECT_NEAR(transformRotationX(layer), 0.3, kEps);
  EXPECT_NEAR(transformRotationY(layer), -0.4, kEps);
  EXPECT_NEAR(transformRotationZ(layer), std::numbers::pi / 2, kEps);
}

TEST(LayerTransformHelpersTest, ScaleSurvivesRotationAndReadsTheMean) {
  ui::Layer layer;
  setTransformScale(layer, 2);
  setTransformRotation(layer, std::numbers::pi / 2);
  EXPECT_NEAR(transformScale(layer), 2, kEps);
  setTransformScaleX(layer, 5);
  EXPECT_NEAR(transformScaleX(layer), 5, kEps);
  EXPECT_NEAR(transformScaleY(layer), 2, kEps);
  EXPECT_NEAR(transformScale(layer), 3, kEps);
  EXPECT_NEAR(transformRotation(layer), std::numbers::pi / 2, kEps);
}

TEST(LayerTransformHelpersTest, TranslationAndDepthTouchOnlyTheirEntries) {
  ui::Layer layer;
  setTransformScale(layer, 3);
  setTransformTranslationX(layer, 10);
  setTransformTranslationY(layer, -4);
  setTransformTranslationZ(layer, 7);
  setTransformDepth(layer, -1.0 / 500);
  const gfx::Transform3D t = layer.transform();
  EXPECT_EQ(t.m41, 10);
  EXPECT_EQ(t.m42, -4);
  EXPECT_EQ(t.m43, 7);
  EXPECT_EQ(t.m34, -1.0 / 500);
  EXPECT_NEAR(transformScale(layer), 3, kEps);
  EXPECT_EQ(layer.affineTransform(), (gfx::AffineTransform{3, 0, 0, 3, 10, -4}));

  setTransformRotation(layer, 0.5);
  EXPECT_EQ(transformDepth(layer), -1.0 / 500) << "composing again keeps the perspective term";

  layer.setAffineTransform(gfx::AffineTransform::translation(1, 2));
  EXPECT_EQ(transformDepth(layer), 0) << "a 2D transform set since replaces the 4x4";
  EXPECT_FALSE(transformValue(layer, "transform.shear"));
  EXPECT_FALSE(transformValue(layer, "transform.translation"));
  EXPECT_FALSE(setTransformValue(layer, "bounds", 1));
}

}  // namespace
}  // namespace farview::kit
