/*
 * Turns the touches, pointer clicks, scrolling, keys and typed text that reach the stream view
 * into transport calls for the host. Fingers go to one touch handler chosen from the settings,
 * while pointer touches become button and cursor messages here. Hardware key presses are sent
 * straight from their callbacks; key commands and soft keyboard text pass through one serial
 * queue. Held keys, pointer buttons and fingers are remembered, so that releaseAllInput can let go
 * of them when the view leaves its window. setupStreamView has to run first, as it creates the
 * text field, the handler and the recognizers.
 */
#include "stream/input/StreamView.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "base/NotificationCenter.h"
#include "base/Value.h"
#include "hid/Mouse.h"
#include "kit/WeakProxy.h"
#include "shell/selftest/AppLaunchToggle.h"
#include "stream/input/AbsoluteTouchHandler.h"
#include "stream/input/KeyboardSupport.h"
#include "stream/input/NativeTouchHandler.h"
#include "stream/input/RelativeTouchHandler.h"
#include "stream/input/UserInteractionDelegate.h"
#include "stream/input/V1Iduro.h"
#include "stream/session/Log.h"
#include "stream/session/TransportLibrary.h"
#include "stream/settings/Settings.h"
#include "ui/app/KeyboardManager.h"
#include "ui/event/PanGestureRecognizer.h"
#include "ui/event/Press.h"
#include "ui/event/PressesEvent.h"
#include "ui/event/Touch.h"
#include "ui/view/Window.h"

