// A plan's key, mouse-button, wheel or combination-key control: an icon, or a round bubble with
// the key's title, brighter while pressed.
#pragma once

#include <memory>

#include "stream/overlay/VirtualGameButton.h"
#include "stream/plans/VirtualControlItem.h"
#include "ui/view/ImageView.h"
#include "ui/view/Label.h"

namespace farview {

class VirtualRuntimeActionButton : public VirtualGameButton {
 public:
  explicit VirtualRuntimeActionButton(const gfx::Rect& frame = {});

  // Keeps the item and shows its title (the trimmed name, else the identifier).
  void configureWithItem(std::shared_ptr<VirtualControlItem> item);
  const std::shared_ptr<VirtualControlItem>& item() const { return item_; }
  bool isPressed() const { return pressed_; }

  void refreshAppearance();
  void layoutSubviews() override;

  // Icon mode: images and mouse controls show their picture; text and combination keys a bubble.
  bool showsIcon() const;
  const std::shared_ptr<ui::View>& bubbleView() const { return bubbleView_; }
  const std::shared_ptr<ui::ImageView>& iconView() const { return iconView_; }
  const std::shared_ptr<ui::Label>& contentTitleLabel() const { return contentTitleLabel_; }

  // The title's font size for a title in a box: from the size rate's size down in 0.5-point steps
  // until the text fits two lines of the box, never below the size of rate 1.
  static double fittedTitleFontSize(const std::string& title, gfx::Size box, double startSize,
                                    double floorSize);

 protected:
  void showPressed(bool pressed) override;

 private:
  std::shared_ptr<VirtualControlItem> item_;
  std::shared_ptr<ui::View> bubbleView_;
  std::shared_ptr<ui::ImageView> iconView_;
  std::shared_ptr<ui::Label> contentTitleLabel_;
  bool pressed_ = false;
};

}  // namespace farview
