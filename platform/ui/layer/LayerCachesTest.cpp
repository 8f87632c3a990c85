// What layers remember between renders (their extents, their roots, their last shadow blur)
// must never outlive the change that makes it wrong: each case changes a tree that has already
// been measured or drawn and compares it with a tree given the same change before either.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "gfx/Context.h"
#include "gfx/ImageRenderer.h"
#include "gfx/Path.h"
#include "ui/layer/Layer.h"
#include "ui/layer/ShapeLayer.h"

namespace ui {
namespace {

using gfx::Color;

// root > branch > leaf, root > other > shape; branch clips nothing, so the leaf's extent
// reaches the root's.
struct CachedTree {
  std::shared_ptr<Layer> root = std::make_shared<Layer>();
  std::shared_ptr<Layer> branch = std::make_shared<Layer>();
  std::shared_ptr<Layer> leaf = std::make_shared<Layer>();
  std::shared_ptr<Layer> other = std::make_shared<Layer>();
  std::shared_ptr<ShapeLayer> shape = std::make_shared<ShapeLayer>();

  // The frames nest: the leaf at (10, 10) in the branch at (20, 20) starts at (30, 30) in the
  // root. The other layer has no colour of its own and shows only through its shape.
  CachedTree() {
    root->setFrame({0, 0, 200, 200});
    root->setBackgroundColor(Color::kWhite);
    branch->setFrame({20, 20, 40, 40});
    branch->setBackgroundColor(Color::kRed);
    leaf->setFrame({10, 10, 10, 10});
    leaf->setBackgroundColor(Color::kBlue);
    other->setFrame({100, 100, 50, 50});
    shape->setFrame({0, 0, 20, 20});
    shape->setPath(gfx::Path::rect({0, 0, 10, 10}));
    shape->setStrokeColor(Color::kGreen);
    shape->setLineWidth(2);
    root->addSublayer(branch);
    branch->addSublayer(leaf);
    root->addSublayer(other);
    other->addSublayer(shape);
  }

