/*
 * Writes parts of a layer's transform through the component accessors and reads them back, both as
 * components and as matrix entries. Because a component write rebuilds the matrix, the tests set
 * several parts in turn and check that the earlier ones survive. The last test also covers paths
 * that must be refused.
 */
#include "ui/layer/Layer.h"

#include <gtest/gtest.h>

#include <numbers>

namespace ui {
namespace {

// Allows for rounding when angles and scales pass through the matrix and back.
constexpr double kEps = 1e-9;

TEST(LayerTransformKeyPathTest, RotationRoundTripsAndDrawsAsA2DTurn) {
  Layer layer;
  layer.setTransformRotationZ(std::numbers::pi / 2);
  EXPECT_NEAR(layer.transformRotationZ(), std::numbers::pi / 2, kEps);
  EXPECT_NEAR(layer.transformRotation(), std::numbers::pi / 2, kEps);
  // For a quarter turn the cosine is 0 and the sine 1, so a and d vanish while b is 1 and c is -1.
  const gfx::AffineTransform drawn = layer.affineTransform();
  EXPECT_NEAR(drawn.a, 0, kEps);
  EXPECT_NEAR(drawn.b, 1, kEps);
  EXPECT_NEAR(drawn.c, -1, kEps);
  EXPECT_NEAR(drawn.d, 0, kEps);

  layer.setTransformRotationX(0.3);
  layer.setTransformRotationY(-0.4);
  EXPECT_NEAR(layer.transformRotationX(), 0.3, kEps);
  EXPECT_NEAR(layer.transformRotationY(), -0.4, kEps);
  EXPECT_NEAR(layer.transformRotationZ(), std::numbers::pi / 2, kEps);
}

TEST(LayerTransformKeyPathTest, ScaleSurvivesRotationAndReadsTheMean) {
  Layer layer;
  layer.setTransformScale(2);
  layer.setTransformRotation(std::numbers::pi / 2);
  EXPECT_NEAR(layer.transformScale(), 2, kEps);
  layer.setTransformScaleX(5);
  EXPECT_NEAR(layer.transformScaleX(), 5, kEps);
  EXPECT_NEAR(layer.transformScaleY(), 2, kEps);
  // The mean of 5, 2 and 2.
  EXPECT_NEAR(layer.transformScale(), 3, kEps);
  EXPECT_NEAR(layer.transformRotation(), std::numbers::pi / 2, kEps);
}

TEST(LayerTransformKeyPathTest, TranslationAndDepthTouchOnlyTheirEntries) {
  Layer layer;
  layer.setTransformScale(3);
  layer.setTransformTranslationX(10);
  layer.setTransformTranslationY(-4);
  layer.setTransformTranslationZ(7);
  layer.setTransformDepth(-1.0 / 500);
  const gfx::Transform3D t = layer.transform();
  EXPECT_EQ(t.m41, 10);
  EXPECT_EQ(t.m42, -4);
  EXPECT_EQ(t.m43, 7);
  EXPECT_EQ(t.m34, -1.0 / 500);
  EXPECT_NEAR(layer.transformScale(), 3, kEps);
  // The flat transform keeps the x and y entries; the z translation and the depth do not appear in
  // it.
  EXPECT_EQ(layer.affineTransform(), (gfx::AffineTransform{3, 0, 0, 3, 10, -4}));

  layer.setTransformRotation(0.5);
  EXPECT_EQ(layer.transformDepth(), -1.0 / 500) << "composing again keeps the perspective term";

  layer.setAffineTransform(gfx::AffineTransform::translation(1, 2));
  EXPECT_EQ(layer.transformDepth(), 0) << "a 2D transform set since replaces the 4x4";
  EXPECT_FALSE(layer.transformValue("transform.shear"));
  EXPECT_FALSE(layer.transformValue("transform.translation"));
  EXPECT_FALSE(layer.setTransformValue("bounds", 1));
}

}  // namespace
}  // namespace ui
