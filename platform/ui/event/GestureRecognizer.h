// Turns touches (or pointer hover and scroll) on a view into one gesture, and tells its targets as
// the gesture goes through its states. Recognizers see every touch before the views do; one that
// recognizes can cancel the touches the views got, and holds off the others on the same touches
// unless they may recognize together.
//
// Discrete gestures (a tap) go from possible to recognized or failed; continuous ones (a pan) go
// from possible to began, changed as often as they move, then ended or cancelled; or they fail.
// Once the touches of a finished gesture have all lifted the recognizer is reset to possible.
//
// Targets are called on began, changed, ended (recognized) and cancelled; never on failed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gfx/Point.h"
#include "ui/event/Responder.h"
#include "ui/event/Touch.h"

namespace ui {

class Event;
class EventDispatcher;
class GestureRecognizerDelegate;
class View;

enum class GestureRecognizerState {
  kPossible,
  kBegan,
  kChanged,
  kEnded,
  kCancelled,
  kFailed,
  kRecognized = kEnded,
};

// Began or changed: the gesture is under way.
inline bool isGestureActive(GestureRecognizerState state) {
  return state == GestureRecognizerState::kBegan || state == GestureRecognizerState::kChanged;
}

class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
 public:
  using State = GestureRecognizerState;
  using Action = std::function<void(GestureRecognizer&)>;
  using ActionId = uint64_t;

  explicit GestureRecognizer(Action action = nullptr);
  virtual ~GestureRecognizer();
  GestureRecognizer(const GestureRecognizer&) = delete;
  GestureRecognizer& operator=(const GestureRecognizer&) = delete;

  ActionId addTarget(Action action);
  // A member function of a target held weakly: once the target is gone nothing is called.
  template <class T, class R>
  ActionId addTarget(const std::shared_ptr<T>& target, void (T::*method)(R&)) {
    std::weak_ptr<T> weak = target;
    return addTarget([weak, method](GestureRecognizer& recognizer) {
      auto strong = weak.lock();
      auto* typed = dynamic_cast<R*>(&recognizer);
      if (strong && typed) ((*strong).*method)(*typed);
    });
  }
  void removeTarget(ActionId id);

  State state() const { return state_; }
  // The view the recognizer is attached to.
  std::shared_ptr<View> view() const { return view_.lock(); }

