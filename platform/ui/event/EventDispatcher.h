// Delivers the input of one window: the host (or a test driver) hands it touches, pointer
// motion, buttons, scrolls, keys and text; it hit-tests, runs the gesture recognizers first, then
// the views, and keeps every touch with the view it began in until it ends.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "gfx/Point.h"
#include "ui/event/Event.h"
#include "ui/event/Key.h"
#include "ui/event/Touch.h"

namespace base {
class Timer;
}

namespace ui {

class GestureRecognizer;
enum class GestureRecognizerState;
class KeyInput;
class Press;
class Responder;
class View;
class Window;

class EventDispatcher {
 public:
  // One change of one touch as the host reports it.
  struct TouchInput {
    uint64_t id = 0;  // the host's identity of the finger, stable from down to up
    TouchPhase phase = TouchPhase::kBegan;  // began, moved, ended or cancelled
    gfx::Point location;                    // window coordinates
    TouchType type = TouchType::kDirect;
    double force = 0;
    double maximumPossibleForce = 0;
  };

  // A wheel notch scrolls this far.
  static constexpr double kWheelNotchDistance = 10;
  // A trackpad scroll with no new motion for this long has ended.
  static constexpr double kContinuousScrollEndDelay = 0.15;
  // A touch that lands within this time and distance of where the last one lifted counts up the
  // tap count.
  static constexpr double kMultipleTapInterval = 0.35;
  static constexpr double kMultipleTapDistance = 30;

  explicit EventDispatcher(std::shared_ptr<Window> window);
  ~EventDispatcher();
  EventDispatcher(const EventDispatcher&) = delete;
  EventDispatcher& operator=(const EventDispatcher&) = delete;

  const std::shared_ptr<Window>& window() const { return window_; }

  // Touches: pass every change the host collected since the last call (one frame). Changes of
  // different touches go out as one event; a touch that changes twice (lands and lifts between
  // two calls) starts a new event, so no phase is lost. Consecutive moves of a touch merge.
  void sendTouches(std::span<const TouchInput> changes);

  // The pointer (mouse or trackpad), at window coordinates. Each button held is a touch of the
  // indirect pointer type; motion without a button is hover. Buttons are numbered from 1
  // (primary), 2 (secondary), 3 (middle) on.
  void pointerMoved(gfx::Point location);
  void pointerButton(int button, bool down, gfx::Point location);
  // The pointer left the window: hover ends.
  void pointerExited();
  // A mouse wheel turned by whole notches (positive y scrolls content down); each call is one
  // complete scroll gesture.
  void scrollWheel(gfx::Point location, int notchesX, int notchesY);
  // Continuous scrolling by points; the gesture ends after kContinuousScrollEndDelay without
  // motion, or at endContinuousScroll().
  void scrollContinuous(gfx::Point location, gfx::Point delta);
  void endContinuousScroll();

  // Keys. A key down is sent as a press to the first responder (the window when there is none)
  // and travels up the responder chain; one that no responder handles is matched against the key
  // commands of the chain. While the first responder takes text, Backspace, Return and the keys
  // that type are text editing, not presses. Returns whether anything took the key.
  bool keyDown(const Key& key, bool isRepeat = false);
  bool keyUp(const Key& key);
  // Typed (or composed) text for the first responder, when it takes text.
  bool insertText(const std::string& text);

  // Ends everything in progress: every touch and pointer button is cancelled, hover and scrolls
  // end, held keys are cancelled, recognizers are cancelled or failed. For focus loss, a hidden
  // window, or the host shutting input down.
  void cancelAllInput();

  // The system keyboard would show while the first responder takes text and no hardware
  // keyboard is attached.
  void setHardwareKeyboardAttached(bool attached) { hardwareKeyboardAttached_ = attached; }
  bool isHardwareKeyboardAttached() const { return hardwareKeyboardAttached_; }
  bool isSystemKeyboardShown() const;
  // Whether the first responder takes text: the host turns its text input on for that.
  bool isTextInputActive() const;

  // What is in progress, for hosts and tests.
  size_t activeTouchCount() const;
  size_t pressedKeyCount() const { return presses_.size(); }
  unsigned pointerButtonMask() const { return heldButtons_; }

