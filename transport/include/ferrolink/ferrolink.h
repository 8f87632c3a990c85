// The streaming transport's C interface: one session per process, driven through the vivuv_*
// functions and answered through the callback tables of the connect record. The layout of every
// record here is fixed (native byte order, natural alignment) and checked at compile time.
#ifndef FERROLINK_FERROLINK_H
#define FERROLINK_FERROLINK_H

#include <stddef.h>
#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Video format codes reported by the video start callback.
enum {
  FERROLINK_VIDEO_FORMAT_H264 = 1,
  FERROLINK_VIDEO_FORMAT_HEVC = 256,
  FERROLINK_VIDEO_FORMAT_HEVC_MAIN10 = 512,
};

// Buffer types of a DecodeBufferEntry.
enum {
  FERROLINK_BUFFER_PICDATA = 0,
  FERROLINK_BUFFER_SPS = 1,
  FERROLINK_BUFFER_PPS = 2,
  FERROLINK_BUFFER_VPS = 3,
};

typedef struct DecodeBufferEntry {
  struct DecodeBufferEntry* next;  // null at the end of the list
  char* data;
  int32_t length;
  uint32_t bufferType;
} DecodeBufferEntry;

// One video frame; owned by the transport for the duration of the play callback.
typedef struct DecodeUnit {
  uint32_t frameNumber;  // counts up by one per frame; a gap means frames lost on the way
  uint32_t frameType;    // non-zero: a key frame
  uint8_t reserved[24];
  uint32_t presentationTime;
  int32_t fullLength;  // sum of all buffer lengths
  DecodeBufferEntry* bufferList;
} DecodeUnit;

typedef struct AudioConfig {
  int32_t sampleRate;
  int32_t channels;
} AudioConfig;

// Filled by vivuv_get_net_info into a record the caller zeroes.
typedef struct NetInfo {
  uint32_t rtt;  // milliseconds
  uint32_t reserved1[3];
  uint32_t lostPackets;
  uint32_t reserved2;
  uint32_t receiveBytesPerSecond;
} NetInfo;

typedef struct StreamTouchPoint {
  uint32_t reserved0;
  uint32_t pointerId;  // from 1, never reused while a touch handler lives
  uint32_t eventType;  // 2 began, 1 moved or unchanged, 4 ended or cancelled
  uint32_t reserved1;
  float x;  // 0..1 across the video region
  float y;  // 0..1 down the video region
  uint32_t reserved2;
  uint32_t reserved3;
} StreamTouchPoint;

typedef int (*FerrolinkAudioStart)(AudioConfig config);
typedef void (*FerrolinkAudioStop)(void);
typedef void (*FerrolinkAudioPlay)(const void* pcm, int32_t length);

typedef struct _StreamAudioCallback {
  FerrolinkAudioStart on_start;
  FerrolinkAudioStop on_stop;
  FerrolinkAudioPlay on_play;
} _StreamAudioCallback;

typedef int (*FerrolinkVideoStart)(int videoFormat, int width, int height, int refreshRate);
typedef void (*FerrolinkVideoStop)(void);
typedef int (*FerrolinkVideoPlay)(DecodeUnit* unit);
// The two leading words are not used by the receiver. data is a 54-byte bitmap header followed
// by width*height BGRA pixels, bottom row first; a null data reports a position only.
typedef void (*FerrolinkVideoUpdateCursor)(intptr_t reserved0, intptr_t reserved1,
                                           const char* data, const char* mask, int width,
                                           int height, int hotSpotX, int hotSpotY, int pointX,
                                           int pointY);

typedef struct _StreamVideoCallback {
  int32_t capabilities;
  FerrolinkVideoStart on_start;
  FerrolinkVideoStop on_stop;
  FerrolinkVideoPlay on_play;
  FerrolinkVideoUpdateCursor on_update_cursor;
} _StreamVideoCallback;

typedef void (*FerrolinkSwitchMouseMode)(uint8_t mode);
typedef void (*FerrolinkUpdateClipboard)(const char* text);

typedef struct _StreamInputCallback {
  FerrolinkSwitchMouseMode on_switch_mouse_mode;
  FerrolinkUpdateClipboard on_update_clipboard;
} _StreamInputCallback;

typedef void (*FerrolinkLog)(const char* message);
typedef void (*FerrolinkConnected)(void);
typedef void (*FerrolinkDisconnected)(const char* client);
typedef void (*FerrolinkRemoteHostName)(const char* name);
typedef void (*FerrolinkNetStat)(const void* stat);
typedef void (*FerrolinkStreamEvent)(uint32_t type, uint32_t p1, uint32_t p2);
typedef void (*FerrolinkControllerResponse)(uint16_t controller, uint16_t highFreqMotor,
                                            uint16_t lowFreqMotor);

