// A plan's direction control: a four-way pad or an eight-way rocker with a knob that holds the
// W A S D or arrow keys of the remote computer while the finger leans that way.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "stream/plans/VirtualControlItem.h"
#include "ui/event/Touch.h"
#include "ui/view/ImageView.h"
#include "ui/view/View.h"

namespace farview {

class VirtualRuntimeDirectionControlView : public ui::View {
 public:
  explicit VirtualRuntimeDirectionControlView(const gfx::Rect& frame = {});

  void configureWithItem(std::shared_ptr<VirtualControlItem> item);
  const std::shared_ptr<VirtualControlItem>& item() const { return item_; }

  bool impactFeedbackEnabled() const { return impactFeedbackEnabled_; }
  void setImpactFeedbackEnabled(bool enabled) { impactFeedbackEnabled_ = enabled; }
  const std::function<void()>& interactionAction() const { return interactionAction_; }
  void setInteractionAction(std::function<void()> action) {
    interactionAction_ = std::move(action);
  }
  bool isPressed() const { return pressed_; }
  // Eight ways with a knob; else four ways.
  bool isRockerStyle() const;
  bool usesLetters() const;

  // Holds the keys of the directions the point leans to.
  void updateWithPoint(gfx::Point point);
  // Key-ups for held directions not in `directions`, then key-downs for new ones.
  void applyDirections(const std::vector<std::string>& directions);
  void updateKnobPositionForPoint(gfx::Point point);
  // Key-ups for everything held; the knob goes back to the middle and the touch is forgotten.
  void releaseAllDirections();
  const std::vector<std::string>& heldDirections() const { return held_; }
  bool holdsTouch() const { return heldTouch_ != nullptr; }
  // The control is leaving: nothing is sent from now on.
  void detach();

  void refreshAppearance();
  void layoutSubviews() override;

  const std::shared_ptr<ui::ImageView>& backgroundView() const { return backgroundView_; }
  const std::shared_ptr<ui::ImageView>& knobView() const { return knobView_; }
  const std::shared_ptr<ui::ImageView>& topMarkerView() const { return topMarkerView_; }
  const std::shared_ptr<ui::ImageView>& leftMarkerView() const { return leftMarkerView_; }
  const std::shared_ptr<ui::ImageView>& rightMarkerView() const { return rightMarkerView_; }
  const std::shared_ptr<ui::ImageView>& bottomMarkerView() const { return bottomMarkerView_; }

  void touchesBegan(const ui::Touches& touches, const ui::Event& event) override;
  void touchesMoved(const ui::Touches& touches, const ui::Event& event) override;
  void touchesEnded(const ui::Touches& touches, const ui::Event& event) override;
  void touchesCancelled(const ui::Touches& touches, const ui::Event& event) override;

 private:
  const ui::Touch* heldTouchIn(const ui::Touches& touches) const;
  void sendKey(const std::string& direction, bool down);

  std::shared_ptr<VirtualControlItem> item_;
  std::shared_ptr<ui::ImageView> backgroundView_;
  std::shared_ptr<ui::ImageView> knobView_;
  std::shared_ptr<ui::ImageView> topMarkerView_;
  std::shared_ptr<ui::ImageView> leftMarkerView_;
  std::shared_ptr<ui::ImageView> rightMarkerView_;
  std::shared_ptr<ui::ImageView> bottomMarkerView_;
  bool pressed_ = false;
  bool impactFeedbackEnabled_ = false;
  bool detached_ = false;
  std::function<void()> interactionAction_;
  std::vector<std::string> held_;
  const ui::Touch* heldTouch_ = nullptr;
};

}  // namespace farview
