#include "desktop/InputTranslator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/Clock.h"
#include "base/test/TaskEnvironment.h"
#include "desktop/RelativePointerListener.h"
#include "ui/event/HoverGestureRecognizer.h"
#include "ui/event/KeyInput.h"
#include "ui/event/PanGestureRecognizer.h"
#include "ui/event/Press.h"
#include "ui/event/PressesEvent.h"
#include "ui/view/Window.h"

namespace desktop {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// ---------------------------------------------------------------------------------------------
// SDL events as the drivers report them.

// The display server's own key event, which comes just before SDL's (if SDL makes one of it).
constexpr uint32_t kNativeKeyEvent = SDL_USEREVENT + 1;
SDL_Event native(uint32_t code, bool down, uint32_t serverTime = 0) {
  SDL_Event e{};
  e.type = kNativeKeyEvent;
  e.user.code = int32_t(code);
  e.user.windowID = down;
  e.user.timestamp = serverTime;
  return e;
}

// Time passing between events.
constexpr uint32_t kWait = SDL_USEREVENT + 2;
SDL_Event wait(double seconds) {
  SDL_Event e{};
  e.type = kWait;
  e.user.code = int32_t(std::lround(seconds * 1000));
  return e;
}

// Ends one turn of SDL's queue in a list of events.
SDL_Event turn() {
  SDL_Event e{};
  e.type = SDL_USEREVENT;
  return e;
}

SDL_Event motion(int x, int y, int dx = 0, int dy = 0) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.x = x;
  e.motion.y = y;
  e.motion.xrel = dx;
  e.motion.yrel = dy;
  return e;
}

SDL_Event button(uint8_t which, bool down, int x, int y) {
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.button = which;
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.button.x = x;
  e.button.y = y;
  return e;
}

SDL_Event fromTouchScreen(SDL_Event e) {
  if (e.type == SDL_MOUSEMOTION) e.motion.which = SDL_TOUCH_MOUSEID;
  if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP)
    e.button.which = SDL_TOUCH_MOUSEID;
  return e;
}

SDL_Event wheel(float x, float y, uint32_t ms = 0, bool flipped = false) {
  SDL_Event e{};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.timestamp = ms;
  e.wheel.preciseX = x;
  e.wheel.preciseY = y;
  e.wheel.x = int(x);
  e.wheel.y = int(y);
  e.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
  e.wheel.mouseX = 150;
  e.wheel.mouseY = 60;
  return e;
}

SDL_Event finger(uint32_t type, SDL_FingerID id, float x, float y) {
  SDL_Event e{};
  e.type = type;
  e.tfinger.touchId = 7;
  e.tfinger.fingerId = id;
  e.tfinger.x = x;
  e.tfinger.y = y;
  e.tfinger.pressure = 1;
  return e;
}

SDL_Event key(SDL_Scancode scancode, SDL_Keycode sym, uint16_t mod, bool down = true,
              bool repeat = false) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.repeat = repeat;
  e.key.keysym.scancode = scancode;
  e.key.keysym.sym = sym;
  e.key.keysym.mod = mod;
  return e;
}

SDL_Event text(const char* typed) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  std::snprintf(e.text.text, sizeof e.text.text, "%s", typed);
  return e;
}

SDL_Event editing(const char* composed, int start, int length) {
  SDL_Event e{};
  e.type = SDL_TEXTEDITING;
  std::snprintf(e.edit.text, sizeof e.edit.text, "%s", composed);
  e.edit.start = start;
  e.edit.length = length;
  return e;
}

SDL_Event windowEvent(SDL_WindowEventID id) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = id;
  return e;
}

// ---------------------------------------------------------------------------------------------
// A view that takes text and writes down what reaches it, recognizers included.

std::string point(gfx::Point p) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%g,%g", p.x, p.y);
  return buffer;
}

class Probe : public ui::View {
 public:
  Probe(const gfx::Rect& frame, std::vector<std::string>* log) : View(frame), log_(log) {
    static const char* kStates[] = {"possible", "began", "changed", "ended", "cancelled", "failed"};
    auto hover = std::make_shared<ui::HoverGestureRecognizer>([this](ui::GestureRecognizer& r) {
      log_->push_back("hover " + std::string(kStates[int(r.state())]) + " " +
                      point(r.locationInView(nullptr)));
    });
    auto scroll = std::make_shared<ui::PanGestureRecognizer>([this](ui::GestureRecognizer& r) {
      auto& pan = static_cast<ui::PanGestureRecognizer&>(r);
      log_->push_back("scroll " + std::string(kStates[int(r.state())]) + " " +
                      point(pan.translationInView(nullptr)));
    });
    scroll->setAllowedScrollTypesMask(ui::kScrollTypeMaskAll);
    scroll->setMaximumNumberOfTouches(0);
    addGestureRecognizer(hover);
    addGestureRecognizer(scroll);
  }

  bool canBecomeFirstResponder() const override { return true; }

  void touchesBegan(const ui::Touches& t, const ui::Event& e) override { touches("began", t, e); }
  void touchesMoved(const ui::Touches& t, const ui::Event& e) override { touches("moved", t, e); }
  void touchesEnded(const ui::Touches& t, const ui::Event& e) override { touches("ended", t, e); }
  void touchesCancelled(const ui::Touches& t, const ui::Event& e) override {
    touches("cancelled", t, e);
  }

  void pressesBegan(const ui::Presses& p, const ui::PressesEvent& e) override {
    presses("down", p);
  }
  void pressesEnded(const ui::Presses& p, const ui::PressesEvent& e) override { presses("up", p); }
  void pressesCancelled(const ui::Presses& p, const ui::PressesEvent& e) override {
    presses("cancelled", p);
  }

 protected:
  void touches(const char* phase, const ui::Touches& list, const ui::Event& event) {
    std::string line = phase;
    line += list.front()->type() == ui::TouchType::kDirect ? " finger" : " pointer";
    for (auto& touch : list) line += " " + point(touch->locationInView(nullptr));
    if (event.buttonMask()) line += " mask=" + std::to_string(event.buttonMask());
    log_->push_back(line);
  }
  void presses(const char* phase, const ui::Presses& list) {
    for (auto& press : list) {
      const ui::Key& k = *press->key();
      char flags[16];
      std::snprintf(flags, sizeof flags, "%#x", k.modifierFlags());
      log_->push_back(std::string(phase) + " " + std::to_string(k.keyCode()) + " " + flags + " '" +
                      k.characters() + "'/'" + k.charactersIgnoringModifiers() + "'");
    }
  }