  // Draws the root 50 points into a 300 by 300 image, which leaves 50 points on every side of the
  // 200 by 200 root. Layers that a change pushes past its edges still land in the pixels that get
  // compared.
  gfx::Image picture() const {
    auto image = gfx::ImageRenderer({300, 300}, 1).render([&](gfx::Context& context) {
      context.translate(50, 50);
      root->render(context);
    });
    EXPECT_TRUE(image);
    return *image;
  }
};

TEST(LayerCachesTest, ExtentsAndPicturesFollowEveryChangeBelow) {
  // Each change runs on two separate trees, so it may touch nothing but the tree it is handed. The
  // first one centres the leaf on (90, -30) in its branch, which puts its box at (105, -15) in the
  // root, past the root's top edge.
  const std::vector<std::pair<const char*, std::function<void(CachedTree&)>>> changes = {
      {"leaf moves out of its branch", [](CachedTree& t) { t.leaf->setPosition({90, -30}); }},
      {"leaf grows", [](CachedTree& t) { t.leaf->setBounds({0, 0, 70, 15}); }},
      {"leaf turns",
       [](CachedTree& t) { t.leaf->setAffineTransform(gfx::AffineTransform::rotation(0.7)); }},
      {"branch moves", [](CachedTree& t) { t.branch->setPosition({170, 30}); }},
      {"branch anchored elsewhere", [](CachedTree& t) { t.branch->setAnchorPoint({0, 1}); }},
      {"branch hidden", [](CachedTree& t) { t.branch->setHidden(true); }},
      {"leaf moves while its branch is hidden, then shows",
       [](CachedTree& t) {
         // Measuring between the steps lets the root remember an extent taken while the branch is
         // hidden. The leaf's move must still count once the branch shows again, with the leaf's
         // box then at (-25, 135) in the root.
         t.branch->setHidden(true);
         (void)t.root->visualExtent();
         t.leaf->setPosition({-40, 120});
         (void)t.root->visualExtent();
         t.branch->setHidden(false);
       }},
      {"branch clips", [](CachedTree& t) {
         // The leaf now covers 55 to 65 on both axes, wholly outside the 40 by 40 branch. It is
         // measured there first, so that clipping has a remembered extent to shrink.
         t.leaf->setPosition({60, 60});
         (void)t.root->visualExtent();
         t.branch->setMasksToBounds(true);
       }},
      {"leaf casts a shadow",
       [](CachedTree& t) {
         // The leaf's frame stays as it was; only the blur and the offset carry its drawing
         // further.
         t.leaf->setShadowOpacity(1);
         t.leaf->setShadowRadius(6);
         t.leaf->setShadowOffset({12, 9});
       }},
      {"leaf moves to the other branch",
       [](CachedTree& t) {
         // At 65 to 75 on both axes the leaf sticks out of the 50 by 50 layer it joins. It is not
         // removed from the branch first, so one call has to correct the extents of both parents.
         t.leaf->setPosition({70, 70});
         t.other->addSublayer(t.leaf);
       }},
      {"leaf removed", [](CachedTree& t) { t.leaf->removeFromSuperlayer(); }},
      {"layer added under the leaf",
       [](CachedTree& t) {
         // Three levels below the root, this box starts at -60 + 10 + 20 = -30 across, left of the
         // root's edge, so the change has to travel up through the leaf and the branch.
         auto added = std::make_shared<Layer>();
         added->setFrame({-60, 0, 5, 5});
         added->setBackgroundColor(Color::kBlack);
         t.leaf->addSublayer(added);
       }},
      {"shape's path reaches further",
       [](CachedTree& t) { t.shape->setPath(gfx::Path::rect({-50, 80, 30, 30})); }},
      {"shape's stroke widens", [](CachedTree& t) { t.shape->setLineWidth(9); }},
      {"leaf shows a large image",
       [](CachedTree& t) {
         // Centred contents keep their own size instead of being fitted to the leaf's 10 by 10
         // bounds, so the wide image hangs out on both sides.
         t.leaf->setContentsGravity(ContentsGravity::kCenter);
         t.leaf->setContents(gfx::ImageRenderer({90, 8}).render([](gfx::Context& context) {
           context.setFillColor(Color::kGreen);
           context.fillRect({0, 0, 90, 8});
         }));
       }},
      {"leaf drawn moved, then back",
       [](CachedTree& t) {
         // Starts from a copy of the model values, and the flag passed below says that only the
         // position is to be presented differently.
         Layer::AnimatableValues moved = t.leaf->modelValues();
         moved.position = {-30, 150};
         t.leaf->setPresentationValues(Layer::kAnimatablePosition, moved);
         (void)t.root->visualExtent();
         (void)t.picture();
         // With no flags set nothing is presented apart from the model, so the extent and picture
         // just taken of the moved leaf must be dropped.
         t.leaf->setPresentationValues(0, {});
       }},
      {"leaf drawn moved",
       [](CachedTree& t) {
         Layer::AnimatableValues moved = t.leaf->modelValues();
         moved.position = {-30, 150};
         t.leaf->setPresentationValues(Layer::kAnimatablePosition, moved);
       }},
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    // This tree is measured and drawn before the change, so that it has something stale to hold on
    // to.
    CachedTree used;
    (void)used.root->visualExtent();
    (void)used.branch->visualExtent();
    (void)used.picture();
    change(used);
    // This tree meets the change without having been measured or drawn, so its answers are the
    // reference. Cases that measure midway do so on both trees.
    CachedTree fresh;
    change(fresh);
    const gfx::Image expected = fresh.picture();
    // The branch is compared as well as the root, because a change that stays within the root's
    // own 200 by 200 box may show only in the branch's extent.
    EXPECT_EQ(used.root->visualExtent(), fresh.root->visualExtent());
    EXPECT_EQ(used.branch->visualExtent(), fresh.branch->visualExtent());
    EXPECT_EQ(used.picture().bgraPixels(), expected.bgraPixels());
  }
}

// Moves one leaf between two listening roots, into a mask and out of any tree, and checks after
// each step who hears it repaint.
TEST(LayerCachesTest, DamageFindsTheRootTheLayerHasNow) {
  auto first = std::make_shared<Layer>();
  auto second = std::make_shared<Layer>();
  std::vector<gfx::Rect> firstDamage, secondDamage;
  first->setDamageHandler([&](const gfx::Rect& r) { firstDamage.push_back(r); });
  second->setDamageHandler([&](const gfx::Rect& r) { secondDamage.push_back(r); });
  auto middle = std::make_shared<Layer>();
  auto leaf = std::make_shared<Layer>();
  leaf->setFrame({0, 0, 10, 10});
  middle->addSublayer(leaf);
  // Changing the tree can itself cause damage. Clearing both lists first leaves only what the new
  // colour reports, so each call needs a colour the leaf does not have yet.
  auto paint = [&](const Color& color) {
    firstDamage.clear();
    secondDamage.clear();
    leaf->setBackgroundColor(color);
  };

  paint(Color::kRed);  // detached: nobody hears
  EXPECT_TRUE(firstDamage.empty() && secondDamage.empty());
  first->addSublayer(middle);
  paint(Color::kBlue);
  EXPECT_EQ(firstDamage.size(), 1u);
  EXPECT_TRUE(secondDamage.empty());
  // The leaf's own parent stays the same here; its root changes two levels up, which a root
  // remembered in the leaf would miss.
  second->addSublayer(middle);
  paint(Color::kGreen);
  EXPECT_TRUE(firstDamage.empty());
  EXPECT_EQ(secondDamage.size(), 1u);
  // As a mask, the leaf's tree is its owner's.
  auto owner = std::make_shared<Layer>();
  owner->setFrame({0, 0, 10, 10});
  first->addSublayer(owner);
  // Becoming a mask also takes the leaf away from the middle layer, so the second root must hear
  // nothing more of it.
  owner->setMask(leaf);
  paint(Color::kBlack);
  EXPECT_FALSE(firstDamage.empty());
  EXPECT_TRUE(secondDamage.empty());
  owner->setMask(nullptr);
  paint(Color::kWhite);
  EXPECT_TRUE(firstDamage.empty() && secondDamage.empty());
  // A root that goes leaves its sublayers roots of their own, heard by nobody.
  second->addSublayer(middle);
  middle->addSublayer(leaf);
  paint(Color::kRed);
  EXPECT_EQ(secondDamage.size(), 1u);
  // Middle and leaf are still held by the test and outlive this root, so the leaf must not go on
  // to a root it remembers.
  second.reset();
  paint(Color::kBlue);
  EXPECT_TRUE(firstDamage.empty() && secondDamage.empty());
}

// A card casting a shadow, drawn by itself at a fractional device scale.
struct ShadowCard {
  std::shared_ptr<Layer> card = std::make_shared<Layer>();
  std::shared_ptr<Layer> badge = std::make_shared<Layer>();

