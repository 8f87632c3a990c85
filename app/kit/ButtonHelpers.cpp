#include "kit/ButtonHelpers.h"

#include <algorithm>
#include <optional>

#include "gfx/ImageRenderer.h"
#include "gfx/Path.h"
#include "kit/Trim.h"
#include "ui/view/Screen.h"

namespace farview::kit {

void layoutEdgeInsetsStyle(ui::Button& button, int style, double space) {
  const gfx::Rect image = button.imageView()->frame();
  const double iw = image.width();
  const double ih = image.height();
  const gfx::Size title = button.titleLabel()->intrinsicContentSize();
  const double lw = title.width;
  const double lh = title.height;
  const double h = space / 2;
  gfx::EdgeInsets titleInsets;  // top, left, bottom, right
  gfx::EdgeInsets imageInsets;
  switch (style) {
    case kButtonImageTop:
      titleInsets = {0, -iw, -ih - h, 0};
      imageInsets = {-lh - h, 0, 0, -lw};
      break;
    case kButtonImageLeft:
      // The mirror of the image's shift, so that the gap grows by the whole space.
      titleInsets = {0, h, 0, -h};
      imageInsets = {0, -h, 0, h};
      break;
    case kButtonImageBottom:
      titleInsets = {-ih - h, -iw, 0, 0};
      imageInsets = {0, 0, -lh - h, -lw};
      break;
    case kButtonImageRight:
      titleInsets = {0, -iw - h, 0, iw + h};
      imageInsets = {0, lw + h, 0, -lw - h};
      break;
    default:
      break;
  }
  button.setTitleEdgeInsets(titleInsets);
  button.setImageEdgeInsets(imageInsets);
}

namespace {

void changeSpacing(ui::Label& label, std::optional<double> lineSpace,
                   std::optional<double> wordSpace) {
  std::string text = label.text();
  if (!trim(text).empty()) {
    gfx::TextAttributes attributes;
    if (wordSpace) attributes.kern = *wordSpace;
    gfx::AttributedString spaced(text, attributes);
    gfx::ParagraphStyle paragraph;
    paragraph.alignment = label.textAlignment();
    paragraph.lineBreakMode = gfx::LineBreakMode::kTruncateTail;
    if (lineSpace) {
      const gfx::Font& font = label.font();
      // What the font leaves between lines is counted in; spacing is never negative.
      paragraph.lineSpacing = std::max(0.0, *lineSpace - (font.lineHeight() - font.pointSize()));
    }
    spaced.setParagraphStyle(paragraph);
    label.setAttributedText(std::move(spaced));
    // One line takes the width its text needs; more lines wrap at the current width.
    gfx::Rect frame = label.frame();
    frame.size = label.sizeThatFits({label.numberOfLines() == 1 ? 0 : frame.width(), 0});
    label.setFrame(frame);
  }
  label.setLineBreakMode(gfx::LineBreakMode::kTruncateTail);
}

}  // namespace

void changeLineSpace(ui::Label& label, double lineSpace) {
  changeSpacing(label, lineSpace, std::nullopt);
}

void changeWordSpace(ui::Label& label, double wordSpace) {
  changeSpacing(label, std::nullopt, wordSpace);
}

void changeLineSpace(ui::Label& label, double lineSpace, double wordSpace) {
  changeSpacing(label, lineSpace, wordSpace);
}

void configWithRadius(ui::ImageView& view, double radius, const gfx::Image& image) {
  const gfx::Size size = view.bounds().size;
  const gfx::Rect rect{0, 0, size.width, size.height};
  view.setImage(gfx::ImageRenderer(size, ui::Screen::mainScreen()->scale(), false)
                    .render([&](gfx::Context& context) {
                      context.clip(gfx::Path::roundedRect(rect, radius));
                      context.drawImage(image, rect);
                    }));
}

}  // namespace farview::kit