 private:
  friend class GestureRecognizer;
  struct TouchRecord;
  struct PointerGesture;
  struct Change {
    std::shared_ptr<TouchRecord> record;
    TouchPhase phase;
  };

  // Gesture recognizer arbitration, entered from GestureRecognizer::setState.
  void transition(GestureRecognizer& recognizer, GestureRecognizerState state);
  // A view the recognizer's touches landed on (or one above it, below the recognizer's view)
  // keeps them from it.
  bool contentKeepsTouches(GestureRecognizer& recognizer) const;
  void beginOrRecognize(GestureRecognizer& recognizer, GestureRecognizerState state);
  void fail(GestureRecognizer& recognizer);
  void finishWith(GestureRecognizer& recognizer, GestureRecognizerState state);
  void resolveWaiters();
  bool shares(const GestureRecognizer& a, const GestureRecognizer& b) const;
  bool simultaneous(GestureRecognizer& a, GestureRecognizer& b) const;
  void engage(GestureRecognizer& recognizer);
  void resetRecognizer(GestureRecognizer& recognizer);
  // Cancels or fails a recognizer that is switched off or taken off its view.
  void abandonRecognizer(GestureRecognizer& recognizer);
  void cancelTouchesInViews(GestureRecognizer& recognizer);
  std::vector<std::shared_ptr<GestureRecognizer>> recognizersFor(const std::shared_ptr<View>& view,
                                                                 const Touch* touch,
                                                                 const Event* pointerEvent);

  // Touch frames.
  // One event's worth of changes, all of fingers or all of pointer buttons.
  void processFrame(std::vector<TouchInput> frame, unsigned buttonMask, bool pointer = false);
  // Touches whose view left the window are cancelled.
  void cancelDetachedTouches();
  std::shared_ptr<TouchRecord> beginTouch(const TouchInput& input, double now, Event& event,
                                          bool pointer);
  void deliverToRecognizers(const std::vector<Change>& changes, const Event& event);
  void deliverToViews(const std::vector<Change>& changes, const Event& event);
  // Whether an undecided recognizer of the touch holds its began (or ended) back from the view.
  bool holdsBack(const TouchRecord& record, bool began) const;
  void flushHeldTouches();
  std::shared_ptr<Event> snapshotEvent(const std::vector<std::shared_ptr<TouchRecord>>& extra);
  void settle();

  // Pointer.
  void updateHover(gfx::Point location);
  // Asks the pointer interactions from the hit view up; the first region found sets the style.
  void updatePointerStyle(const std::shared_ptr<View>& hit, gfx::Point location);
  void endHover(EventPhase phase);
  void startScroll(PointerGesture& gesture, gfx::Point location, ScrollType type);
  void sendScrollStep(PointerGesture& gesture, EventPhase phase, gfx::Point delta);

  // Keys.
  std::shared_ptr<Responder> keyResponder() const;
  bool editText(KeyInput& input, const Key& key);
  bool performKeyCommand(const Key& key, const std::shared_ptr<Responder>& from);

  std::shared_ptr<Window> window_;

  std::vector<std::shared_ptr<TouchRecord>> touches_;  // in the order they began
  std::vector<std::shared_ptr<GestureRecognizer>> engaged_;
  int depth_ = 0;  // > 0 while a dispatch runs; settling waits for it
  gfx::Point lastTapLocation_;
  double lastTapTime_ = -1e300;
  int lastTapCount_ = 0;

  unsigned heldButtons_ = 0;
  gfx::Point pointerLocation_;
  std::vector<std::shared_ptr<GestureRecognizer>> hovering_;
  uint64_t hoverGesture_ = 0;
  std::unique_ptr<PointerGesture> continuousScroll_;
  std::shared_ptr<base::Timer> scrollEndTimer_;
  uint64_t nextPointerGesture_ = 1;

  std::vector<std::shared_ptr<Press>> presses_;  // in the order they went down
  std::set<uint16_t> textKeys_;                  // keys down that were taken as text editing
  unsigned modifierFlags_ = 0;
  bool hardwareKeyboardAttached_ = false;
};

}  // namespace ui
