// One rumble motor of one game pad: the amplitude the host asks for becomes the intensity of one
// endless effect on that motor's engine. Any thread; the rumble thread, the main thread and the
// engine's handlers take turns through the context's own lock.
#pragma once

#include <cstdint>
#include <memory>

#include "base/Lock.h"
#include "hid/Controller.h"
#include "hid/Haptics.h"

namespace farview {

class HapticContext : public std::enable_shared_from_this<HapticContext> {
 public:
  // The low-frequency motor sits in the left handle, the high-frequency one in the right. Null
  // when the pad cannot rumble or its engine does not start.
  static std::shared_ptr<HapticContext> createContextForLowFreqMotor(
      const std::shared_ptr<hid::Controller>& gamepad);
  static std::shared_ptr<HapticContext> createContextForHighFreqMotor(
      const std::shared_ptr<hid::Controller>& gamepad);
  static std::shared_ptr<HapticContext> initWithGamepad(
      const std::shared_ptr<hid::Controller>& gamepad, hid::HapticLocality locality);

  // 0 stops; anything else plays at amplitude / 65535.
  void setMotorAmplitude(uint16_t amplitude);
  // Stops and drops the player and the engine: silent from then on.
  void cleanup();

  int64_t playerIndex() const { return playerIndex_; }
  bool hasEngine() const;
  bool hasPlayer() const;
  bool isPlaying() const;

  explicit HapticContext(int64_t playerIndex) : playerIndex_(playerIndex) {}

 private:
  void engineStopped();
  void engineReset();

  const int64_t playerIndex_;
  mutable base::Lock lock_{"HapticContext"};
  std::shared_ptr<hid::HapticEngine> hapticEngine_;
  std::shared_ptr<hid::HapticPlayer> hapticPlayer_;
  bool playing_ = false;
};

}  // namespace farview
