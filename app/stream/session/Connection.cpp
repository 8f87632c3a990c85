#include "stream/session/Connection.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <utility>

#include "base/Bundle.h"
#include "base/Clock.h"
#include "base/DispatchQueue.h"
#include "base/Scheduler.h"
#include "base/Strings.h"
#include "stream/session/AudioPlayback.h"
#include "stream/session/Log.h"
#include "stream/session/PageEventSink.h"
#include "stream/session/TransportLibrary.h"
#include "stream/session/VideoDecoderRenderer.h"
#include "stream/settings/Settings.h"

namespace farview {
namespace {

constexpr double kPageEventDelay = 0.3;
constexpr double kStatsWindowSeconds = 1.0;

int32_t saturatingAdd(int32_t a, uint64_t b);

// Everything the process keeps about the one session the transport holds, shared by the main
// thread, the connection's operation thread, the close's queue and the transport's threads. One
// lock (videoStatsLock) guards all of it, taken briefly and never around a transport call. Rules:
// - Receivers (renderer, callbacks, connection) are replaced by adopt() and dropped by
//   releaseReceiversOf(); either way the ones let go end on the main thread, where the views they
//   own live, never on a transport or operation thread.
// - The connected session is changed only with initLock() held as well, so that a close on behalf
//   of one connection can check that the transport still holds that connection's session.
// - Frame statistics are counted on the video thread and reset by a video start or a connect.
class SessionState {
 public:
  struct Receivers {
    std::shared_ptr<VideoDecoderRenderer> renderer;
    std::shared_ptr<ConnectionCallbacks> callbacks;
    std::shared_ptr<Connection> connection;
  };

  std::shared_ptr<VideoDecoderRenderer> renderer() const {
    std::lock_guard lock(lock_);
    return receivers_.renderer;
  }
  std::shared_ptr<ConnectionCallbacks> callbacks() const {
    std::lock_guard lock(lock_);
    return receivers_.callbacks;
  }
  std::weak_ptr<Connection> receivingConnection() const {
    std::lock_guard lock(lock_);
    return receivers_.connection;
  }

  // initLock() held. A new session: its receivers, nothing of the previous one's statistics.
  void adopt(Receivers next) {
    Receivers previous;
    {
      std::lock_guard lock(lock_);
      previous = std::exchange(receivers_, std::move(next));
      storedChoicesSent_ = false;
      activeFormat_ = 0;
      lastFrameNumber_ = 0;
      openWindow_ = {};
      lastWindow_ = {};
    }
    releaseOnMain(std::move(previous));
  }
  // Lets go of `connection`'s receivers if they are still the current ones.
  void releaseReceiversOf(const Connection* connection) {
    Receivers released;
    {
      std::lock_guard lock(lock_);
      if (receivers_.connection.get() != connection) return;
      released = std::exchange(receivers_, {});
    }
    releaseOnMain(std::move(released));
  }

  // initLock() held for both.
  bool isConnected(const Connection* connection) const {
    std::lock_guard lock(lock_);
    return connected_ && connected_.get() == connection;
  }
  std::shared_ptr<Connection> connected() const {
    std::lock_guard lock(lock_);
    return connected_;
  }
  void setConnected(std::shared_ptr<Connection> connection) {
    std::shared_ptr<Connection> previous;
    {
      std::lock_guard lock(lock_);
      previous = std::exchange(connected_, std::move(connection));
    }
    // A connection also owns views (through its renderer until it ran): its end is the main
    // thread's too.
    if (previous) base::DispatchQueue::main().async([previous = std::move(previous)] {});
  }

  // True for the first call of a session.
  bool takeStoredChoicesTurn() {
    std::lock_guard lock(lock_);
    return !std::exchange(storedChoicesSent_, true);
  }

