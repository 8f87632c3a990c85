#include "desktop/InputTranslator.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/Clock.h"
#include "base/Timer.h"
#include "desktop/KeyMapper.h"
#include "desktop/RelativePointerListener.h"
#include "ui/view/Window.h"

namespace desktop {

namespace {

// The modifier a modifier key holds; none for other keys.
uint16_t modifierOfKey(SDL_Scancode scancode) {
  switch (scancode) {
    case SDL_SCANCODE_LSHIFT:
      return KMOD_LSHIFT;
    case SDL_SCANCODE_RSHIFT:
      return KMOD_RSHIFT;
    case SDL_SCANCODE_LCTRL:
      return KMOD_LCTRL;
    case SDL_SCANCODE_RCTRL:
      return KMOD_RCTRL;
    case SDL_SCANCODE_LALT:
      return KMOD_LALT;
    case SDL_SCANCODE_RALT:
      return KMOD_RALT;
    case SDL_SCANCODE_LGUI:
      return KMOD_LGUI;
    case SDL_SCANCODE_RGUI:
      return KMOD_RGUI;
    default:
      return 0;
  }
}

using ui::EventDispatcher;
using ui::TouchPhase;
using ui::TouchType;

// Identities of the emulated fingers, apart from the counter that numbers real ones.
constexpr uint64_t kEmulatedFinger = (1ull << 63) | 1;
constexpr uint64_t kMirroredFinger = (1ull << 63) | 2;

// A trackpad scroll that pauses longer than this starts a new gesture, as the dispatcher ends one.
constexpr uint32_t kContinuousScrollGapMs =
    uint32_t(EventDispatcher::kContinuousScrollEndDelay * 1000);

// SDL numbers the middle button 2 and the right one 3; the interface the other way round.
int interfaceButton(uint8_t sdlButton) {
  switch (sdlButton) {
    case SDL_BUTTON_LEFT:
      return 1;
    case SDL_BUTTON_RIGHT:
      return 2;
    case SDL_BUTTON_MIDDLE:
      return 3;
    default:
      return sdlButton;
  }
}

bool isWhole(float value) { return std::floor(value) == value; }

bool isCtrl(SDL_Scancode scancode) {
  return scancode == SDL_SCANCODE_LCTRL || scancode == SDL_SCANCODE_RCTRL;
}

bool isChordModifier(SDL_Scancode scancode) {
  return modifierOfKey(scancode) & InputTranslator::kReleaseChordModifiers;
}

}  // namespace

InputTranslator::InputTranslator(std::shared_ptr<ui::EventDispatcher> dispatcher)
    : dispatcher_(std::move(dispatcher)) {}

InputTranslator::~InputTranslator() {
  if (chordWait_) chordWait_->invalidate();
  if (lateReleaseTimer_) lateReleaseTimer_->invalidate();
}

void InputTranslator::setTouchEmulation(bool on) {
  if (on == touchEmulation_) return;
  // Whatever the mouse holds now was started under the other mode.
  cancelAll();
  touchEmulation_ = on;
}

void InputTranslator::setPointerLockWanted(bool wanted, bool lent) {
  if (wanted) {
    if (pointerLock_ == PointerLock::kOff) {
      setPointerLock(resumeReleased_ ? PointerLock::kReleased : PointerLock::kLocked);
    }
    resumeReleased_ = false;
    return;
  }
  resumeReleased_ =
      lent && (pointerLock_ == PointerLock::kReleased ||
               (pointerLock_ == PointerLock::kOff && resumeReleased_));
  setPointerLock(PointerLock::kOff);
}

void InputTranslator::setPointerLock(PointerLock lock) {
  if (lock == pointerLock_) return;
  const bool wasRelative = pointerLock_ == PointerLock::kLocked;
  // Releases waiting for the chord's wait go out with the screen they began on.
  sendLateReleases();
  // Presses waiting for a chord that can no longer come are the interface's after all; like
  // those that went late already, their releases go at once.
  if (wasRelative && !touchEmulation_) flushHeldBack();
  latePresses_.clear();
  pointerLock_ = lock;
  const bool relative = lock == PointerLock::kLocked;
  if (relative) {
    // The pointer leaves the interface: hover ends. Buttons already down finish where they began.
    dispatcher_->pointerExited();
  } else if (wasRelative) {
    releaseRelativeButtons();
  }
  if (relative != wasRelative && relativeModeHandler_) relativeModeHandler_(relative);
}

bool InputTranslator::capturesReleasedPointerAt(gfx::Point location) const {
  const auto& window = dispatcher_->window();
  if (!window) return false;
  for (auto view = window->hitTest(location, nullptr); view; view = view->superview()) {
    if (view->capturesReleasedPointer()) return true;
  }
  return false;
}

void InputTranslator::releaseRelativeButtons() {
  auto listener = relativeListener_.lock();
  for (auto it = buttons_.begin(); it != buttons_.end();) {
    if (it->second == ButtonRoute::kRelative) {
      if (listener) listener->pointerButton(it->first, false);
      it = buttons_.erase(it);
    } else {
      ++it;
    }
  }
}

void InputTranslator::handleEvent(const SDL_Event& event) {
  if (event.type == SDL_KEYUP) {
    nativeRelease_.reset();
  } else {
    // The server's release came to nothing in SDL: deliver it before what followed it.
    settleNativeRelease();
  }
  if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) {
    staleModifiers_ = uint16_t(staleModifiers_ & ~modifierOfKey(event.key.keysym.scancode));
  }
  if (event.type == SDL_KEYDOWN && nativePress_) {
    nativeCodes_[*nativePress_] = event.key.keysym.scancode;
  }
  nativePress_.reset();
  // The server's time belongs to the key event made of its event, and to nothing after.
  if (event.type != SDL_KEYDOWN && event.type != SDL_KEYUP) nativeTime_ = 0;
  if (event.type == SDL_FINGERDOWN || event.type == SDL_FINGERMOTION ||
      event.type == SDL_FINGERUP) {
    handleFinger(event.tfinger);
    return;
  }
  // Mouse motion under touch emulation is finger motion, batched like it.
  if (!(touchEmulation_ && event.type == SDL_MOUSEMOTION)) endFrame();
  switch (event.type) {
    case SDL_MOUSEMOTION:
      handleMotion(event.motion);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      handleButton(event.button);
      break;
    case SDL_MOUSEWHEEL:
      handleWheel(event.wheel);
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      handleKey(event.key);
      break;
    case SDL_TEXTINPUT:
      // The committed text replaces the composition: the responder does that as it inserts.
      composing_ = false;
      dispatcher_->insertText(event.text.text);
      break;
    case SDL_TEXTEDITING:
      setComposition(event.edit.text, event.edit.start, event.edit.length);
      break;
    case SDL_TEXTEDITING_EXT:
      setComposition(event.editExt.text, event.editExt.start, event.editExt.length);
      break;
    case SDL_WINDOWEVENT:
      handleWindow(event.window);
      break;
    default:
      break;
  }
}