  std::vector<std::string>* log_;
};

// The same, taking typed text as a text field does.
class TextProbe : public Probe, public ui::KeyInput {
 public:
  using Probe::Probe;
  bool hasText() const override { return false; }
  void insertText(const std::string& typed) override { log_->push_back("text " + typed); }
  void deleteBackward() override { log_->push_back("delete"); }
};

// The same, writing down when each key goes down or up.
class TimedProbe : public Probe {
 public:
  using Probe::Probe;
  void pressesBegan(const ui::Presses& p, const ui::PressesEvent& e) override {
    note("down", p);
    Probe::pressesBegan(p, e);
  }
  void pressesEnded(const ui::Presses& p, const ui::PressesEvent& e) override {
    note("up", p);
    Probe::pressesEnded(p, e);
  }
  std::vector<std::pair<std::string, double>> changes;

 private:
  void note(const char* phase, const ui::Presses& list) {
    for (auto& press : list) {
      changes.push_back(
          {std::string(phase) + " " + std::to_string(press->key()->keyCode()), base::Clock::now()});
    }
  }
};

class RecordingListener : public RelativePointerListener {
 public:
  explicit RecordingListener(std::vector<std::string>* log) : log_(log) {}
  void pointerMovedBy(double dx, double dy) override {
    log_->push_back("relative moved " + point({dx, dy}));
  }
  void pointerButton(int button, bool down) override {
    log_->push_back("relative button " + std::to_string(button) + (down ? " down" : " up"));
  }
  void pointerScrolled(double dx, double dy) override {
    log_->push_back("relative scrolled " + point({dx, dy}));
  }

 private:
  std::vector<std::string>* log_;
};

// The window is 500 x 300 in its own coordinates and twice that in pixels; the interface is
// 400 x 300 points at 2 pixels a point, with 50-point bars left and right. Window point (150, 60)
// and touch fraction (0.3, 0.2) are both interface point (100, 60).
class InputTranslatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SDL_SetModState(KMOD_NONE);
    window_->addSubview(probe_);
    probe_->setMultipleTouchEnabled(true);
    probe_->becomeFirstResponder();
    translator_.setViewport(Viewport({500, 300}, {1000, 600}, {400, 300}, 2));
    translator_.setMarkedTextHandler([this](const std::string& t, int start, int length) {
      log_.push_back("marked '" + t + "' " + std::to_string(start) + "," + std::to_string(length));
    });
  }
  void TearDown() override { SDL_SetModState(KMOD_NONE); }

  // Feeds the events; turn() markers and the end of the list end a turn of SDL's queue.
  std::vector<std::string> feed(const std::vector<SDL_Event>& events) {
    log_.clear();
    for (const SDL_Event& e : events) {
      if (e.type == SDL_USEREVENT) {
        translator_.endFrame();
      } else if (e.type == kWait) {
        env_.fastForwardBy(e.user.code / 1000.0);
      } else if (e.type == kNativeKeyEvent) {
        translator_.handleNativeKey(uint32_t(e.user.code), e.user.windowID != 0, e.user.timestamp);
      } else {
        translator_.handleEvent(e);
      }
    }
    translator_.endFrame();
    return log_;
  }

  base::test::TaskEnvironment env_;
  std::vector<std::string> log_;
  std::shared_ptr<ui::Window> window_ = std::make_shared<ui::Window>(gfx::Rect{0, 0, 400, 300});
  std::shared_ptr<Probe> probe_ = std::make_shared<Probe>(gfx::Rect{0, 0, 400, 300}, &log_);
  std::shared_ptr<ui::EventDispatcher> dispatcher_ = std::make_shared<ui::EventDispatcher>(window_);
  InputTranslator translator_{dispatcher_};
};

struct Case {
  const char* what;
  std::vector<SDL_Event> events;
  std::vector<std::string> expected;
};