  // Video thread.
  void videoStarted(int32_t format) {
    std::lock_guard lock(lock_);
    lastFrameNumber_ = 0;
    activeFormat_ = format;
    openWindow_ = {};
    lastWindow_ = {};
  }
  void countFrame(uint32_t frameNumber, double now) {
    std::lock_guard lock(lock_);
    if (lastFrameNumber_ == 0) {
      openWindow_.startTime = now;
    } else if (now - openWindow_.startTime >= kStatsWindowSeconds) {
      openWindow_.endTime = now;
      lastWindow_ = openWindow_;
      openWindow_ = {};
      openWindow_.startTime = now;
    }
    // Only a step forward past the next number is a loss; a repeated or older number is not.
    const uint64_t expected = static_cast<uint64_t>(lastFrameNumber_) + 1;
    if (frameNumber > expected) {
      const uint64_t gap = frameNumber - expected;
      openWindow_.networkDroppedFrames = saturatingAdd(openWindow_.networkDroppedFrames, gap);
      openWindow_.totalFrames = saturatingAdd(openWindow_.totalFrames, gap);
    }
    lastFrameNumber_ = frameNumber;
    openWindow_.receivedFrames = saturatingAdd(openWindow_.receivedFrames, 1);
    openWindow_.totalFrames = saturatingAdd(openWindow_.totalFrames, 1);
  }
  void countDecoderDrops(uint64_t dropped) {
    std::lock_guard lock(lock_);
    openWindow_.decoderDroppedFrames = saturatingAdd(openWindow_.decoderDroppedFrames, dropped);
  }

  std::optional<VideoStatsRecord> lastWindow() const {
    std::lock_guard lock(lock_);
    if (lastWindow_.endTime == 0) return std::nullopt;
    return lastWindow_;
  }
  int32_t activeFormat() const {
    std::lock_guard lock(lock_);
    return activeFormat_;
  }

  base::Lock& lock() const { return lock_; }

 private:
  static void releaseOnMain(Receivers released) {
    if (!released.renderer && !released.callbacks && !released.connection) return;
    base::DispatchQueue::main().async([released = std::move(released)] {});
  }

