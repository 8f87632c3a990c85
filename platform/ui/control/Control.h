// A view the user operates: it has a state (enabled, selected, highlighted), tracks a touch to
// decide which control events happen, and delivers each event to the target–action pairs
// registered for it, one pair at a time, through sendAction(). Overriding sendAction() is how a
// filter (a throttle, a logger) sees every action the control sends.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "ui/view/View.h"

namespace ui {

// A control's state as a set of flags; kNormal is none of them.
enum ControlState : unsigned {
  kControlStateNormal = 0,
  kControlStateHighlighted = 1 << 0,
  kControlStateDisabled = 1 << 1,
  kControlStateSelected = 1 << 2,
};

enum ControlEvents : uint32_t {
  kControlEventTouchDown = 1 << 0,
  kControlEventTouchDownRepeat = 1 << 1,
  kControlEventTouchDragInside = 1 << 2,
  kControlEventTouchDragOutside = 1 << 3,
  kControlEventTouchDragEnter = 1 << 4,
  kControlEventTouchDragExit = 1 << 5,
  kControlEventTouchUpInside = 1 << 6,
  kControlEventTouchUpOutside = 1 << 7,
  kControlEventTouchCancel = 1 << 8,
  kControlEventValueChanged = 1 << 12,
  kControlEventPrimaryActionTriggered = 1 << 13,
  kControlEventEditingDidBegin = 1 << 16,
  kControlEventEditingChanged = 1 << 17,
  kControlEventEditingDidEnd = 1 << 18,
  kControlEventEditingDidEndOnExit = 1 << 19,
  kControlEventAllTouchEvents = 0x00000FFF,
  kControlEventAllEditingEvents = 0x000F0000,
  kControlEventAllEvents = 0xFFFFFFFF,
};

enum class ContentHorizontalAlignment { kCenter, kLeft, kRight, kFill };
enum class ContentVerticalAlignment { kCenter, kTop, kBottom, kFill };

class Control : public View {
 public:
  using Action = std::function<void(Control& sender, const Event* event)>;
  using ActionId = uint64_t;

  explicit Control(const gfx::Rect& frame = {});

  bool isEnabled() const { return enabled_; }
  virtual void setEnabled(bool enabled);
  bool isSelected() const { return selected_; }
  virtual void setSelected(bool selected);
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool highlighted);
  unsigned state() const;
  // Called after any of the three flags changes, for subclasses that look different per state.
  virtual void stateDidChange() {}

  ContentHorizontalAlignment contentHorizontalAlignment() const { return horizontalAlignment_; }
  void setContentHorizontalAlignment(ContentHorizontalAlignment alignment);
  ContentVerticalAlignment contentVerticalAlignment() const { return verticalAlignment_; }
  void setContentVerticalAlignment(ContentVerticalAlignment alignment);

  // Registers `action` for every event in `events`. With a target, the pair is skipped once the
  // target is gone and can be removed by target; an action without one lives with the control.
  ActionId addTarget(const std::weak_ptr<void>& target, Action action, uint32_t events);
  ActionId addAction(Action action, uint32_t events) {
    return addTarget({}, std::move(action), events);
  }
  // A member function of the target as the action.
  template <typename T>
  ActionId addTarget(const std::shared_ptr<T>& target, void (T::*method)(Control&),
                     uint32_t events) {
    std::weak_ptr<T> weak = target;
    return addTarget(
        std::weak_ptr<void>(target),
        [weak, method](Control& sender, const Event*) {
          if (auto t = weak.lock()) (t.get()->*method)(sender);
        },
        events);
  }
  // Takes `events` off the pairs of `target` (every pair when target is null); a pair left with no
  // events is dropped.
  void removeTarget(const void* target, uint32_t events);
  void removeAction(ActionId id);
  // The events some live pair is registered for.
  uint32_t allControlEvents() const;

  // Delivers `events` to the matching pairs in the order they were added.
  void sendActionsForControlEvents(uint32_t events, const Event* event = nullptr);
  // Delivers one pair's action; `target` is null for an action without one.
  virtual void sendAction(const Action& action, const std::shared_ptr<void>& target,
                          const Event* event);

  // Touch tracking in this control's coordinates: what a touch that began on the control does
  // as it moves and lifts. The touch handlers call these; they are public so that anything that
  // drives a control (tests, keyboard activation) goes through the same rules.
  bool isTracking() const { return tracking_; }
  bool isTouchInside() const { return touchInside_; }
  void trackingBegan(gfx::Point point, const Event* event = nullptr);
  void trackingMoved(gfx::Point point, const Event* event = nullptr);
  void trackingEnded(gfx::Point point, const Event* event = nullptr);
  void trackingCancelled(const Event* event = nullptr);
  // How far outside the bounds a tracked touch still counts as inside.
  static constexpr double kTouchSlop = 70;

  // A disabled control takes no touches.
  std::shared_ptr<View> hitTest(gfx::Point point, const Event* event) override;

  // The control follows the first touch that lands on it and keeps its events to itself.
  void touchesBegan(const Touches& touches, const Event& event) override;
  void touchesMoved(const Touches& touches, const Event& event) override;
  void touchesEnded(const Touches& touches, const Event& event) override;
  void touchesCancelled(const Touches& touches, const Event& event) override;

 private:
  struct Pair {
    ActionId id;
    std::weak_ptr<void> target;
    bool hasTarget;
    Action action;
    uint32_t events;
  };
  bool insideForTracking(gfx::Point point) const;
  // The tracked touch among `touches`, if it is there.
  std::shared_ptr<Touch> trackedIn(const Touches& touches) const;

  bool enabled_ = true;
  bool selected_ = false;
  bool highlighted_ = false;
  bool tracking_ = false;
  bool touchInside_ = false;
  ContentHorizontalAlignment horizontalAlignment_ = ContentHorizontalAlignment::kCenter;
  ContentVerticalAlignment verticalAlignment_ = ContentVerticalAlignment::kCenter;
  std::weak_ptr<Touch> trackedTouch_;
  std::vector<Pair> pairs_;
  ActionId nextId_ = 1;
};

}  // namespace ui
