#include "ui/app/KeyboardManager.h"

#include <algorithm>

#include "base/DispatchQueue.h"
#include "base/NotificationCenter.h"
#include "ui/control/Control.h"
#include "ui/control/TextField.h"
#include "ui/event/EventDispatcher.h"
#include "ui/event/GestureRecognizerDelegate.h"
#include "ui/event/TapGestureRecognizer.h"
#include "ui/event/Touch.h"
#include "ui/view/Window.h"

namespace ui {

// Lets the outside tap see every touch that does not land on a control, alongside whatever else
// recognizes it.
class KeyboardManager::TapDelegate : public GestureRecognizerDelegate {
 public:
  bool gestureRecognizerShouldReceiveTouch(GestureRecognizer& /*recognizer*/,
                                           const Touch& touch) override {
    return dynamic_cast<Control*>(touch.view().get()) == nullptr;
  }
  bool gestureRecognizerShouldRecognizeSimultaneously(GestureRecognizer& /*recognizer*/,
                                                      GestureRecognizer& /*other*/) override {
    return true;
  }
};

KeyboardManager& KeyboardManager::shared() {
  static KeyboardManager* manager = new KeyboardManager;  // lives as long as the process
  return *manager;
}

KeyboardManager::KeyboardManager() : tapDelegate_(std::make_shared<TapDelegate>()) {
  // One recognizer for the manager's life, so that targets others add to it stay.
  tap_ = std::make_shared<TapGestureRecognizer>([this](GestureRecognizer& recognizer) {
    if (recognizer.state() == GestureRecognizerState::kRecognized) tapped();
  });
  tap_->setName("KeyboardManager.resignOnTouchOutside");
  // The tap only watches: the views under it get their touches as if it were not there.
  tap_->setCancelsTouchesInView(false);
  tap_->setDelaysTouchesEnded(false);
  tap_->setDelegate(tapDelegate_);
}

KeyboardManager::~KeyboardManager() { setEnabled(false); }

void KeyboardManager::setEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  if (!enabled_) {
    beginToken_.reset();
    endToken_.reset();
    removeTapRecognizer();
    restoreRootView();
    field_.reset();
    return;
  }
  auto& center = base::NotificationCenter::defaultCenter();
  beginToken_ = center.addObserver(TextField::kTextDidBeginEditingNotification, nullptr,
                                   [this](const base::Notification& n) {
                                     editingBegan(std::static_pointer_cast<TextField>(n.object));
                                   });
  endToken_ = center.addObserver(TextField::kTextDidEndEditingNotification, nullptr,
                                 [this](const base::Notification& n) {
                                   editingEnded(static_cast<const TextField*>(n.sender()));
                                 });
  // A field already editing when the manager starts.
  if (auto dispatcher = dispatcher_.lock()) {
    if (auto window = dispatcher->window()) {
      if (auto field = std::dynamic_pointer_cast<TextField>(window->firstResponder())) {
        editingBegan(field);
      }
    }
  }
}

void KeyboardManager::setShouldResignOnTouchOutside(bool resign) {
  resignOnTouchOutside_ = resign;
  if (!resign) {
    removeTapRecognizer();
  } else if (enabled_ && !field_.expired()) {
    installTapRecognizer();
  }
}

void KeyboardManager::setEventDispatcher(const std::shared_ptr<EventDispatcher>& dispatcher) {
  dispatcher_ = dispatcher;
  reloadLayoutIfNeeded();
}

void KeyboardManager::setKeyboardHeight(double height) {
  keyboardHeight_ = std::max(0.0, height);
  reloadLayoutIfNeeded();
}

bool KeyboardManager::keyboardShown() const {
  auto dispatcher = dispatcher_.lock();
  return dispatcher && dispatcher->isSystemKeyboardShown();
}

void KeyboardManager::editingBegan(const std::shared_ptr<TextField>& field) {
  if (!field) return;
  field_ = field;
  if (resignOnTouchOutside_) installTapRecognizer();
  reloadLayoutIfNeeded();
}

void KeyboardManager::editingEnded(const TextField* field) {
  auto current = field_.lock();
  if (current && current.get() != field) return;
  field_.reset();
  removeTapRecognizer();
  restoreRootView();
}

void KeyboardManager::installTapRecognizer() {
  auto field = field_.lock();
  auto window = field ? field->window() : nullptr;
  if (!window) return;
  if (tapWindow_.lock() == window) return;
  removeTapRecognizer();
  window->addGestureRecognizer(tap_);
  tapWindow_ = window;
}

void KeyboardManager::removeTapRecognizer() {
  if (auto window = tapWindow_.lock()) window->removeGestureRecognizer(tap_);
  tapWindow_.reset();
}

void KeyboardManager::tapped() {
  // After the tap's other targets have heard it: resigning takes the recognizer off the window.
  base::DispatchQueue::main().async([weak = field_] {
    if (auto field = weak.lock()) field->resignFirstResponder();
  });
}

void KeyboardManager::restoreRootView() {
  if (auto view = liftedView_.lock()) view->setFrame(liftedFrom_);
  liftedView_.reset();
}

void KeyboardManager::reloadLayoutIfNeeded() {
  auto field = field_.lock();
  auto window = field ? field->window() : nullptr;
  if (!enabled_ || !window || !keyboardShown()) {
    restoreRootView();
    return;
  }
  // The root view: the field's ancestor directly in the window.
  std::shared_ptr<View> root = field;
  while (root->superview() && root->superview() != window) root = root->superview();
  if (root->superview() != window) return;
  if (liftedView_.lock() != root) {
    restoreRootView();
    liftedFrom_ = root->frame();
  }
  // Measured as if the root view were where it started.
  double shift = root->frame().minY() - liftedFrom_.minY();
  gfx::Rect fieldFrame = field->convertRect(field->bounds(), nullptr).offsetBy(0, -shift);
  double keyboardTop = window->bounds().height() - keyboardHeight_;
  double lift = fieldFrame.maxY() + keyboardDistance_ - keyboardTop;
  // Never so far that the field's top leaves the window.
  lift = std::min(lift, fieldFrame.minY());
  if (lift <= 0) {
    restoreRootView();
    return;
  }
  root->setFrame(liftedFrom_.offsetBy(0, -lift));
  liftedView_ = root;
}

}  // namespace ui
