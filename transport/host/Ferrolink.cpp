// The transport's 22 entry points over the synthetic host. Each one is a no-op without a session
// and none waits for the host's threads, except connect and close.
#include <ferrolink/ferrolink.h>

#include <algorithm>
#include <cstring>

#include "SessionRegistry.h"

#define FERROLINK_API __attribute__((visibility("default")))

using ferrolink::SessionRegistry;

namespace {

template <typename Input>
void post(Input input) {
  if (auto session = SessionRegistry::instance().current()) session->post(std::move(input));
}

}  // namespace

extern "C" {

FERROLINK_API int vivuv_connect(_StreamParams* params) {
  return SessionRegistry::instance().connect(params);
}

FERROLINK_API void vivuv_close(void) { SessionRegistry::instance().close(); }

FERROLINK_API void vivuv_send_keyboard_event(int16_t keyCode, int32_t action, int32_t modifiers) {
  // A key from a hardware keyboard carries bit 0x8000; the host sees the bare virtual key.
  post(ferrolink::KeyInput{static_cast<uint16_t>(static_cast<uint16_t>(keyCode) & 0x7fff), action,
                           modifiers});
}

FERROLINK_API void vivuv_send_mouse_button(int32_t action, int32_t button) {
  post(ferrolink::MouseButtonInput{action, button});
}

FERROLINK_API void vivuv_send_relative_mouse_pos(int16_t dx, int16_t dy) {
  post(ferrolink::RelativeMoveInput{dx, dy});
}

FERROLINK_API void vivuv_send_absolute_mouse_pos(int32_t x, int32_t y, int32_t referenceWidth,
                                                 int32_t referenceHeight) {
  post(ferrolink::AbsoluteMoveInput{x, y, referenceWidth, referenceHeight});
}

FERROLINK_API void vivuv_send_scroll_amount(int16_t amount) {
  post(ferrolink::ScrollAmountInput{amount});
}

FERROLINK_API void vivuv_send_scroll_clicks(int32_t clicks) {
  post(ferrolink::ScrollClicksInput{clicks});
}

FERROLINK_API void vivuv_send_touch_events(const StreamTouchPoint* points, int32_t count) {
  if (!points || count <= 0) return;
  ferrolink::TouchInput input;
  for (int32_t i = 0; i < std::min(count, 32); ++i) {
    input.points.push_back({points[i].pointerId, points[i].eventType, points[i].x, points[i].y});
  }
  post(std::move(input));
}

FERROLINK_API void vivuv_send_multi_controller_event(int16_t controllerNumber, int16_t gamepadMask,
                                                     int16_t buttonFlags, uint8_t leftTrigger,
                                                     uint8_t rightTrigger, int16_t leftStickX,
                                                     int16_t leftStickY, int16_t rightStickX,
                                                     int16_t rightStickY) {
  post(ferrolink::ControllerInput{controllerNumber, gamepadMask, static_cast<uint16_t>(buttonFlags),
                                  leftTrigger, rightTrigger, leftStickX, leftStickY, rightStickX,
                                  rightStickY});
}

FERROLINK_API void vivuv_paste_text(const char* text, uint32_t byteLength) {
  if (!text || byteLength == 0) return;
  // The text window keeps only its tail, so a huge paste need not be copied whole.
  size_t length = std::min<size_t>(byteLength, 64 * 1024);
  post(ferrolink::PasteInput{std::string(text, length)});
}

FERROLINK_API void vivuv_update_video_bitrate(int32_t mbps, int32_t automatic) {
  post(ferrolink::BitrateInput{mbps, automatic != 0});
}

FERROLINK_API void vivuv_update_resolution(int32_t width, int32_t height) {
  post(ferrolink::ResolutionInput{width, height});
}

FERROLINK_API void vivuv_update_refresh_rate(int32_t fps) {
  post(ferrolink::RefreshRateInput{fps});
}

FERROLINK_API void vivuv_update_keymouse(int32_t mouseInputType) {
  post(ferrolink::KeyMouseInput{mouseInputType});
}

FERROLINK_API void vivuv_switch_cursor_format(int32_t format) {
  post(ferrolink::CursorFormatInput{format});
}

FERROLINK_API void vivuv_switch_cursor_pattern(int32_t pattern) {
  post(ferrolink::CursorPatternInput{pattern});
}

FERROLINK_API void vivuv_switch_monitor_capture(int32_t screen) {
  post(ferrolink::MonitorInput{screen});
}

FERROLINK_API void vivuv_black_remote_screen(bool blank) {
  post(ferrolink::BlankScreenInput{blank});
}

FERROLINK_API void vivuv_do_hotkeys_function(int32_t function) {
  post(ferrolink::HotkeyInput{function});
}

FERROLINK_API void vivuv_get_net_info(NetInfo* info) {
  if (!info) return;
  auto session = SessionRegistry::instance().current();
  *info = session ? session->netInfo() : NetInfo{};
}

FERROLINK_API int vivuv_rtt(uint32_t* rtt, uint32_t* variance) {
  uint32_t r = 0, v = 0;
  auto session = SessionRegistry::instance().current();
  bool valid = session && session->roundTrip(&r, &v);
  if (rtt) *rtt = r;
  if (variance) *variance = v;
  return valid ? 1 : 0;
}

}  // extern "C"
