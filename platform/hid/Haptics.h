// Rumble for game pads. SDL drives a pad's two motors with one call carrying both levels, and ends
// any effect after its own duration cap; here each motor is a haptic engine of its own (left handle
// = low-frequency motor, right handle = high-frequency motor) that plays one endless effect whose
// intensity can change while it plays. Both engines of a pad write into one rumble state, which is
// sent whole on every change and sent again before SDL's cap runs out while it is not silent.
//
// Any thread. Stopped and reset handlers run on a background queue, never inside a call made here.
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/Lock.h"

namespace hid {

class HapticEngine;
class HapticPlayer;

enum class HapticLocality { kLeftHandle, kRightHandle };

// One pad's rumble: the handle, the two levels, and the engines made for it.
class RumbleChannel : public std::enable_shared_from_this<RumbleChannel> {
 public:
  // SDL stops an effect after this long at most, so a level that should last is sent again sooner.
  static constexpr uint32_t kSdlDurationMs = 0xFFFF;
  static constexpr double kRefreshPeriod = 30.0;

  explicit RumbleChannel(SDL_GameController* pad);

  // Sets one motor's level (0 for off) and sends both; false when SDL refused or the pad is gone.
  bool setLevel(HapticLocality locality, uint16_t level);
  // The pad is going: nothing touches the handle after this returns, and its engines stop.
  void close();
  // The engines lose their players and restart (the hook behind hid::testing::resetHaptics).
  void reset();
  bool isOpen() const;
  // What the motors were last told.
  uint16_t level(HapticLocality locality) const;
  // Calls made to SDL, refreshes included.
  uint64_t sends() const;

  std::shared_ptr<HapticEngine> createEngine(HapticLocality locality);

  // Between these, level changes are kept and go to SDL as one call at the end (both motors of a
  // host's request). Nests.
  void beginBatch();
  void endBatch();

 private:
  // Sends the levels; true when SDL took them. Sets `failedNow` when this was the pad's first
  // attempt at rumble and it failed.
  bool commitLocked(bool& failedNow);
  bool sendLocked();
  void scheduleRefreshLocked();
  void refresh(uint64_t generation);
  std::vector<std::shared_ptr<HapticEngine>> liveEngines();

  mutable base::Lock lock_{"hid.rumble"};
  SDL_GameController* pad_;
  uint16_t levels_[2] = {0, 0};
  bool sentOnce_ = false;  // a non-zero level has reached SDL
  bool failed_ = false;    // the first one did not: the pad's rumble never started
  uint64_t sends_ = 0;
  uint64_t refreshGeneration_ = 0;
  int batchDepth_ = 0;
  bool batchDirty_ = false;
  std::vector<std::weak_ptr<HapticEngine>> engines_;
};

// Both motors of a pad change in one call to SDL while one of these lives.
class RumbleBatch {
 public:
  explicit RumbleBatch(std::shared_ptr<RumbleChannel> channel) : channel_(std::move(channel)) {
    if (channel_) channel_->beginBatch();
  }
  ~RumbleBatch() {
    if (channel_) channel_->endBatch();
  }
  RumbleBatch(const RumbleBatch&) = delete;
  RumbleBatch& operator=(const RumbleBatch&) = delete;

 private:
  std::shared_ptr<RumbleChannel> channel_;
};

// The haptics of one pad.
class DeviceHaptics {
 public:
  explicit DeviceHaptics(std::shared_ptr<RumbleChannel> channel) : channel_(std::move(channel)) {}
  std::shared_ptr<HapticEngine> createEngine(HapticLocality locality) {
    return channel_->createEngine(locality);
  }
  const std::shared_ptr<RumbleChannel>& channel() const { return channel_; }

 private:
  std::shared_ptr<RumbleChannel> channel_;
};

// One motor. Idle until started; stopped for good once stopped or its pad is gone.
class HapticEngine : public std::enable_shared_from_this<HapticEngine> {
 public:
  HapticEngine(std::weak_ptr<RumbleChannel> channel, HapticLocality locality);

  // False when the pad is gone or its rumble failed.
  bool start();
  // Silences the motor; no handler is called.
  void stop();
  bool isRunning() const;
  HapticLocality locality() const { return locality_; }

  void setStoppedHandler(std::function<void()> handler);
  void setResetHandler(std::function<void()> handler);

  // A player of one endless continuous effect at full intensity; null unless running.
  std::shared_ptr<HapticPlayer> createPlayer();

 private:
  friend class RumbleChannel;
  friend class HapticPlayer;
  void notifyStopped();
  void notifyReset();
  bool apply(uint64_t epoch, float intensity, bool playing);

  std::weak_ptr<RumbleChannel> channel_;
  const HapticLocality locality_;
  mutable base::Lock lock_{"hid.engine"};
  bool running_ = false;
  bool dead_ = false;
  uint64_t epoch_ = 0;  // players of an older epoch were lost to a reset or stop
  std::function<void()> stoppedHandler_;
  std::function<void()> resetHandler_;
};

class HapticPlayer {
 public:
  HapticPlayer(std::weak_ptr<HapticEngine> engine, uint64_t epoch)
      : engine_(std::move(engine)), epoch_(epoch) {}
  // The intensity control, 0 to 1; false once the engine lost this player.
  bool sendIntensity(float intensity);
  bool start();
  bool stop();
  void cancel();
  bool isPlaying() const { return playing_; }

 private:
  std::weak_ptr<HapticEngine> engine_;
  const uint64_t epoch_;
  float intensity_ = 1.0f;
  bool playing_ = false;
};

}  // namespace hid
