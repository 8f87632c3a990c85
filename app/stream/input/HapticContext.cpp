/*
 * Turns 16-bit amplitudes into calls on one haptic engine and its player. The factories return
 * null for a pad without haptics or an engine that does not start; otherwise the context comes
 * back with its engine running and no player yet. The first non-zero amplitude creates the player
 * and later ones reuse it. Calls from outside and the engine's own stopped and reset handlers
 * change the same engine, player and playing flag, so these methods hold lock_ while they do. Once
 * the engine is dropped nothing here makes another, and later amplitudes are ignored.
 */
#include "stream/input/HapticContext.h"

#include <mutex>

#include "stream/session/Log.h"

namespace farview {

std::shared_ptr<HapticContext> HapticContext::createContextForLowFreqMotor(
    const std::shared_ptr<hid::Controller>& gamepad) {
  return initWithGamepad(gamepad, hid::HapticLocality::kLeftHandle);
}

std::shared_ptr<HapticContext> HapticContext::createContextForHighFreqMotor(
    const std::shared_ptr<hid::Controller>& gamepad) {
  return initWithGamepad(gamepad, hid::HapticLocality::kRightHandle);
}

std::shared_ptr<HapticContext> HapticContext::initWithGamepad(
    const std::shared_ptr<hid::Controller>& gamepad, hid::HapticLocality locality) {
  if (!gamepad) return nullptr;
  const int64_t index = gamepad->playerIndex();
  auto haptics = gamepad->haptics();
  if (!haptics) {
    Log(2, "Controller %d does not support haptics", int(index));
    return nullptr;
  }
  auto context = std::make_shared<HapticContext>(index);
  auto engine = haptics->createEngine(locality);
  if (!engine->start()) {
    Log(2, "Controller %d: Haptic engine failed to start: %s", int(index), "not available");
    return nullptr;
  }
  // The context owns the engine and the engine keeps these handlers, so capturing a shared pointer
  // would make a cycle that keeps both alive.
  std::weak_ptr<HapticContext> weak = context;
  engine->setStoppedHandler([weak] {
    if (auto self = weak.lock()) self->engineStopped();
  });
  engine->setResetHandler([weak] {
    if (auto self = weak.lock()) self->engineReset();
  });
  context->hapticEngine_ = std::move(engine);
  return context;
}

void HapticContext::engineStopped() {
  std::lock_guard guard(lock_);
  Log(2, "Controller %d: Haptic engine stopped: %p", int(playerIndex_),
      static_cast<void*>(hapticEngine_.get()));
  hapticPlayer_.reset();
  hapticEngine_.reset();
  playing_ = false;
}

void HapticContext::engineReset() {
  std::lock_guard guard(lock_);
  Log(2, "Controller %d: Haptic engine reset", int(playerIndex_));
  // Unlike a stop, a reset keeps the engine and starts it again; only the player goes, and the
  // next non-zero amplitude builds a new one.
  hapticPlayer_.reset();
  playing_ = false;
  if (hapticEngine_) hapticEngine_->start();
}

void HapticContext::setMotorAmplitude(uint16_t amplitude) {
  std::lock_guard guard(lock_);
  if (!hapticEngine_) return;
  if (amplitude == 0) {
    if (playing_) {
      if (hapticPlayer_) hapticPlayer_->stop();
      playing_ = false;
    }
    return;
  }
  if (!hapticPlayer_) {
    hapticPlayer_ = hapticEngine_->createPlayer();
    if (!hapticPlayer_) {
      Log(2, "Controller %d: Haptic player creation failed: %s", int(playerIndex_),
          "engine not running");
      return;
    }
  }
  // Sent before start(), so a first play begins at the asked level. Dividing by a double matters:
  // in integers, every amplitude below 65535 would become 0.
  if (!hapticPlayer_->sendIntensity(float(amplitude / 65535.0))) {
    Log(2, "Controller %d: Haptic player parameter update failed: %s", int(playerIndex_),
        "player lost");
    return;
  }
  if (!playing_) {
    if (!hapticPlayer_->start()) {
      // With the player dropped and playing_ still false, the next non-zero amplitude tries again
      // with a fresh player.
      hapticPlayer_.reset();
      Log(2, "Controller %d: Haptic playback start failed: %s", int(playerIndex_),
          "rumble refused");
      return;
    }
    playing_ = true;
  }
}

void HapticContext::cleanup() {
  std::lock_guard guard(lock_);
  if (hapticPlayer_) {
    hapticPlayer_->cancel();
    hapticPlayer_.reset();
  }
  if (hapticEngine_) {
    hapticEngine_->stop();
    hapticEngine_.reset();
  }
}

bool HapticContext::hasEngine() const {
  std::lock_guard guard(lock_);
  return hapticEngine_ != nullptr;
}

bool HapticContext::hasPlayer() const {
  std::lock_guard guard(lock_);
  return hapticPlayer_ != nullptr;
}

bool HapticContext::isPlaying() const {
  std::lock_guard guard(lock_);
  return playing_;
}

}  // namespace farview