namespace farview {

// An injected query takes precedence over the system's mouse. While this is true, pointer touches
// and hover are swallowed without sending anything; the scroll recognizers and the Bluetooth mouse
// do not ask it.
bool StreamView::controllerMouseConnected() const {
  if (controllerMouseQuery_) return controllerMouseQuery_();
  return hid::Mouse::current() != nullptr;
}

namespace {

// Characters offered as key commands, in the order they are registered (some twice).
const char* const kKeyCommandCharacters[] = {
    "q", "w", "e", "r", "t",  "y", "u", "i", "o",  "p", "a",  "s", "d", "f", "g", "h",
    "j", "k", "l", "z", "x",  "c", "v", "b", "n",  "m", "1",  "2", "3", "4", "5", "6",
    "7", "8", "9", "0", "\t", "§", "[", "]", "\\", "'", "\"", "/", ".", ",", "`", "<",
    ">", "-", "´", "ç", "+",  "`", "¡", "'", "º",  ";", "ñ",  "=", " ",
};

// Each of the 61 characters above is registered with these four, which makes 244 commands.
constexpr unsigned kCharacterCommandFlags[] = {0, ui::kKeyModifierShift, ui::kKeyModifierControl,
                                               ui::kKeyModifierAlternate};
constexpr unsigned kSpecialCommandFlags[] = {
    0,
    ui::kKeyModifierShift,
    ui::kKeyModifierShift | ui::kKeyModifierAlternate,
    ui::kKeyModifierShift | ui::kKeyModifierControl,
    ui::kKeyModifierControl,
    ui::kKeyModifierControl | ui::kKeyModifierAlternate,
    ui::kKeyModifierAlternate,
};

// The platform's pointer buttons for stream buttons 1..5 (left, middle, right, X1, X2): the
// platform numbers the secondary button 2 and the middle one 3.
constexpr int kPlatformButtonForStreamButton[] = {1, 3, 2, 4, 5};

base::Value pointValue(gfx::Point p) { return base::Value{{"x", p.x}, {"y", p.y}}; }

bool isPointerTouch(const ui::Touch& touch) {
  return touch.type() == ui::TouchType::kIndirectPointer;
}

// An empty set is not the pointer's, and neither is a mixed one. Both go on to the touch handler,
// whose ownTouches leaves pointer touches out.
bool allPointer(const ui::Touches& touches) {
  return !touches.empty() && std::all_of(touches.begin(), touches.end(),
                                         [](const auto& t) { return isPointerTouch(*t); });
}

// The same key with the modifiers of the given event in place of those stored at the press.
ui::Key releasedKey(const ui::Key& key, const ui::Event& event) {
  return ui::Key(key.keyCode(), event.modifierFlags(), key.characters(),
                 key.charactersIgnoringModifiers());
}

// Saturates where a plain cast would wrap: 40000 becomes 32767, not -25536.
int16_t clampToInt16(int64_t value) {
  return static_cast<int16_t>(std::clamp<int64_t>(value, std::numeric_limits<int16_t>::min(),
                                                  std::numeric_limits<int16_t>::max()));
}

}  // namespace

// The queue is serial, so key taps reach the host in the order they were queued.
StreamView::StreamView(const gfx::Rect& frame)
    : ui::View(frame), keyQueue_(base::DispatchQueue::createSerial("StreamView.keyTaps")) {}

StreamView::~StreamView() {
  if (interactionTimer_) interactionTimer_->invalidate();
}

// Can be called again: the delegate, aspect ratio, display mode and touch handler are set anew,
// while setUp_ keeps recognizers, the Bluetooth mouse and the keyboard gesture from being added
// twice. It hands out self(), so the view must already be owned by a shared pointer.
void StreamView::setupStreamView(
    const std::shared_ptr<void>& /*controllerSupport*/,
    const std::shared_ptr<UserInteractionDelegate>& interactionDelegate,
    const std::shared_ptr<void>& /*config*/) {
  interactionDelegate_ = interactionDelegate;
  setMultipleTouchEnabled(true);
  // A click on the picture takes a released mouse back for the host; the controls over it stay
  // clickable.
  setCapturesReleasedPointer(true);
  streamAspectRatio_ = kDefaultAspectRatio;
  displayMode_ = StreamDisplayModeNormal;

  if (!keyInputField_) {
    keyInputField_ = std::make_shared<ui::TextField>(gfx::Rect{});
    // Typed text is sent as it is: nothing may change it on the way.
    keyInputField_->setKeyboardType(ui::KeyboardType::kDefault);
    keyInputField_->setAutocorrectionType(ui::TextAutocorrectionType::kNo);
    keyInputField_->setAutocapitalizationType(ui::TextAutocapitalizationType::kNone);
    keyInputField_->setSpellCheckingType(ui::TextSpellCheckingType::kNo);
    addSubview(keyInputField_);
  }

  updateMouseMode();

  if (!setUp_) {
    pointerInteraction_ = std::make_shared<ui::PointerInteraction>(self());
    addInteraction(pointerInteraction_);
    auto makeScroll = [&](unsigned mask, void (StreamView::*method)(ui::PanGestureRecognizer&)) {
      auto pan = std::make_shared<ui::PanGestureRecognizer>();
      // With no touches allowed, these recognizers follow scrolling and leave drags to the touch
      // callbacks.
      pan->setMaximumNumberOfTouches(0);
      pan->setAllowedScrollTypesMask(mask);
      pan->setAllowedTouchTypes({ui::TouchType::kIndirectPointer});
      pan->addTarget(self(), method);
      addGestureRecognizer(pan);
      return pan;
    };
    // Wheel notches and smooth scrolling have separate recognizers because they go out as
    // different messages: clicks for one, amounts for the other.
    discreteScroll_ = makeScroll(ui::kScrollTypeMaskDiscrete, &StreamView::mouseWheelMovedDiscrete);
    continuousScroll_ =
        makeScroll(ui::kScrollTypeMaskContinuous, &StreamView::mouseWheelMovedContinuous);
    v1iduro_ = std::make_shared<V1Iduro>();
    v1iduro_->setDelegate(std::static_pointer_cast<X1KitMouseDelegate>(self()));
    // Without stored settings the Bluetooth mouse stays off, even if the launch toggle is set. The
    // delegate is already in place and error logging is chosen before start, so the first events
    // find both ready.
    auto settings = Settings::getStoredSettings();
    if (settings && (settings->btMouseSupport() ||
                     AppLaunchToggleEnabledForKey(kBluetoothMouseEnabledDefault))) {
      hid::CentralManager::setLogsErrorDetail(
          AppLaunchToggleEnabledForKey(kBluetoothMouseDebugDefault));
      v1iduro_->start();
    }
  }

  // Hardware key presses are delivered to the first responder, so the view takes that role here.
  becomeFirstResponder();

  if (!setUp_) {
    // The keyboard manager is shared and can outlive this view, so the target holds it weakly and
    // does nothing once it is gone.
    ui::KeyboardManager::shared().resignFirstResponderGesture()->addTarget(
        [weak = std::weak_ptr<StreamView>(self())](ui::GestureRecognizer& recognizer) {
          if (recognizer.state() != ui::GestureRecognizerState::kRecognized) return;
          if (auto view = weak.lock()) view->hideKeyboard();
        });
  }
  setUp_ = true;
}

// A size without a positive width and height is ignored and the last ratio stays, which also rules
// out a division by zero.
void StreamView::updateDisplaySize(gfx::Size size) {
  if (size.width > 0 && size.height > 0) {
    streamAspectRatio_ = static_cast<float>(size.width / size.height);
  }
}

// Any value other than stretch means normal. The picture's region may change with the mode, so the
// last mouse point is cleared and the next hover sets a new base without sending.
void StreamView::applyDisplayMode(int64_t displayMode) {
  displayMode_ =
      displayMode == StreamDisplayModeStretch ? StreamDisplayModeStretch : StreamDisplayModeNormal;
  lastMouseX_ = 0;
  lastMouseY_ = 0;
}

void StreamView::updateMouseMode() {
  auto settings = Settings::getStoredSettings();
  const int64_t mode = settings ? settings->touchMode() : 0;
  // The old handler lets go first; fingers already down stay with nobody until they lift.
  if (touchHandler_) {
    // endSequence comes before the view is taken away, since the handler may need it to finish
    // what it has sent down.
    touchHandler_->endSequence();
    touchHandler_->setView(nullptr);
  }
  // Live fingers move to the stale list, which ownTouches checks. The new handler thus never sees
  // the rest of a touch whose beginning went to the old one.
  std::erase_if(fingers_, [](const auto& weak) { return weak.expired(); });
  for (auto& finger : fingers_) staleFingers_.push_back(finger);
  fingers_.clear();
  switch (mode) {
    case StreamTouchModeTouch:
      touchHandler_ = std::make_shared<AbsoluteTouchHandler>(self());
      break;
    case StreamTouchModeNativeTouch:
      touchHandler_ = std::make_shared<NativeTouchHandler>(self());
      break;
    default:
      touchHandler_ = std::make_shared<RelativeTouchHandler>(self());
      break;
  }
}

// An entry whose touch is gone locks to null and so matches no real touch.
bool StreamView::isStaleTouch(const ui::Touch* touch) const {
  return std::any_of(staleFingers_.begin(), staleFingers_.end(),
                     [&](const auto& weak) { return weak.lock().get() == touch; });
}

// Has to run after the handler has seen the end of the touches. If a stale finger were forgotten
// earlier, its end would pass as one of the handler's own. Entries whose touch no longer exists
// are dropped along the way.
void StreamView::forgetEndedTouches(const ui::Touches& touches) {
  for (auto& touch : touches) {
    auto same = [&](const std::weak_ptr<ui::Touch>& weak) {
      auto t = weak.lock();
      return !t || t == touch;
    };
    std::erase_if(fingers_, same);
    std::erase_if(staleFingers_, same);
  }
}

// ---------------------------------------------------------------------------------------------
// Geometry and the viewport

gfx::Rect StreamView::currentVideoRegion() const {
  const gfx::Rect b = bounds();
  if (b.isEmpty()) return b;
  if (displayMode_ == StreamDisplayModeStretch || streamAspectRatio_ <= 0) return b;
  const double ratio = streamAspectRatio_;
  double width = b.width(), height = b.height();
  // Fits the picture into the view and centres it. With a ratio of 1.5, a 1000 x 500 view is too
  // wide: the picture is 750 wide and starts at x 125. A 600 x 1000 view is too tall: the picture
  // is 400 high and starts at y 300.
  if (width > height * ratio) {
    width = height * ratio;
  } else {
    height = width / ratio;
  }
  return {b.minX() + (b.width() - width) / 2, b.minY() + (b.height() - height) / 2, width, height};
}

// Held weakly. Without a mapper the scale is 1, panning is refused, and calls to pan or zoom do
// nothing.
void StreamView::setViewportMapper(const std::shared_ptr<StreamViewportMapping>& mapper) {
  viewportMapper_ = mapper;
}

double StreamView::currentViewportScale() const {
  auto mapper = viewportMapper_.lock();
  return mapper ? mapper->viewportScale() : 1.0;
}

bool StreamView::canPanViewportByDelta(gfx::Point delta) const {
  auto mapper = viewportMapper_.lock();
  return mapper && mapper->canPanViewportByDelta(delta);
}

void StreamView::panViewportByDelta(gfx::Point delta) {
  if (auto mapper = viewportMapper_.lock()) mapper->panViewportByDelta(delta);
}

void StreamView::setViewportScale(double scale, gfx::Point anchor) {
  if (auto mapper = viewportMapper_.lock()) mapper->setViewportScale(scale, anchor);
}

void StreamView::updateObservedCursorLocation(gfx::Point location) {
  observedCursorLocation_ = location;
  hasObservedCursorLocation_ = true;
}

// Until a cursor has been observed, the middle of the picture stands in for it.
gfx::Point StreamView::currentObservedCursorLocation() const {
  if (hasObservedCursorLocation_) return observedCursorLocation_;
  const gfx::Rect region = currentVideoRegion();
  return region.isEmpty() ? bounds().center() : region.center();
}

// Sends a point of the view as an absolute position in the picture. In a 1000 x 500 view whose
// picture spans x 125 to 875, the point (900, 100) is pushed to (901, 99), clamped to (875, 99),
// and without a mapper goes out as (750, 99) in a 750 x 500 area. Points beside the picture thus
// land on its edge. With isMouse set, the last point is kept as the base for later hovers;
// otherwise the move is announced to observers.
void StreamView::updateCursorLocation(gfx::Point location, bool isMouse) {
  const gfx::Rect b = bounds();
  float x = static_cast<float>(location.x - b.minX());
  float y = static_cast<float>(location.y - b.minY());
  // One point away from the centre, so that the host's cursor can reach the very edges.
  x += x < static_cast<float>(b.width() / 2) ? -1.0f : 1.0f;
  y += y < static_cast<float>(b.height() / 2) ? -1.0f : 1.0f;
  const gfx::Rect region = currentVideoRegion();
  x = std::clamp(x, static_cast<float>(region.minX()), static_cast<float>(region.maxX()));
  y = std::clamp(y, static_cast<float>(region.minY()), static_cast<float>(region.maxY()));
  const gfx::Point viewPoint{x, y};
  gfx::Point videoPoint;
  if (auto mapper = viewportMapper_.lock()) {
    videoPoint = mapper->mapViewPointToVideoPoint(viewPoint, region);
  } else {
    videoPoint = viewPoint - region.origin;
  }
  // Hover can report the same spot repeatedly; an unchanged point is not sent again.
  if (isMouse && x == lastMouseX_ && y == lastMouseY_) return;
  if (isMouse && lastMouseX_ == 0 && lastMouseY_ == 0) {
    // The first hover only sets the base.
    lastMouseX_ = x;
    lastMouseY_ = y;
    return;
  }
  // The size of the region goes along as the area the point is measured in, so the host can scale
  // it to its own screen.
  transport().vivuv_send_absolute_mouse_pos(
      static_cast<int32_t>(videoPoint.x), static_cast<int32_t>(videoPoint.y),
      static_cast<int32_t>(region.width()), static_cast<int32_t>(region.height()));
  if (isMouse) {
    lastMouseX_ = x;
    lastMouseY_ = y;
  } else {
    // Touch-driven moves have no local pointer to show them, so observers get both the view point
    // and the video point. Hover moves are not announced.
    base::NotificationCenter::defaultCenter().post(
        StreamLocalCursorPredictionDidChangeNotification, static_cast<const void*>(this),
        base::Value{{StreamLocalCursorViewPointUserInfoKey, pointValue(viewPoint)},
                    {StreamLocalCursorVideoPointUserInfoKey, pointValue(videoPoint)}});
  }
}

// ---------------------------------------------------------------------------------------------
// Touches and pointer buttons

void StreamView::touchesBegan(const ui::Touches& touches, const ui::Event& event) {
  // A set made up of pointer touches ends here: it never starts the interaction timer or reaches
  // the touch handler.
  if (handleMouseButtonEvent(kStreamMouseButtonPress, touches)) return;
  Log(0, "Touch down");
  for (auto& touch : touches) {
    // Remembered so that a change of handler or a release of input can mark the finger as stale
    // while it is still down.
    if (!isPointerTouch(*touch)) fingers_.push_back(touch);
  }
  startInteractionTimer();
  if (touchHandler_) touchHandler_->touchesBegan(touches, event);
}

void StreamView::touchesMoved(const ui::Touches& touches, const ui::Event& event) {
  // A pointer touch moves while a button is held. That is the counterpart to regionForRequest,
  // which moves the cursor while no button is down, so a drag is not reported twice.
  if (allPointer(touches)) {
    if (controllerMouseConnected()) return;
    updateCursorLocation(touches.front()->locationInView(this), true);
    return;
  }
  // Tells the interaction timer that the user is still active when it next fires.
  hasUserInteracted_ = true;
  if (touchHandler_) touchHandler_->touchesMoved(touches, event);
}

void StreamView::touchesEnded(const ui::Touches& touches, const ui::Event& event) {
  if (handleMouseButtonEvent(kStreamMouseButtonRelease, touches)) return;
  Log(0, "Touch up");
  hasUserInteracted_ = true;
  if (touchHandler_) touchHandler_->touchesEnded(touches, event);
  forgetEndedTouches(touches);
}

void StreamView::touchesCancelled(const ui::Touches& touches, const ui::Event& event) {
  // The handler gets its cancel first. The button call then releases pointer buttons, and does
  // nothing for a set that contains fingers.
  if (!allPointer(touches) && touchHandler_) touchHandler_->touchesCancelled(touches, event);
  handleMouseButtonEvent(kStreamMouseButtonRelease, touches);
  forgetEndedTouches(touches);
}

// Returns whether the touches were the pointer's, not whether anything was sent. With a controller
// mouse connected they count as handled and send nothing.
bool StreamView::handleMouseButtonEvent(int32_t action, const ui::Touches& touches) {
  if (!allPointer(touches)) return false;
  if (controllerMouseConnected()) return true;
  // Only this view's own pointer touches count: the event's mask also carries buttons held
  // over other views, whose releases never come here.
  unsigned touched = 0;
  for (auto& touch : touches) touched |= ui::eventButtonMaskForButtonNumber(touch->buttonNumber());
  const unsigned newMask = action == kStreamMouseButtonRelease ? lastMouseButtonMask_ & ~touched
                                                               : lastMouseButtonMask_ | touched;
  // Only buttons whose state changes are sent. With the left button held, a press of the
  // platform's button 2 leaves just that bit after the XOR, and stream button 3 (right) goes out.
  // Pressing a button that is already down sends nothing.
  const unsigned changed = lastMouseButtonMask_ ^ newMask;
  for (int button = 1; button <= 5; ++button) {
    const unsigned bit =
        ui::eventButtonMaskForButtonNumber(kPlatformButtonForStreamButton[button - 1]);
    if (changed & bit) transport().vivuv_send_mouse_button(action, button);
  }
  lastMouseButtonMask_ = newMask;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Hover and scrolling

std::optional<ui::PointerRegion> StreamView::regionForRequest(ui::PointerInteraction&,
                                                              gfx::Point location,
                                                              const ui::PointerRegion&) {
  if (controllerMouseConnected()) return std::nullopt;
  // With a button held, the moves arrive through touchesMoved instead.
  if (lastMouseButtonMask_ == 0) updateCursorLocation(location, true);
  return ui::PointerRegion{currentVideoRegion(), {}};
}

ui::PointerStyle StreamView::styleForRegion(ui::PointerInteraction&, const ui::PointerRegion&) {
  // The host draws its own cursor in the picture.
  return ui::PointerStyle::kHidden;
}

// Sends at most one click per callback, in the direction of the movement: a jump of 30 points is
// still one click, and less than a whole point sends none. The base follows every change and
// returns to zero when the gesture ends.
void StreamView::mouseWheelMovedDiscrete(ui::PanGestureRecognizer& recognizer) {
  const auto state = recognizer.state();
  if (state != ui::GestureRecognizerState::kBegan &&
      state != ui::GestureRecognizerState::kChanged) {
    lastScrollTranslation_ = {};
    return;
  }
  const gfx::Point translation = recognizer.translationInView(this);
  const auto steps = static_cast<int64_t>(translation.y - lastScrollTranslation_.y);
  if (steps != 0) transport().vivuv_send_scroll_clicks(steps >= 1 ? 1 : -1);
  lastScrollTranslation_ = translation;
}

void StreamView::mouseWheelMovedContinuous(ui::PanGestureRecognizer& recognizer) {
  const auto state = recognizer.state();
  if (state != ui::GestureRecognizerState::kBegan &&
      state != ui::GestureRecognizerState::kChanged) {
    lastScrollTranslation_ = {};
    return;
  }
  const gfx::Point translation = recognizer.translationInView(this);
  const double height = bounds().height();
  // The movement is divided by the height below, so a view without one cannot scroll.
  if (height <= 0) return;
  // A drag over the full height is 120 units, and each unit is sent as 20. In a view 600 high, 10
  // points make 2 units and send 40. A move of 4 points is 0.8 and waits; when it has grown to 6
  // it is 1.2, sends 20, and the base moves up to the current translation.
  const auto units =
      static_cast<int64_t>((translation.y - lastScrollTranslation_.y) / height * 120);
  if (units == 0) return;  // the base stays, so small steps add up
  transport().vivuv_send_scroll_amount(clampToInt16(units * 20));
  lastScrollTranslation_ = translation;
}

// ---------------------------------------------------------------------------------------------
// Keys

void StreamView::pressesBegan(const ui::Presses& presses, const ui::PressesEvent& event) {
  // Passed on to the base class only if no key in the set was taken.
  bool handled = false;
  for (auto& press : presses) {
    if (!press->key()) continue;
    if (KeyboardSupport::sendKeyEvent(*press->key(), true)) {
      handled = true;
      // Remembers just the keys the host was told about, so that a cancel or releaseAllInput can
      // send the matching release.
      keysDown_.insert_or_assign(press->key()->keyCode(), *press->key());
    }
  }
  if (!handled) ui::View::pressesBegan(presses, event);
}

void StreamView::pressesEnded(const ui::Presses& presses, const ui::PressesEvent& event) {
  bool handled = false;
  for (auto& press : presses) {
    if (!press->key()) continue;
    // Forgotten before the release goes out, so a later cancel or releaseAllInput does not release
    // the key a second time.
    keysDown_.erase(press->key()->keyCode());
    // The modifiers held as the key comes up (a Shift key's own release carries no Shift).
    if (KeyboardSupport::sendKeyEvent(releasedKey(*press->key(), event), false)) handled = true;
  }
  if (!handled) ui::View::pressesEnded(presses, event);
}

void StreamView::pressesCancelled(const ui::Presses& presses, const ui::PressesEvent& event) {
  // A cancelled press (focus lost) lets go of the key on the host as an ended one does.
  bool handled = false;
  for (auto& press : presses) {
    if (!press->key()) continue;
    auto found = keysDown_.find(press->key()->keyCode());
    // Keys already let go, for example by releaseAllInput, are no longer listed and send nothing
    // more.
    if (found == keysDown_.end()) continue;
    KeyboardSupport::sendKeyEvent(releasedKey(found->second, event), false);
    keysDown_.erase(found);
    handled = true;
  }
  if (!handled) ui::View::pressesCancelled(presses, event);
}

std::vector<ui::KeyCommand> StreamView::keyCommands() {
  // Filled on each call and read again in specialCharPressed, which finds no code until the
  // commands have been asked for once.
  dictCodes_ = {
      {"\r", 13},
      {"\b", 8},
      {ui::KeyCommand::kInputEscape, 27},
      {ui::KeyCommand::kInputDownArrow, 40},
      {ui::KeyCommand::kInputUpArrow, 38},
      {ui::KeyCommand::kInputLeftArrow, 37},
      {ui::KeyCommand::kInputRightArrow, 39},
  };
  // The commands are handed out to the caller, so they hold the view weakly and do nothing once it
  // is gone.
  std::weak_ptr<StreamView> weak = self();
  std::vector<ui::KeyCommand> commands;
  for (const char* input : kKeyCommandCharacters) {
    for (unsigned flags : kCharacterCommandFlags) {
      commands.emplace_back(input, flags, [weak](const ui::KeyCommand& command) {
        if (auto view = weak.lock()) view->keyPressed(command);
      });
    }
  }
  // Seven inputs with seven modifier sets give 49 more commands, which also cover some pairs such
  // as Shift with Control.
  for (const auto& [input, code] : dictCodes_) {
    for (unsigned flags : kSpecialCommandFlags) {
      commands.emplace_back(input, flags, [weak](const ui::KeyCommand& command) {
        if (auto view = weak.lock()) view->specialCharPressed(command);
      });
    }
  }
  return commands;
}

void StreamView::keyPressed(const ui::KeyCommand& command) {
  const TranslatedKeyEvent event = KeyboardSupport::translateKeyEvent(
      KeyboardSupport::firstUtf16Unit(command.input()), command.modifierFlags());
  if (event.keycode == 0) return;
  sendLowLevelEvent(event);
}

void StreamView::specialCharPressed(const ui::KeyCommand& command) {
  // Translating a space serves just to fill in the modifier fields; the key code is then replaced.
  // Shift with the down arrow becomes code 40 with modifier key 16 and flag 1.
  auto found = dictCodes_.find(command.input());
  if (found == dictCodes_.end()) return;
  // The modifier as a space would carry it; combined modifiers go out bare.
  TranslatedKeyEvent event = KeyboardSupport::translateKeyEvent(u' ', command.modifierFlags());
  event.keycode = found->second;
  sendLowLevelEvent(event);
}

// The event is copied into the task, so neither the command nor the view has to live until the tap
// is sent.
void StreamView::sendLowLevelEvent(const TranslatedKeyEvent& event) {
  keyQueue_->async([event] { KeyboardSupport::sendKeyTap(event); });
}

// ---------------------------------------------------------------------------------------------
// The soft keyboard

void StreamView::showKeyboard() {
  if (isInputingText_ || !keyInputField_) return;
  Log(0, "Opening the keyboard");
  keyInputField_->setDelegate(self());
  // One character is kept in the field, as a backspace in an empty field would change nothing and
  // no edit would be reported.
  keyInputField_->setText("0");
  // The action of the previous opening has to go first, or each edit would be handled once per
  // opening.
  if (editingAction_) keyInputField_->removeAction(editingAction_);
  std::weak_ptr<StreamView> weak = self();
  editingAction_ = keyInputField_->addAction(
      [weak](ui::Control&, const ui::Event*) {
        if (auto view = weak.lock()) view->onKeyboardPressed();
      },
      ui::kControlEventEditingChanged);
  keyInputField_->becomeFirstResponder();
  isInputingText_ = true;
}

void StreamView::toggleKeyboard() {
  if (!isInputingText_) {
    showKeyboard();
    return;
  }
  Log(0, "Closing the keyboard");
  hideKeyboard();
}

void StreamView::hideKeyboard() {
  // Read before the field resigns, since afterwards the answer would be no. The view takes the
  // keys back only if the field really had them and the view is still in a window.
  const bool wasEditing = keyInputField_ && keyInputField_->isFirstResponder();
  if (keyInputField_) keyInputField_->resignFirstResponder();
  isInputingText_ = false;
  // Hardware keys come back to the stream once the field lets go of them.
  if (wasEditing && window()) becomeFirstResponder();
}

void StreamView::onKeyboardPressed() {
  // Copied before the field is reset. The task works on this copy and does not touch the field
  // from the queue.
  const std::string text = keyInputField_->text();
  // Back to the guard character, caret at the end, ready for the next edit.
  keyInputField_->setText("0");
  keyQueue_->async([text] {
    const auto input = KeyboardSupport::softKeyboardText(text);
    // Text meant as a paste goes out in one call, with its length in bytes, and replaces the key
    // taps; otherwise the taps are sent one by one in order.
    if (!input.paste.empty()) {
      transport().vivuv_paste_text(input.paste.data(), static_cast<uint32_t>(input.paste.size()));
      return;
    }
    for (const TranslatedKeyEvent& tap : input.taps) KeyboardSupport::sendKeyTap(tap);
  });
}

// Return is sent as an Enter tap (13), and false tells the field not to act on it. The keyboard
// stays open.
bool StreamView::textFieldShouldReturn(ui::TextField&) {
  // Behind the text typed before it, never on the main thread.
  keyQueue_->async([] { KeyboardSupport::sendKeyTap({13, 0, 0}); });
  return false;
}

// ---------------------------------------------------------------------------------------------
// The interaction watch

void StreamView::startInteractionTimer() {
  // A touch restarts the period. The delegate hears of a beginning only if no timer was running,
  // so several touches close together count as one interaction.
  hasUserInteracted_ = false;
  const bool running = interactionTimer_ != nullptr;
  if (interactionTimer_) interactionTimer_->invalidate();
  // The proxy keeps the timer from holding the view alive.
  interactionTimer_ = WeakProxy<StreamView>(self()).scheduledTimer(
      kInteractionWatchSeconds, false, &StreamView::interactionTimerFired);
  if (!running) {
    if (auto delegate = interactionDelegate_.lock()) delegate->userInteractionBegan();
  }
}

void StreamView::interactionTimerFired() {
  if (!hasUserInteracted_) {
    // Clearing the timer marks the interaction as over, so the next touch reports a new beginning.
    // If the user touches, moves and then rests, the first firing finds the flag set and waits
    // again; the second finds it clear and reports the end.
    interactionTimer_.reset();
    if (auto delegate = interactionDelegate_.lock()) delegate->userInteractionEnded();
    return;
  }
  // Still touching: watch for another period, without a second "began".
  hasUserInteracted_ = false;
  interactionTimer_ = WeakProxy<StreamView>(self()).scheduledTimer(
      kInteractionWatchSeconds, false, &StreamView::interactionTimerFired);
}

// ---------------------------------------------------------------------------------------------
// Letting go

bool StreamView::gestureRecognizerShouldBegin(ui::GestureRecognizer& recognizer) {
  // rfind with position 0 can match only at the very start, so recognizers whose name begins with
  // this prefix are refused and the others, unnamed ones included, may begin.
  return recognizer.name().rfind("kbProductivity.", 0) != 0;
}

void StreamView::willMoveToWindow(const std::shared_ptr<ui::Window>& newWindow) {
  // Applies when the view leaves its window for none. Moving straight to another window, or being
  // added to a first one, releases nothing.
  if (!newWindow && window()) releaseAllInput();
  ui::View::willMoveToWindow(newWindow);
}

// Lets go of what the host may still see as held. Keys and buttons are cleared once released, so a
// second call does not send them again. The keys go up with the modifiers stored at their press,
// as there is no event to take newer ones from.
void StreamView::releaseAllInput() {
  for (auto& [usage, key] : keysDown_) KeyboardSupport::sendKeyEvent(key, false);
  keysDown_.clear();
  for (int button = 1; button <= 5; ++button) {
    const unsigned bit =
        ui::eventButtonMaskForButtonNumber(kPlatformButtonForStreamButton[button - 1]);
    if (lastMouseButtonMask_ & bit)
      transport().vivuv_send_mouse_button(kStreamMouseButtonRelease, button);
  }
  lastMouseButtonMask_ = 0;
  if (touchHandler_) touchHandler_->endSequence();
  // Fingers still down stay away from the handler until they lift.
  std::erase_if(fingers_, [](const auto& weak) { return weak.expired(); });
  for (auto& finger : fingers_) staleFingers_.push_back(finger);
  fingers_.clear();
  if (isInputingText_) hideKeyboard();
  // Buttons of the Bluetooth mouse are not part of lastMouseButtonMask_, so the loop above does
  // not cover them.
  if (v1iduro_) v1iduro_->releaseHeldButtons();
}

// Separate from releaseAllInput: leaving the window lets go of the buttons but does not stop the
// mouse.
void StreamView::stopBluetoothMouse() {
  if (v1iduro_) v1iduro_->stop();
}

// ---------------------------------------------------------------------------------------------
// The Bluetooth mouse

int StreamView::buttonFromX1ButtonCode(unsigned button) {
  // The mouse counts left, right, middle from 0, while the stream has the middle button before the
  // right one. The 0 for other codes makes the callers ignore them.
  switch (button) {
    case 0:
      return kStreamMouseButtonLeft;
    case 1:
      return kStreamMouseButtonRight;
    case 2:
      return kStreamMouseButtonMiddle;
    default:
      return 0;
  }
}

// Carries fractions over, so that slow movement is not lost. A sum of 2.7 sends 2 and keeps 0.7;
// -2.7 sends -2 and keeps -0.7, because trunc rounds towards zero. While both sums are below one
// in size, nothing is sent.
void StreamView::mouseDidMoveWithIdentifier(const std::string&, int16_t deltaX, int16_t deltaY) {
  accumulatedMouseDeltaX_ += deltaX / kBluetoothMouseDivisor;
  accumulatedMouseDeltaY_ += deltaY / kBluetoothMouseDivisor;
  const double dx = std::trunc(accumulatedMouseDeltaX_);
  const double dy = std::trunc(accumulatedMouseDeltaY_);
  if (dx == 0 && dy == 0) return;
  transport().vivuv_send_relative_mouse_pos(clampToInt16(static_cast<int64_t>(dx)),
                                            clampToInt16(static_cast<int64_t>(dy)));
  accumulatedMouseDeltaX_ -= dx;
  accumulatedMouseDeltaY_ -= dy;
}

// Presses and releases go straight through, without a check against the pointer's button mask.
void StreamView::mouseDownWithIdentifier(const std::string&, unsigned button) {
  if (int b = buttonFromX1ButtonCode(button)) {
    transport().vivuv_send_mouse_button(kStreamMouseButtonPress, b);
  }
}

void StreamView::mouseUpWithIdentifier(const std::string&, unsigned button) {
  if (int b = buttonFromX1ButtonCode(button)) {
    transport().vivuv_send_mouse_button(kStreamMouseButtonRelease, b);
  }
}

// The delta is passed on unchanged as a number of wheel notches, sign included.
void StreamView::wheelDidScrollWithIdentifier(const std::string&, int8_t deltaZ) {
  transport().vivuv_send_scroll_clicks(deltaZ);
}

void StreamView::connectedStateDidChangeWithIdentifier(const std::string&, bool) {}

}  // namespace farview
