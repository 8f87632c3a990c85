/*
 * Draws a control item either as an image filling the button or as a round bubble with a fitted
 * title. configureWithItem stores the item, refreshes colours and image, and asks for layout;
 * layoutSubviews then picks which of the two looks is visible and sizes the title's font. A press
 * changes only the look, through refreshAppearance.
 */
#include "stream/overlay/VirtualRuntimeActionButton.h"

#include <algorithm>
#include <cmath>

#include "gfx/Font.h"
#include "gfx/TextLayout.h"
#include "kit/Trim.h"
#include "stream/overlay/StreamRuntimeImages.h"
#include "stream/plans/VirtualControlLayoutBuilder.h"

namespace farview {

VirtualRuntimeActionButton::VirtualRuntimeActionButton(const gfx::Rect& frame)
    : VirtualGameButton(frame) {
  setBackgroundColor(gfx::Color::kClear);
  bubbleView_ = std::make_shared<ui::View>();
  bubbleView_->setUserInteractionEnabled(false);
  bubbleView_->layer()->setBorderWidth(1.2);
  iconView_ = std::make_shared<ui::ImageView>();
  iconView_->setUserInteractionEnabled(false);
  iconView_->setContentMode(ui::ContentMode::kScaleAspectFit);
  contentTitleLabel_ = std::make_shared<ui::Label>();
  contentTitleLabel_->setUserInteractionEnabled(false);
  contentTitleLabel_->setTextAlignment(gfx::TextAlignment::kCenter);
  // Matches the two-line limit that fittedTitleFontSize measures against.
  contentTitleLabel_->setNumberOfLines(2);
  contentTitleLabel_->setLineBreakMode(gfx::LineBreakMode::kTruncateTail);
  contentTitleLabel_->setTextColor(gfx::Color::kWhite);
  // The bubble goes in first so that the title is drawn on top of it.
  addSubview(bubbleView_);
  addSubview(iconView_);
  addSubview(contentTitleLabel_);
}

void VirtualRuntimeActionButton::configureWithItem(std::shared_ptr<VirtualControlItem> item) {
  item_ = std::move(item);
  std::string title = item_ ? kit::trim(item_->displayName().value_or("")) : "";
  // A missing or blank display name falls back to the identifier; with no item the title stays
  // empty.
  if (title.empty() && item_) title = item_->identifier();
  contentTitleLabel_->setText(title);
  refreshAppearance();
  setNeedsLayout();
}

void VirtualRuntimeActionButton::showPressed(bool pressed) {
  pressed_ = pressed;
  // Needs no layout pass, since the pressed state affects colours and the image but no frame.
  refreshAppearance();
}

void VirtualRuntimeActionButton::refreshAppearance() {
  bubbleView_->layer()->setBorderColor(gfx::Color::fromWhite(1, pressed_ ? 0.54 : 0.32));
  bubbleView_->setBackgroundColor(pressed_ ? gfx::Color::fromWhite(0.96, 0.28)
                                           : gfx::Color::fromWhite(0.06, 0.72));
  contentTitleLabel_->setTextColor(gfx::Color::kWhite);
  std::string imageName = item_ ? item_->imageName().value_or("") : "";
  // The image is set for text items too; layoutSubviews keeps the icon hidden for them.
  iconView_->setImage(StreamRuntimeImageNamed(imageName, pressed_));
  iconView_->setAlpha(1.0);
}

bool VirtualRuntimeActionButton::showsIcon() const {
  // No item counts as text, so an unconfigured button shows an empty bubble.
  int64_t style = item_ ? item_->displayStyle() : VirtualControlDisplayStyleText;
  return style == VirtualControlDisplayStyleImage || style == VirtualControlDisplayStyleMouse;
}

namespace {

// Whether the title breaks onto a second line that holds its last character alone ("切换窗 / 口").
bool leavesLastCharacterAlone(const std::string& title, double width, const gfx::Font& font) {
  if (gfx::TextLayout(title, {.maxWidth = width, .font = font}).lineCount() != 2) return false;
  // Steps back over UTF-8 continuation bytes, leaving last just past the final character's lead
  // byte. For the 12 bytes of "切换窗口" it stops at 10, and the head is the first 9 bytes, "切换窗".
  size_t last = title.size();
  while (last > 0 && (static_cast<unsigned char>(title[last - 1]) & 0xC0) == 0x80) --last;
  // A title of one character has no head to measure, and last - 1 must not wrap below zero.
  if (last <= 1) return false;
  const std::string head = title.substr(0, last - 1);
  // If the head fits on one line, only the last character was pushed to the second.
  return gfx::TextLayout(head, {.maxWidth = width, .font = font}).lineCount() == 1;
}

}  // namespace

// Tries sizes from startSize downwards in half-point steps and returns the first that fits. The
// floor is returned without being measured, so a long title may still be truncated there.
double VirtualRuntimeActionButton::fittedTitleFontSize(const std::string& title, gfx::Size box,
                                                       double startSize, double floorSize) {
  if (title.empty() || !(startSize > floorSize)) return std::max(startSize, floorSize);
  double width = std::max(1.0, box.width);
  double boxHeight = std::max(1.0, box.height);
  double size = startSize;
  while (true) {
    gfx::Font font = gfx::Font::system(size, gfx::FontWeight::kSemibold);
    gfx::Size measured = gfx::TextLayout(title, {.maxWidth = width, .font = font}).size();
    // The height may reach two lines or the box, whichever is less, plus half a point of slack.
    // With a line height of 14.3 and a box of 40 the limit is 29.5, so three lines (43) fail.
    double limit = std::min(std::ceil(2 * font.lineHeight()), boxHeight) + 0.5;
    if (std::ceil(measured.height) <= limit && !leavesLastCharacterAlone(title, width, font)) {
      return size;
    }
    size -= 0.5;
    // Ends the loop: from 12 with a floor of 10 it measures 12, 11.5, 11 and 10.5, then returns
    // 10.
    if (size <= floorSize) return floorSize;
  }
}

void VirtualRuntimeActionButton::layoutSubviews() {
  gfx::Rect bounds = this->bounds();
  double s = std::min(bounds.width(), bounds.height());
  if (showsIcon()) {
    iconView_->setHidden(false);
    iconView_->setFrame(bounds);
    bubbleView_->setHidden(true);
    bubbleView_->setFrame({});
    contentTitleLabel_->setHidden(true);
    contentTitleLabel_->setFrame({});
    return;
  }
  iconView_->setHidden(true);
  bubbleView_->setHidden(false);
  contentTitleLabel_->setHidden(false);
  // The bubble is a square centred across the width but kept at the top: in 80 by 60 it is 60 wide
  // and starts at x 10.
  gfx::Rect bubble{(bounds.width() - s) / 2, 0, s, s};
  bubbleView_->setFrame(bubble);
  bubbleView_->layer()->setCornerRadius(s / 2);
  // A side of 60 gives 7.2, rounded to 7, and a title box of 46 by 46. Sides of 20 and 100 meet
  // the limits of 3 and 10.
  double inset = std::clamp<double>(std::round(static_cast<float>(s * 0.12)), 3, 10);
  gfx::Rect titleFrame{bubble.origin.x + inset, bubble.origin.y + inset, bubble.width() - 2 * inset,
                       bubble.height() - 2 * inset};
  contentTitleLabel_->setFrame(titleFrame);

  // The item's own rate wins when it is at least 1; otherwise the rate is worked out from the item
  // and these bounds, or is the default when there is no item.
  int64_t rate =
      item_ && item_->sizeRate() >= 1
          ? VirtualControlLayoutBuilder::clampedSizeRate(item_->sizeRate())
          : (item_ ? VirtualControlLayoutBuilder::resolvedSizeRateForControlItem(*item_, bounds)
                   : VirtualControlLayoutBuilder::defaultSizeRate());
  double start = VirtualControlLayoutBuilder::resolvedTitleFontSizeForRate(rate);
  // The size for rate 1 is the smallest the title may shrink to, whatever the button's own rate.
  double floor = VirtualControlLayoutBuilder::resolvedTitleFontSizeForRate(1);
  double size = fittedTitleFontSize(kit::trim(contentTitleLabel_->text()),
                                    {titleFrame.width(), titleFrame.height()}, start, floor);
  contentTitleLabel_->setFont(gfx::Font::system(size, gfx::FontWeight::kSemibold));
}

}  // namespace farview