// The connect record; it stays alive and unchanged until the session is closed.
typedef struct _StreamParams {
  char client_id[32];
  char service_id[32];
  char auth_token[1024];
  char product_version[32];
  char os_version[32];
  uint16_t ttl;
  uint16_t min_port;
  uint16_t max_port;
  uint32_t enable_fec;
  int32_t support_codecs;
  uint32_t width;
  uint32_t height;
  uint32_t refresh_rate;
  FerrolinkLog log_func;
  _StreamAudioCallback audio_callbacks;
  _StreamVideoCallback video_callbacks;
  _StreamInputCallback input_callbacks;
  FerrolinkConnected on_connected;
  FerrolinkDisconnected on_disconnected;
  FerrolinkRemoteHostName on_remote_host_name;
  FerrolinkNetStat on_net_stat;
  FerrolinkStreamEvent on_stream_event_;
  FerrolinkControllerResponse on_controller_response;
} _StreamParams;

// Stream event codes delivered through on_stream_event_.
enum {
  FERROLINK_EVENT_RELAY_1 = 0x1001,
  FERROLINK_EVENT_RELAY_2 = 0x1002,
  FERROLINK_EVENT_CONNECTED = 0x1003,
  FERROLINK_EVENT_AUTH_FAILED = 0x1006,
  FERROLINK_EVENT_CURSOR_CHANGED = 0x1007,
  FERROLINK_EVENT_CONNECTING = 0x100a,
  FERROLINK_EVENT_DEVICE_OFFLINE = 0x2001,
  FERROLINK_EVENT_CLOSED_BY_HOST = 0x2004,
  FERROLINK_EVENT_HOST_OS = 0x2007,
  FERROLINK_EVENT_MONITOR_SWITCHED = 0x3001,
};

#define FERROLINK_FUNCTIONS(X)                                                                    \
  X(int, vivuv_connect, (_StreamParams * params), (params))                                       \
  X(void, vivuv_close, (void), ())                                                                \
  X(void, vivuv_send_keyboard_event, (int16_t keyCode, int32_t action, int32_t modifiers),        \
    (keyCode, action, modifiers))                                                                 \
  X(void, vivuv_send_mouse_button, (int32_t action, int32_t button), (action, button))            \
  X(void, vivuv_send_relative_mouse_pos, (int16_t dx, int16_t dy), (dx, dy))                      \
  X(void, vivuv_send_absolute_mouse_pos,                                                          \
    (int32_t x, int32_t y, int32_t referenceWidth, int32_t referenceHeight),                      \
    (x, y, referenceWidth, referenceHeight))                                                      \
  X(void, vivuv_send_scroll_amount, (int16_t amount), (amount))                                   \
  X(void, vivuv_send_scroll_clicks, (int32_t clicks), (clicks))                                   \
  X(void, vivuv_send_touch_events, (const StreamTouchPoint* points, int32_t count),               \
    (points, count))                                                                              \
  X(void, vivuv_send_multi_controller_event,                                                      \
    (int16_t controllerNumber, int16_t gamepadMask, int16_t buttonFlags, uint8_t leftTrigger,     \
     uint8_t rightTrigger, int16_t leftStickX, int16_t leftStickY, int16_t rightStickX,           \
     int16_t rightStickY),                                                                        \
    (controllerNumber, gamepadMask, buttonFlags, leftTrigger, rightTrigger, leftStickX,           \
     leftStickY, rightStickX, rightStickY))                                                       \
  X(void, vivuv_paste_text, (const char* text, uint32_t byteLength), (text, byteLength))          \
  X(void, vivuv_update_video_bitrate, (int32_t mbps, int32_t automatic), (mbps, automatic))      \
  X(void, vivuv_update_resolution, (int32_t width, int32_t height), (width, height))              \
  X(void, vivuv_update_refresh_rate, (int32_t fps), (fps))                                        \
  X(void, vivuv_update_keymouse, (int32_t mouseInputType), (mouseInputType))                      \
  X(void, vivuv_switch_cursor_format, (int32_t format), (format))                                 \
  X(void, vivuv_switch_cursor_pattern, (int32_t pattern), (pattern))                              \
  X(void, vivuv_switch_monitor_capture, (int32_t screen), (screen))                               \
  X(void, vivuv_black_remote_screen, (bool blank), (blank))                                     \
  X(void, vivuv_do_hotkeys_function, (int32_t function), (function))                              \
  X(void, vivuv_get_net_info, (NetInfo * info), (info))                                           \
  X(int, vivuv_rtt, (uint32_t * rtt, uint32_t * variance), (rtt, variance))

