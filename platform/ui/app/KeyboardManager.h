// App-wide text-field conveniences, switched on once at start-up:
// - a tap anywhere outside the field being edited ends its editing (a tap on another control,
//   another field included, is left to that control);
// - when an on-screen keyboard covers the bottom of the window, the window's root view is lifted
//   so that the field being edited stays above it, and put back when editing ends or the keyboard
//   goes. A desktop has none unless its event dispatcher says the system keyboard would show
//   (no hardware keyboard attached); otherwise nothing moves.
// There is no toolbar above the keyboard; the setting is kept for callers that turn it off.
//
// Main thread only. It follows fields through the editing notifications of ui::TextField.
#pragma once

#include <memory>

#include "base/ObserverToken.h"
#include "gfx/Rect.h"
#include "ui/event/TapGestureRecognizer.h"

namespace ui {

class EventDispatcher;
class TextField;
class View;
class Window;

class KeyboardManager {
 public:
  // Height of the on-screen keyboard at the bottom of the window, when one shows.
  static constexpr double kDefaultKeyboardHeight = 260;

  static KeyboardManager& shared();

  KeyboardManager();
  ~KeyboardManager();
  KeyboardManager(const KeyboardManager&) = delete;
  KeyboardManager& operator=(const KeyboardManager&) = delete;

  bool isEnabled() const { return enabled_; }
  // Switching off ends the manager's part in any editing under way (the field keeps editing).
  void setEnabled(bool enabled);
  bool enableAutoToolbar() const { return enableAutoToolbar_; }
  void setEnableAutoToolbar(bool enable) { enableAutoToolbar_ = enable; }
  bool shouldResignOnTouchOutside() const { return resignOnTouchOutside_; }
  void setShouldResignOnTouchOutside(bool resign);
  // The gap kept between the field's bottom and the keyboard's top.
  double keyboardDistanceFromTextField() const { return keyboardDistance_; }
  void setKeyboardDistanceFromTextField(double distance) { keyboardDistance_ = distance; }

  // The host's input: whether an on-screen keyboard is up is read from its dispatcher.
  void setEventDispatcher(const std::shared_ptr<EventDispatcher>& dispatcher);
  double keyboardHeight() const { return keyboardHeight_; }
  void setKeyboardHeight(double height);
  // Re-reads the keyboard state and moves the root view to match; the host calls it when the
  // keyboard may have come or gone (a hardware keyboard attached or removed).
  void reloadLayoutIfNeeded();

  // The tap outside the field that ends its editing. It is on the field's window only while a
  // field is edited (and resigning on a touch outside is on); targets added here are called after
  // the manager's own.
  const std::shared_ptr<TapGestureRecognizer>& resignFirstResponderGesture() const { return tap_; }

  // The field being edited, while the manager follows one.
  std::shared_ptr<TextField> activeTextField() const { return field_.lock(); }

 private:
  class TapDelegate;

  void editingBegan(const std::shared_ptr<TextField>& field);
  void editingEnded(const TextField* field);
  void installTapRecognizer();
  void removeTapRecognizer();
  void tapped();
  void restoreRootView();
  bool keyboardShown() const;

  bool enabled_ = false;
  bool enableAutoToolbar_ = true;
  bool resignOnTouchOutside_ = false;
  double keyboardDistance_ = 10;
  double keyboardHeight_ = kDefaultKeyboardHeight;

  base::ObserverToken beginToken_;
  base::ObserverToken endToken_;
  std::weak_ptr<EventDispatcher> dispatcher_;
  std::weak_ptr<TextField> field_;
  std::shared_ptr<TapGestureRecognizer> tap_;
  std::shared_ptr<TapDelegate> tapDelegate_;
  std::weak_ptr<Window> tapWindow_;
  // The root view moved for the keyboard, and its frame before the move.
  std::weak_ptr<View> liftedView_;
  gfx::Rect liftedFrom_;
};

}  // namespace ui