  mutable base::Lock lock_{"videoStatsLock"};
  Receivers receivers_;
  std::shared_ptr<Connection> connected_;
  bool storedChoicesSent_ = false;
  int32_t activeFormat_ = 0;
  uint32_t lastFrameNumber_ = 0;
  VideoStatsRecord openWindow_;
  VideoStatsRecord lastWindow_;
};

// Never destroyed: transport threads may still call in while the program exits.
SessionState& session() {
  static auto* state = new SessionState;
  return *state;
}

std::shared_ptr<VideoDecoderRenderer> currentRenderer() { return session().renderer(); }

std::shared_ptr<ConnectionCallbacks> currentCallbacks() { return session().callbacks(); }

// Closes asked for (terminate) that have not finished; the program waits for them on its way out.
std::atomic<int> gPendingCloses{0};

int32_t saturatingAdd(int32_t a, uint64_t b) {
  const uint64_t sum = static_cast<uint64_t>(std::max(a, 0)) + b;
  return static_cast<int32_t>(std::min<uint64_t>(sum, std::numeric_limits<int32_t>::max()));
}

// The buffers must fill the unit's length exactly, or assembling them would overrun the frame.
bool bufferLengthsAddUp(const DecodeUnit& unit) {
  if (unit.fullLength <= 0) return false;
  int64_t total = 0;
  for (const DecodeBufferEntry* entry = unit.bufferList; entry; entry = entry->next) {
    if (entry->length < 0 || (entry->length > 0 && !entry->data)) return false;
    total += entry->length;
    if (total > unit.fullLength) return false;
  }
  return total == unit.fullLength;
}

int VideoStart(int videoFormat, int width, int height, int refreshRate) {
  if (auto callbacks = currentCallbacks()) callbacks->updateDisplayWidth(width, height);
  if (auto renderer = currentRenderer()) renderer->setupWithVideoFormat(videoFormat, refreshRate);
  session().videoStarted(videoFormat);
  transport().vivuv_switch_cursor_format(1);
  transport().vivuv_switch_cursor_pattern(0);
  return 0;
}

void VideoStop() {
  if (auto renderer = currentRenderer()) renderer->cleanup();
}

int VideoPlay(DecodeUnit* unit) {
  if (!unit || !bufferLengthsAddUp(*unit)) return -1;
  // The one copy of the picture: the decoder reads it in place, padding included.
  const size_t length = static_cast<size_t>(unit->fullLength);
  auto* frame = static_cast<char*>(std::malloc(length + VideoDecoderRenderer::kPicturePadding));
  if (!frame) return -1;

  session().countFrame(unit->frameNumber, base::Clock::now());

  std::shared_ptr<VideoDecoderRenderer> renderer = currentRenderer();
  if (!renderer) {
    std::free(frame);
    return -1;
  }
  const auto frameType = static_cast<int32_t>(unit->frameType);
  int32_t used = 0;
  for (const DecodeBufferEntry* entry = unit->bufferList; entry; entry = entry->next) {
    if (entry->bufferType != FERROLINK_BUFFER_PICDATA) {
      int result = renderer->submitDecodeBuffer(entry->data, entry->length,
                                                static_cast<int32_t>(entry->bufferType), frameType,
                                                unit->presentationTime);
      if (result != 0) {
        std::free(frame);
        return result;
      }
    } else if (entry->length > 0) {
      std::memcpy(frame + used, entry->data, static_cast<size_t>(entry->length));
      used += entry->length;
    }
  }
  std::memset(frame + used, 0, VideoDecoderRenderer::kPicturePadding);
  const uint64_t droppedBefore = renderer->queueDroppedFrames();
  const int result = renderer->submitDecodeBuffer(frame, used, FERROLINK_BUFFER_PICDATA, frameType,
                                                  unit->presentationTime, unit->frameNumber);
  // Only this thread submits, so what the count grew by is this frame's doing.
  const uint64_t dropped = renderer->queueDroppedFrames() - droppedBefore;
  if (dropped > 0) session().countDecoderDrops(dropped);
  return result;
}

void VideoUpdateCursor(intptr_t, intptr_t, const char* data, const char* mask, int width,
                       int height, int hotSpotX, int hotSpotY, int pointX, int pointY) {
  if (auto callbacks = currentCallbacks()) {
    callbacks->updateCursorWithData(data, mask, width, height, hotSpotX, hotSpotY, pointX, pointY);
  }
}

void MouseModeSwitch(uint8_t mode) {
  if (auto callbacks = currentCallbacks()) callbacks->updateCursorMode(mode);
}

void OnConnected() {}

void LogFunction(const char*) {}

// The screen hears of it as of any other end it did not ask for: a frozen picture must not pass
// for a live stream. (A host that closes the session said so just before; the screen keeps that
// first word.)
// Closed like a user's stop: off the transport's thread (a close from inside its callback would
// wait for that very thread) and under initLock, so that it never overlaps another close.
// Only the session that reported the loss is closed: by the time this runs the user may have left
// and started the next one.
void OnDisconnect(const char*) {
  std::weak_ptr<Connection> reporting = session().receivingConnection();
  if (auto callbacks = currentCallbacks()) callbacks->launchFailed(kConnectionLostMessage);
  base::DispatchQueue::global(base::DispatchQueue::Priority::kHigh).async([reporting] {
    std::lock_guard lock(initLock());
    std::shared_ptr<Connection> connection = reporting.lock();
    if (!connection || !session().isConnected(connection.get())) return;
    transport().vivuv_close();
    session().setConnected(nullptr);
  });
}

void OnControllerResponse(uint16_t controller, uint16_t highFreqMotor, uint16_t lowFreqMotor) {
  if (auto callbacks = currentCallbacks()) {
    callbacks->rumble(controller, lowFreqMotor, highFreqMotor);
  }
}

void updateVideoBitrate(int32_t mbps, int32_t automatic) {
  transport().vivuv_update_video_bitrate(mbps, automatic);
}

void selectVideoQualityMode(int64_t mode, int64_t bitrateMbps) {
  switch (mode) {
    case StreamVideoQualityMode2Mbps:
      updateVideoBitrate(2, 0);
      break;
    case StreamVideoQualityMode8Mbps:
      updateVideoBitrate(8, 0);
      break;
    case StreamVideoQualityMode20Mbps:
      updateVideoBitrate(20, 0);
      break;
    case StreamVideoQualityModeCustom:
      updateVideoBitrate(static_cast<int32_t>(Settings::clampedCustomBitrateMbps(bitrateMbps)), 0);
      break;
    default:
      updateVideoBitrate(0, 1);
      break;
  }
}

void selectFramesType(int64_t type) {
  switch (type) {
    case 0:
    case 4:
      transport().vivuv_update_refresh_rate(
          static_cast<int32_t>(Settings::automaticFrameRateValue()));
      break;
    case 1:
      transport().vivuv_update_refresh_rate(30);
      break;
    case 2:
      transport().vivuv_update_refresh_rate(60);
      break;
    case 3:
      transport().vivuv_update_refresh_rate(120);
      break;
    default:
      break;
  }
}

// The record asks for 60 fps and carries no bitrate or input type: once a session is up, send the
// user's stored choices so that it runs with the settings the user sees.
void sendStoredChoicesOnce() {
  if (!session().takeStoredChoicesTurn()) return;
  base::DispatchQueue::main().async([] {
    std::shared_ptr<Settings> settings = Settings::getStoredSettings();
    if (!settings) return;
    const int64_t mode = settings->videoQualityMode();
    selectVideoQualityMode(mode, mode == StreamVideoQualityModeCustom
                                     ? settings->customBitrateMbps()
                                     : settings->bitrate().value_or(0));
    switch (settings->framerate().value_or(0)) {
      case 30:
        selectFramesType(1);
        break;
      case 60:
        selectFramesType(2);
        break;
      case 120:
        selectFramesType(3);
        break;
      default:
        selectFramesType(0);
        break;
    }
    transport().vivuv_update_keymouse(static_cast<int32_t>(settings->mouseInputType()));
  });
}

void statusChanged(const char* status) {
  if (auto callbacks = currentCallbacks()) callbacks->streamConnectionStatusChanged(status);
}

void launchFailed(const char* message) {
  if (auto callbacks = currentCallbacks()) callbacks->launchFailed(message);
}

void OnStreamEvent(uint32_t type, uint32_t p1, uint32_t) {
  switch (type) {
    case FERROLINK_EVENT_RELAY_1:
    case FERROLINK_EVENT_RELAY_2:
      statusChanged("中转");
      sendStoredChoicesOnce();
      break;
    case FERROLINK_EVENT_CONNECTED:
      StreamSendBridgeAction(2000, FERROLINK_EVENT_CONNECTED, "连接成功");
      statusChanged("直连");
      sendStoredChoicesOnce();
      break;
    case FERROLINK_EVENT_AUTH_FAILED:
      StreamSendBridgeAction(std::nullopt, FERROLINK_EVENT_AUTH_FAILED, "验证码错误");
      launchFailed("Auth Failed.");
      break;
    case FERROLINK_EVENT_CURSOR_CHANGED:
    case FERROLINK_EVENT_MONITOR_SWITCHED:
      transport().vivuv_switch_cursor_format(1);
      transport().vivuv_switch_cursor_pattern(0);
      break;
    case FERROLINK_EVENT_CONNECTING:
      statusChanged("连接中");
      break;
    case FERROLINK_EVENT_DEVICE_OFFLINE:
      StreamSendBridgeAction(std::nullopt, FERROLINK_EVENT_DEVICE_OFFLINE, "设备离线");
      launchFailed("Device Offline.");
      break;
    case FERROLINK_EVENT_CLOSED_BY_HOST:
      StreamSendBridgeAction(std::nullopt, FERROLINK_EVENT_CLOSED_BY_HOST, "远控已被主机关闭");
      launchFailed("Closed By Host.");
      break;
    case FERROLINK_EVENT_HOST_OS:
      if (auto callbacks = currentCallbacks()) callbacks->hostOSDidChange(p1);
      break;
    default:
      break;
  }
}

}  // namespace

base::Lock& initLock() {
  static base::Lock lock("initLock");
  return lock;
}

base::Lock& videoStatsLock() { return session().lock(); }

std::string NonnullUTF8String(std::string_view text) {
  return base::isValidUtf8(text) ? std::string(text) : std::string();
}

void copyRecordString(char* field, size_t size, std::string_view text) {
  if (!field || size == 0) return;
  size_t length = std::min(text.size(), size - 1);
  // Step back over continuation bytes so that no character is cut in two.
  if (length < text.size()) {
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  }
  std::memcpy(field, text.data(), length);
  std::memset(field + length, 0, size - length);
}

void StreamSendBridgeAction(std::optional<int64_t> action, uint32_t eventId,
                            const std::string& message) {
  base::Value data = base::Value::object();
  data["eventid"] = eventId;
  if (!message.empty()) data["message"] = message;
  base::Value payload = {{"action", action.value_or(2002)}, {"data", std::move(data)}};
  base::DispatchQueue::main().after(kPageEventDelay, [payload = std::move(payload)] {
    if (std::shared_ptr<PageEventSink> sink = PageEventSink::shared()) sink->sendToH5(payload);
  });
}

Connection::Connection(const StreamConfiguration& config,
                       std::shared_ptr<VideoDecoderRenderer> renderer,
                       const std::shared_ptr<ConnectionCallbacks>& callbacks)
    : renderer_(std::move(renderer)), callbacks_(callbacks) {
  flparams_.width = static_cast<uint32_t>(config.width);
  flparams_.height = static_cast<uint32_t>(config.height);
  if (std::shared_ptr<Settings> settings = Settings::getStoredSettings()) {
    switch (settings->resolution().value_or(0)) {
      case StreamResolutionType1280x720:
        flparams_.width = 1280;
        flparams_.height = 720;
        break;
      case StreamResolutionType1920x1080:
        flparams_.width = 1920;
        flparams_.height = 1080;
        break;
      case StreamResolutionType2560x1440:
        flparams_.width = 2560;
        flparams_.height = 1440;
        break;
      default:
        break;
    }
  }
  flparams_.refresh_rate = 60;
  flparams_.support_codecs = FERROLINK_VIDEO_FORMAT_HEVC;

  audioCallbacks_ = {&AudioStart, &AudioStop, &AudioPlay};
  videoCallbacks_.capabilities = 0;
  videoCallbacks_.on_start = &VideoStart;
  videoCallbacks_.on_stop = &VideoStop;
  videoCallbacks_.on_play = &VideoPlay;
  videoCallbacks_.on_update_cursor = &VideoUpdateCursor;
  flparams_.log_func = &LogFunction;
  flparams_.audio_callbacks = audioCallbacks_;
  flparams_.video_callbacks = videoCallbacks_;
  flparams_.input_callbacks = {&MouseModeSwitch, nullptr};
  flparams_.on_connected = &OnConnected;
  flparams_.on_disconnected = &OnDisconnect;
  flparams_.on_stream_event_ = &OnStreamEvent;
  flparams_.on_controller_response = &OnControllerResponse;
}

Connection::~Connection() = default;

void Connection::setStreamConfigModel(std::shared_ptr<StreamConfigProtocol> model) {
  streamConfigModel_ = std::move(model);
  if (!streamConfigModel_) return;
  clientID_ = streamConfigModel_->clientId();
  serviceID_ = streamConfigModel_->serviceId();
  authToken_ = streamConfigModel_->token();
  token_ = authToken_;
  businessToken_ = authToken_;
  type_ = streamConfigModel_->connectionType();
}

void Connection::main() {
  std::lock_guard lock(initLock());
  // A stop that came first wins: connecting now would leave a session nobody closes.
  if (isCancelled()) return;
  // The transport holds one session. One still open here belongs to an earlier connection whose
  // close has not run yet (it waits for this lock); it ends now, so that its video thread is gone
  // before the globals below are reset and its close, when it runs, finds nothing of its own.
  if (std::shared_ptr<Connection> previous = session().connected()) {
    transport().vivuv_close();
    session().releaseReceiversOf(previous.get());
    session().setConnected(nullptr);
  }
  // Swapped here, where the previous session's close has finished, rather than when this
  // connection was made: until then its late callbacks belong to the previous screen. Whatever
  // receivers are still current (a session lost on the link keeps them) are let go on the main
  // thread. No video thread runs now, so the statistics start afresh.
  session().adopt({std::move(renderer_), callbacks_.lock(),
                   std::static_pointer_cast<Connection>(shared_from_this())});

  copyRecordString(flparams_.client_id, sizeof(flparams_.client_id), NonnullUTF8String(clientID_));
  copyRecordString(flparams_.service_id, sizeof(flparams_.service_id),
                   NonnullUTF8String(serviceID_));
  copyRecordString(flparams_.auth_token, sizeof(flparams_.auth_token),
                   NonnullUTF8String(authToken_));
  std::string version;
  if (std::shared_ptr<base::Bundle> bundle = base::Bundle::mainBundle()) {
    version = base::getString(bundle->infoDictionary(), "CFBundleShortVersionString");
  }
  copyRecordString(flparams_.product_version, sizeof(flparams_.product_version),
                   NonnullUTF8String(version));
  copyRecordString(flparams_.os_version, sizeof(flparams_.os_version), "ios");

  transport().vivuv_connect(&flparams_);
  // Its outcome arrives as stream events; until a close, the transport may hold this record.
  session().setConnected(std::static_pointer_cast<Connection>(shared_from_this()));
}

void Connection::terminate() {
  cancel();
  auto self = std::static_pointer_cast<Connection>(shared_from_this());
  gPendingCloses.fetch_add(1);
  base::DispatchQueue::global(base::DispatchQueue::Priority::kHigh).async([self]() mutable {
    std::shared_ptr<VideoDecoderRenderer> renderer;
    {
      std::lock_guard lock(initLock());
      // Closes this connection's session only: the next connection may already hold the
      // transport, and a close names no session.
      if (session().isConnected(self.get())) {
        transport().vivuv_close();
        session().setConnected(nullptr);
      }
      // No callback comes after the close has returned, so the screen can be let go.
      session().releaseReceiversOf(self.get());
      renderer = std::move(self->renderer_);  // still here when the body never ran
    }
    // The renderer's views belong to the main thread, and so does their end.
    base::DispatchQueue::main().async([self = std::move(self), renderer = std::move(renderer)] {});
    gPendingCloses.fetch_sub(1);
    base::Scheduler::current().notifyAll();
  });
}

bool Connection::waitForPendingCloses(double timeoutSeconds) {
  return base::Scheduler::current().waitUntil([] { return gPendingCloses.load() == 0; },
                                              base::Clock::now() + timeoutSeconds,
                                              "session close");
}

bool Connection::getVideoStats(VideoStatsRecord& stats) const {
  std::optional<VideoStatsRecord> last = session().lastWindow();
  if (!last) return false;
  stats = *last;
  return true;
}

std::string Connection::getActiveCodecName() const {
  switch (session().activeFormat()) {
    case FERROLINK_VIDEO_FORMAT_H264:
      return "H.264";
    case FERROLINK_VIDEO_FORMAT_HEVC:
      return "HEVC";
    case FERROLINK_VIDEO_FORMAT_HEVC_MAIN10:
      return "HEVC Main 10";
    default:
      return "UNKNOWN";
  }
}

void Connection::didSelectResolutionType(int64_t type) {
  switch (type) {
    case StreamResolutionType1280x720:
      transport().vivuv_update_resolution(1280, 720);
      break;
    case StreamResolutionType1920x1080:
      transport().vivuv_update_resolution(1920, 1080);
      break;
    case StreamResolutionType2560x1440:
      transport().vivuv_update_resolution(2560, 1440);
      break;
    default:
      break;
  }
}

void Connection::didSelectBitrateType(int64_t type) {
  switch (type) {
    case 1:
      updateVideoBitrate(2, 0);
      break;
    case 2:
      didSelectVideoQualityMode(StreamVideoQualityModeCustom, 5);
      break;
    case 3:
      didSelectVideoQualityMode(StreamVideoQualityModeCustom, 10);
      break;
    default:
      updateVideoBitrate(0, 1);
      break;
  }
}

void Connection::didSelectVideoQualityMode(int64_t mode, int64_t bitrateMbps) {
  selectVideoQualityMode(mode, bitrateMbps);
}

void Connection::didSelectFramesType(int64_t type) { selectFramesType(type); }

}  // namespace farview
