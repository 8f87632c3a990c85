// Turns SDL's input events into the interface's: fingers into direct touches sent one frame at a
// time, the mouse into pointer touches, hover, buttons and scrolls (or into a finger, with a pinch,
// under touch emulation), keys into HID-coded keys with modifier flags, typed and composed text for
// the first responder, and pointer locking into raw mouse input with a key chord that always
// releases it. Anything held (touches, buttons, keys, a composition) ends when the window loses
// focus, is hidden or closes.
//
// Needs no window (it reads only SDL's modifier state), so tests drive it with events they build;
// the host applies what it asks for (relative mouse mode) through the handlers. Main thread only.
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "desktop/Viewport.h"
#include "ui/event/EventDispatcher.h"

namespace base {
class Timer;
}

namespace desktop {

class RelativePointerListener;

class InputTranslator {
 public:
  enum class PointerLock {
    kOff,       // the interface has the pointer
    kLocked,    // SDL's relative mode: the mouse goes to the relative listener
    kReleased,  // locked by the interface but released by the chord; a click on a view that
                // captures the released pointer locks it again
  };

  // Ctrl, Alt and Shift held together release a locked pointer. The chord is ours: none of its
  // keys reach the interface. While locked, a press of one of them waits this long (or until
  // another key, a button or the wheel) before the interface sees it, in case the chord follows;
  // its release then waits as long as the press did, so the interface has the key down as long as
  // it was held. One that went already is let go when the chord completes.
  static constexpr uint16_t kReleaseChordModifiers = KMOD_CTRL | KMOD_ALT | KMOD_SHIFT;
  static constexpr double kChordWait = 0.4;

  explicit InputTranslator(std::shared_ptr<ui::EventDispatcher> dispatcher);
  ~InputTranslator();
  InputTranslator(const InputTranslator&) = delete;
  InputTranslator& operator=(const InputTranslator&) = delete;

  ui::EventDispatcher& dispatcher() const { return *dispatcher_; }

  void setViewport(const Viewport& viewport) { viewport_ = viewport; }
  const Viewport& viewport() const { return viewport_; }

  // Touch emulation: the left button is a finger; with Ctrl held when it goes down, a second
  // finger mirrors it about the centre of the interface, which makes a pinch. Other buttons and
  // hover are off meanwhile. Ctrl reaches the interface only once another key, button or the
  // wheel shows it is not for a pinch; a Ctrl that made a pinch never does.
  void setTouchEmulation(bool on);
  bool touchEmulation() const { return touchEmulation_; }

  // Whether the interface wants the pointer locked. Changes of the effective state reach the
  // relative-mode handler, which turns SDL's relative mouse mode on or off. `lent`: the screen
  // that wants it is only covered (an overlay, a dialog in front); when it wants the pointer
  // again, the pointer is as it was before (released stays released until a click captures it).
  void setPointerLockWanted(bool wanted, bool lent = false);
  PointerLock pointerLock() const { return pointerLock_; }
  void setRelativeModeHandler(std::function<void(bool on)> handler) {
    relativeModeHandler_ = std::move(handler);
  }
  // Held weakly; without one, locked mouse input goes nowhere.
  void setRelativePointerListener(const std::shared_ptr<RelativePointerListener>& listener) {
    relativeListener_ = listener;
  }

  // Input-method composition for the first responder: the text being composed with its selection
  // (in code points, as SDL counts), or empty text when the composition is cancelled. A commit
  // arrives as inserted text, which replaces the composition.
  using MarkedTextHandler = std::function<void(const std::string& text, int start, int length)>;
  void setMarkedTextHandler(MarkedTextHandler handler) { markedTextHandler_ = std::move(handler); }
  bool isComposing() const { return composing_; }

  // One SDL event. Finger changes are collected until endFrame(); any other event sends the
  // collected ones first, so that order is kept.
  void handleEvent(const SDL_Event& event);
  // The end of one turn of SDL's queue: the finger changes collected go out as one frame.
  void endFrame();
  // Ends everything in progress: touches, buttons, keys, hover, scrolls and composition.
  void cancelAll();

  bool hasKeysHeld() const { return !keysHeld_.empty(); }
  // A key event of the display server itself, seen just before SDL turns it into a key event (or
  // doesn't). SDL's X11 backend drops a release when a press of the same key comes soon after
  // anywhere in its queue, taking the pair for auto-repeat: in a burst of keys that loses a
  // release and holds the key over the keys between. A release SDL drops without the press
  // following at once is delivered here, in its place. `code` is the server's key code; `time`
  // the server's time of the event in milliseconds (0: unknown), which times a key's taps
  // however late the loop reads them.
  void handleNativeKey(uint32_t code, bool down, uint32_t time = 0);

 private:
  struct FingerKey {
    SDL_TouchID touch;
    SDL_FingerID finger;
    friend auto operator<=>(const FingerKey&, const FingerKey&) = default;
  };
  enum class ButtonRoute { kInterface, kRelative, kEmulatedFinger, kSwallowed };