  // A recognizer that is switched off while it recognizes is cancelled; one that is off gets no
  // touches.
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled);

  // Whether the view's touches are cancelled once the gesture is recognized (default on).
  bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
  void setCancelsTouchesInView(bool on) { cancelsTouchesInView_ = on; }
  // Whether the view gets touchesBegan only after this recognizer has failed (default off).
  bool delaysTouchesBegan() const { return delaysTouchesBegan_; }
  void setDelaysTouchesBegan(bool on) { delaysTouchesBegan_ = on; }
  // Whether the view gets touchesEnded only once this recognizer has decided (default on); if it
  // then recognizes, the view gets touchesCancelled instead.
  bool delaysTouchesEnded() const { return delaysTouchesEnded_; }
  void setDelaysTouchesEnded(bool on) { delaysTouchesEnded_ = on; }

  const std::string& name() const { return name_; }
  void setName(std::string name) { name_ = std::move(name); }

  std::shared_ptr<GestureRecognizerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<GestureRecognizerDelegate>& delegate) {
    delegate_ = delegate;
  }

  // This recognizer begins only once `other` has failed (or never got the touches); if `other`
  // recognizes, this one fails.
  void requireGestureRecognizerToFail(const std::shared_ptr<GestureRecognizer>& other);

  // The kinds of touch the recognizer takes; all kinds by default. Hover and scroll count as
  // indirect pointer input.
  void setAllowedTouchTypes(const std::vector<TouchType>& types);
  bool allowsTouchType(TouchType type) const;

  // The touches the recognizer is tracking now.
  size_t numberOfTouches() const { return touches_.size(); }
  // The centroid of the tracked touches (the pointer, for hover and scroll), in `view`'s
  // coordinates; where they last were once they have lifted.
  gfx::Point locationInView(const View* view) const;
  gfx::Point locationOfTouch(size_t index, const View* view) const;

  // Whether this recognizer, by recognizing, makes `other` fail, and the reverse. Both must
  // agree for one to block the other.
  virtual bool canPreventGestureRecognizer(const GestureRecognizer& other) const { return true; }
  virtual bool canBePreventedByGestureRecognizer(const GestureRecognizer& other) const {
    return true;
  }

 protected:
  // Subclasses move through the states here; the dispatcher may hold a transition back (a
  // recognizer this one waits for has not failed yet) or turn it into a failure (another
  // recognizer already owns the touches).
  void setState(State state);

  virtual void touchesBegan(const Touches& touches, const Event& event) {}
  virtual void touchesMoved(const Touches& touches, const Event& event) {}
  virtual void touchesEnded(const Touches& touches, const Event& event) {}
  virtual void touchesCancelled(const Touches& touches, const Event& event) {}
  // Hover and scroll steps the recognizer wants, asked with the first step of each.
  virtual bool acceptsPointerEvent(const Event& event) const { return false; }
  virtual void pointerEvent(const Event& event) {}
  // Back to the initial state, after a gesture has finished.
  virtual void reset() {}
  // True while the recognizer, with no touch down, still waits for more (a second tap).
  virtual bool isAwaitingMoreInput() const { return false; }

  // Stops delivering `touch` to this recognizer.
  void ignoreTouch(const std::shared_ptr<Touch>& touch);
  const Touches& touches() const { return touches_; }
  // Location of `touch` in the window, where the recognizer's own arithmetic is done.
  static gfx::Point windowLocation(const Touch& touch) { return touch.locationInView(nullptr); }
  static gfx::Point windowLocation(const Event& event);
  // Converts a window point to `view`'s coordinates.
  gfx::Point windowToView(gfx::Point point, const View* view) const;
  // Converts a vector measured in the window to `view`'s coordinates, and back.
  gfx::Point windowVectorToView(gfx::Point vector, const View* view) const;
  gfx::Point viewVectorToWindow(gfx::Point vector, const View* view) const;

 private:
  friend class EventDispatcher;
  friend class View;

  bool isFinished() const {
    return state_ == State::kEnded || state_ == State::kCancelled || state_ == State::kFailed;
  }
  bool hasActiveInput() const { return !touches_.empty() || pointerActive_; }
  // Moves to `state` and calls the targets.
  void applyState(State state);
  void updateLastLocation();
  void attachToView(const std::shared_ptr<View>& view);
  // Links a recognizer attached while its view was still being constructed.
  void linkView(const std::shared_ptr<View>& view) {
    if (view_.expired()) view_ = view;
  }
  void detachFromView();

  std::weak_ptr<View> view_;
  std::vector<std::pair<ActionId, Action>> actions_;
  ActionId nextActionId_ = 1;
  State state_ = State::kPossible;
  bool enabled_ = true;
  bool cancelsTouchesInView_ = true;
  bool delaysTouchesBegan_ = false;
  bool delaysTouchesEnded_ = true;
  std::string name_;
  std::weak_ptr<GestureRecognizerDelegate> delegate_;
  std::vector<std::weak_ptr<GestureRecognizer>> requiredToFail_;
  unsigned allowedTouchTypes_ = ~0u;

  // Dispatcher bookkeeping, valid while the recognizer takes part in a gesture.
  EventDispatcher* dispatcher_ = nullptr;
  Touches touches_;
  // Every touch given since the last reset: recognizers that shared one compete.
  std::vector<std::weak_ptr<Touch>> sequenceTouches_;
  // The hover or scroll gesture this recognizer takes part in (0: none), and whether it still
  // runs.
  uint64_t pointerGesture_ = 0;
  bool pointerActive_ = false;
  gfx::Point pointerLocation_;
  gfx::Point lastLocation_;
  // Transitions held back until the recognizers this one waits for have failed.
  std::vector<State> deferred_;
};

}  // namespace ui
