// A per-frame callback. For now a run-loop timer paces it; a display host can later drive it
// from the screen's refresh.
#pragma once

#include <functional>
#include <memory>

namespace base {

class RunLoop;
class Timer;

// Use on the thread of the run loop it is added to (the main thread).
class DisplayLink : public std::enable_shared_from_this<DisplayLink> {
 public:
  using Callback = std::function<void(DisplayLink&)>;
  // The rate used while preferredFramesPerSecond is 0.
  static constexpr int kDefaultFramesPerSecond = 60;

  // The link holds `callback` until invalidated; let it hold its target weakly.
  static std::shared_ptr<DisplayLink> create(Callback callback);
  ~DisplayLink();
  DisplayLink(const DisplayLink&) = delete;
  DisplayLink& operator=(const DisplayLink&) = delete;

  // Frames start one frame duration from now. A link serves one loop.
  void addToRunLoop(RunLoop& loop);
  // Stops for good and releases the callback.
  void invalidate();
  bool isValid() const { return valid_; }

  bool isPaused() const { return paused_; }
  void setPaused(bool paused);

  // 0 (the default) means kDefaultFramesPerSecond; negative values count as 0.
  int preferredFramesPerSecond() const { return preferredFramesPerSecond_; }
  void setPreferredFramesPerSecond(int framesPerSecond);

  // Clock times, valid inside the callback: when the current frame was due, and when the next
  // one is.
  double timestamp() const { return timestamp_; }
  double targetTimestamp() const { return targetTimestamp_; }

 private:
  explicit DisplayLink(Callback callback);
  double frameDuration() const;
  void restartTimer();
  void frame(Timer& timer);

  Callback callback_;
  std::weak_ptr<RunLoop> runLoop_;
  std::shared_ptr<Timer> timer_;
  bool valid_ = true;
  bool paused_ = false;
  int preferredFramesPerSecond_ = 0;
  double timestamp_ = 0;
  double targetTimestamp_ = 0;
};

}  // namespace base
