#include "ferrolink/RecordingTransport.h"

#include <cstring>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "base/Clock.h"

namespace ferrolink::testing {
namespace {

// One lock for the live instance and everything it holds: the entry points are plain C
// functions, so they can only find their recorder through process-wide state.
std::mutex gMutex;
RecordingTransport* gActive = nullptr;

}  // namespace

// The entry points, with access to the live instance's state.
struct Recorder {
  static RecordedCall call(const char* function, std::vector<int64_t> args = {}) {
    RecordedCall call;
    call.function = function;
    call.args = std::move(args);
    call.thread = std::this_thread::get_id();
    return call;
  }

  // Stores the call in the live instance, if any; runs `then` on it under the lock.
  template <typename Then>
  static void record(RecordedCall call, Then then) {
    std::lock_guard lock(gMutex);
    if (!gActive) return;
    call.timestamp = base::Clock::now();
    gActive->calls_.push_back(std::move(call));
    then(*gActive);
  }
  static void record(RecordedCall call) {
    record(std::move(call), [](RecordingTransport&) {});
  }

  // The session's record, read under the lock; callbacks are then called without it, because
  // they call back into the transport.
  static _StreamParams* session() {
    std::lock_guard lock(gMutex);
    return gActive ? gActive->params_ : nullptr;
  }

  static int connect(_StreamParams* params) {
    RecordedCall recorded = call("vivuv_connect");
    if (params) recorded.params = *params;
    int result = -1;
    record(std::move(recorded), [&](RecordingTransport& self) {
      if (params && !self.params_) {
        self.params_ = params;
        result = 0;
      }
    });
    return result;
  }

  static void close() {
    record(call("vivuv_close"), [](RecordingTransport& self) { self.params_ = nullptr; });
  }

  static void sendKeyboardEvent(int16_t keyCode, int32_t action, int32_t modifiers) {
    record(call("vivuv_send_keyboard_event", {keyCode, action, modifiers}));
  }
  static void sendMouseButton(int32_t action, int32_t button) {
    record(call("vivuv_send_mouse_button", {action, button}));
  }
  static void sendRelativeMousePos(int16_t dx, int16_t dy) {
    record(call("vivuv_send_relative_mouse_pos", {dx, dy}));
  }
  static void sendAbsoluteMousePos(int32_t x, int32_t y, int32_t referenceWidth,
                                   int32_t referenceHeight) {
    record(call("vivuv_send_absolute_mouse_pos", {x, y, referenceWidth, referenceHeight}));
  }
  static void sendScrollAmount(int16_t amount) {
    record(call("vivuv_send_scroll_amount", {amount}));
  }
  static void sendScrollClicks(int32_t clicks) {
    record(call("vivuv_send_scroll_clicks", {clicks}));
  }
  static void sendTouchEvents(const StreamTouchPoint* points, int32_t count) {
    RecordedCall recorded = call("vivuv_send_touch_events", {count});
    if (points && count > 0) recorded.touches.assign(points, points + count);
    record(std::move(recorded));
  }
  static void sendMultiControllerEvent(int16_t controllerNumber, int16_t gamepadMask,
                                       int16_t buttonFlags, uint8_t leftTrigger,
                                       uint8_t rightTrigger, int16_t leftStickX, int16_t leftStickY,
                                       int16_t rightStickX, int16_t rightStickY) {
    record(call("vivuv_send_multi_controller_event",
                {controllerNumber, gamepadMask, buttonFlags, leftTrigger, rightTrigger, leftStickX,
                 leftStickY, rightStickX, rightStickY}));
  }
  static void pasteText(const char* text, uint32_t byteLength) {
    RecordedCall recorded = call("vivuv_paste_text", {byteLength});
    if (text) recorded.text.assign(text, byteLength);
    record(std::move(recorded));
  }
  static void updateVideoBitrate(int32_t mbps, int32_t automatic) {
    record(call("vivuv_update_video_bitrate", {mbps, automatic}));
  }
  static void updateResolution(int32_t width, int32_t height) {
    record(call("vivuv_update_resolution", {width, height}));
  }
  static void updateRefreshRate(int32_t fps) { record(call("vivuv_update_refresh_rate", {fps})); }
  static void updateKeymouse(int32_t type) { record(call("vivuv_update_keymouse", {type})); }
  static void switchCursorFormat(int32_t format) {
    record(call("vivuv_switch_cursor_format", {format}));
  }
  static void switchCursorPattern(int32_t pattern) {
    record(call("vivuv_switch_cursor_pattern", {pattern}));
  }
  static void switchMonitorCapture(int32_t screen) {
    record(call("vivuv_switch_monitor_capture", {screen}));
  }
  static void blackRemoteScreen(bool blank) {
    record(call("vivuv_black_remote_screen", {blank ? 1 : 0}));
  }
  static void doHotkeysFunction(int32_t function) {
    record(call("vivuv_do_hotkeys_function", {function}));
  }

