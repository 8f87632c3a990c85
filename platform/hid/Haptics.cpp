/*
 * Turns a pad's two motors into separately played haptic engines over one shared pair of levels. A
 * player's intensity passes to its engine, which checks that the player is still current and
 * scales the value, and then to the channel, which stores it and sends both levels to SDL.
 * Failure, closing and reset travel the other way, from the channel to its engines. An engine may
 * hold its lock while asking for the channel's, so the channel lets go of its own before it
 * notifies engines.
 */
#include "hid/Haptics.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "base/DispatchQueue.h"

namespace hid {

namespace {

size_t slot(HapticLocality locality) { return locality == HapticLocality::kLeftHandle ? 0 : 1; }

// Handlers run as the platform's engines run theirs: on a thread of their own, so that a handler
// may call back into the engine or take its owner's lock.
void runHandler(const std::function<void()>& handler) {
  if (handler) base::DispatchQueue::global(base::DispatchQueue::Priority::kHigh).async(handler);
}

}  // namespace

// The handle is borrowed and not closed here. The channel must be owned by a shared_ptr, since
// engines and refresh timers reach it through weak_from_this().
RumbleChannel::RumbleChannel(SDL_GameController* pad) : pad_(pad) {}

bool RumbleChannel::setLevel(HapticLocality locality, uint16_t level) {
  bool failedNow = false;
  bool ok = false;
  {
    std::lock_guard guard(lock_);
    if (!pad_ || failed_) return false;
    levels_[slot(locality)] = level;
    if (batchDepth_ > 0) {
      // Inside a batch, true means only that the level was kept; whether SDL takes it is not known
      // to this caller.
      batchDirty_ = true;
      return true;
    }
    ok = commitLocked(failedNow);
  }
  if (failedNow) {
    for (auto& engine : liveEngines()) engine->notifyStopped();
  }
  return ok;
}

void RumbleChannel::beginBatch() {
  std::lock_guard guard(lock_);
  ++batchDepth_;
}

void RumbleChannel::endBatch() {
  bool failedNow = false;
  {
    std::lock_guard guard(lock_);
    // Only the outermost end sends: after two begins, the first end leaves a depth of 1 and
    // returns, the second reaches 0 and goes on.
    if (batchDepth_ > 0 && --batchDepth_ > 0) return;
    if (!batchDirty_) return;
    batchDirty_ = false;
    if (!pad_ || failed_) return;
    commitLocked(failedNow);
  }
  if (failedNow) {
    for (auto& engine : liveEngines()) engine->notifyStopped();
  }
}

bool RumbleChannel::commitLocked(bool& failedNow) {
  const bool ok = sendLocked();
  const bool loud = levels_[0] || levels_[1];
  // Only a refused non-zero send before any success condemns the pad. Other refusals just return
  // false, and a refresh already pending may still resend the stored levels.
  if (!ok && !sentOnce_ && loud) {
    // The pad's rumble never worked: it counts as an engine that failed to start.
    failed_ = true;
    failedNow = true;
  }
  if (ok && loud) sentOnce_ = true;
  if (ok) scheduleRefreshLocked();
  return ok;
}

bool RumbleChannel::sendLocked() {
  ++sends_;
  // A pad unplugged but not yet closed: SDL would only record an error, on whatever thread
  // asked (and keep that thread's error buffer for good).
  if (!SDL_GameControllerGetAttached(pad_)) return false;
  return SDL_GameControllerRumble(pad_, levels_[0], levels_[1], kSdlDurationMs) == 0;
}

void RumbleChannel::scheduleRefreshLocked() {
  // The new number makes timers set earlier stale, even when both levels are zero and no timer
  // follows, so silence also ends the resending.
  const uint64_t generation = ++refreshGeneration_;
  if (!levels_[0] && !levels_[1]) return;
  std::weak_ptr<RumbleChannel> weak = weak_from_this();
  base::DispatchQueue::main().after(kRefreshPeriod, [weak, generation] {
    if (auto channel = weak.lock()) channel->refresh(generation);
  });
}

void RumbleChannel::refresh(uint64_t generation) {
  std::lock_guard guard(lock_);
  if (generation != refreshGeneration_ || !pad_ || failed_) return;
  // A refused refresh sets no further timer; the next accepted non-zero commit starts them again.
  if (sendLocked()) scheduleRefreshLocked();
}

void RumbleChannel::close() {
  {
    std::lock_guard guard(lock_);
    if (!pad_) return;
    // Cleared under the lock, so an SDL call in progress on another thread finishes first and
    // later ones find no handle.
    pad_ = nullptr;
    ++refreshGeneration_;
  }
  for (auto& engine : liveEngines()) engine->notifyStopped();
}

void RumbleChannel::reset() {
  {
    std::lock_guard guard(lock_);
    if (!pad_) return;
    // Silence goes out at once, even inside a batch, and the new generation below retires the
    // pending refresh.
    levels_[0] = levels_[1] = 0;
    sendLocked();
    ++refreshGeneration_;
  }
  for (auto& engine : liveEngines()) engine->notifyReset();
}

bool RumbleChannel::isOpen() const {
  std::lock_guard guard(lock_);
  return pad_ && !failed_;
}

uint16_t RumbleChannel::level(HapticLocality locality) const {
  std::lock_guard guard(lock_);
  return levels_[slot(locality)];
}

uint64_t RumbleChannel::sends() const {
  std::lock_guard guard(lock_);
  return sends_;
}

std::shared_ptr<HapticEngine> RumbleChannel::createEngine(HapticLocality locality) {
  auto engine = std::make_shared<HapticEngine>(weak_from_this(), locality);
  std::lock_guard guard(lock_);
  std::erase_if(engines_, [](const std::weak_ptr<HapticEngine>& e) { return e.expired(); });
  engines_.push_back(engine);
  return engine;
}

// The strong references keep the engines alive while they are notified without the lock.
std::vector<std::shared_ptr<HapticEngine>> RumbleChannel::liveEngines() {
  std::vector<std::shared_ptr<HapticEngine>> live;
  std::lock_guard guard(lock_);
  for (auto& weak : engines_) {
    if (auto engine = weak.lock()) live.push_back(std::move(engine));
  }
  return live;
}

HapticEngine::HapticEngine(std::weak_ptr<RumbleChannel> channel, HapticLocality locality)
    : channel_(std::move(channel)), locality_(locality) {}

bool HapticEngine::start() {
  auto channel = channel_.lock();
  std::lock_guard guard(lock_);
  // A dead engine cannot start again; the caller needs a new one from createEngine(). Starting a
  // running engine keeps its epoch, and so its players.
  if (dead_ || !channel || !channel->isOpen()) return false;
  running_ = true;
  return true;
}

void HapticEngine::stop() {
  {
    std::lock_guard guard(lock_);
    if (!running_) return;
    running_ = false;
    // Marked dead before the motor is silenced: should that send make the channel fail,
    // notifyStopped() returns early and no handler runs.
    dead_ = true;
    ++epoch_;
  }
  if (auto channel = channel_.lock()) channel->setLevel(locality_, 0);
}

bool HapticEngine::isRunning() const {
  std::lock_guard guard(lock_);
  return running_;
}

void HapticEngine::setStoppedHandler(std::function<void()> handler) {
  std::lock_guard guard(lock_);
  stoppedHandler_ = std::move(handler);
}

void HapticEngine::setResetHandler(std::function<void()> handler) {
  std::lock_guard guard(lock_);
  resetHandler_ = std::move(handler);
}

std::shared_ptr<HapticPlayer> HapticEngine::createPlayer() {
  std::lock_guard guard(lock_);
  if (!running_) return nullptr;
  return std::make_shared<HapticPlayer>(weak_from_this(), epoch_);
}

void HapticEngine::notifyStopped() {
  std::function<void()> handler;
  {
    std::lock_guard guard(lock_);
    // This check lets the handler be queued at most once. An engine that was never started is
    // notified too.
    if (dead_) return;
    dead_ = true;
    running_ = false;
    ++epoch_;
    handler = stoppedHandler_;
  }
  runHandler(handler);
}

void HapticEngine::notifyReset() {
  std::function<void()> handler;
  {
    std::lock_guard guard(lock_);
    if (dead_) return;
    // running_ is left alone, so older players are refused while createPlayer() goes on working
    // without another start().
    ++epoch_;
    handler = resetHandler_;
  }
  runHandler(handler);
}

// The lock is released before setLevel(), which on failure can come back through notifyStopped()
// and take it again.
bool HapticEngine::apply(uint64_t epoch, float intensity, bool playing) {
  {
    std::lock_guard guard(lock_);
    if (!running_ || epoch != epoch_) return false;
  }
  auto channel = channel_.lock();
  if (!channel) return false;
  // NaN and both infinities become 0, not full level. An intensity of 0.5 gives 32767.5, which
  // lround takes to 32768.
  const float clamped = std::isfinite(intensity) ? std::clamp(intensity, 0.0f, 1.0f) : 0.0f;
  const auto level = playing ? uint16_t(std::lround(double(clamped) * 65535.0)) : uint16_t(0);
  return channel->setLevel(locality_, level);
}

bool HapticPlayer::sendIntensity(float intensity) {
  auto engine = engine_.lock();
  if (!engine) return false;
  if (!playing_) {
    // Kept for the start; a player that lost its engine says so now.
    std::lock_guard guard(engine->lock_);
    if (!engine->running_ || engine->epoch_ != epoch_) return false;
    intensity_ = intensity;
    return true;
  }
  intensity_ = intensity;
  return engine->apply(epoch_, intensity_, true);
}

bool HapticPlayer::start() {
  auto engine = engine_.lock();
  // Plays at the stored intensity, 1.0 unless changed, which is level 65535. A refusal leaves the
  // player idle.
  if (!engine || !engine->apply(epoch_, intensity_, true)) return false;
  playing_ = true;
  return true;
}

bool HapticPlayer::stop() {
  auto engine = engine_.lock();
  const bool wasPlaying = playing_;
  // Cleared even when the engine is gone, so a second stop sends nothing. intensity_ is kept for
  // the next start().
  playing_ = false;
  if (!engine || !wasPlaying) return false;
  return engine->apply(epoch_, intensity_, false);
}

void HapticPlayer::cancel() { stop(); }

}  // namespace hid
