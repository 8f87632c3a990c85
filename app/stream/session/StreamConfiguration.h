// What the stream screen wants of one session. Most fields travel with the session for the
// screen's own later use; the connection reads only the size.
#pragma once

#include <cstdint>
#include <vector>

namespace farview {

struct StreamConfiguration {
  int32_t width = 0;
  int32_t height = 0;
  // The record always asks for 60; the wanted rate is applied once the session is up.
  int32_t frameRate = 0;
  int32_t bitRate = 0;
  int32_t riKeyId = 0;
  std::vector<uint8_t> riKey;
  int32_t gamepadMask = 0;
  bool optimizeGameSettings = false;
  bool playAudioOnPC = false;
  // Channel layout code chosen by the stream screen.
  int32_t audioConfiguration = 0;
  bool enableHdr = false;
  // One controller per player slot.
  bool multiController = false;
  bool allowHevc = false;
};

}  // namespace farview
