// A stand-in for the transport in unit tests: it records every call made through its function
// table and lets a test fire the session's callbacks itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ferrolink/ferrolink.h"

namespace ferrolink::testing {

// One call into the transport.
struct RecordedCall {
  std::string function;                   // the entry point's name, e.g. "vivuv_send_mouse_button"
  std::vector<int64_t> args;              // the scalar arguments in order (booleans as 0 or 1)
  std::string text;                       // vivuv_paste_text: the bytes passed
  std::vector<StreamTouchPoint> touches;  // vivuv_send_touch_events: copies of the points
  std::optional<_StreamParams> params;    // vivuv_connect: the record as it was passed
  double timestamp = 0;                   // base::Clock::now() at the call
  std::thread::id thread;
};

// While one of these lives, the table of functions() records into it; with none alive the
// functions do nothing. At most one may live at a time. All members are thread-safe.
//
// Sessions: vivuv_connect with a record starts one (0) unless one is running (-1: one session at
// a time); vivuv_close ends it. Without a session every call is recorded and does nothing else:
// nothing can be fired and vivuv_rtt / vivuv_get_net_info report zeroes.
class RecordingTransport {
 public:
  RecordingTransport();
  RecordingTransport(const RecordingTransport&) = delete;
  RecordingTransport& operator=(const RecordingTransport&) = delete;
  ~RecordingTransport();

  // The 22 entry points; install with farview::ScopedTransport or hand to code under test.
  static const FerrolinkFunctions& functions();

  std::vector<RecordedCall> calls() const;
  std::vector<RecordedCall> calls(std::string_view function) const;
  size_t count(std::string_view function) const;
  std::optional<RecordedCall> lastCall(std::string_view function) const;
  void clearCalls();

  bool hasSession() const;
  // The record of the running session, or null.
  _StreamParams* params() const;

  // What vivuv_rtt and vivuv_get_net_info answer during a session.
  void setRtt(uint32_t rtt, uint32_t variance, int result = 1);
  void setNetInfo(const NetInfo& info);

  // Each fires the session's callback on the calling thread and returns its result (true for
  // callbacks without one); nullopt or false when there is no session or the slot is empty.
  std::optional<int> fireVideoStart(int videoFormat, int width, int height, int refreshRate);
  bool fireVideoStop();
  std::optional<int> fireVideoPlay(DecodeUnit* unit);
  bool fireUpdateCursor(const char* data, const char* mask, int width, int height, int hotSpotX,
                        int hotSpotY, int pointX, int pointY);
  bool fireSwitchMouseMode(uint8_t mode);
  bool fireStreamEvent(uint32_t type, uint32_t p1 = 0, uint32_t p2 = 0);
  bool fireConnected();
  bool fireDisconnected(const char* client);
  bool fireControllerResponse(uint16_t controller, uint16_t highFreqMotor, uint16_t lowFreqMotor);
  std::optional<int> fireAudioStart(AudioConfig config);
  bool fireAudioPlay(const void* pcm, int32_t length);
  bool fireAudioStop();

  // Forgets the calls, the session and the configured answers.
  void reset();

 private:
  friend struct Recorder;

  std::vector<RecordedCall> calls_;
  _StreamParams* params_ = nullptr;
  uint32_t rtt_ = 0;
  uint32_t rttVariance_ = 0;
  int rttResult_ = 0;
  NetInfo netInfo_{};
};

}  // namespace ferrolink::testing