TEST_F(InputTranslatorTest, MouseBecomesPointerTouchesHoverAndButtons) {
  const Case cases[] = {
      {"motion with no button is hover, mapped through bars and scale",
       {motion(150, 60), motion(160, 70), windowEvent(SDL_WINDOWEVENT_LEAVE)},
       {"hover began 100,60", "hover changed 110,70", "hover ended 110,70"}},
      {"the left button is the primary button: a pointer touch that follows the mouse",
       {button(SDL_BUTTON_LEFT, true, 150, 60), motion(170, 80),
        button(SDL_BUTTON_LEFT, false, 170, 80)},
       {"began pointer 100,60 mask=1", "moved pointer 120,80 mask=1",
        "ended pointer 120,80 mask=1"}},
      {"right is secondary and middle is the third button; a release reports its own button",
       {button(SDL_BUTTON_RIGHT, true, 150, 60), button(SDL_BUTTON_MIDDLE, true, 150, 60),
        button(SDL_BUTTON_RIGHT, false, 150, 60), button(SDL_BUTTON_MIDDLE, false, 150, 60)},
       {"began pointer 100,60 mask=2", "began pointer 100,60 mask=6", "ended pointer 100,60 mask=2",
        "ended pointer 100,60 mask=4"}},
      {"side buttons are 4 and 5",
       {button(SDL_BUTTON_X1, true, 150, 60), button(SDL_BUTTON_X1, false, 150, 60),
        button(SDL_BUTTON_X2, true, 150, 60), button(SDL_BUTTON_X2, false, 150, 60)},
       {"began pointer 100,60 mask=8", "ended pointer 100,60 mask=8",
        "began pointer 100,60 mask=16", "ended pointer 100,60 mask=16"}},
      {"a release without its press, and mouse events made up from touches, are dropped",
       {button(SDL_BUTTON_LEFT, false, 150, 60),
        fromTouchScreen(button(SDL_BUTTON_LEFT, true, 150, 60)), fromTouchScreen(motion(160, 60))},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THAT(feed(c.events), ElementsAreArray(c.expected));
    EXPECT_EQ(dispatcher_->pointerButtonMask(), 0u);
  }
}

TEST_F(InputTranslatorTest, WheelNotchesAndTrackpadScrolls) {
  const Case cases[] = {
      {"a notch away from the user moves the content down",
       {wheel(0, 1)},
       {"scroll began 0,10", "scroll ended 0,10"}},
      {"two notches towards the user in one report are two steps",
       {wheel(0, -2)},
       {"scroll began 0,-10", "scroll changed 0,-20", "scroll ended 0,-20"}},
      {"a flipped (natural) wheel reports the other way round",
       {wheel(0, 1, 0, true)},
       {"scroll began 0,-10", "scroll ended 0,-10"}},
      {"turning right shows what is to the right: the content moves left",
       {wheel(1, 0)},
       {"scroll began -10,0", "scroll ended -10,0"}},
      {"fractions of a notch are a continuous scroll, whole values within it stay in it",
       {wheel(0, 0.5f, 1000), wheel(0, 1, 1020), wheel(0, 0.25f, 1040)},
       {"scroll began 0,5", "scroll changed 0,15", "scroll changed 0,17.5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THAT(feed(c.events), ElementsAreArray(c.expected));
    env_.fastForwardBy(1);  // a continuous scroll ends on its own
  }
  log_.clear();
  // After the gesture ended, a whole notch is a notch again.
  EXPECT_THAT(feed({wheel(0, 1, 5000)}), ElementsAre("scroll began 0,10", "scroll ended 0,10"));
}

TEST_F(InputTranslatorTest, FingersOfOneTurnArriveAsOneFrame) {
  EXPECT_THAT(
      feed({finger(SDL_FINGERDOWN, 1, 0.3f, 0.2f), finger(SDL_FINGERDOWN, 2, 0.5f, 0.5f), turn(),
            finger(SDL_FINGERMOTION, 1, 0.35f, 0.2f), finger(SDL_FINGERMOTION, 2, 0.55f, 0.5f),
            finger(SDL_FINGERMOTION, 1, 0.4f, 0.2f), turn(), finger(SDL_FINGERUP, 1, 0.4f, 0.2f),
            finger(SDL_FINGERUP, 2, 0.55f, 0.5f)}),
      ElementsAre("began finger 100,60 200,150", "moved finger 150,60 225,150",
                  "ended finger 150,60 225,150"));

  // A finger whose lift was lost ends before it lands again; motion of unknown fingers is dropped.
  EXPECT_THAT(
      feed({finger(SDL_FINGERDOWN, 3, 0.3f, 0.2f), turn(), finger(SDL_FINGERDOWN, 3, 0.5f, 0.5f),
            turn(), finger(SDL_FINGERMOTION, 9, 0.5f, 0.5f), finger(SDL_FINGERUP, 3, 0.5f, 0.5f)}),
      ElementsAre("began finger 100,60", "began finger 200,150", "ended finger 100,60",
                  "ended finger 200,150"));
  EXPECT_EQ(dispatcher_->activeTouchCount(), 0u);
}

TEST_F(InputTranslatorTest, TouchEmulationMakesTheMouseAFingerAndCtrlDragAPinch) {
  translator_.setTouchEmulation(true);
  EXPECT_THAT(feed({motion(150, 60), button(SDL_BUTTON_LEFT, true, 150, 60), motion(160, 60),
                    motion(170, 60), turn(), button(SDL_BUTTON_RIGHT, true, 170, 60),
                    button(SDL_BUTTON_LEFT, false, 170, 60)}),
              ElementsAre("began finger 100,60", "moved finger 120,60", "ended finger 120,60"))
      << "no hover, no right button, and the moves of one turn merge";

  // Ctrl held as the button goes down: a second finger mirrors the first about the centre
  // (200, 150), so dragging outwards spreads the fingers.
  SDL_SetModState(KMOD_LCTRL);
  EXPECT_THAT(feed({button(SDL_BUTTON_LEFT, true, 150, 60), turn(), motion(130, 40), turn(),
                    button(SDL_BUTTON_LEFT, false, 130, 40)}),
              ElementsAre("began finger 100,60 300,240", "moved finger 80,40 320,260",
                          "ended finger 80,40 320,260"));
  EXPECT_EQ(dispatcher_->activeTouchCount(), 0u);
}

TEST_F(InputTranslatorTest, KeysCarryHidUsagesModifierFlagsAndTheirTexts) {
  const uint16_t numLock = KMOD_NUM;
  const Case cases[] = {
      {"a letter with Shift", {key(SDL_SCANCODE_A, 'a', KMOD_LSHIFT)}, {"down 4 0x20000 'A'/'a'"}},
      {"Caps Lock and Shift cancel out for letters",
       {key(SDL_SCANCODE_A, 'a', KMOD_CAPS | KMOD_RSHIFT)},
       {"down 4 0x30000 'a'/'a'"}},
      {"Shift on the number row types its symbol",
       {key(SDL_SCANCODE_1, '1', KMOD_LSHIFT)},
       {"down 30 0x20000 '!'/'1'"}},
      {"Control, Alt and GUI of either side",
       {key(SDL_SCANCODE_C, 'c', KMOD_RCTRL | KMOD_LALT | KMOD_RGUI)},
       {"down 6 0x1c0000 'c'/'c'"}},
      {"the keypad is flagged whatever Num Lock says; it types digits only with Num Lock",
       {key(SDL_SCANCODE_KP_1, SDLK_KP_1, numLock), key(SDL_SCANCODE_KP_2, SDLK_KP_2, 0),
        key(SDL_SCANCODE_KP_PLUS, SDLK_KP_PLUS, 0)},
       {"down 89 0x200000 '1'/'1'", "down 90 0x200000 ''/''", "down 87 0x200000 '+'/'+'"}},
      {"keys that type control characters",
       {key(SDL_SCANCODE_RETURN, SDLK_RETURN, 0), key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 0)},
       {"down 40 0 '\r'/'\r'", "down 41 0 '\x1b'/'\x1b'"}},
      {"a modifier key reports itself among the modifiers",
       {key(SDL_SCANCODE_LCTRL, SDLK_LCTRL, KMOD_LCTRL)},
       {"down 224 0x40000 ''/''"}},
      {"keys off the keyboard page (media keys) are not reported",
       {key(SDL_SCANCODE_AUDIOPLAY, SDLK_AUDIOPLAY, 0)},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THAT(feed(c.events), ElementsAreArray(c.expected));
    dispatcher_->cancelAllInput();
  }
  // Held keys repeat as key downs, but a press does not repeat; the release ends it.
  EXPECT_THAT(feed({key(SDL_SCANCODE_B, 'b', 0), key(SDL_SCANCODE_B, 'b', 0, true, true),
                    key(SDL_SCANCODE_B, 'b', 0, false)}),
              ElementsAre("down 5 0 'b'/'b'", "up 5 0 'b'/'b'"));
}

TEST_F(InputTranslatorTest, TextAndCompositionGoToTheFirstResponder) {
  auto field = std::make_shared<TextProbe>(gfx::Rect{0, 0, 400, 30}, &log_);
  window_->addSubview(field);
  ASSERT_TRUE(field->becomeFirstResponder());
  // A key that types is text editing, not a press: its text follows as SDL text input.
  EXPECT_THAT(feed({key(SDL_SCANCODE_A, 'a', 0), text("a"), key(SDL_SCANCODE_A, 'a', 0, false),
                    key(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, 0)}),
              ElementsAre("text a", "delete"));
  // An input method shows what is being composed, then commits it (the inserted text replaces
  // the composition) and clears its preedit, which is nothing to clear any more.
  EXPECT_THAT(feed({editing("ni", 2, 0), editing("nih", 3, 0), text("你"), editing("", 0, 0)}),
              ElementsAre("marked 'ni' 2,0", "marked 'nih' 3,0", "text 你"));
  EXPECT_FALSE(translator_.isComposing());
  // Given up with Escape, the input method clears its preedit: the composition is cancelled.
  EXPECT_THAT(feed({editing("ha", 2, 0), editing("", 0, 0)}),
              ElementsAre("marked 'ha' 2,0", "marked '' 0,0"));
}

TEST_F(InputTranslatorTest, FocusLossHidingMinimisingAndClosingReleaseEverything) {
  for (SDL_WindowEventID id : {SDL_WINDOWEVENT_FOCUS_LOST, SDL_WINDOWEVENT_HIDDEN,
                               SDL_WINDOWEVENT_MINIMIZED, SDL_WINDOWEVENT_CLOSE}) {
    SCOPED_TRACE(int(id));
    feed({key(SDL_SCANCODE_W, 'w', 0), button(SDL_BUTTON_LEFT, true, 150, 60),
          finger(SDL_FINGERDOWN, 1, 0.5f, 0.5f), editing("ni", 2, 0)});
    ASSERT_EQ(dispatcher_->activeTouchCount(), 2u);
    ASSERT_EQ(dispatcher_->pressedKeyCount(), 1u);

    EXPECT_THAT(feed({windowEvent(id)}),
                ElementsAre("marked '' 0,0", "cancelled finger 200,150",
                            "cancelled pointer 100,60 mask=1", "cancelled 26 0 'w'/'w'"));
    EXPECT_EQ(dispatcher_->activeTouchCount(), 0u);
    EXPECT_EQ(dispatcher_->pressedKeyCount(), 0u);
    EXPECT_EQ(dispatcher_->pointerButtonMask(), 0u);
    EXPECT_FALSE(translator_.isComposing());

    // The releases that follow (SDL resets its keyboard on focus loss) find nothing held.
    EXPECT_THAT(feed({key(SDL_SCANCODE_W, 'w', 0, false), button(SDL_BUTTON_LEFT, false, 150, 60),
                      finger(SDL_FINGERUP, 1, 0.5f, 0.5f)}),
                IsEmpty());
  }
}

TEST_F(InputTranslatorTest, AReleaseSdlDropsForAutoRepeatComesWhereTheServerSentIt) {
  const uint16_t shift = KMOD_LSHIFT;
  const uint32_t kShift = 50, kA = 38, kH = 43, kI = 31;
  const Case cases[] = {
      {"a Shift release dropped in a burst: SDL went on reporting Shift, and the next Shift press "
       "as a repeat",
       {native(kShift, true), key(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, shift), native(kH, true),
        key(SDL_SCANCODE_H, 'h', shift), native(kH, false), key(SDL_SCANCODE_H, 'h', shift, false),
        native(kShift, false), native(kI, true), key(SDL_SCANCODE_I, 'i', shift), native(kI, false),
        key(SDL_SCANCODE_I, 'i', shift, false), native(kShift, true),
        key(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, shift, true, true), native(kShift, false),
        key(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, 0, false)},
       {"down 225 0x20000 ''/''", "down 11 0x20000 'H'/'h'", "up 11 0x20000 'H'/'h'",
        "up 225 0x20000 ''/''", "down 12 0 'i'/'i'", "up 12 0 'i'/'i'", "down 225 0x20000 ''/''",
        "up 225 0x20000 ''/''"}},
      {"a release dropped before something other than a key",
       {native(kA, true), key(SDL_SCANCODE_A, 'a', 0), native(kA, false), motion(150, 60)},
       {"down 4 0 'a'/'a'", "up 4 0 'a'/'a'", "hover began 100,60"}},
      {"auto-repeat (a release with the press at once after it) keeps the key down",
       {native(kA, true), key(SDL_SCANCODE_A, 'a', 0), native(kA, false), native(kA, true),
        key(SDL_SCANCODE_A, 'a', 0, true, true), native(kA, false),
        key(SDL_SCANCODE_A, 'a', 0, false)},
       {"down 4 0 'a'/'a'", "up 4 0 'a'/'a'"}},
      {"releases SDL reports are not doubled",
       {native(kA, true), key(SDL_SCANCODE_A, 'a', 0), native(kA, false),
        key(SDL_SCANCODE_A, 'a', 0, false), native(kI, true), key(SDL_SCANCODE_I, 'i', 0)},
       {"down 4 0 'a'/'a'", "up 4 0 'a'/'a'", "down 12 0 'i'/'i'"}},
      {"keys pressed together in a burst stay held while the server sends no release",
       {native(kShift, true), key(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, shift), native(kA, true),
        key(SDL_SCANCODE_A, 'a', shift), native(kH, true), key(SDL_SCANCODE_H, 'h', shift),
        motion(150, 60), turn(), key(SDL_SCANCODE_H, 'h', shift, true, true)},
       {"down 225 0x20000 ''/''", "down 4 0x20000 'A'/'a'", "down 11 0x20000 'H'/'h'",
        "hover began 100,60"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THAT(feed(c.events), ElementsAreArray(c.expected));
    translator_.cancelAll();
    feed({windowEvent(SDL_WINDOWEVENT_LEAVE)});
  }

  // Focus lost in the middle of a burst: the release the server sent before it still comes first,
  // then everything held is cancelled, and the releases that follow (SDL's reset of its keyboard,
  // the server's own) find nothing held.
  EXPECT_THAT(
      feed({native(kShift, true), key(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, shift), native(kA, true),
            key(SDL_SCANCODE_A, 'a', shift), native(kA, false),
            windowEvent(SDL_WINDOWEVENT_FOCUS_LOST),
            key(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, 0, false), native(kShift, false),
            motion(160, 60)}),
      ElementsAre("down 225 0x20000 ''/''", "down 4 0x20000 'A'/'a'", "up 4 0x20000 'A'/'a'",
                  "cancelled 225 0x20000 ''/''", "hover began 110,60"));
  EXPECT_FALSE(translator_.hasKeysHeld());
  EXPECT_EQ(dispatcher_->pressedKeyCount(), 0u);
}

TEST_F(InputTranslatorTest, PointerLockSendsRawMouseAndTheChordAlwaysReleasesIt) {
  std::vector<bool> relativeMode;
  translator_.setRelativeModeHandler([&](bool on) { relativeMode.push_back(on); });
  auto listener = std::make_shared<RecordingListener>(&log_);
  translator_.setRelativePointerListener(listener);

  // A button held on the interface when the lock comes finishes there.
  feed({motion(150, 60), button(SDL_BUTTON_LEFT, true, 150, 60)});
  log_.clear();
  translator_.setPointerLockWanted(true);
  EXPECT_THAT(relativeMode, ElementsAre(true));
  EXPECT_EQ(translator_.pointerLock(), InputTranslator::PointerLock::kLocked);
  EXPECT_THAT(feed({motion(155, 60, 5, 0), button(SDL_BUTTON_LEFT, false, 155, 60),
                    button(SDL_BUTTON_RIGHT, true, 155, 60), wheel(0, 1)}),
              ElementsAre("relative moved 5,0", "ended pointer 105,60 mask=1",
                          "relative button 2 down", "relative scrolled 0,1",
                          "scroll began 0,10", "scroll ended 0,10"))
      << "the wheel also still scrolls the interface";

  // Ctrl+Alt+Shift releases the lock, and the button still held is let go; the chord's keys are
  // ours and reach neither the interface nor the host.
  EXPECT_THAT(feed({key(SDL_SCANCODE_LCTRL, SDLK_LCTRL, KMOD_LCTRL),
                    key(SDL_SCANCODE_LALT, SDLK_LALT, KMOD_LCTRL | KMOD_LALT),
                    key(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LCTRL | KMOD_LALT | KMOD_LSHIFT)}),
              ElementsAre("relative button 2 up"));
  EXPECT_THAT(relativeMode, ElementsAre(true, false));
  EXPECT_EQ(translator_.pointerLock(), InputTranslator::PointerLock::kReleased);
  EXPECT_THAT(feed({key(SDL_SCANCODE_LALT, SDLK_LALT, KMOD_LCTRL | KMOD_LSHIFT, false),
                    key(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LCTRL, false),
                    key(SDL_SCANCODE_LCTRL, SDLK_LCTRL, 0, false)}),
              IsEmpty());
  EXPECT_EQ(dispatcher_->pressedKeyCount(), 0u);

  // Released, the mouse is the interface's again: a click on the interface's controls acts on
  // them and leaves the pointer free; a click on the picture locks it again and is not also a
  // click on the interface.
  probe_->setCapturesReleasedPointer(true);
  auto control = std::make_shared<Probe>(gfx::Rect{300, 0, 100, 50}, &log_);
  window_->addSubview(control);
  EXPECT_THAT(
      feed({button(SDL_BUTTON_RIGHT, false, 150, 60), button(SDL_BUTTON_LEFT, true, 400, 20),
            button(SDL_BUTTON_LEFT, false, 400, 20)}),
      ElementsAre("began pointer 350,20 mask=1", "ended pointer 350,20 mask=1"));
  EXPECT_EQ(translator_.pointerLock(), InputTranslator::PointerLock::kReleased);
  EXPECT_THAT(
      feed({motion(150, 60), button(SDL_BUTTON_LEFT, true, 150, 60),
            button(SDL_BUTTON_LEFT, false, 150, 60)}),
      ElementsAre("hover began 100,60", "hover ended 100,60"));
  EXPECT_THAT(relativeMode, ElementsAre(true, false, true));

  // The screen no longer wants the lock: off for good, and a click is a click.
  translator_.setPointerLockWanted(false);
  EXPECT_THAT(relativeMode, ElementsAre(true, false, true, false));
  EXPECT_THAT(
      feed({button(SDL_BUTTON_LEFT, true, 150, 60), button(SDL_BUTTON_LEFT, false, 150, 60)}),
      ElementsAre("began pointer 100,60 mask=1", "ended pointer 100,60 mask=1"));
}

TEST_F(InputTranslatorTest, TheChordsKeysStayOursWhateverTheOrderAndNothingStaysHeld) {
  auto listener = std::make_shared<RecordingListener>(&log_);
  translator_.setRelativePointerListener(listener);
  const uint16_t ctrl = KMOD_LCTRL, alt = KMOD_LALT, shift = KMOD_LSHIFT;
  const Case cases[] = {
      {"Shift, Ctrl, Alt: the order does not matter (Ctrl+Shift and Alt+Shift switch layouts)",
       {key(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, shift),
        key(SDL_SCANCODE_RCTRL, SDLK_RCTRL, shift | KMOD_RCTRL),
        key(SDL_SCANCODE_RALT, SDLK_RALT, shift | KMOD_RCTRL | KMOD_RALT),
        key(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, shift | KMOD_RCTRL | KMOD_RALT, true, true),
        key(SDL_SCANCODE_X, 'x', shift | KMOD_RCTRL | KMOD_RALT),
        key(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_RCTRL | KMOD_RALT, false),
        key(SDL_SCANCODE_RCTRL, SDLK_RCTRL, KMOD_RALT, false),
        key(SDL_SCANCODE_RALT, SDLK_RALT, 0, false)},
       {"down 27 0 'x'/'x'"}},
      {"a modifier held longer than the wait reaches the interface, and is let go at the chord",
       {key(SDL_SCANCODE_LCTRL, SDLK_LCTRL, ctrl), wait(InputTranslator::kChordWait),
        key(SDL_SCANCODE_LALT, SDLK_LALT, ctrl | alt),
        key(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, ctrl | alt | shift),
        key(SDL_SCANCODE_LCTRL, SDLK_LCTRL, alt | shift, false)},
       {"down 224 0x40000 ''/''", "up 224 0x40000 ''/''"}},
      {"a modifier tapped alone reaches the interface whole",
       {key(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, shift), key(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, 0, false)},
       {"down 225 0x20000 ''/''", "up 225 0x20000 ''/''"}},
      {"another key, a button or the wheel sends the modifiers first; the chord still lets them go",
       {key(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, shift), key(SDL_SCANCODE_W, 'w', shift),
        key(SDL_SCANCODE_LCTRL, SDLK_LCTRL, shift | ctrl), button(SDL_BUTTON_LEFT, true, 150, 60),
        key(SDL_SCANCODE_LALT, SDLK_LALT, shift | ctrl | alt)},
       {"down 225 0x20000 ''/''", "down 26 0x20000 'W'/'w'", "down 224 0x60000 ''/''",
        "relative button 1 down", "up 224 0x60000 ''/''", "up 225 0x20000 ''/''",
        "relative button 1 up"}},
      {"with a key already held (walking), Shift is Shift at once",
       {key(SDL_SCANCODE_W, 'w', 0), key(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, shift)},
       {"down 26 0 'w'/'w'", "down 225 0x20000 ''/''"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    translator_.setPointerLockWanted(true);
    EXPECT_THAT(feed(c.events), ElementsAreArray(c.expected));
    translator_.cancelAll();
    translator_.setPointerLockWanted(false);
  }

  // Whatever ends the input while a press waits, the interface never hears of it.
  translator_.setPointerLockWanted(true);
  EXPECT_THAT(feed({key(SDL_SCANCODE_LALT, SDLK_LALT, alt), windowEvent(SDL_WINDOWEVENT_FOCUS_LOST),
                    wait(1), key(SDL_SCANCODE_LALT, SDLK_LALT, 0, false)}),
              IsEmpty());
  // The screen lets the pointer go while Shift waits: Shift is the interface's, and comes up.
  feed({key(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, shift)});
  translator_.setPointerLockWanted(false);
  EXPECT_THAT(log_, ElementsAre("down 225 0x20000 ''/''"));
  EXPECT_THAT(feed({key(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, 0, false)}),
              ElementsAre("up 225 0x20000 ''/''"));
  EXPECT_EQ(dispatcher_->pressedKeyCount(), 0u);

  // Unlocked, the chord is ordinary keys.
  EXPECT_THAT(feed({key(SDL_SCANCODE_LCTRL, SDLK_LCTRL, ctrl),
                    key(SDL_SCANCODE_LALT, SDLK_LALT, ctrl | alt),
                    key(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, ctrl | alt | shift)}),
              ElementsAre("down 224 0x40000 ''/''", "down 226 0xc0000 ''/''",
                          "down 225 0xe0000 ''/''"));
}

// The chord wait holds a lone modifier's press back until its release; the release then follows
// the press by as long as the key was really held, so that something reading key states once a
// frame still sees the tap. Anything else the keyboard or mouse does sends the release first.
TEST_F(InputTranslatorTest, AModifierTappedAloneWhileLockedStaysDownAsLongAsItWasHeld) {
  auto listener = std::make_shared<RecordingListener>(&log_);
  translator_.setRelativePointerListener(listener);
  translator_.setPointerLockWanted(true);
  const uint16_t shift = KMOD_LSHIFT;
  const std::string down = "down 225 0x20000 ''/''", up = "up 225 0x20000 ''/''";
  auto shiftKey = [&](bool pressed) {
    return key(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, pressed ? shift : 0, pressed);
  };

  // Held 120 ms by the clock.
  EXPECT_THAT(feed({shiftKey(true), wait(0.12), shiftKey(false)}), ElementsAre(down));
  EXPECT_THAT(feed({wait(0.11)}), IsEmpty());
  EXPECT_THAT(feed({wait(0.02)}), ElementsAre(up));

  // Held 120 ms by the server's times, though both were read at once (a busy loop).
  EXPECT_THAT(feed({native(50, true, 5000), shiftKey(true), native(50, false, 5120),
                    shiftKey(false)}),
              ElementsAre(down));
  EXPECT_THAT(feed({wait(0.11)}), IsEmpty());
  EXPECT_THAT(feed({wait(0.02)}), ElementsAre(up));

  // A key, a button or the wheel while the release waits: the release goes first (W unshifted).
  for (const SDL_Event& next : {key(SDL_SCANCODE_W, 'w', 0), button(SDL_BUTTON_LEFT, true, 150, 60),
                                wheel(0, 1)}) {
    SCOPED_TRACE(next.type);
    auto log = feed({shiftKey(true), wait(0.2), shiftKey(false), wait(0.05), next});
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[0], down);
    EXPECT_EQ(log[1], up);
    EXPECT_EQ(dispatcher_->pressedKeyCount(), next.type == SDL_KEYDOWN ? 1u : 0u);
    translator_.cancelAll();
    feed({button(SDL_BUTTON_LEFT, false, 150, 60), key(SDL_SCANCODE_W, 'w', 0, false)});
  }

  // The focus goes while the release waits: the key comes up, nothing stays held.
  feed({shiftKey(true), wait(0.1), shiftKey(false)});
  EXPECT_THAT(feed({windowEvent(SDL_WINDOWEVENT_FOCUS_LOST)}), ElementsAre(up));
  EXPECT_EQ(dispatcher_->pressedKeyCount(), 0u);
  EXPECT_THAT(feed({wait(1)}), IsEmpty());
}

// However long a modifier is held alone while locked, the interface has it down as long: its press
// waits for the chord (until its release or the end of the wait), and its release then waits as
// long as the press did. The server's times measure the hold when the loop reads the keys late;
// without them the clock does.
TEST_F(InputTranslatorTest, AModifierHeldAloneWhileLockedIsDownAsLongAsItWasHeldHoweverLong) {
  auto timed = std::make_shared<TimedProbe>(gfx::Rect{0, 0, 400, 300}, &log_);
  window_->addSubview(timed);
  timed->becomeFirstResponder();
  translator_.setPointerLockWanted(true);
  constexpr uint32_t kShift = 50;
  struct Reading {
    const char* what;
    bool serverTimes;
    double late;  // how late the loop reads the release
  };
  const Reading readings[] = {{"server times, read at once", true, 0},
                              {"server times, the release read 50 ms late", true, 0.05},
                              {"the clock alone", false, 0}};
  uint32_t serverMs = 10000;
  for (const int holdMs : {60, 120, 200, 300, 380, 400, 450, 500, 700, 1000, 1500}) {
    for (const Reading& r : readings) {
      SCOPED_TRACE(std::to_string(holdMs) + " ms, " + r.what);
      const double hold = holdMs / 1000.0;
      std::vector<SDL_Event> events;
      if (r.serverTimes) events.push_back(native(kShift, true, serverMs));
      events.push_back(key(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT));
      events.push_back(wait(hold + r.late));
      if (r.serverTimes) events.push_back(native(kShift, false, serverMs + uint32_t(holdMs)));
      events.push_back(key(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, 0, false));
      events.push_back(wait(2));
      serverMs += 5000;
      timed->changes.clear();
      const double pressed = base::Clock::now();
      feed(events);
      ASSERT_EQ(timed->changes.size(), 2u);
      const auto& [down, downAt] = timed->changes[0];
      const auto& [up, upAt] = timed->changes[1];
      EXPECT_EQ(down, "down 225");
      EXPECT_EQ(up, "up 225");
      EXPECT_NEAR(downAt - pressed, std::min(hold + r.late, InputTranslator::kChordWait), 1e-3);
      EXPECT_NEAR(upAt - downAt, hold, 1e-3);
      EXPECT_EQ(dispatcher_->pressedKeyCount(), 0u);
    }
  }

  // Ctrl, and Alt 100 ms later, held a second together (no chord without Shift): both went out
  // at the end of the wait, and come up as late, in the order they were let go.
  timed->changes.clear();
  const double pressed = base::Clock::now();
  feed({key(SDL_SCANCODE_LCTRL, SDLK_LCTRL, KMOD_LCTRL), wait(0.1),
        key(SDL_SCANCODE_LALT, SDLK_LALT, KMOD_LCTRL | KMOD_LALT), wait(0.9),
        key(SDL_SCANCODE_LCTRL, SDLK_LCTRL, KMOD_LALT, false), wait(0.05),
        key(SDL_SCANCODE_LALT, SDLK_LALT, 0, false), wait(2)});
  ASSERT_EQ(timed->changes.size(), 4u);
  EXPECT_THAT((std::vector{timed->changes[0].first, timed->changes[1].first,
                           timed->changes[2].first, timed->changes[3].first}),
              ElementsAre("down 224", "down 226", "up 224", "up 226"));
  EXPECT_NEAR(timed->changes[0].second - pressed, InputTranslator::kChordWait, 1e-3);
  EXPECT_NEAR(timed->changes[2].second - timed->changes[0].second, 1.0, 1e-3);
  EXPECT_NEAR(timed->changes[3].second - timed->changes[1].second, 0.95, 0.05 + 1e-3);
  EXPECT_EQ(dispatcher_->pressedKeyCount(), 0u);
}

// Whatever ends the input or the lock while such a release waits, the key comes up at once (first,
// before anything else goes out), and nothing comes up later.
TEST_F(InputTranslatorTest, AWaitingReleaseGoesAtOnceWhenTheInputOrTheLockEnds) {
  auto listener = std::make_shared<RecordingListener>(&log_);
  translator_.setRelativePointerListener(listener);
  const uint16_t ctrl = KMOD_LCTRL, alt = KMOD_LALT, shift = KMOD_LSHIFT;
  const std::string up = "up 225 0x20000 ''/''";
  struct Ending {
    const char* what;
    std::function<std::vector<std::string>()> act;
    std::vector<std::string> expected;
    size_t keysStillDown;
  };
  const Ending endings[] = {
      {"the focus goes", [&] { return feed({windowEvent(SDL_WINDOWEVENT_FOCUS_LOST)}); }, {up}, 0},
      {"the window hides", [&] { return feed({windowEvent(SDL_WINDOWEVENT_HIDDEN)}); }, {up}, 0},
      {"the chord releases the pointer",
       [&] {
         return feed({key(SDL_SCANCODE_LCTRL, SDLK_LCTRL, ctrl),
                      key(SDL_SCANCODE_LALT, SDLK_LALT, ctrl | alt),
                      key(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, ctrl | alt | shift)});
       },
       {up},
       0},
      {"the stream lets the pointer go",
       [&] {
         log_.clear();
         translator_.setPointerLockWanted(false);
         return log_;
       },
       {up},
       0},
      {"a screen in front borrows the pointer",
       [&] {
         log_.clear();
         translator_.setPointerLockWanted(false, true);
         return log_;
       },
       {up},
       0},
      {"touch emulation comes on",
       [&] {
         log_.clear();
         translator_.setTouchEmulation(true);
         translator_.setTouchEmulation(false);
         return log_;
       },
       {up},
       0},
      {"another key",
       [&] { return feed({key(SDL_SCANCODE_W, 'w', 0)}); },
       {up, "down 26 0 'w'/'w'"},
       1},
      {"a click",
       [&] { return feed({button(SDL_BUTTON_LEFT, true, 150, 60)}); },
       {up, "relative button 1 down"},
       0},
  };
  for (const Ending& e : endings) {
    SCOPED_TRACE(e.what);
    translator_.setPointerLockWanted(true);
    ASSERT_EQ(translator_.pointerLock(), InputTranslator::PointerLock::kLocked);
    EXPECT_THAT(feed({key(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, shift), wait(1),
                      key(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, 0, false)}),
                ElementsAre("down 225 0x20000 ''/''"));
    EXPECT_THAT(e.act(), ElementsAreArray(e.expected));
    EXPECT_THAT(feed({wait(2)}), IsEmpty());
    EXPECT_EQ(dispatcher_->pressedKeyCount(), e.keysStillDown);
    translator_.cancelAll();
    translator_.setPointerLockWanted(false);
    feed({key(SDL_SCANCODE_LALT, SDLK_LALT, ctrl | shift, false),
          key(SDL_SCANCODE_LCTRL, SDLK_LCTRL, 0, false), key(SDL_SCANCODE_W, 'w', 0, false),
          button(SDL_BUTTON_LEFT, false, 150, 60)});
    EXPECT_EQ(dispatcher_->pressedKeyCount(), 0u);
  }
}

// A screen in front (an overlay, a dialog) borrows the pointer from the stream; closing it leaves
// the pointer as it was: a pointer the user released stays released until a click on the picture.
TEST_F(InputTranslatorTest, AScreenInFrontGivesThePointerBackAsItWas) {
  using Lock = InputTranslator::PointerLock;
  std::vector<bool> relativeMode;
  translator_.setRelativeModeHandler([&](bool on) { relativeMode.push_back(on); });
  probe_->setCapturesReleasedPointer(true);
  translator_.setPointerLockWanted(true);
  ASSERT_EQ(translator_.pointerLock(), Lock::kLocked);

  // Captured before: captured after.
  translator_.setPointerLockWanted(false, true);
  EXPECT_EQ(translator_.pointerLock(), Lock::kOff);
  translator_.setPointerLockWanted(true);
  EXPECT_EQ(translator_.pointerLock(), Lock::kLocked);

  // Released before (the chord), through two screens in turn: released after.
  feed({key(SDL_SCANCODE_LCTRL, SDLK_LCTRL, KMOD_LCTRL),
        key(SDL_SCANCODE_LALT, SDLK_LALT, KMOD_LCTRL | KMOD_LALT),
        key(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LCTRL | KMOD_LALT | KMOD_LSHIFT),
        key(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LCTRL | KMOD_LALT, false),
        key(SDL_SCANCODE_LALT, SDLK_LALT, KMOD_LCTRL, false),
        key(SDL_SCANCODE_LCTRL, SDLK_LCTRL, 0, false)});
  ASSERT_EQ(translator_.pointerLock(), Lock::kReleased);
  translator_.setPointerLockWanted(false, true);
  translator_.setPointerLockWanted(false, true);
  translator_.setPointerLockWanted(true);
  EXPECT_EQ(translator_.pointerLock(), Lock::kReleased);
  EXPECT_THAT(relativeMode, ElementsAre(true, false, true, false));
  // Only a click on the picture captures it again.
  EXPECT_THAT(
      feed({button(SDL_BUTTON_LEFT, true, 150, 60), button(SDL_BUTTON_LEFT, false, 150, 60)}),
      IsEmpty());
  EXPECT_EQ(translator_.pointerLock(), Lock::kLocked);

  // A screen that wants no lock of its own (the stream left) forgets it: the next one locks.
  feed({key(SDL_SCANCODE_LCTRL, SDLK_LCTRL, KMOD_LCTRL),
        key(SDL_SCANCODE_LALT, SDLK_LALT, KMOD_LCTRL | KMOD_LALT),
        key(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LCTRL | KMOD_LALT | KMOD_LSHIFT)});
  ASSERT_EQ(translator_.pointerLock(), Lock::kReleased);
  translator_.setPointerLockWanted(false);
  translator_.setPointerLockWanted(true);
  EXPECT_EQ(translator_.pointerLock(), Lock::kLocked);
}

TEST_F(InputTranslatorTest, ThePinchsCtrlIsTheEmulationsAndNeverReachesTheInterface) {
  translator_.setTouchEmulation(true);
  const uint16_t ctrl = KMOD_LCTRL;
  const Case cases[] = {
      {"Ctrl held for a pinch, however long, and its release",
       {key(SDL_SCANCODE_LCTRL, SDLK_LCTRL, ctrl), wait(2), button(SDL_BUTTON_LEFT, true, 150, 60),
        turn(), key(SDL_SCANCODE_LCTRL, SDLK_LCTRL, ctrl, true, true),
        button(SDL_BUTTON_LEFT, false, 150, 60), key(SDL_SCANCODE_LCTRL, SDLK_LCTRL, 0, false)},
       {"began finger 100,60 300,240", "ended finger 100,60 300,240"}},
      {"Ctrl+C is the interface's",
       {key(SDL_SCANCODE_LCTRL, SDLK_LCTRL, ctrl), key(SDL_SCANCODE_C, 'c', ctrl),
        key(SDL_SCANCODE_C, 'c', ctrl, false), key(SDL_SCANCODE_LCTRL, SDLK_LCTRL, 0, false)},
       {"down 224 0x40000 ''/''", "down 6 0x40000 'c'/'c'", "up 6 0x40000 'c'/'c'",
        "up 224 0x40000 ''/''"}},
      {"Ctrl+wheel too",
       {key(SDL_SCANCODE_LCTRL, SDLK_LCTRL, ctrl), wheel(0, 1)},
       {"down 224 0x40000 ''/''", "scroll began 0,10", "scroll ended 0,10"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SDL_SetModState(KMOD_LCTRL);
    EXPECT_THAT(feed(c.events), ElementsAreArray(c.expected));
    translator_.cancelAll();
    EXPECT_EQ(dispatcher_->pressedKeyCount(), 0u);
  }

  // Focus lost in the middle of a pinch: the fingers are cancelled, and Ctrl was never down.
  EXPECT_THAT(feed({key(SDL_SCANCODE_LCTRL, SDLK_LCTRL, ctrl),
                    button(SDL_BUTTON_LEFT, true, 150, 60), turn(),
                    windowEvent(SDL_WINDOWEVENT_FOCUS_LOST),
                    key(SDL_SCANCODE_LCTRL, SDLK_LCTRL, 0, false)}),
              ElementsAre("began finger 100,60 300,240", "cancelled finger 100,60 300,240"));
  EXPECT_EQ(dispatcher_->pressedKeyCount(), 0u);
  EXPECT_EQ(dispatcher_->activeTouchCount(), 0u);
}

}  // namespace
}  // namespace desktop
