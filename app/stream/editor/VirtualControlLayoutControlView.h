// One control of a plan as the key-layout editor's canvas draws it: stick, rocker, direction pad,
// image button, mouse button, text key or combination key. A passive picture: the canvas puts its
// recognisers on it, and it never changes its item (the owner edits the item in place and calls
// refreshContents). It ignores the item's frames, alpha, hidden, press mode and auto-hide: the
// owner sets the view's frame and alpha. Also the toolbar's tab highlight and the helpers both
// share. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "gfx/Color.h"
#include "gfx/EdgeInsets.h"
#include "gfx/Font.h"
#include "gfx/Image.h"
#include "stream/plans/VirtualControlItem.h"
#include "ui/layer/ShapeLayer.h"
#include "ui/view/ImageView.h"
#include "ui/view/Label.h"
#include "ui/view/View.h"

namespace farview {

// The identifier starts with "direction_wasd_" or "direction_arrow_" (any kind or style).
bool StreamKeyboardItemIsDirectionPad(const VirtualControlItem& item);
// The identifier starts with "direction_wasd_" or "rocker_wasd_".
bool StreamKeyboardItemUsesWasdGlyphs(const VirtualControlItem& item);
// The editor's artwork from the "DodiVava" bundle; while `selected`, the "_pressed" form when
// there is one. Nothing for an empty name or a missing image.
std::optional<gfx::Image> StreamKeyboardEditorImageNamed(std::string_view name, bool selected);

// The height `text` takes in `font` wrapped at `width` (lines unbounded).
using StreamKeyboardEditorTextMeasurer =
    std::function<double(std::string_view text, const gfx::Font& font, double width)>;
// Replaces the measurer the fitting uses (an empty function puts the text engine back); tests.
void StreamKeyboardEditorSetTextMeasurerForTesting(StreamKeyboardEditorTextMeasurer measurer);
// The largest size from `largest` down in 0.5 steps whose wrapped text fits the height (at most two
// lines); `smallest` when none above it fits. Empty text is `largest` without measuring.
double StreamKeyboardEditorFittedFontSize(std::string_view text, double width, double height,
                                          double largest, double smallest, gfx::FontWeight weight);
// side × 0.12 rounded, held within 3 to 10, on every edge.
gfx::EdgeInsets StreamKeyboardEditorTitleInsets(double side);
gfx::Color StreamKeyboardEditorControlBubbleBackgroundColor(bool selected);

class VirtualControlLayoutControlView : public ui::View {
 public:
  explicit VirtualControlLayoutControlView(std::shared_ptr<VirtualControlItem> item);

  // The very working item, shared with the editor's model.
  const std::shared_ptr<VirtualControlItem>& item() const { return item_; }

  bool editingSelected() const { return editingSelected_; }
  // A change restyles and re-lays the view; the same value again does nothing.
  void setEditingSelected(bool selected);

  // Re-reads the item: images, texts, fonts, alphas and colours.
  void refreshContents();
  void layoutSubviews() override;

  bool isDirectionPadItem() const;
  bool isCustomRockerItem() const;
  // The item's size rate (clamped), or the one its current bounds come nearest.
  int64_t resolvedSizeRate() const;

  const std::shared_ptr<ui::View>& bubbleView() const { return bubbleView_; }
  const std::shared_ptr<ui::ImageView>& primaryImageView() const { return primaryImageView_; }
  const std::shared_ptr<ui::ImageView>& secondaryImageView() const { return secondaryImageView_; }
  const std::shared_ptr<ui::ImageView>& topMarkerImageView() const { return topMarker_; }
  const std::shared_ptr<ui::ImageView>& leftMarkerImageView() const { return leftMarker_; }
  const std::shared_ptr<ui::ImageView>& rightMarkerImageView() const { return rightMarker_; }
  const std::shared_ptr<ui::ImageView>& bottomMarkerImageView() const { return bottomMarker_; }
  const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
  const std::shared_ptr<ui::Label>& detailLabel() const { return detailLabel_; }
  // How often the contents were re-read (a re-selection must not).
  int refreshCountForTesting() const { return refreshCount_; }

 private:
  void applyResolvedLabelFonts(const gfx::Rect& titleFrame, const gfx::Rect& detailFrame);
  void hideMarkerImageViews();
  void applyMarkerImagesForSelectedState();
  void layoutDirectionPadMarkersInBounds(const gfx::Rect& rect);

  std::shared_ptr<VirtualControlItem> item_;
  std::shared_ptr<ui::View> bubbleView_;
  std::shared_ptr<ui::ImageView> primaryImageView_;
  std::shared_ptr<ui::ImageView> secondaryImageView_;
  std::shared_ptr<ui::ImageView> topMarker_;
  std::shared_ptr<ui::ImageView> leftMarker_;
  std::shared_ptr<ui::ImageView> rightMarker_;
  std::shared_ptr<ui::ImageView> bottomMarker_;
  std::shared_ptr<ui::Label> titleLabel_;
  std::shared_ptr<ui::Label> detailLabel_;
  bool editingSelected_ = false;
  int refreshCount_ = 0;
};

// The shape behind the toolbar's selected tab: a rectangle with its lower-left corner cut off.
class StreamKeyboardEditorTabHighlightView : public ui::View {
 public:
  explicit StreamKeyboardEditorTabHighlightView(const gfx::Rect& frame = {});
  const std::shared_ptr<ui::ShapeLayer>& shapeLayer() const { return shapeLayer_; }
  void layoutSubviews() override;

 private:
  std::shared_ptr<ui::ShapeLayer> shapeLayer_;
};

}  // namespace farview
