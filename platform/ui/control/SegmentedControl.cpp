/*
 * Keeps a list of segments together with the indexes of the selected and the highlighted one, and
 * turns them into layout, drawing and touch handling. Edits to the list keep the selected index on
 * its segment and ask for a new size and a redraw. One width calculation feeds the segment
 * rectangles, which both drawing and hit testing use, so a tap lands on what is seen. Touches
 * first go through the base control's tracking. The highlight then follows the finger, and lifting
 * it on an enabled segment stores the selection before the value change is sent.
 */
#include "ui/control/SegmentedControl.h"

#include <algorithm>
#include <cmath>

#include "gfx/Context.h"
#include "gfx/Path.h"
#include "gfx/TextLayout.h"
#include "ui/event/Touch.h"

namespace ui {

namespace {

// The preferred width allows this much on either side of the content, while drawing reserves just
// half of it. A title in a tight segment can thus use some of the padding before it is cut off.
constexpr double kContentPadding = 12;
// Also taken off the corner radius of the backing, 8 - 2 = 6, so that its corners run parallel to
// the track's.
constexpr double kSelectionInset = 2;
constexpr double kCornerRadius = 8;
const gfx::Color kTrack = gfx::Color::fromRGBA(118 / 255.0, 118 / 255.0, 128 / 255.0, 0.12);
const gfx::Color kDivider = gfx::Color::fromRGBA(142 / 255.0, 142 / 255.0, 147 / 255.0, 0.3);
const gfx::Color kHighlight = gfx::Color::fromWhite(0, 0.06);
const gfx::Font kDefaultFont = gfx::Font::system(13);

}  // namespace

SegmentedControl::SegmentedControl(const std::vector<std::string>& titles) : Control() {
  // Segment rectangles are worked out from the bounds, so the content has to be drawn afresh at a
  // new size rather than stretched.
  setContentMode(ContentMode::kRedraw);
  for (const auto& title : titles) segments_.push_back({title});
}

SegmentedControl::SegmentedControl(const std::vector<gfx::Image>& images) : Control() {
  setContentMode(ContentMode::kRedraw);
  for (const auto& image : images) segments_.push_back({image});
}

// For edits that may alter the preferred size. The parent is asked to lay out as well, since it
// may place this control by that size. Changes that affect looks alone call setNeedsDisplay by
// themselves.
void SegmentedControl::changed() {
  setNeedsDisplay();
  invalidateIntrinsicContentSize();
  if (auto parent = superview()) parent->setNeedsLayout();
}

void SegmentedControl::insert(Item content, size_t index) {
  // Has to come before the iterator arithmetic, which is undefined past the end. With three
  // segments, index 9 becomes 3 and appends.
  index = std::min(index, segments_.size());
  segments_.insert(segments_.begin() + index, Segment{std::move(content)});
  // The test for kNoSegment must come first: -1 cast to size_t is the largest value, and the
  // selection would turn from none into 0. With segment 1 selected, inserting at 0 or 1 moves it
  // to 2, and inserting at 2 leaves it at 1.
  if (selected_ != kNoSegment && static_cast<size_t>(selected_) >= index) ++selected_;
  changed();
}

void SegmentedControl::insertSegment(const std::string& title, size_t index, bool /*animated*/) {
  insert(title, index);
}

void SegmentedControl::insertSegment(const gfx::Image& image, size_t index, bool /*animated*/) {
  insert(image, index);
}

void SegmentedControl::removeSegment(size_t index, bool /*animated*/) {
  if (index >= segments_.size()) return;
  segments_.erase(segments_.begin() + index);
  // Removing segment 1 while 1 is selected clears the selection, and removing 0 while 2 is
  // selected makes it 1. With nothing selected, -1 matches neither branch. No event is sent in
  // either case.
  if (selected_ == static_cast<int>(index)) {
    selected_ = kNoSegment;
  } else if (selected_ > static_cast<int>(index)) {
    --selected_;
  }
  // The highlight is dropped rather than shifted. If a touch is still down, its next move works
  // out the highlight again from the finger's position.
  highlighted_ = kNoSegment;
  changed();
}

void SegmentedControl::removeAllSegments() {
  segments_.clear();
  selected_ = kNoSegment;
  highlighted_ = kNoSegment;
  changed();
}

void SegmentedControl::setTitle(const std::string& title, size_t index) {
  if (index >= segments_.size()) return;
  // Assigning to the variant replaces an image if there was one. The segment keeps its width and
  // its enabled flag.
  segments_[index].content = title;
  changed();
}

std::optional<std::string> SegmentedControl::titleForSegment(size_t index) const {
  if (index >= segments_.size()) return std::nullopt;
  // An image segment gives no title, so the caller cannot tell it from an index out of range by
  // this result alone.
  if (auto* title = std::get_if<std::string>(&segments_[index].content)) return *title;
  return std::nullopt;
}

void SegmentedControl::setImage(const gfx::Image& image, size_t index) {
  if (index >= segments_.size()) return;
  segments_[index].content = image;
  changed();
}

std::optional<gfx::Image> SegmentedControl::imageForSegment(size_t index) const {
  if (index >= segments_.size()) return std::nullopt;
  if (auto* image = std::get_if<gfx::Image>(&segments_[index].content)) return *image;
  return std::nullopt;
}

void SegmentedControl::setWidth(double width, size_t index) {
  if (index >= segments_.size()) return;
  // A negative width becomes 0, which puts the segment back among those that share the remaining
  // space. NaN ends up as 0 too, because std::max keeps its first argument when the comparison is
  // false.
  segments_[index].width = std::max(0.0, width);
  changed();
}

double SegmentedControl::widthForSegment(size_t index) const {
  return index < segments_.size() ? segments_[index].width : 0;
}

void SegmentedControl::setEnabledForSegment(bool enabled, size_t index) {
  if (index >= segments_.size()) return;
  segments_[index].enabled = enabled;
  // Being enabled does not affect size, so a redraw is enough. A segment that is selected when it
  // gets disabled stays selected.
  setNeedsDisplay();
}

bool SegmentedControl::isEnabledForSegment(size_t index) const {
  return index < segments_.size() && segments_[index].enabled;
}

void SegmentedControl::setSelectedSegmentIndex(int index) {
  // Bad indexes turn into kNoSegment before the comparison, so passing 7 when nothing is selected
  // counts as no change and causes no redraw.
  if (index < 0 || static_cast<size_t>(index) >= segments_.size()) index = kNoSegment;
  if (index == selected_) return;
  selected_ = index;
  setNeedsDisplay();
}

void SegmentedControl::setMomentary(bool momentary) {
  // The stored selection is kept and merely hidden while momentary, so it shows again when the
  // flag is turned off.
  momentary_ = momentary;
  setNeedsDisplay();
}

void SegmentedControl::setSelectedSegmentTintColor(std::optional<gfx::Color> color) {
  selectedTint_ = color;
  setNeedsDisplay();
}

void SegmentedControl::setTitleTextAttributes(const gfx::TextAttributes& attributes,
                                              unsigned state) {
  // The key is the exact combination of state bits, and a second call for the same combination
  // replaces the earlier attributes whole. The normal font enters into the preferred size, hence
  // the full update.
  titleAttributes_[state] = attributes;
  changed();
}

// Layers attributes from general to specific: built-in defaults, the normal state, the selected
// state for combinations that include it, then the exact state. With normal set to size 15 in red
// and selected to white without a font, selected and highlighted together give size 15 in white.
gfx::TextAttributes SegmentedControl::titleTextAttributesForState(unsigned state) const {
  // Starting with both a font and a colour means the result has them whatever was stored.
  // contentSize and draw dereference them without a check.
  gfx::TextAttributes result{kDefaultFont, gfx::Color::kBlack, 0};
  auto overlay = [&](unsigned key) {
    auto it = titleAttributes_.find(key);
    if (it == titleAttributes_.end()) return;
    if (it->second.font) result.font = it->second.font;
    if (it->second.color) result.color = it->second.color;
    // Unlike font and colour, kerning has no unset form here. An entry for a state replaces the
    // kerning below it, even with 0.
    result.kern = it->second.kern;
  };
  overlay(kControlStateNormal);
  // A combined state (selected and highlighted) builds on the selected state's look.
  if ((state & kControlStateSelected) && state != kControlStateSelected) {
    overlay(kControlStateSelected);
  }
  if (state != kControlStateNormal) overlay(state);
  return result;
}

// Builds the bits that select title attributes and dimming. The index must be valid. A momentary
// control leaves out the selected bit even though selected_ still holds the last tap.
unsigned SegmentedControl::segmentState(size_t index) const {
  unsigned s = kControlStateNormal;
  if (!isEnabled() || !segments_[index].enabled) s |= kControlStateDisabled;
  if (!momentary_ && static_cast<int>(index) == selected_) s |= kControlStateSelected;
  if (static_cast<int>(index) == highlighted_) s |= kControlStateHighlighted;
  return s;
}

gfx::Size SegmentedControl::contentSize(const Segment& segment) const {
  if (auto* image = std::get_if<gfx::Image>(&segment.content)) return image->size();
  const auto& title = std::get<std::string>(segment.content);
  // Measured in the normal state, so the control does not change its preferred size as the
  // selection or highlight moves.
  gfx::TextAttributes attributes = titleTextAttributesForState(kControlStateNormal);
  gfx::TextLayoutOptions options;
  options.font = *attributes.font;
  gfx::Size size = gfx::TextLayout(gfx::AttributedString(title, attributes), options).size();
  // Rounded up to whole points, so the preferred width is not a fraction short of what the title
  // needs.
  return {std::ceil(size.width), std::ceil(size.height)};
}

std::vector<double> SegmentedControl::segmentWidths(double total) const {
  std::vector<double> widths(segments_.size());
  double fixed = 0;
  size_t flexible = 0;
  for (const auto& segment : segments_) {
    if (segment.width > 0) {
      fixed += segment.width;
    } else {
      ++flexible;
    }
  }
  // With a total of 300 and one of three segments fixed at 60, the other two get (300 - 60) / 2 =
  // 120. If the fixed widths exceed the total, the flexible segments shrink to 0 and the fixed
  // ones keep their width, running past the bounds.
  double share = flexible > 0 ? std::max(0.0, total - fixed) / flexible : 0;
  for (size_t i = 0; i < segments_.size(); ++i) {
    widths[i] = segments_[i].width > 0 ? segments_[i].width : share;
  }
  return widths;
}

gfx::Rect SegmentedControl::rectForSegment(size_t index) const {
  if (index >= segments_.size()) return gfx::Rect::null();
  const gfx::Rect& b = bounds();
  std::vector<double> widths = segmentWidths(b.width());
  double x = b.minX();
  for (size_t i = 0; i < index; ++i) x += widths[i];
  return {x, b.minY(), widths[index], b.height()};
}

int SegmentedControl::segmentAtPoint(gfx::Point point) const {
  // Checked first because fixed widths can push segments beyond the bounds, where they must not
  // take a touch. When they add up to less than the bounds, the strip left over belongs to no
  // segment.
  if (!bounds().contains(point)) return kNoSegment;
  for (size_t i = 0; i < segments_.size(); ++i) {
    if (rectForSegment(i).contains(point)) return static_cast<int>(i);
  }
  return kNoSegment;
}

// Two flexible segments with contents 30 and 50 wide and one fixed at 60 give 60 + 2 * (50 + 24) =
// 208. A fixed segment's content counts towards the height but not the width. With no segments the
// size is 0 by kHeight.
gfx::Size SegmentedControl::intrinsicContentSize() const {
  double fixed = 0, widest = 0, tallest = 0;
  size_t flexible = 0;
  for (const auto& segment : segments_) {
    gfx::Size content = contentSize(segment);
    tallest = std::max(tallest, content.height);
    if (segment.width > 0) {
      fixed += segment.width;
    } else {
      ++flexible;
      widest = std::max(widest, content.width + 2 * kContentPadding);
    }
  }
  // Segments without their own width are as wide as the widest of them needs.
  return {fixed + widest * flexible, std::max(kHeight, tallest + 8)};
}

gfx::Size SegmentedControl::sizeThatFits(gfx::Size /*size*/) const {
  return intrinsicContentSize();
}

void SegmentedControl::touchesBegan(const Touches& touches, const Event& event) {
  bool wasTracking = isTracking();
  Control::touchesBegan(touches, event);
  // Goes on only when this call started the tracking. An extra finger during a touch must not move
  // the highlight, and a control that refused the touch must not show one.
  if (wasTracking || !isTracking()) return;
  int segment = segmentAtPoint(touches.front()->locationInView(this));
  // The index is tested before the lookup, since kNoSegment would read in front of the vector. A
  // disabled segment shows no highlight.
  highlighted_ = segment != kNoSegment && segments_[segment].enabled ? segment : kNoSegment;
  setNeedsDisplay();
}

void SegmentedControl::touchesMoved(const Touches& touches, const Event& event) {
  Control::touchesMoved(touches, event);
  if (!isTracking() || touches.empty()) return;
  int segment = segmentAtPoint(touches.front()->locationInView(this));
  int highlighted = segment != kNoSegment && segments_[segment].enabled ? segment : kNoSegment;
  // Moves arrive often, so a redraw is requested only when the finger crosses into another
  // segment, onto a disabled one or off the control.
  if (highlighted != highlighted_) {
    highlighted_ = highlighted;
    setNeedsDisplay();
  }
}

void SegmentedControl::touchesEnded(const Touches& touches, const Event& event) {
  // Must be read before the base class handles the end of the touch and stops tracking.
  // Afterwards, a lift that ended the tracking would look the same as one that was never tracked.
  bool wasTracking = isTracking();
  int segment = kNoSegment;
  if (wasTracking && !touches.empty()) {
    segment = segmentAtPoint(touches.front()->locationInView(this));
  }
  Control::touchesEnded(touches, event);
  if (!wasTracking || isTracking()) return;
  highlighted_ = kNoSegment;
  setNeedsDisplay();
  // The base control accepts a lift some way outside its bounds, but a choice needs the finger to
  // be on a segment when it lifts.
  if (segment == kNoSegment || !segments_[segment].enabled) return;
  if (segment == selected_ && !momentary_) return;
  // Stored before the event goes out, so an action that asks for the selected index gets the new
  // one. This holds for a momentary control as well, where it tells which segment was tapped.
  selected_ = segment;
  sendActionsForControlEvents(kControlEventValueChanged, &event);
}

void SegmentedControl::touchesCancelled(const Touches& touches, const Event& event) {
  Control::touchesCancelled(touches, event);
  // If another finger was cancelled and the tracked one is still down, the highlight stays.
  if (!isTracking() && highlighted_ != kNoSegment) {
    highlighted_ = kNoSegment;
    setNeedsDisplay();
  }
}

void SegmentedControl::draw(gfx::Context& context, const gfx::Rect& /*rect*/) {
  const gfx::Rect& b = bounds();
  context.setFillColor(kTrack);
  context.fillPath(gfx::Path::roundedRect(b, kCornerRadius));
  if (segments_.empty()) return;

  int shownSelection = momentary_ ? kNoSegment : selected_;
  // Each segment is painted from back to front: backing, divider, then content, so nothing covers
  // the title or image.
  for (size_t i = 0; i < segments_.size(); ++i) {
    gfx::Rect r = rectForSegment(i);
    if (static_cast<int>(i) == shownSelection) {
      context.setFillColor(selectedTint_.value_or(gfx::Color::kWhite));
      context.fillPath(gfx::Path::roundedRect(r.insetBy(kSelectionInset, kSelectionInset),
                                              kCornerRadius - kSelectionInset));
    } else if (static_cast<int>(i) == highlighted_) {
      context.setFillColor(kHighlight);
      context.fillPath(gfx::Path::roundedRect(r.insetBy(kSelectionInset, kSelectionInset),
                                              kCornerRadius - kSelectionInset));
    }
    // Dividers only between two unselected segments.
    if (i > 0 && static_cast<int>(i) != shownSelection &&
        static_cast<int>(i - 1) != shownSelection) {
      // With three segments and the middle one selected, neither divider is drawn. With the first
      // selected, just the one between the second and third is. The line is centred on the
      // boundary and half as high as the segment: 8 to 24 at a height of 32.
      context.setFillColor(kDivider);
      context.fillRect({r.minX() - 0.5, r.minY() + r.height() / 4, 1, r.height() / 2});
    }

    unsigned state = segmentState(i);
    gfx::TextAttributes attributes = titleTextAttributesForState(state);
    double alpha = (state & kControlStateDisabled) ? 0.4 : 1;
    gfx::Rect content = r.insetBy(kContentPadding / 2, kSelectionInset);
    if (auto* image = std::get_if<gfx::Image>(&segments_[i].content)) {
      gfx::Size size = image->size();
      // Images shrink to fit but are not enlarged. A 100 by 32 segment leaves 88 by 28 for
      // content, so an image of 40 by 56 gets the factor 0.5 and is drawn at 20 by 28. The lower
      // limit of 1 on the image's sides avoids dividing by 0.
      double k = std::min({1.0, content.width() / std::max(size.width, 1.0),
                           content.height() / std::max(size.height, 1.0)});
      // A segment narrower than its insets has a negative content width, which would otherwise
      // give a negative scale.
      gfx::Size shown = size * std::max(0.0, k);
      gfx::Rect target{r.midX() - shown.width / 2, r.midY() - shown.height / 2, shown.width,
                       shown.height};
      gfx::ImageDrawOptions options;
      options.alpha = alpha;
      options.tint = attributes.color;
      context.drawImage(*image, target, options);
      continue;
    }
    gfx::TextLayoutOptions options;
    // Keeps the limit positive for segments narrower than the 12 points of horizontal inset.
    options.maxWidth = std::max(1.0, content.width());
    options.maxLines = 1;
    options.font = *attributes.font;
    options.color = *attributes.color;
    gfx::AttributedString title(std::get<std::string>(segments_[i].content), attributes);
    title.setParagraphStyle({gfx::TextAlignment::kCenter, gfx::LineBreakMode::kTruncateTail, 0});
    gfx::TextLayout layout(title, options);
    // Saved and restored around the text so that a disabled segment's alpha does not carry over to
    // the segments after it.
    context.save();
    context.setAlpha(alpha);
    // The paragraph style centres the title across the content width, so x is its left edge. The
    // height is centred by hand from the laid-out size.
    context.drawText(layout, {content.minX(), r.midY() - layout.size().height / 2});
    context.restore();
  }
}

}  // namespace ui