#define FERROLINK_DECLARE(ret, name, params, args) ret name params;
FERROLINK_FUNCTIONS(FERROLINK_DECLARE)
#undef FERROLINK_DECLARE

// The 22 entry points as one table, filled by a run-time loader (or by a test double).
#define FERROLINK_POINTER(ret, name, params, args) ret(*name) params;
typedef struct FerrolinkFunctions {
  FERROLINK_FUNCTIONS(FERROLINK_POINTER)
} FerrolinkFunctions;
#undef FERROLINK_POINTER

#ifdef __cplusplus
}  // extern "C"

#define FERROLINK_OFFSET(type, field, offset) \
  static_assert(offsetof(type, field) == (offset), #type "." #field " is misplaced")

static_assert(sizeof(void*) == 8, "the transport records are laid out for 64-bit pointers");
static_assert(sizeof(DecodeBufferEntry) == 24);
FERROLINK_OFFSET(DecodeBufferEntry, data, 8);
FERROLINK_OFFSET(DecodeBufferEntry, length, 16);
FERROLINK_OFFSET(DecodeBufferEntry, bufferType, 20);
static_assert(sizeof(DecodeUnit) == 48);
FERROLINK_OFFSET(DecodeUnit, frameType, 4);
FERROLINK_OFFSET(DecodeUnit, presentationTime, 32);
FERROLINK_OFFSET(DecodeUnit, fullLength, 36);
FERROLINK_OFFSET(DecodeUnit, bufferList, 40);
static_assert(sizeof(AudioConfig) == 8);
static_assert(sizeof(NetInfo) == 28);
FERROLINK_OFFSET(NetInfo, lostPackets, 16);
FERROLINK_OFFSET(NetInfo, receiveBytesPerSecond, 24);
static_assert(sizeof(StreamTouchPoint) == 32);
FERROLINK_OFFSET(StreamTouchPoint, pointerId, 4);
FERROLINK_OFFSET(StreamTouchPoint, eventType, 8);
FERROLINK_OFFSET(StreamTouchPoint, x, 16);
FERROLINK_OFFSET(StreamTouchPoint, y, 20);
static_assert(sizeof(_StreamAudioCallback) == 24);
static_assert(sizeof(_StreamVideoCallback) == 40);
FERROLINK_OFFSET(_StreamVideoCallback, on_start, 8);
FERROLINK_OFFSET(_StreamVideoCallback, on_update_cursor, 32);
static_assert(sizeof(_StreamInputCallback) == 16);
static_assert(sizeof(_StreamParams) == 1320);
FERROLINK_OFFSET(_StreamParams, client_id, 0);
FERROLINK_OFFSET(_StreamParams, service_id, 32);
FERROLINK_OFFSET(_StreamParams, auth_token, 64);
FERROLINK_OFFSET(_StreamParams, product_version, 1088);
FERROLINK_OFFSET(_StreamParams, os_version, 1120);
FERROLINK_OFFSET(_StreamParams, ttl, 1152);
FERROLINK_OFFSET(_StreamParams, min_port, 1154);
FERROLINK_OFFSET(_StreamParams, max_port, 1156);
FERROLINK_OFFSET(_StreamParams, enable_fec, 1160);
FERROLINK_OFFSET(_StreamParams, support_codecs, 1164);
FERROLINK_OFFSET(_StreamParams, width, 1168);
FERROLINK_OFFSET(_StreamParams, height, 1172);
FERROLINK_OFFSET(_StreamParams, refresh_rate, 1176);
FERROLINK_OFFSET(_StreamParams, log_func, 1184);
FERROLINK_OFFSET(_StreamParams, audio_callbacks, 1192);
FERROLINK_OFFSET(_StreamParams, video_callbacks, 1216);
FERROLINK_OFFSET(_StreamParams, input_callbacks, 1256);
FERROLINK_OFFSET(_StreamParams, on_connected, 1272);
FERROLINK_OFFSET(_StreamParams, on_disconnected, 1280);
FERROLINK_OFFSET(_StreamParams, on_remote_host_name, 1288);
FERROLINK_OFFSET(_StreamParams, on_net_stat, 1296);
FERROLINK_OFFSET(_StreamParams, on_stream_event_, 1304);
FERROLINK_OFFSET(_StreamParams, on_controller_response, 1312);
#undef FERROLINK_OFFSET
#endif

#endif  // FERROLINK_FERROLINK_H
