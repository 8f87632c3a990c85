#include "kit/SnapshotHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "base/test/TaskEnvironment.h"
#include "gfx/Context.h"
#include "gfx/ImageRenderer.h"
#include "gfx/Pdf.h"
#include "kit/ScreenHelpers.h"
#include "ui/view/Window.h"

namespace farview::kit {
namespace {

using gfx::Color;

// Draws a colour of its own, so tests can tell a fresh drawing from the last one.
class Swatch : public ui::View {
 public:
  using View::View;
  Color color = Color::kGreen;
  void draw(gfx::Context& context, const gfx::Rect&) override {
    context.setFillColor(color);
    context.fillRect({0, 0, 10, 10});
  }
};

// 40 x 30: white, a red square at (5, 5) with a blue border, a drawn green corner in a subview.
struct Scene {
  base::test::TaskEnvironment env;
  std::shared_ptr<ui::View> root = std::make_shared<ui::View>(gfx::Rect{100, 50, 40, 30});
  std::shared_ptr<ui::View> square = std::make_shared<ui::View>(gfx::Rect{5, 5, 20, 20});
  std::shared_ptr<Swatch> swatch = std::make_shared<Swatch>(gfx::Rect{30, 20, 10, 10});
  Scene() {
    root->setBackgroundColor(Color::kWhite);
    square->setBackgroundColor(Color::kRed);
    square->layer()->setBorderWidth(2);
    square->layer()->setBorderColor(Color::kBlue);
    root->addSubview(square);
    root->addSubview(swatch);
  }
};

Color at(const gfx::Image& image, double x, double y) {
  const double s = image.scale();
  return image.colorAt(int(x * s), int(y * s));
}

TEST(SnapshotHelpersTest, ImageShowsTheTreeInItsOwnBoundsAtTheScreenScale) {
  Scene scene;
  // Where the view sits, and how it is turned, are not part of its picture.
  scene.root->layer()->setAffineTransform(gfx::AffineTransform::rotation(0.3));
  auto image = snapshotImage(*scene.root);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->scale(), screenScale());
  EXPECT_EQ(image->size(), gfx::Size(40, 30));
  EXPECT_TRUE(image->hasAlpha());
  EXPECT_EQ(at(*image, 1, 1), Color::fromRGBA(1, 1, 1));
  EXPECT_EQ(at(*image, 15, 15), Color::fromRGBA(1, 0, 0));
  EXPECT_EQ(at(*image, 5.5, 15), Color::fromRGBA(0, 0, 1));
  EXPECT_EQ(at(*image, 35, 25), Color::fromRGBA(0, 1, 0));

  // A scrolled bounds origin moves the content; an opaque view gives an opaque image.
  scene.root->setBounds({10, 0, 40, 30});
  scene.root->setOpaque(true);
  auto scrolled = snapshotImage(*scene.root);
  EXPECT_FALSE(scrolled->hasAlpha());
  EXPECT_EQ(at(*scrolled, 5, 15), Color::fromRGBA(1, 0, 0));
  EXPECT_EQ(at(*scrolled, 25, 25), Color::fromRGBA(0, 1, 0));

  auto empty = std::make_shared<ui::View>(gfx::Rect{0, 0, 0, 10});
  EXPECT_FALSE(snapshotImage(*empty));
  EXPECT_FALSE(snapshotPDF(*empty));
}

TEST(SnapshotHelpersTest, PdfReadThroughPopplerMatchesTheImage) {
  Scene scene;
  auto image = snapshotImage(*scene.root);
  auto pdf = snapshotPDF(*scene.root);
  ASSERT_TRUE(image && pdf);
  auto document = gfx::PdfDocument::fromData(*pdf);
  ASSERT_TRUE(document);
  EXPECT_EQ(document->cropBox(0), gfx::Rect(0, 0, 40, 30));
  auto page = gfx::ImageRenderer({40, 30}, screenScale()).render([&](gfx::Context& c) {
    document->drawPage(0, c);
  });
  ASSERT_TRUE(page);
  ASSERT_EQ(page->pixelWidth(), image->pixelWidth());
  // The same picture, up to antialiasing along the edges.
  double difference = 0;
  for (int y = 0; y < image->pixelHeight(); ++y) {
    for (int x = 0; x < image->pixelWidth(); ++x) {
      const Color a = image->colorAt(x, y), b = page->colorAt(x, y);
      difference += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                    std::abs(a.blue() - b.blue()) + std::abs(a.alpha() - b.alpha());
    }
  }
  EXPECT_LT(difference / (image->pixelWidth() * image->pixelHeight()), 0.01);
  EXPECT_EQ(at(*page, 15, 15), at(*image, 15, 15));
  EXPECT_EQ(at(*page, 35, 25), at(*image, 35, 25));
}

TEST(SnapshotHelpersTest, LayersAndPendingDrawing) {
  Scene scene;
  auto first = snapshotImage(*scene.root);
  EXPECT_EQ(at(*first, 35, 25), Color::fromRGBA(0, 1, 0));

  // Without screen updates the last drawing shows; with them, the pending one.
  scene.swatch->color = Color::kBlue;
  scene.swatch->setNeedsDisplay();
  auto before = snapshotImageAfterScreenUpdates(*scene.root, false);
  EXPECT_EQ(at(*before, 35, 25), Color::fromRGBA(0, 1, 0));
  auto after = snapshotImageAfterScreenUpdates(*scene.root, true);
  EXPECT_EQ(at(*after, 35, 25), Color::fromRGBA(0, 0, 1));

  // A bare layer tree, translucent.
  auto layer = std::make_shared<ui::Layer>();
  layer->setBounds({0, 0, 8, 8});
  layer->setBackgroundColor(Color::kRed.withAlpha(0.5));
  auto sub = std::make_shared<ui::Layer>();
  sub->setFrame({4, 0, 4, 8});
  sub->setBackgroundColor(Color::kBlue);
  layer->addSublayer(sub);
  auto picture = snapshotImage(*layer);
  ASSERT_TRUE(picture);
  EXPECT_NEAR(at(*picture, 1, 1).alpha(), 0.5, 0.01);
  EXPECT_EQ(at(*picture, 6, 6), Color::fromRGBA(0, 0, 1));
  auto pdf = snapshotPDF(*layer);
  ASSERT_TRUE(pdf);
  EXPECT_EQ(gfx::PdfDocument::fromData(*pdf)->cropBox(0), gfx::Rect(0, 0, 8, 8));
}

}  // namespace
}  // namespace farview::kit
