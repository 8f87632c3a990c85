// Keys and text: presses up the responder chain, key commands for the presses nobody took, and
// text editing for a first responder that takes text.
#include <algorithm>
#include <memory>
#include <string>

#include "base/Clock.h"
#include "ui/event/EventDispatcher.h"
#include "ui/event/KeyCommandProvider.h"
#include "ui/event/KeyInput.h"
#include "ui/event/Press.h"
#include "ui/event/PressesEvent.h"
#include "ui/view/Window.h"

namespace ui {

namespace {

// A responder chain longer than this is taken to loop.
constexpr size_t kMaxChainLength = 1024;

}  // namespace

std::shared_ptr<Responder> EventDispatcher::keyResponder() const {
  if (!window_) return nullptr;
  auto first = window_->firstResponder();
  if (!first) return window_;
  // A controller presented over the first responder's screen takes the keys: what is typed on an
  // alert or a screen in front never reaches the screen it covers.
  auto front = window_->presentedFrontResponder();
  if (!front) return first;
  size_t steps = 0;
  for (auto r = first; r && steps < kMaxChainLength; r = r->nextResponder(), ++steps) {
    if (r == front) return first;
  }
  return front;
}

bool EventDispatcher::isTextInputActive() const {
  auto responder = keyResponder();
  return dynamic_cast<KeyInput*>(responder.get()) != nullptr;
}

bool EventDispatcher::isSystemKeyboardShown() const {
  return !hardwareKeyboardAttached_ && isTextInputActive();
}

bool EventDispatcher::editText(KeyInput& input, const Key& key) {
  // Shortcuts stay presses.
  if (key.modifierFlags() & (kKeyModifierControl | kKeyModifierCommand)) return false;
  switch (key.keyCode()) {
    case hid::kKeyboardDeleteOrBackspace:
      input.deleteBackward();
      return true;
    case hid::kKeyboardReturn:
    case hid::kKeypadEnter:
      input.insertText("\n");
      return true;
    case hid::kKeyboardRightArrow:
    case hid::kKeyboardLeftArrow:
    case hid::kKeyboardDownArrow:
    case hid::kKeyboardUpArrow:
      return true;
    default:
      break;
  }
  // A key that types: its text arrives through insertText().
  const std::string& text = key.characters();
  return !text.empty() && static_cast<unsigned char>(text[0]) >= 0x20 && text[0] != 0x7f;
}

bool EventDispatcher::keyDown(const Key& key, bool isRepeat) {
  auto responder = keyResponder();
  if (!responder) return false;
  modifierFlags_ = key.modifierFlags();
  bool pressed = std::any_of(presses_.begin(), presses_.end(),
                             [&](const auto& p) { return p->key()->keyCode() == key.keyCode(); });
  if (auto* input = dynamic_cast<KeyInput*>(responder.get()); input && !pressed) {
    bool repeatOfText = textKeys_.count(key.keyCode()) > 0;
    if ((!isRepeat || repeatOfText) && editText(*input, key)) {
      textKeys_.insert(key.keyCode());
      return true;
    }
  }
  // Presses do not repeat.
  if (isRepeat || pressed) return false;

  auto press = std::shared_ptr<Press>(new Press);
  press->phase_ = PressPhase::kBegan;
  press->timestamp_ = base::Clock::now();
  press->key_ = key;
  press->responder_ = responder;
  press->window_ = window_;
  presses_.push_back(press);
  PressesEvent event(press->timestamp_);
  event.presses_ = presses_;
  event.modifierFlags_ = modifierFlags_;
  event.window_ = window_;
  responder->pressesBegan({press}, event);
  bool unhandled = event.reachedChainEnd(press.get());
  // With nothing first, the controller in front (an alert) offers its commands before the window.
  if (unhandled && responder == window_) {
    auto front = window_->frontControllerResponder();
    if (front && performKeyCommand(key, front)) return true;
  }
  if (unhandled && performKeyCommand(key, responder)) return true;
  return !unhandled;
}

bool EventDispatcher::keyUp(const Key& key) {
  modifierFlags_ = key.modifierFlags();
  if (textKeys_.erase(key.keyCode())) return true;
  auto found = std::find_if(presses_.begin(), presses_.end(),
                            [&](const auto& p) { return p->key()->keyCode() == key.keyCode(); });
  if (found == presses_.end()) return false;
  auto press = *found;
  press->phase_ = PressPhase::kEnded;
  press->timestamp_ = base::Clock::now();
  PressesEvent event(press->timestamp_);
  event.presses_ = presses_;
  event.modifierFlags_ = modifierFlags_;
  event.window_ = window_;
  presses_.erase(found);
  auto responder = press->responder();
  if (!responder) responder = window_;
  if (responder) responder->pressesEnded({press}, event);
  return true;
}

bool EventDispatcher::insertText(const std::string& text) {
  auto responder = keyResponder();
  auto* input = dynamic_cast<KeyInput*>(responder.get());
  if (!input || text.empty()) return false;
  input->insertText(text);
  return true;
}

bool EventDispatcher::performKeyCommand(const Key& key, const std::shared_ptr<Responder>& from) {
  size_t steps = 0;
  for (auto r = from; r && steps < kMaxChainLength; r = r->nextResponder(), ++steps) {
    auto* provider = dynamic_cast<KeyCommandProvider*>(r.get());
    if (!provider) continue;
    for (const KeyCommand& command : provider->keyCommands()) {
      if (command.matches(key)) {
        command.perform();
        return true;
      }
    }
  }
  return false;
}

}  // namespace ui