  static void getNetInfo(NetInfo* info) {
    NetInfo answer{};
    record(call("vivuv_get_net_info"), [&](RecordingTransport& self) {
      if (self.params_) answer = self.netInfo_;
    });
    if (info) *info = answer;
  }

  static int rtt(uint32_t* rtt, uint32_t* variance) {
    uint32_t rttAnswer = 0, varianceAnswer = 0;
    int result = 0;
    record(call("vivuv_rtt"), [&](RecordingTransport& self) {
      if (!self.params_) return;
      rttAnswer = self.rtt_;
      varianceAnswer = self.rttVariance_;
      result = self.rttResult_;
    });
    if (rtt) *rtt = rttAnswer;
    if (variance) *variance = varianceAnswer;
    return result;
  }

  static FerrolinkFunctions table() {
    FerrolinkFunctions t{};
    t.vivuv_connect = &connect;
    t.vivuv_close = &close;
    t.vivuv_send_keyboard_event = &sendKeyboardEvent;
    t.vivuv_send_mouse_button = &sendMouseButton;
    t.vivuv_send_relative_mouse_pos = &sendRelativeMousePos;
    t.vivuv_send_absolute_mouse_pos = &sendAbsoluteMousePos;
    t.vivuv_send_scroll_amount = &sendScrollAmount;
    t.vivuv_send_scroll_clicks = &sendScrollClicks;
    t.vivuv_send_touch_events = &sendTouchEvents;
    t.vivuv_send_multi_controller_event = &sendMultiControllerEvent;
    t.vivuv_paste_text = &pasteText;
    t.vivuv_update_video_bitrate = &updateVideoBitrate;
    t.vivuv_update_resolution = &updateResolution;
    t.vivuv_update_refresh_rate = &updateRefreshRate;
    t.vivuv_update_keymouse = &updateKeymouse;
    t.vivuv_switch_cursor_format = &switchCursorFormat;
    t.vivuv_switch_cursor_pattern = &switchCursorPattern;
    t.vivuv_switch_monitor_capture = &switchMonitorCapture;
    t.vivuv_black_remote_screen = &blackRemoteScreen;
    t.vivuv_do_hotkeys_function = &doHotkeysFunction;
    t.vivuv_get_net_info = &getNetInfo;
    t.vivuv_rtt = &rtt;
    return t;
  }
};

RecordingTransport::RecordingTransport() {
  std::lock_guard lock(gMutex);
  if (gActive) throw std::logic_error("only one RecordingTransport may live at a time");
  gActive = this;
}

RecordingTransport::~RecordingTransport() {
  std::lock_guard lock(gMutex);
  if (gActive == this) gActive = nullptr;
}

const FerrolinkFunctions& RecordingTransport::functions() {
  static const FerrolinkFunctions table = Recorder::table();
  return table;
}

std::vector<RecordedCall> RecordingTransport::calls() const {
  std::lock_guard lock(gMutex);
  return calls_;
}

std::vector<RecordedCall> RecordingTransport::calls(std::string_view function) const {
  std::lock_guard lock(gMutex);
  std::vector<RecordedCall> matching;
  for (const RecordedCall& call : calls_) {
    if (call.function == function) matching.push_back(call);
  }
  return matching;
}

size_t RecordingTransport::count(std::string_view function) const {
  std::lock_guard lock(gMutex);
  size_t n = 0;
  for (const RecordedCall& call : calls_) n += call.function == function;
  return n;
}

std::optional<RecordedCall> RecordingTransport::lastCall(std::string_view function) const {
  std::lock_guard lock(gMutex);
  for (auto it = calls_.rbegin(); it != calls_.rend(); ++it) {
    if (it->function == function) return *it;
  }
  return std::nullopt;
}

void RecordingTransport::clearCalls() {
  std::lock_guard lock(gMutex);
  calls_.clear();
}

bool RecordingTransport::hasSession() const { return params() != nullptr; }

_StreamParams* RecordingTransport::params() const {
  std::lock_guard lock(gMutex);
  return params_;
}

void RecordingTransport::setRtt(uint32_t rtt, uint32_t variance, int result) {
  std::lock_guard lock(gMutex);
  rtt_ = rtt;
  rttVariance_ = variance;
  rttResult_ = result;
}

void RecordingTransport::setNetInfo(const NetInfo& info) {
  std::lock_guard lock(gMutex);
  netInfo_ = info;
}

void RecordingTransport::reset() {
  std::lock_guard lock(gMutex);
  calls_.clear();
  params_ = nullptr;
  rtt_ = rttVariance_ = 0;
  rttResult_ = 0;
  netInfo_ = NetInfo{};
}

std::optional<int> RecordingTransport::fireVideoStart(int videoFormat, int width, int height,
                                                      int refreshRate) {
  _StreamParams* session = params();
  if (!session || !session->video_callbacks.on_start) return std::nullopt;
  return session->video_callbacks.on_start(videoFormat, width, height, refreshRate);
}

bool RecordingTransport::fireVideoStop() {
  _StreamParams* session = params();
  if (!session || !session->video_callbacks.on_stop) return false;
  session->video_callbacks.on_stop();
  return true;
}

std::optional<int> RecordingTransport::fireVideoPlay(DecodeUnit* unit) {
  _StreamParams* session = params();
  if (!session || !session->video_callbacks.on_play) return std::nullopt;
  return session->video_callbacks.on_play(unit);
}

bool RecordingTransport::fireUpdateCursor(const char* data, const char* mask, int width, int height,
                                          int hotSpotX, int hotSpotY, int pointX, int pointY) {
  _StreamParams* session = params();
  if (!session || !session->video_callbacks.on_update_cursor) return false;
  session->video_callbacks.on_update_cursor(0, 0, data, mask, width, height, hotSpotX, hotSpotY,
                                            pointX, pointY);
  return true;
}

bool RecordingTransport::fireSwitchMouseMode(uint8_t mode) {
  _StreamParams* session = params();
  if (!session || !session->input_callbacks.on_switch_mouse_mode) return false;
  session->input_callbacks.on_switch_mouse_mode(mode);
  return true;
}

bool RecordingTransport::fireStreamEvent(uint32_t type, uint32_t p1, uint32_t p2) {
  _StreamParams* session = params();
  if (!session || !session->on_stream_event_) return false;
  session->on_stream_event_(type, p1, p2);
  return true;
}

bool RecordingTransport::fireConnected() {
  _StreamParams* session = params();
  if (!session || !session->on_connected) return false;
  session->on_connected();
  return true;
}

bool RecordingTransport::fireDisconnected(const char* client) {
  _StreamParams* session = params();
  if (!session || !session->on_disconnected) return false;
  session->on_disconnected(client);
  return true;
}

bool RecordingTransport::fireControllerResponse(uint16_t controller, uint16_t highFreqMotor,
                                                uint16_t lowFreqMotor) {
  _StreamParams* session = params();
  if (!session || !session->on_controller_response) return false;
  session->on_controller_response(controller, highFreqMotor, lowFreqMotor);
  return true;
}

std::optional<int> RecordingTransport::fireAudioStart(AudioConfig config) {
  _StreamParams* session = params();
  if (!session || !session->audio_callbacks.on_start) return std::nullopt;
  return session->audio_callbacks.on_start(config);
}

bool RecordingTransport::fireAudioPlay(const void* pcm, int32_t length) {
  _StreamParams* session = params();
  if (!session || !session->audio_callbacks.on_play) return false;
  session->audio_callbacks.on_play(pcm, length);
  return true;
}

bool RecordingTransport::fireAudioStop() {
  _StreamParams* session = params();
  if (!session || !session->audio_callbacks.on_stop) return false;
  session->audio_callbacks.on_stop();
  return true;
}

}  // namespace ferrolink::testing