  void handleFinger(const SDL_TouchFingerEvent& event);
  void handleMotion(const SDL_MouseMotionEvent& event);
  void handleButton(const SDL_MouseButtonEvent& event);
  void handleWheel(const SDL_MouseWheelEvent& event);
  void handleKey(const SDL_KeyboardEvent& event);
  void forwardKey(const SDL_KeyboardEvent& event);
  bool holdsBack(SDL_Scancode scancode) const;
  void flushHeldBack();
  void swallowHeldBack();
  void completeChord(SDL_Scancode scancode);
  bool capturesReleasedPointerAt(gfx::Point location) const;
  void handleWindow(const SDL_WindowEvent& event);
  void setComposition(const char* text, int start, int length);
  void setPointerLock(PointerLock lock);
  // Touch emulation.
  void emulatedDown(gfx::Point location, bool pinch);
  void emulatedMove(gfx::Point location);
  void emulatedUp(gfx::Point location, ui::TouchPhase phase);
  gfx::Point mirrored(gfx::Point location) const;
  void releaseRelativeButtons();

  std::shared_ptr<ui::EventDispatcher> dispatcher_;
  Viewport viewport_;
  bool touchEmulation_ = false;

  std::vector<ui::EventDispatcher::TouchInput> frame_;
  struct Finger {
    uint64_t id;
    gfx::Point location;
  };
  std::map<FingerKey, Finger> fingers_;
  uint64_t nextFingerId_ = 1;

  // Where each held button's press went, so that its release goes there too.
  std::map<int, ButtonRoute> buttons_;
  bool emulating_ = false;
  bool emulatingPinch_ = false;

  PointerLock pointerLock_ = PointerLock::kOff;
  std::function<void(bool)> relativeModeHandler_;
  std::weak_ptr<RelativePointerListener> relativeListener_;

  // Event time (ms) of the last trackpad-style scroll, to keep a gesture continuous.
  uint32_t lastContinuousScroll_ = 0;
  bool continuousScrolling_ = false;

  MarkedTextHandler markedTextHandler_;
  bool composing_ = false;

  // The keys down as SDL reported them, for the release a lost one needs.
  std::map<SDL_Scancode, SDL_Keysym> keysHeld_;
  // The server's code of each key seen pressed, the press awaiting SDL's key down (to learn the
  // code's key), and the release awaiting SDL's key up.
  std::map<uint32_t, SDL_Scancode> nativeCodes_;
  std::optional<uint32_t> nativePress_;
  std::optional<uint32_t> nativeRelease_;
  // Modifiers released here whose release SDL lost: left out of the modifiers SDL reports.
  uint16_t staleModifiers_ = 0;
  void settleNativeRelease();
  void release(SDL_Scancode scancode);

  // The server's time of the key event SDL hands on next (0: unknown).
  uint32_t nativeTime_ = 0;
  // Modifier presses the interface has not seen yet (a chord or a pinch may follow), in order,
  // with the clock's and the server's time of each. `forChord`: held for the chord's wait (the
  // pinch's Ctrl waits on for a click).
  struct HeldBack {
    SDL_KeyboardEvent event;
    double since;
    uint32_t serverTime;
    bool forChord;
  };
  std::vector<HeldBack> heldBack_;
  // How long a pinch's Ctrl was down when its release came (at `serverTime`, if known).
  static double heldFor(const HeldBack& press, uint32_t serverTime);
  // Keys down whose press went out late for the chord: when they went down and went out.
  // Forgotten when the lock changes: the release of such a key then goes at once.
  struct LatePress {
    double since;
    uint32_t serverTime;
    double sent;
  };
  std::map<SDL_Scancode, LatePress> latePresses_;
  // How long after its release (at `serverTime`, if known) a late press's release goes out.
  static double releaseDelay(const LatePress& press, uint32_t serverTime);
  // Releases of keys whose press went out late, in order, each due when the key has been down on
  // the interface as long as it was held. A release of another late key joins them; anything else
  // the keyboard, buttons or wheel send, a change of the lock and the end of input send them
  // first, so order is kept and nothing stays down.
  struct LateRelease {
    SDL_KeyboardEvent event;
    double due;
  };
  std::deque<LateRelease> lateReleases_;
  std::shared_ptr<base::Timer> lateReleaseTimer_;
  void queueLateRelease(const SDL_KeyboardEvent& event, double delay);
  void scheduleLateRelease();
  void sendLateReleases();
  // Released when a screen in front borrowed the pointer: released again when it gives it back.
  bool resumeReleased_ = false;
  std::shared_ptr<base::Timer> chordWait_;
  // Keys down that were ours (the chord, the pinch's Ctrl): their repeats and releases stay here,
  // and they are left out of the modifiers other keys carry.
  std::set<SDL_Scancode> swallowed_;
};

}  // namespace desktop