void InputTranslator::endFrame() {
  if (frame_.empty()) return;
  auto frame = std::move(frame_);
  frame_.clear();
  dispatcher_->sendTouches(frame);
}

void InputTranslator::cancelAll() {
  sendLateReleases();
  // Presses held back were never seen: nothing of them is left to end.
  heldBack_.clear();
  latePresses_.clear();
  if (chordWait_) chordWait_->invalidate();
  chordWait_ = nullptr;
  swallowed_.clear();
  frame_.clear();
  fingers_.clear();
  emulating_ = false;
  emulatingPinch_ = false;
  releaseRelativeButtons();
  buttons_.clear();
  continuousScrolling_ = false;
  keysHeld_.clear();
  nativePress_.reset();
  nativeRelease_.reset();
  staleModifiers_ = 0;
  if (composing_) setComposition("", 0, 0);
  dispatcher_->cancelAllInput();
}

void InputTranslator::handleWindow(const SDL_WindowEvent& event) {
  switch (event.event) {
    case SDL_WINDOWEVENT_FOCUS_LOST:
    case SDL_WINDOWEVENT_HIDDEN:
    case SDL_WINDOWEVENT_MINIMIZED:
    case SDL_WINDOWEVENT_CLOSE:
      cancelAll();
      break;
    case SDL_WINDOWEVENT_LEAVE:
      if (!touchEmulation_) dispatcher_->pointerExited();
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------------------------
// Fingers

void InputTranslator::handleFinger(const SDL_TouchFingerEvent& event) {
  const FingerKey key{event.touchId, event.fingerId};
  EventDispatcher::TouchInput input;
  input.location = viewport_.pointFromNormalized(event.x, event.y);
  input.type = TouchType::kDirect;
  auto found = fingers_.find(key);
  switch (event.type) {
    case SDL_FINGERDOWN:
      if (found != fingers_.end()) {
        // The lift of this finger was lost: end it where it was before the new touch starts.
        frame_.push_back(
            {found->second.id, TouchPhase::kEnded, found->second.location, TouchType::kDirect});
      }
      input.id = nextFingerId_++;
      input.phase = TouchPhase::kBegan;
      fingers_[key] = {input.id, input.location};
      break;
    case SDL_FINGERMOTION:
      // A finger that landed before a cancel stays forgotten.
      if (found == fingers_.end()) return;
      input.id = found->second.id;
      input.phase = TouchPhase::kMoved;
      found->second.location = input.location;
      break;
    default:
      if (found == fingers_.end()) return;
      input.id = found->second.id;
      input.phase = TouchPhase::kEnded;
      fingers_.erase(found);
      break;
  }
  frame_.push_back(input);
}

// ---------------------------------------------------------------------------------------------
// Mouse

void InputTranslator::handleMotion(const SDL_MouseMotionEvent& event) {
  if (event.which == SDL_TOUCH_MOUSEID) return;
  if (pointerLock_ == PointerLock::kLocked) {
    if (auto listener = relativeListener_.lock()) listener->pointerMovedBy(event.xrel, event.yrel);
    return;
  }
  const gfx::Point location = viewport_.pointFromWindow(event.x, event.y);
  if (touchEmulation_) {
    if (emulating_) emulatedMove(location);
    return;
  }
  dispatcher_->pointerMoved(location);
}

void InputTranslator::handleButton(const SDL_MouseButtonEvent& event) {
  if (event.which == SDL_TOUCH_MOUSEID) return;
  const int button = interfaceButton(event.button);
  const gfx::Point location = viewport_.pointFromWindow(event.x, event.y);
  if (event.state != SDL_PRESSED) {
    auto found = buttons_.find(button);
    if (found == buttons_.end()) return;  // its press was cancelled
    const ButtonRoute route = found->second;
    buttons_.erase(found);
    switch (route) {
      case ButtonRoute::kInterface:
        dispatcher_->pointerButton(button, false, location);
        break;
      case ButtonRoute::kRelative:
        if (auto listener = relativeListener_.lock()) listener->pointerButton(button, false);
        break;
      case ButtonRoute::kEmulatedFinger:
        emulatedUp(location, TouchPhase::kEnded);
        break;
      case ButtonRoute::kSwallowed:
        break;
    }
    return;
  }
  if (buttons_.count(button)) return;  // a press without its release: keep the first
  if (touchEmulation_ && button == 1 && !emulating_ && (SDL_GetModState() & KMOD_CTRL)) {
    // The Ctrl held for this pinch is the emulation's.
    swallowHeldBack();
  } else {
    // Ctrl+click and the like: the modifiers go first.
    flushHeldBack();
  }
  if (pointerLock_ == PointerLock::kLocked) {
    buttons_[button] = ButtonRoute::kRelative;
    if (auto listener = relativeListener_.lock()) listener->pointerButton(button, true);
    return;
  }
  if (pointerLock_ == PointerLock::kReleased && button == 1 && capturesReleasedPointerAt(location)) {
    // The click that locks the pointer again is not also a click on the interface.
    buttons_[button] = ButtonRoute::kSwallowed;
    setPointerLock(PointerLock::kLocked);
    return;
  }
  if (touchEmulation_) {
    if (button != 1 || emulating_) return;
    buttons_[button] = ButtonRoute::kEmulatedFinger;
    emulatedDown(location, SDL_GetModState() & KMOD_CTRL);
    return;
  }
  buttons_[button] = ButtonRoute::kInterface;
  dispatcher_->pointerButton(button, true, location);
}

void InputTranslator::handleWheel(const SDL_MouseWheelEvent& event) {
  if (event.which == SDL_TOUCH_MOUSEID) return;
  flushHeldBack();  // Ctrl+wheel zooms
  const double flip = event.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
  if (pointerLock_ == PointerLock::kLocked) {
    if (auto listener = relativeListener_.lock()) {
      listener->pointerScrolled(event.preciseX * flip, event.preciseY * flip);
    }
    // A game-style mouse carries no wheel: the interface's scrolling still takes it.
  }
  const gfx::Point location = viewport_.pointFromWindow(event.mouseX, event.mouseY);
  // Wheel away from the user shows what is above: the content moves down, a positive
  // translation. Turning right shows what is to the right: the content moves left.
  const bool recent =
      continuousScrolling_ && event.timestamp - lastContinuousScroll_ <= kContinuousScrollGapMs;
  if (recent || !isWhole(event.preciseX) || !isWhole(event.preciseY)) {
    // Fractions of a notch come from trackpads and smooth wheels: a continuous scroll.
    continuousScrolling_ = true;
    lastContinuousScroll_ = event.timestamp;
    const double k = EventDispatcher::kWheelNotchDistance;
    dispatcher_->scrollContinuous(location,
                                  {-event.preciseX * flip * k, event.preciseY * flip * k});
    return;
  }
  continuousScrolling_ = false;
  const int x = int(event.preciseX * flip);
  const int y = int(event.preciseY * flip);
  if (x || y) dispatcher_->scrollWheel(location, -x, y);
}

// ---------------------------------------------------------------------------------------------
// Touch emulation

gfx::Point InputTranslator::mirrored(gfx::Point location) const {
  const gfx::Size size = viewport_.contentSize();
  return {size.width - location.x, size.height - location.y};
}

void InputTranslator::emulatedDown(gfx::Point location, bool pinch) {
  emulating_ = true;
  emulatingPinch_ = pinch;
  frame_.push_back({kEmulatedFinger, TouchPhase::kBegan, location, TouchType::kDirect});
  if (pinch) {
    frame_.push_back({kMirroredFinger, TouchPhase::kBegan, mirrored(location), TouchType::kDirect});
  }
}

void InputTranslator::emulatedMove(gfx::Point location) {
  frame_.push_back({kEmulatedFinger, TouchPhase::kMoved, location, TouchType::kDirect});
  if (emulatingPinch_) {
    frame_.push_back({kMirroredFinger, TouchPhase::kMoved, mirrored(location), TouchType::kDirect});
  }
}

void InputTranslator::emulatedUp(gfx::Point location, TouchPhase phase) {
  if (!emulating_) return;
  frame_.push_back({kEmulatedFinger, phase, location, TouchType::kDirect});
  if (emulatingPinch_) {
    frame_.push_back({kMirroredFinger, phase, mirrored(location), TouchType::kDirect});
  }
  emulating_ = false;
  emulatingPinch_ = false;
}

// ---------------------------------------------------------------------------------------------
// Keys and text

void InputTranslator::handleKey(const SDL_KeyboardEvent& reported) {
  SDL_KeyboardEvent event = reported;
  const SDL_Scancode scancode = event.keysym.scancode;
  uint16_t ours = staleModifiers_;
  for (SDL_Scancode key : swallowed_) ours = uint16_t(ours | modifierOfKey(key));
  event.keysym.mod = uint16_t(event.keysym.mod & ~ours);
  // Keys off the keyboard page (media keys) have no usage to report.
  if (KeyMapper::key(event.keysym).keyCode() == 0) return;
  const uint32_t serverTime = std::exchange(nativeTime_, 0);
  const auto heldBack = std::find_if(heldBack_.begin(), heldBack_.end(), [&](const auto& held) {
    return held.event.keysym.scancode == scancode;
  });
  if (event.state != SDL_PRESSED) {
    if (swallowed_.erase(scancode)) return;
    const auto late = latePresses_.find(scancode);
    if (heldBack == heldBack_.end() && late == latePresses_.end()) {
      // Whatever comes next comes after the late releases before it.
      sendLateReleases();
      forwardKey(event);
      return;
    }
    // Its press went out late, or goes out now (tapped alone): the release follows it by as long
    // as the key was held, so that a game reading the key's state once a frame sees it down.
    double delay = 0;
    if (heldBack != heldBack_.end()) {
      const bool forChord = heldBack->forChord;
      delay = heldFor(*heldBack, serverTime);
      flushHeldBack();
      if (!forChord) {
        queueLateRelease(event, delay);
        return;
      }
    }
    if (const auto sent = latePresses_.find(scancode); sent != latePresses_.end()) {
      delay = releaseDelay(sent->second, serverTime);
      latePresses_.erase(sent);
    }
    queueLateRelease(event, delay);
    return;
  }
  if (swallowed_.count(scancode) || heldBack != heldBack_.end()) return;  // auto-repeat
  const uint16_t mod = event.keysym.mod;
  const bool chord = (mod & KMOD_CTRL) && (mod & KMOD_ALT) && (mod & KMOD_SHIFT);
  if (chord && !event.repeat && pointerLock_ == PointerLock::kLocked && isChordModifier(scancode)) {
    completeChord(scancode);
    return;
  }
  if (holdsBack(scancode)) {
    // Nothing goes out yet: the late releases before it keep their times.
    heldBack_.push_back({event, base::Clock::now(), serverTime, !touchEmulation_});
    if (pointerLock_ == PointerLock::kLocked && !chordWait_) {
      chordWait_ = base::Timer::scheduledTimer(kChordWait, false, [this](base::Timer&) {
        chordWait_ = nullptr;
        // Touch emulation's Ctrl waits on for a click.
        if (!touchEmulation_) flushHeldBack();
      });
    }
    return;
  }
  flushHeldBack();
  forwardKey(event);
}

bool InputTranslator::holdsBack(SDL_Scancode scancode) const {
  if (touchEmulation_ && isCtrl(scancode)) return true;
  if (pointerLock_ != PointerLock::kLocked || !isChordModifier(scancode)) return false;
  // With a key already down (walking in a game) the chord is not being played: Shift is Shift.
  for (const auto& [held, keysym] : keysHeld_) {
    if (!modifierOfKey(held)) return false;
  }
  return true;
}

void InputTranslator::flushHeldBack() {
  sendLateReleases();
  if (chordWait_) chordWait_->invalidate();
  chordWait_ = nullptr;
  auto presses = std::move(heldBack_);
  heldBack_.clear();
  const double now = base::Clock::now();
  for (const HeldBack& press : presses) {
    if (press.forChord) {
      latePresses_[press.event.keysym.scancode] = {press.since, press.serverTime, now};
    }
    forwardKey(press.event);
  }
}

void InputTranslator::swallowHeldBack() {
  sendLateReleases();
  if (chordWait_) chordWait_->invalidate();
  chordWait_ = nullptr;
  for (const HeldBack& press : heldBack_) swallowed_.insert(press.event.keysym.scancode);
  heldBack_.clear();
}

double InputTranslator::heldFor(const HeldBack& press, uint32_t serverTime) {
  // The server's times are right even when the loop was late to read the events (SDL stamps
  // them when it reads them).
  const double held = press.serverTime && serverTime
                          ? uint32_t(serverTime - press.serverTime) / 1000.0
                          : base::Clock::now() - press.since;
  // A pinch's Ctrl held longer is no tap; a server clock that jumped says nothing more.
  return std::clamp(held, 0.0, kChordWait);
}

double InputTranslator::releaseDelay(const LatePress& press, uint32_t serverTime) {
  const double now = base::Clock::now();
  const double held = press.serverTime && serverTime
                          ? uint32_t(serverTime - press.serverTime) / 1000.0
                          : now - press.since;
  // As late as the press went out (the wait, or longer when the loop was late to end it); a
  // server clock that jumped says nothing more.
  const double lateness = std::max(press.sent - press.since, kChordWait);
  return std::clamp(press.sent + held - now, 0.0, lateness);
}

void InputTranslator::queueLateRelease(const SDL_KeyboardEvent& event, double delay) {
  const double now = base::Clock::now();
  // Never ahead of a late release before it.
  const double due =
      lateReleases_.empty() ? now + delay : std::max(now + delay, lateReleases_.back().due);
  if (due <= now) {
    forwardKey(event);
    return;
  }
  lateReleases_.push_back({event, due});
  if (!lateReleaseTimer_) scheduleLateRelease();
}

void InputTranslator::scheduleLateRelease() {
  const double wait = std::max(0.0, lateReleases_.front().due - base::Clock::now());
  lateReleaseTimer_ = base::Timer::scheduledTimer(wait, false, [this](base::Timer&) {
    lateReleaseTimer_ = nullptr;
    const SDL_KeyboardEvent event = lateReleases_.front().event;
    lateReleases_.pop_front();
    forwardKey(event);
    if (!lateReleases_.empty() && !lateReleaseTimer_) scheduleLateRelease();
  });
}

void InputTranslator::sendLateReleases() {
  if (lateReleaseTimer_) lateReleaseTimer_->invalidate();
  lateReleaseTimer_ = nullptr;
  while (!lateReleases_.empty()) {
    const SDL_KeyboardEvent event = lateReleases_.front().event;
    lateReleases_.pop_front();
    forwardKey(event);
  }
}

void InputTranslator::completeChord(SDL_Scancode scancode) {
  swallowHeldBack();
  swallowed_.insert(scancode);
  // Chord keys the interface saw go down (held longer than the wait) come up there now.
  std::vector<SDL_Scancode> seen;
  for (const auto& [held, keysym] : keysHeld_) {
    if (isChordModifier(held)) seen.push_back(held);
  }
  for (SDL_Scancode held : seen) {
    release(held);
    swallowed_.insert(held);
  }
  setPointerLock(PointerLock::kReleased);
}

void InputTranslator::forwardKey(const SDL_KeyboardEvent& event) {
  const ui::Key key = KeyMapper::key(event.keysym);
  if (event.state == SDL_PRESSED) {
    // After a release SDL lost (and was given here), SDL reports the next press as a repeat.
    const bool repeat = event.repeat && keysHeld_.count(event.keysym.scancode);
    keysHeld_[event.keysym.scancode] = event.keysym;
    dispatcher_->keyDown(key, repeat);
  } else {
    keysHeld_.erase(event.keysym.scancode);
    dispatcher_->keyUp(key);
  }
}

void InputTranslator::handleNativeKey(uint32_t code, bool down, uint32_t time) {
  nativeTime_ = time;
  // A release followed at once by a press of the same key is auto-repeat: the key stays down.
  if (nativeRelease_ && down && *nativeRelease_ == code) nativeRelease_.reset();
  settleNativeRelease();
  nativePress_.reset();
  if (down) {
    nativePress_ = code;
  } else {
    nativeRelease_ = code;
  }
}

void InputTranslator::settleNativeRelease() {
  if (!nativeRelease_) return;
  const uint32_t code = *nativeRelease_;
  nativeRelease_.reset();
  if (auto found = nativeCodes_.find(code); found != nativeCodes_.end()) release(found->second);
}

void InputTranslator::release(SDL_Scancode scancode) {
  std::erase_if(heldBack_, [&](const auto& held) { return held.event.keysym.scancode == scancode; });
  latePresses_.erase(scancode);
  swallowed_.erase(scancode);
  auto found = keysHeld_.find(scancode);
  if (found == keysHeld_.end()) return;
  SDL_KeyboardEvent release{};
  release.type = SDL_KEYUP;
  release.state = SDL_RELEASED;
  release.keysym = found->second;
  // SDL goes on reporting the modifier as held until the key next goes down or up.
  staleModifiers_ = uint16_t(staleModifiers_ | modifierOfKey(scancode));
  release.keysym.mod = uint16_t(release.keysym.mod & ~staleModifiers_);
  forwardKey(release);
}

void InputTranslator::setComposition(const char* text, int start, int length) {
  const std::string composed = text ? text : "";
  // Input methods clear their preedit after committing; there is nothing left to clear then.
  if (composed.empty() && !composing_) return;
  composing_ = !composed.empty();
  if (markedTextHandler_) markedTextHandler_(composed, start, length);
}

}  // namespace desktop