  // The badge reaches 6 points past the card's top and right edges, so it shapes the shadow too.
  ShadowCard() {
    card->setFrame({30, 30, 60, 40});
    card->setBackgroundColor(Color::kWhite);
    card->setCornerRadius(8);
    card->setShadowOpacity(0.6);
    card->setShadowRadius(8);
    card->setShadowOffset({0, 5});
    badge->setFrame({50, -6, 16, 16});
    badge->setBackgroundColor(Color::kRed);
    card->addSublayer(badge);
  }

  // At scale 1.5 the card's left edge at 30 falls on pixel 45, but a move by one point puts it at
  // 46.5. Even whole-point moves can therefore change how edges blend, and a shadow reused after
  // one must still match exactly.
  std::vector<uint8_t> pixels() const {
    auto image = gfx::ImageRenderer({140, 120}, 1.5).render([&](gfx::Context& context) {
      context.setFillColor(Color::fromWhite(0.8));
      context.fillRect({0, 0, 140, 120});
      card->render(context);
    });
    EXPECT_TRUE(image);
    return image ? image->bgraPixels() : std::vector<uint8_t>{};
  }
};

// The case that changes nothing checks plain reuse: a second drawing must equal a first one.
TEST(LayerCachesTest, ShadowFollowsEveryChangeOfWhatCastsIt) {
  const std::vector<std::pair<const char*, std::function<void(ShadowCard&)>>> changes = {
      {"nothing", [](ShadowCard&) {}},
      {"moves by a point", [](ShadowCard& c) { c.card->setPosition({61, 50}); }},
      {"moves by a fraction", [](ShadowCard& c) { c.card->setPosition({60.3, 50.6}); }},
      {"resized", [](ShadowCard& c) { c.card->setBounds({0, 0, 70, 30}); }},
      {"radius", [](ShadowCard& c) { c.card->setShadowRadius(3); }},
      {"colour", [](ShadowCard& c) { c.card->setShadowColor(Color::kBlue); }},
      {"shadow opacity", [](ShadowCard& c) { c.card->setShadowOpacity(0.2); }},
      {"offset", [](ShadowCard& c) { c.card->setShadowOffset({6, -4}); }},
      {"corner", [](ShadowCard& c) { c.card->setCornerRadius(20); }},
      {"sublayer moves", [](ShadowCard& c) { c.badge->setPosition({10, 44}); }},
      {"sublayer fades", [](ShadowCard& c) { c.badge->setOpacity(0.3); }},
      {"sublayer removed", [](ShadowCard& c) { c.badge->removeFromSuperlayer(); }},
      {"shadow path", [](ShadowCard& c) {
         // A 50 by 50 box with radius 25 is a circle, an outline quite unlike the card's own.
         c.card->setShadowPath(gfx::Path::roundedRect({-10, 10, 50, 50}, 25));
       }},
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    ShadowCard used;
    (void)used.pixels();
    change(used);
    ShadowCard fresh;
    change(fresh);
    EXPECT_EQ(used.pixels(), fresh.pixels());
    // And back to where it started, which the last blur no longer describes.
    ShadowCard original;
    // Changed before its first drawing, so the last shadow it drew belongs to the changed state.
    // Every property that a case touches is then set back below, whichever case ran; a new case
    // that touches another property needs its own line there.
    ShadowCard restored;
    change(restored);
    (void)restored.pixels();
    restored.card->setPosition(original.card->position());
    restored.card->setBounds(original.card->bounds());
    restored.card->setShadowRadius(8);
    // ShadowCard sets no shadow colour, so this has to equal the layer's default.
    restored.card->setShadowColor(Color::kBlack);
    restored.card->setShadowOpacity(0.6);
    restored.card->setShadowOffset({0, 5});
    restored.card->setCornerRadius(8);
    restored.card->setShadowPath(std::nullopt);
    restored.badge->setPosition(original.badge->position());
    restored.badge->setOpacity(1);
    // Needed after the case that removes the badge; in the others it is added again to the parent
    // it already has.
    restored.card->addSublayer(restored.badge);
    EXPECT_EQ(restored.pixels(), original.pixels());
  }
}

}  // namespace
}  // namespace ui
