/*
 * Draws one on-screen control inside the layout editor, plus the tab highlight shape used by that
 * editor. A control view works in two passes: refreshContents picks images, texts, colours and
 * opacity from the item and the selected flag, then layoutSubviews places the pieces and settles
 * the final font sizes from the real bounds. Both passes branch on the same cases in the same
 * order: direction pad, stick, then display style. They share the subviews built once in the
 * constructor, so each pass has to undo what another case may have left visible. The free
 * functions supply image lookup, font fitting, insets and bubble colour.
 */
#include "stream/editor/VirtualControlLayoutControlView.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "gfx/AffineTransform.h"
#include "gfx/Path.h"
#include "gfx/TextLayout.h"
#include "kit/Images.h"
#include "stream/overlay/StreamRuntimeImages.h"
#include "stream/plans/VirtualControlLayoutBuilder.h"

namespace farview {

namespace {

constexpr gfx::Color kSelectedGreen = gfx::Color::fromRGBA(83 / 255.0, 247 / 255.0, 161 / 255.0);

// Without the selected variant.
std::optional<gfx::Image> plainImageNamed(std::string_view name) {
  if (name.empty()) return std::nullopt;
  return kit::dy_imgWithName(name, kOverlayBundleName);
}

// Takes no touches, so the images never compete with the control view for them.
std::shared_ptr<ui::ImageView> passiveImageView(bool hidden) {
  auto view = std::make_shared<ui::ImageView>();
  view->setContentMode(ui::ContentMode::kScaleAspectFit);
  view->setUserInteractionEnabled(false);
  view->setHidden(hidden);
  return view;
}

// The two-line limit with tail truncation matches the height StreamKeyboardEditorFittedFontSize
// allows. Text that still overflows at the smallest size is cut with an ellipsis instead of
// growing past its frame.
std::shared_ptr<ui::Label> passiveLabel(double alpha, const gfx::Font& font) {
  auto label = std::make_shared<ui::Label>();
  label->setTextAlignment(gfx::TextAlignment::kCenter);
  label->setTextColor(gfx::Color::kWhite.withAlpha(alpha));
  label->setFont(font);
  label->setNumberOfLines(2);
  label->setLineBreakMode(gfx::LineBreakMode::kTruncateTail);
  label->setUserInteractionEnabled(false);
  label->setHidden(true);
  return label;
}

void clearLayerDecoration(ui::Layer& layer) {
  layer.setBorderWidth(0);
  layer.setBorderColor(gfx::Color::kClear);
  layer.setShadowColor(gfx::Color::kClear);
  layer.setShadowOpacity(0);
  layer.setShadowRadius(0);
  layer.setShadowOffset({0, 0});
}

// Returns the height of the text once wrapped to the given width; the width is an input only.
double measureWithTextEngine(std::string_view text, const gfx::Font& font, double width) {
  gfx::TextLayout::Options options;
  options.maxWidth = width;
  options.font = font;
  return gfx::TextLayout(text, options).size().height;
}

// Returns a reference to one function-local instance, so a measurer assigned through it is used by
// every later fit in the process.
StreamKeyboardEditorTextMeasurer& textMeasurer() {
  static StreamKeyboardEditorTextMeasurer measurer = measureWithTextEngine;
  return measurer;
}

}  // namespace

bool StreamKeyboardItemIsDirectionPad(const VirtualControlItem& item) {
  return StreamKeyboardItemIsDirectionPad(item.identifier());
}

// Covers two kinds of control: for direction pads the answer selects letter markers instead of
// arrows, for rockers it selects the disc image.
bool StreamKeyboardItemUsesWasdGlyphs(const VirtualControlItem& item) {
  return item.identifier().starts_with("direction_wasd_") ||
         item.identifier().starts_with("rocker_wasd_");
}

std::optional<gfx::Image> StreamKeyboardEditorImageNamed(std::string_view name, bool selected) {
  // Has to come before the suffix is added, because an empty name would otherwise become the
  // non-empty name "_pressed".
  if (name.empty()) return std::nullopt;
  if (selected) {
    // A missing pressed image is not an error: the lookup falls through to the plain one, and
    // selection then shows only through opacity.
    if (auto pressed = plainImageNamed(std::string(name) + "_pressed")) return pressed;
  }
  return plainImageNamed(name);
}

void StreamKeyboardEditorSetTextMeasurerForTesting(StreamKeyboardEditorTextMeasurer measurer) {
  // Passing an empty measurer restores the real text engine.
  textMeasurer() = measurer ? std::move(measurer) : measureWithTextEngine;
}

// Walks down from the largest size in half-point steps and returns the first one whose wrapped
// text fits. With limits 20 and 10 it tries 20, 19.5 and so on to 10.5, then returns 10 without
// measuring it, so the result at the lower limit may still overflow. Empty text gets the largest
// size at once.
double StreamKeyboardEditorFittedFontSize(std::string_view text, double width, double height,
                                          double largest, double smallest,
                                          gfx::FontWeight weight) {
  if (text.empty()) return largest;
  // Degenerate frames, such as those before the first real layout, are raised to one point so that
  // measuring never sees a zero or negative width.
  width = std::max(width, 1.0);
  height = std::max(height, 1.0);
  if (largest <= smallest) return smallest;
  for (double size = largest; size > smallest; size -= 0.5) {
    gfx::Font font = gfx::Font::system(size, weight);
    // The text may use the box height or two lines, whichever is less, so a tall box does not
    // admit a third line. The half point absorbs rounding: a 40-point box accepts a measured
    // height of 40 against a limit of 40.5.
    double allowed = std::min(height, std::ceil(2 * font.lineHeight())) + 0.5;
    if (std::ceil(textMeasurer()(text, font, width)) <= allowed) return size;
  }
  return smallest;
}

// Twelve percent of the side, rounded, then kept between 3 and 10. A side of 60 gives 7, a side of
// 20 gives 3 and a side of 100 gives 10.
gfx::EdgeInsets StreamKeyboardEditorTitleInsets(double side) {
  double inset = std::round(static_cast<float>(side) * 0.12f);
  return gfx::EdgeInsets::uniform(std::clamp(inset, 3.0, 10.0));
}

gfx::Color StreamKeyboardEditorControlBubbleBackgroundColor(bool selected) {
  return selected ? kSelectedGreen.withAlpha(0.16) : gfx::Color::kBlack.withAlpha(0.24);
}

// Subviews are added back to front: the bubble lies beneath the images, the stick knob above its
// disc, and the labels on top. refreshContents must come last because it uses all of these views.
VirtualControlLayoutControlView::VirtualControlLayoutControlView(
    std::shared_ptr<VirtualControlItem> item)
    : item_(std::move(item)) {
  setBackgroundColor(gfx::Color::kClear);
  layer()->setCornerRadius(18);
  clearLayerDecoration(*layer());

  bubbleView_ = std::make_shared<ui::View>();
  bubbleView_->setUserInteractionEnabled(false);
  bubbleView_->setHidden(true);
  primaryImageView_ = passiveImageView(false);
  secondaryImageView_ = passiveImageView(true);
  topMarker_ = passiveImageView(true);
  leftMarker_ = passiveImageView(true);
  rightMarker_ = passiveImageView(true);
  bottomMarker_ = passiveImageView(true);
  titleLabel_ = passiveLabel(1, gfx::Font::system(20, gfx::FontWeight::kSemibold));
  detailLabel_ = passiveLabel(0.76, gfx::Font::system(12, gfx::FontWeight::kMedium));
  addSubview(bubbleView_);
  for (const auto& view : {primaryImageView_, secondaryImageView_, topMarker_, leftMarker_,
                           rightMarker_, bottomMarker_}) {
    addSubview(view);
  }
  addSubview(titleLabel_);
  addSubview(detailLabel_);
  refreshContents();
}

bool VirtualControlLayoutControlView::isDirectionPadItem() const {
  return item_ && StreamKeyboardItemIsDirectionPad(*item_);
}

bool VirtualControlLayoutControlView::isCustomRockerItem() const {
  return item_ && (item_->identifier().starts_with("rocker_wasd_") ||
                   item_->identifier().starts_with("rocker_arrow_"));
}

// A stored rate of 1 or more wins after clamping; otherwise the rate is worked out from the
// current bounds. The answer can therefore change with the view's size, which is why layout asks
// again instead of reusing the rate from refreshContents.
int64_t VirtualControlLayoutControlView::resolvedSizeRate() const {
  if (!item_) return VirtualControlLayoutBuilder::defaultSizeRate();
  if (item_->sizeRate() >= 1) return VirtualControlLayoutBuilder::clampedSizeRate(item_->sizeRate());
  return VirtualControlLayoutBuilder::resolvedSizeRateForControlItem(*item_, bounds());
}

void VirtualControlLayoutControlView::setEditingSelected(bool selected) {
  // Setting the same state again does no work and leaves refreshCount_ unchanged.
  if (selected == editingSelected_) return;
  editingSelected_ = selected;
  clearLayerDecoration(*layer());
  refreshContents();
  setNeedsLayout();
}

void VirtualControlLayoutControlView::refreshContents() {
  // Counts every pass, including the one from the constructor and those that return early for a
  // missing item.
  ++refreshCount_;
  const bool selected = editingSelected_;
  // Without a stored rate this uses the default, not the bounds. The fonts set from it are
  // provisional, since applyResolvedLabelFonts replaces the title font in layout and the detail
  // font when that label has room.
  int64_t rate = VirtualControlLayoutBuilder::clampedSizeRate(
      item_ && item_->sizeRate() > 0 ? item_->sizeRate()
                                     : VirtualControlLayoutBuilder::defaultSizeRate());
  double titleSize = VirtualControlLayoutBuilder::resolvedTitleFontSizeForRate(rate);
  double nameSize = VirtualControlLayoutBuilder::resolvedNameFontSizeForRate(rate);

  // Returns the subviews to a common starting state, so each branch below only states its
  // differences. Markers are hidden even for a direction pad; layoutDirectionPadMarkersInBounds
  // shows them again, so a layout has to follow.
  titleLabel_->setHidden(true);
  detailLabel_->setHidden(true);
  primaryImageView_->setHidden(false);
  secondaryImageView_->setHidden(true);
  for (const auto& marker : {topMarker_, leftMarker_, rightMarker_, bottomMarker_}) {
    marker->setAlpha(1);
    marker->setHidden(true);
  }

  bubbleView_->setBackgroundColor(StreamKeyboardEditorControlBubbleBackgroundColor(selected));
  bubbleView_->layer()->setBorderWidth(1.4);
  bubbleView_->layer()->setBorderColor(selected ? kSelectedGreen.withAlpha(0.40)
                                                : gfx::Color::kWhite.withAlpha(0.18));

  if (!item_) {
    setNeedsLayout();
    return;
  }
  const VirtualControlItem& item = *item_;
  const std::string imageName = item.imageName().value_or("");
  auto pick = [selected](double normal, double chosen) { return selected ? chosen : normal; };

  if (isDirectionPadItem()) {
    primaryImageView_->setImage(StreamKeyboardEditorImageNamed("bg_direction", selected));
    primaryImageView_->setAlpha(pick(0.74, 0.84));
    // Also sets the marker transforms, which the following layout reads to size them.
    applyMarkerImagesForSelectedState();
    for (const auto& marker : {topMarker_, leftMarker_, rightMarker_, bottomMarker_}) {
      marker->setAlpha(pick(0.84, 0.94));
    }
  } else if (item.kind() == VirtualControlKindStick) {
    if (isCustomRockerItem()) {
      const char* disc = StreamKeyboardItemUsesWasdGlyphs(item) ? "bg_wheel_wasd" : "bg_wheel";
      primaryImageView_->setImage(StreamKeyboardEditorImageNamed(disc, selected));
      primaryImageView_->setAlpha(pick(0.76, 0.86));
      secondaryImageView_->setImage(plainImageNamed("ic_wheel_control"));
      secondaryImageView_->setAlpha(pick(0.82, 0.92));
    } else {
      primaryImageView_->setImage(plainImageNamed("StickOuter"));
      primaryImageView_->setAlpha(pick(0.72, 0.82));
      secondaryImageView_->setImage(plainImageNamed("StickInner"));
      secondaryImageView_->setAlpha(pick(0.84, 0.94));
    }
    secondaryImageView_->setHidden(false);
  } else {
    const int64_t style = item.displayStyle();
    if (style == VirtualControlDisplayStyleImage) {
      // Image style keeps the plain picture when selected; only its opacity changes. Mouse style
      // below does look for a pressed variant.
      primaryImageView_->setImage(plainImageNamed(imageName));
      primaryImageView_->setAlpha(pick(0.78, 0.86));
    } else {
      if (style == VirtualControlDisplayStyleMouse) {
        primaryImageView_->setImage(StreamKeyboardEditorImageNamed(imageName, selected));
        primaryImageView_->setAlpha(pick(0.78, 0.86));
      } else {
        primaryImageView_->setHidden(true);
        primaryImageView_->setImage(std::nullopt);
      }
      const std::string& name = item.displayName().value_or("");
      // The identifier stands in when the item has no display name, so the title is not left blank
      // by a missing name.
      titleLabel_->setText(name.empty() ? item.identifier() : name);
      titleLabel_->setHidden(style == VirtualControlDisplayStyleMouse);
      titleLabel_->setFont(gfx::Font::system(titleSize, gfx::FontWeight::kSemibold));
      titleLabel_->setTextColor(gfx::Color::kWhite);
      detailLabel_->setFont(gfx::Font::system(nameSize, gfx::FontWeight::kMedium));
      detailLabel_->setText(item.detailText().value_or(""));
      // A first decision only: layout hides this label again and shows it just when the view is
      // tall enough to hold it.
      detailLabel_->setHidden(!(style == VirtualControlDisplayStyleHotkey && selected &&
                                !item.detailText().value_or("").empty()));
    }
  }
  setNeedsLayout();
}

void VirtualControlLayoutControlView::layoutSubviews() {
  ui::View::layoutSubviews();
  const gfx::Rect b = bounds();
  const double w = b.width(), h = b.height(), m = std::min(w, h);

  // Must match the branch order in refreshContents, because the images set there are the ones
  // being placed here.
  if (isDirectionPadItem()) {
    bubbleView_->setHidden(true);
    titleLabel_->setFrame({});
    detailLabel_->setFrame({});
    secondaryImageView_->setHidden(true);
    primaryImageView_->setFrame(b);
    layoutDirectionPadMarkersInBounds(b);
    return;
  }
  if (item_ && item_->kind() == VirtualControlKindStick) {
    primaryImageView_->setFrame(b);
    // The knob scales with the shorter side but has a floor. In a 100-point box it is 28 for a
    // custom rocker and 56 for a plain stick; in a 40-point box the floors give 18 and 28.
    double knob = isCustomRockerItem() ? std::max(18.0, m * 0.28) : std::max(28.0, m * 0.56);
    secondaryImageView_->setHidden(false);
    secondaryImageView_->setBounds({0, 0, knob, knob});
    secondaryImageView_->setCenter({b.midX(), b.midY()});
    hideMarkerImageViews();
    return;
  }
  secondaryImageView_->setHidden(true);
  hideMarkerImageViews();
  // A missing item is laid out as text, so the hotkey branch below can use item_ without checking
  // it.
  const int64_t style = item_ ? item_->displayStyle() : VirtualControlDisplayStyleText;
  if (style == VirtualControlDisplayStyleImage || style == VirtualControlDisplayStyleMouse) {
    bubbleView_->setHidden(true);
    primaryImageView_->setFrame(b);
    return;
  }
  bubbleView_->setHidden(false);
  detailLabel_->setHidden(true);
  primaryImageView_->setFrame({});
  if (style == VirtualControlDisplayStyleHotkey) {
    double detail = 0;
    // The detail line gets only the height left under a square of the shorter side, less a 2-point
    // gap. At 60 by 80 that is 80 - 60 - 2 = 18 points; a square or wide view has none and shows
    // no detail.
    if (editingSelected_ && !item_->detailText().value_or("").empty() && h - m - 2 > 0) {
      detail = h - m - 2;
    }
    // At 60 by 80 the bubble is 60 wide whether or not the detail line is present, so selecting
    // the control does not resize it. At 80 by 60 it is 60 wide and x becomes 10, which centres
    // it.
    double side = std::min(w, std::max(42.0, h - detail));
    double x = (w - side) * 0.5;
    bubbleView_->setFrame({x, 0, side, side});
    bubbleView_->layer()->setCornerRadius(side * 0.5);
    double i = StreamKeyboardEditorTitleInsets(side).top;
    gfx::Rect titleFrame{x + i, i, side - 2 * i, side - 2 * i};
    titleLabel_->setFrame(titleFrame);
    gfx::Rect detailFrame;
    if (detail > 0) {
      detailLabel_->setHidden(false);
      detailLabel_->setFrame({0, side + 2, w, detail});
      detailFrame = detailLabel_->frame();
    }
    applyResolvedLabelFonts(titleFrame, detailFrame);
    return;
  }
  bubbleView_->setFrame(b);
  // Half the shorter side gives rounded ends: a circle for a square view, a pill otherwise. A 100
  // by 40 view gets a radius of 20.
  bubbleView_->layer()->setCornerRadius(m * 0.5);
  gfx::Rect titleFrame = b.inset(StreamKeyboardEditorTitleInsets(m));
  titleLabel_->setFrame(titleFrame);
  applyResolvedLabelFonts(titleFrame, {});
}

// Fits each label between the size for the item's rate and the size for rate 1. Both frames must
// be final, as they bound the text. An empty detail frame means the detail label is not shown, and
// its font stays as it was.
void VirtualControlLayoutControlView::applyResolvedLabelFonts(const gfx::Rect& titleFrame,
                                                              const gfx::Rect& detailFrame) {
  int64_t rate = resolvedSizeRate();
  using Builder = VirtualControlLayoutBuilder;
  double title = StreamKeyboardEditorFittedFontSize(
      titleLabel_->text(), titleFrame.width(), titleFrame.height(),
      Builder::resolvedTitleFontSizeForRate(rate), Builder::resolvedTitleFontSizeForRate(1),
      gfx::FontWeight::kSemibold);
  titleLabel_->setFont(gfx::Font::system(title, gfx::FontWeight::kSemibold));
  if (detailFrame.isEmpty() || detailLabel_->text().empty()) return;
  double detail = StreamKeyboardEditorFittedFontSize(
      detailLabel_->text(), detailFrame.width(), detailFrame.height(),
      Builder::resolvedNameFontSizeForRate(rate), Builder::resolvedNameFontSizeForRate(1),
      gfx::FontWeight::kMedium);
  detailLabel_->setFont(gfx::Font::system(detail, gfx::FontWeight::kMedium));
}

void VirtualControlLayoutControlView::hideMarkerImageViews() {
  for (const auto& marker : {topMarker_, leftMarker_, rightMarker_, bottomMarker_}) {
    marker->setHidden(true);
  }
}

void VirtualControlLayoutControlView::applyMarkerImagesForSelectedState() {
  const bool selected = editingSelected_;
  if (item_ && StreamKeyboardItemUsesWasdGlyphs(*item_)) {
    topMarker_->setImage(StreamKeyboardEditorImageNamed("ic_game_w", selected));
    leftMarker_->setImage(StreamKeyboardEditorImageNamed("ic_game_a", selected));
    rightMarker_->setImage(StreamKeyboardEditorImageNamed("ic_game_d", selected));
    bottomMarker_->setImage(StreamKeyboardEditorImageNamed("ic_game_s", selected));
    for (const auto& marker : {topMarker_, leftMarker_, rightMarker_, bottomMarker_}) {
      // The letters must stand upright, so any rotation is reset to identity; the identity also
      // tells the placing code not to swap width and height.
      marker->setTransform(gfx::AffineTransform());
    }
    return;
  }
  constexpr double kPi = std::numbers::pi;
  // One upward arrow image serves all four directions. Each angle turns it to point outward from
  // the centre.
  const std::pair<const std::shared_ptr<ui::ImageView>*, double> arrows[] = {
      {&topMarker_, 0}, {&rightMarker_, kPi / 2}, {&bottomMarker_, kPi}, {&leftMarker_, -kPi / 2}};
  for (const auto& [marker, angle] : arrows) {
    (*marker)->setImage(StreamKeyboardEditorImageNamed("ic_game_up", selected));
    (*marker)->setTransform(angle == 0 ? gfx::AffineTransform()
                                       : gfx::AffineTransform::rotation(angle));
  }
}

void VirtualControlLayoutControlView::layoutDirectionPadMarkersInBounds(const gfx::Rect& r) {
  double m = std::min(r.width(), r.height());
  // Edge gap, breadth and length of a marker, as rounded shares of the shorter side. For a
  // 120-point pad these are 10, 30 and 37, so the top marker is 30 by 37 and the left one 37 by
  // 30.
  double e = std::round(m * 0.083), b = std::round(m * 0.25), l = std::round(m * 0.308);
  // A marker turned a quarter is sized before turning, so that it covers the frame once turned.
  auto place = [](const std::shared_ptr<ui::ImageView>& view, const gfx::Rect& frame) {
    // The transform's b entry is the sine of the angle: about 1 or -1 for a quarter turn, near 0
    // for none or a half turn. A left arrow meant to cover 37 by 30 thus gets bounds of 30 by 37,
    // while a letter keeps 37 by 30.
    bool quarterTurn = std::abs(view->transform().b) > 0.5;
    gfx::Size size = quarterTurn ? gfx::Size{frame.height(), frame.width()} : frame.size;
    // Bounds and centre are set instead of the frame because they do not depend on the rotation.
    view->setBounds({0, 0, size.width, size.height});
    view->setCenter(frame.center());
    view->setHidden(false);
  };
  place(topMarker_, {r.midX() - b / 2, r.minY() + e, b, l});
  place(bottomMarker_, {r.midX() - b / 2, r.maxY() - e - l, b, l});
  place(leftMarker_, {r.minX() + e, r.midY() - b / 2, l, b});
  place(rightMarker_, {r.maxX() - e - l, r.midY() - b / 2, l, b});
}

// A backdrop that takes no touches. Its fill comes from a shape layer whose path is rebuilt on
// each layout, so the constructor sets only colours and line width.
StreamKeyboardEditorTabHighlightView::StreamKeyboardEditorTabHighlightView(
    const gfx::Rect& frame) {
  setFrame(frame);
  setBackgroundColor(gfx::Color::kClear);
  setUserInteractionEnabled(false);
  shapeLayer_ = std::make_shared<ui::ShapeLayer>();
  shapeLayer_->setFillColor(gfx::Color::fromWhite(0.12, 0.92));
  shapeLayer_->setStrokeColor(gfx::Color::kWhite.withAlpha(0.04));
  shapeLayer_->setLineWidth(1);
  layer()->addSublayer(shapeLayer_);
}

void StreamKeyboardEditorTabHighlightView::layoutSubviews() {
  ui::View::layoutSubviews();
  double w = bounds().width(), h = bounds().height();
  // The bottom-left corner is cut off by a slanted edge. The cut runs 24 percent of the width
  // along the bottom, at most 22 points, and starts 68 percent of the way down the left side. A
  // 100 by 50 view is cut from (22, 50) to (0, 34).
  double c = std::min(22.0, w * 0.24);
  gfx::Path path;
  path.moveTo({0, 0});
  path.lineTo({w, 0});
  path.lineTo({w, h});
  path.lineTo({c, h});
  path.lineTo({0, 0.68 * h});
  path.close();
  // The layer takes the view's bounds so that the path's coordinates, which start at zero, line up
  // with the view.
  shapeLayer_->setFrame(bounds());
  shapeLayer_->setPath(path);
}

}  // namespace farview
