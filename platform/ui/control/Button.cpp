/*
 * Builds a button from three subviews (background, image and title) whose contents depend on the
 * control state. The setters store values in maps keyed by state bits, then call
 * updateAppearance(), which resolves the current state, pushes the result into the subviews and
 * requests a layout. layoutSubviews() then sets image and title side by side from the alignment
 * and insets, while intrinsicContentSize() measures the same visible pieces. On the input side,
 * the button can widen or narrow its touch area and hold back actions that follow each other too
 * quickly.
 */
#include "ui/control/Button.h"

#include <algorithm>
#include <cmath>

#include "base/Clock.h"
#include "ui/view/Window.h"

namespace ui {

namespace {

// How much of its colour a system button keeps while pressed.
constexpr double kSystemHighlightAlpha = 0.2;
const gfx::Color kSystemDisabledColor = gfx::Color::fromWhite(0.5, 0.6);

}  // namespace

Button::Button(ButtonType type, const gfx::Rect& frame)
    : Control(frame),
      type_(type),
      backgroundView_(std::make_shared<ImageView>()),
      imageView_(std::make_shared<ImageView>()),
      titleLabel_(std::make_shared<Label>()) {
  titleLabel_->setFont(gfx::Font::system(15));
  titleLabel_->setLineBreakMode(gfx::LineBreakMode::kTruncateMiddle);
  titleLabel_->setTextAlignment(gfx::TextAlignment::kCenter);
  backgroundView_->setHidden(true);
  imageView_->setHidden(true);
  titleLabel_->setHidden(true);
  addSubview(backgroundView_);
  addSubview(imageView_);
  addSubview(titleLabel_);
  updateAppearance();
}

// The match is on the whole state value, with the normal state as the only fallback. Highlighted
// and selected together, for example, find neither the highlighted nor the selected entry, just
// one stored for that combination or the normal one.
template <typename T>
std::optional<T> Button::lookup(const std::map<unsigned, T>& values, unsigned state) {
  if (auto it = values.find(state); it != values.end()) return it->second;
  if (auto it = values.find(kControlStateNormal); it != values.end()) return it->second;
  return std::nullopt;
}

void Button::setTitle(std::optional<std::string> title, unsigned state) {
  if (title) {
    titles_[state] = std::move(*title);
  } else {
    // Erasing lets the state fall back to the normal title again. An empty title is stored
    // instead, so it blocks that fallback and hides the label.
    titles_.erase(state);
  }
  updateAppearance();
}

std::optional<std::string> Button::titleForState(unsigned state) const {
  return lookup(titles_, state);
}

void Button::setAttributedTitle(std::optional<gfx::AttributedString> title, unsigned state) {
  if (title) {
    attributedTitles_.insert_or_assign(state, std::move(*title));
  } else {
    attributedTitles_.erase(state);
  }
  updateAppearance();
}

std::optional<gfx::AttributedString> Button::attributedTitleForState(unsigned state) const {
  return lookup(attributedTitles_, state);
}

void Button::setTitleColor(std::optional<gfx::Color> color, unsigned state) {
  if (color) {
    titleColors_[state] = *color;
  } else {
    titleColors_.erase(state);
  }
  updateAppearance();
}

gfx::Color Button::titleColorForState(unsigned state) const {
  if (auto it = titleColors_.find(state); it != titleColors_.end()) return it->second;
  // Tested before the normal colour, so a system button with a custom normal colour still turns
  // grey when disabled; only a colour stored for the exact state overrides the grey.
  if (type_ == ButtonType::kSystem && (state & kControlStateDisabled)) return kSystemDisabledColor;
  if (auto it = titleColors_.find(kControlStateNormal); it != titleColors_.end()) return it->second;
  return type_ == ButtonType::kSystem ? tintColor() : gfx::Color::kWhite;
}

void Button::setImage(std::optional<gfx::Image> image, unsigned state) {
  if (image) {
    images_.insert_or_assign(state, std::move(*image));
  } else {
    images_.erase(state);
  }
  updateAppearance();
}

std::optional<gfx::Image> Button::imageForState(unsigned state) const {
  return lookup(images_, state);
}

void Button::setBackgroundImage(std::optional<gfx::Image> image, unsigned state,
                                const gfx::EdgeInsets& capInsets) {
  if (image) {
    // Image and cap insets are kept as one value, so a fallback to the normal state takes both
    // from the same entry.
    backgrounds_.insert_or_assign(state, std::pair{std::move(*image), capInsets});
  } else {
    backgrounds_.erase(state);
  }
  updateAppearance();
}

std::optional<gfx::Image> Button::backgroundImageForState(unsigned state) const {
  auto background = lookup(backgrounds_, state);
  if (!background) return std::nullopt;
  return background->first;
}

void Button::setFont(const gfx::Font& font) {
  titleLabel_->setFont(font);
  invalidateIntrinsicContentSize();
  setNeedsLayout();
}

void Button::setContentEdgeInsets(const gfx::EdgeInsets& insets) {
  contentInsets_ = insets;
  invalidateIntrinsicContentSize();
  setNeedsLayout();
}

void Button::setTitleEdgeInsets(const gfx::EdgeInsets& insets) {
  titleInsets_ = insets;
  // Title and image insets shift their items without counting towards the intrinsic size, so a new
  // layout is enough here.
  setNeedsLayout();
}

void Button::setImageEdgeInsets(const gfx::EdgeInsets& insets) {
  imageInsets_ = insets;
  setNeedsLayout();
}

void Button::setSemanticContentAttribute(SemanticContentAttribute attribute) {
  semanticContent_ = attribute;
  setNeedsLayout();
}

void Button::updateAppearance() {
  unsigned s = state();
  bool systemFade = type_ == ButtonType::kSystem && isHighlighted();

  // An attributed title wins over a plain one. Since the lookup falls back to normal, a normal
  // attributed title also hides a plain title set just for the highlighted state.
  if (auto attributed = attributedTitleForState(s)) {
    titleLabel_->setAttributedText(*attributed);
    titleLabel_->setHidden(attributed->text().empty());
  } else {
    auto title = currentTitle();
    titleLabel_->setText(title.value_or(""));
    titleLabel_->setHidden(!title || title->empty());
  }
  gfx::Color color = titleColorForState(s);
  // A colour stored for this exact state is shown as given; an inherited one is faded by
  // multiplying, so an alpha of 0.5 becomes 0.1.
  if (systemFade && !titleColors_.contains(s))
    color = color.withAlpha(color.alpha() * kSystemHighlightAlpha);
  titleLabel_->setTextColor(color);

  auto image = currentImage();
  if (image && type_ == ButtonType::kSystem &&
      image->renderingMode() == gfx::RenderingMode::kAutomatic) {
    image = image->withRenderingMode(gfx::RenderingMode::kTemplate);
  }
  imageView_->setImage(image);
  imageView_->setHidden(!image);
  // A disabled system button tints its image with the title's colour. Every other case passes
  // nullopt, so that the tint does not linger once the button is enabled again.
  imageView_->setTintColor(isEnabled() || type_ != ButtonType::kSystem ? std::nullopt
                                                                       : std::optional(color));
  // Same rule as for the title: an image stored for the exact state is not faded.
  imageView_->setAlpha(systemFade && !images_.contains(s) ? kSystemHighlightAlpha : 1);

  auto background = lookup(backgrounds_, s);
  backgroundView_->setImage(background ? std::optional(background->first) : std::nullopt);
  backgroundView_->setCapInsets(background ? background->second : gfx::EdgeInsets());
  backgroundView_->setHidden(!background);
  invalidateIntrinsicContentSize();
  setNeedsLayout();
}

// Zero when no image shows, so callers can add the width without checking.
gfx::Size Button::imageSize() const {
  return imageView_->isHidden() || !imageView_->image() ? gfx::Size() : imageView_->image()->size();
}

gfx::Size Button::titleSize(double maxWidth, double maxHeight) const {
  if (titleLabel_->isHidden()) return {};
  gfx::Size natural = titleLabel_->sizeThatFits({0, 0});
  // The limits may be negative and then count as zero: a 50-point image in 40 points of content
  // leaves -10 for the title, which gets width 0. Infinite limits give the natural size.
  return {std::min(natural.width, std::max(0.0, maxWidth)),
          std::min(natural.height, std::max(0.0, maxHeight))};
}

void Button::sendAction(const Action& action, const std::shared_ptr<void>& target,
                        const Event* event) {
  if (throttlesActions_) {
    double now = base::Clock::now();
    // One time is shared by all the button's actions. A dropped call leaves it unchanged, so the
    // interval runs from the last action sent and steady tapping cannot hold actions off for good.
    if (lastActionTime_ && now - *lastActionTime_ < kActionThrottleInterval) return;
    lastActionTime_ = now;
  }
  Control::sendAction(action, target, event);
}

bool Button::pointInside(gfx::Point point, const Event* event) {
  // Custom insets apply only to an enabled, visible button. Negative ones enlarge the area: -7 at
  // top and bottom makes a 30-point-high button respond over 44 points.
  if (hitTestInsets_.isZero() || !isEnabled() || isHidden()) {
    return Control::pointInside(point, event);
  }
  return bounds().inset(hitTestInsets_).contains(point);
}

void Button::layoutSubviews() {
  const gfx::Rect& b = bounds();
  backgroundView_->setFrame(b);
  gfx::Rect content = b.inset(contentInsets_);
  gfx::Size image = imageSize();
  // The title stays inside the content: a label that does not fit shrinks or clips within it.
  gfx::Size title = titleSize(content.width() - image.width - titleInsets_.horizontal(),
                              content.height() - titleInsets_.vertical());
  double total = image.width + title.width;
  auto h = contentHorizontalAlignment();
  auto v = contentVerticalAlignment();

  double x = content.minX();
  // With content 200 wide from 0, a 20-point image and an 80-point title, the pair starts at 50
  // and the title at 70.
  if (h == ContentHorizontalAlignment::kCenter) x += (content.width() - total) / 2;
  if (h == ContentHorizontalAlignment::kRight) x = content.maxX() - total;
  // The image keeps its own width and the title takes what is left, starting from the content's
  // left edge.
  if (h == ContentHorizontalAlignment::kFill)
    title.width = std::max(0.0, content.width() - image.width);

  // Works out one item's frame: the caller gives its left edge, the vertical alignment gives its
  // top, and the insets move it without resizing it.
  auto place = [&](gfx::Size size, double left, const gfx::EdgeInsets& insets) {
    double y = content.minY();
    double height = size.height;
    if (v == ContentVerticalAlignment::kCenter) y += (content.height() - height) / 2;
    if (v == ContentVerticalAlignment::kBottom) y = content.maxY() - height;
    if (v == ContentVerticalAlignment::kFill) height = content.height();
    // Insets shift the item from where the alignment put it: by half their difference when
    // centred, else by the edge it is aligned to.
    double dx = h == ContentHorizontalAlignment::kCenter  ? (insets.left - insets.right) / 2
                : h == ContentHorizontalAlignment::kRight ? -insets.right
                                                          : insets.left;
    double dy = v == ContentVerticalAlignment::kCenter   ? (insets.top - insets.bottom) / 2
                : v == ContentVerticalAlignment::kBottom ? -insets.bottom
                                                         : insets.top;
    // Whole pixels keep the title's cached drawing sharp.
    double scale = window() ? window()->scale() : 1;
    // Only the origin is rounded, to the device pixel: at scale 2, 10.3 becomes 10.5.
    auto snap = [scale](double value) { return std::round(value * scale) / scale; };
    return gfx::Rect{snap(left + dx), snap(y + dy), size.width, height};
  };
  if (placesImageAfterTitle()) {
    // Right-to-left content mirrors the horizontal insets as well as the order.
    auto mirrored = [](const gfx::EdgeInsets& i) {
      // A left inset of 8 becomes a right inset of 8, so a centred item moves 4 points left
      // instead of 4 right.
      return gfx::EdgeInsets{i.top, i.right, i.bottom, i.left};
    };
    titleLabel_->setFrame(place(title, x, mirrored(titleInsets_)));
    imageView_->setFrame(place(image, x + title.width, mirrored(imageInsets_)));
  } else {
    imageView_->setFrame(place(image, x, imageInsets_));
    titleLabel_->setFrame(place(title, x + image.width, titleInsets_));
  }
}

gfx::Size Button::intrinsicContentSize() const {
  gfx::Size image = imageSize();
  gfx::Size title = titleSize(INFINITY, INFINITY);
  // Widths add up and the taller item sets the height; the background image acts as a minimum. A
  // 20x20 image, a 60x18 title and content insets of 5 on each side give 90x30, and a 100x24
  // background raises that to 100x30.
  gfx::Size size{image.width + title.width + contentInsets_.horizontal(),
                 std::max(image.height, title.height) + contentInsets_.vertical()};
  if (auto background = currentBackgroundImage()) {
    size.width = std::max(size.width, background->size().width);
    size.height = std::max(size.height, background->size().height);
  }
  return size;
}

// The offered size is ignored, so the result may be larger than the space available.
gfx::Size Button::sizeThatFits(gfx::Size /*size*/) const { return intrinsicContentSize(); }

}  // namespace ui
