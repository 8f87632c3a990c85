// What the stream screen hears of its session. Every method may be called on one of the
// transport's threads; implementations move their user-interface work to the main thread.
#pragma once

#include <cstdint>
#include <string>

namespace farview {

inline constexpr const char* kConnectionLostMessage = "Connection Lost.";

class ConnectionCallbacks {
 public:
  virtual ~ConnectionCallbacks() = default;

  // Neither of these three is sent by the connection today.
  virtual void connectionStarted() = 0;
  virtual void stageStarting(const char* stage) = 0;
  virtual void stageComplete(const char* stage) = 0;

  // "连接中", "直连" or "中转".
  virtual void streamConnectionStatusChanged(const std::string& status) = 0;
  virtual void hostOSDidChange(int64_t hostOS) = 0;
  // "Auth Failed.", "Device Offline.", "Closed By Host." or, when the transport reports the
  // session gone without a reason, kConnectionLostMessage.
  virtual void launchFailed(const std::string& message) = 0;
  virtual void rumble(uint16_t controller, uint16_t lowFreqMotor, uint16_t highFreqMotor) = 0;
  // The renderer has shown a key frame.
  virtual void videoContentShown() = 0;
  // data is a 54-byte bitmap header and bottom-up BGRA rows, or null for a position report.
  virtual void updateCursorWithData(const char* data, const char* mask, int32_t width,
                                    int32_t height, int32_t hotSpotX, int32_t hotSpotY,
                                    int32_t pointX, int32_t pointY) = 0;
  // 0: the host draws no cursor of its own.
  virtual void updateCursorMode(uint8_t mode) = 0;
  virtual void updateDisplayWidth(int32_t width, int32_t height) = 0;
};

}  // namespace farview
