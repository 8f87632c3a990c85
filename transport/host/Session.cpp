/*
 * Runs one streaming session on three threads that answer the client through the callbacks in
 * record_. The control thread plays the handshake, raises linkUp_ and then turns queued input into
 * scene changes; the video and audio threads wait for linkUp_ and deliver pictures and sound until
 * stopping_ is set. What the threads share is guarded by mutex_ and signalled through controlWake_
 * to the control thread, mediaWake_ to the two media threads and finishedChanged_ to whoever
 * carries out a stop. A stop is claimed once, and the winner then waits for the control, video and
 * audio threads in that order, leaving out its own.
 */
#include "Session.h"

#include <cairo.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <type_traits>
#include <utility>

#include "DecodeUnitBuilder.h"
#include "ReplaySource.h"
#include "SceneRenderer.h"
#include "ToneGenerator.h"

namespace ferrolink {
namespace {

using namespace std::chrono_literals;

// Set by enterThread and cleared by leaveThread, so that a call made from within a callback can
// tell which session's thread it is on.
thread_local Session* t_session = nullptr;
// The Role of the calling thread, or -1 on a thread that belongs to no session.
thread_local int t_role = -1;

// Counted from the arrival of the last answer, not from the last ping: with a 40 ms delay, pings
// leave about 540 ms apart.
constexpr auto kPingInterval = 500ms;
// How long the restarting or shutting-down scene stays on screen before hostLoop drops the link.
constexpr auto kPowerSceneTime = 1s;
constexpr auto kMonitorEventDelay = 100ms;
// Key frames asked for by refused or lost frames come at most this often.
constexpr auto kKeyFrameSpacing = 500ms;
// A blocked audio consumer gets this long to return before its stop callback releases it.
constexpr auto kAudioStopGrace = 200ms;
// Audio older than this when the consumer returns is dropped, as a live source would.
constexpr auto kAudioMaxBacklog = 100ms;
// The time one tone block covers. The audio pacing adds it once per block, so it must change
// together with the generator's block length.
constexpr auto kAudioBlock = 10ms;

// The record's fields have a fixed size; a field filled to its last byte has no terminator, and
// strnlen stops at the field's end.
std::string boundedString(const char* field, size_t size) {
  return std::string(field, strnlen(field, size));
}

// Even sizes only: the encoders take 4:2:0 pictures.
int evenSize(int value) { return std::clamp(value, 16, 4096) & ~1; }

// Computed in double because the product can exceed an int: 4096 x 4096 at 240 fps is about 4
// billion.
int automaticBitrateKbps(int width, int height, int fps) {
  // About 0.08 bits per pixel: 10 Mbps at 1080p60.
  double kbps = double(width) * height * fps * 0.08 / 1000;
  // 1920x1080 at 60 gives 9953 and 1280x720 at 60 gives 4423; tiny pictures are raised to 500 and
  // huge ones cut to 50000.
  return std::clamp(static_cast<int>(kbps), 500, 50000);
}

const char* codecName(VideoEncoder::Codec codec) {
  return codec == VideoEncoder::Codec::Hevc ? "HEVC" : "H.264";
}

// Garbles a picture's slice data without touching start codes or unit headers: the units still
// parse, their content does not decode. No zero byte is written, so that no new start code
// appears.
void corruptPicture(std::vector<uint8_t>* picture, size_t headerBytes) {
  // A fixed seed, so that the same picture is garbled the same way on every run.
  uint32_t seed = 0x2545f491;
  // The units must be views into the picture's own buffer, since their offsets come from pointer
  // differences. The bytes are overwritten in place and the size never changes, which keeps the
  // views valid.
  for (auto unit : VideoEncoder::splitAnnexB(*picture)) {
    // Keeps the unit header and the first quarter of the unit. A 400-byte unit with a one-byte
    // header is garbled from offset 101 on; a unit of nothing but its header is left alone.
    size_t begin =
        static_cast<size_t>(unit.data() - picture->data()) + headerBytes + unit.size() / 4;
    size_t end = static_cast<size_t>(unit.data() - picture->data()) + unit.size();
    for (size_t i = begin; i < end; ++i) {
      seed = seed * 1664525 + 1013904223;
      (*picture)[i] = static_cast<uint8_t>(1 + (seed >> 24) % 255);
    }
  }
}

}  // namespace

// The constructor is private, so std::make_shared cannot reach it.
std::shared_ptr<Session> Session::create(const _StreamParams& record, HostDirectory::Entry host) {
  return std::shared_ptr<Session>(new Session(record, std::move(host)));
}

// The threads hold a bare this and no shared_ptr, so the session has to outlive all three.
void Session::start() {
  control_ = std::thread([this] { runControl(); });
  video_ = std::thread([this] { runVideo(); });
  audio_ = std::thread([this] { runAudio(); });
}

// Members are initialized in the order of their declaration: config_ takes over host.config first,
// and the codec, scene, link and wanted video then read config_, never the moved-from entry. A
// configured HEVC is used whatever the client lists; Auto picks HEVC if the record has either HEVC
// bit, otherwise H.264.
Session::Session(const _StreamParams& record, HostDirectory::Entry host)
    : record_(record),
      clientId_(boundedString(record.client_id, sizeof record.client_id)),
      serviceId_(boundedString(record.service_id, sizeof record.service_id)),
      config_(std::move(host.config)),
      outcome_(host.outcome),
      codec_(config_.codec == CodecChoice::Hevc ||
                     (config_.codec == CodecChoice::Auto &&
                      (record.support_codecs &
                       (FERROLINK_VIDEO_FORMAT_HEVC | FERROLINK_VIDEO_FORMAT_HEVC_MAIN10)))
                 ? VideoEncoder::Codec::Hevc
                 : VideoEncoder::Codec::H264),
      scene_(initialVideo(record, config_).width, initialVideo(record, config_).height),
      link_(config_.rttMs, config_.jitterMs, config_.packetLossPercent),
      videoWanted_(initialVideo(record, config_)) {}

Session::VideoWanted Session::initialVideo(const _StreamParams& record, const HostConfig& config) {
  int width = config.width > 0 ? config.width : static_cast<int>(record.width);
  int height = config.height > 0 ? config.height : static_cast<int>(record.height);
  // One missing side discards both: a configured width of 1920 with no height anywhere gives
  // 1280x720, not a mixture.
  if (width <= 0 || height <= 0) {
    width = 1280;
    height = 720;
  }
  int fps = config.fps > 0 ? config.fps : static_cast<int>(record.refresh_rate);
  // A rate above 240 falls back to 60 here, while a later RefreshRateInput is capped at 240
  // instead.
  if (fps <= 0 || fps > 240) fps = 60;
  VideoWanted wanted;
  wanted.width = evenSize(width);
  wanted.height = evenSize(height);
  wanted.fps = fps;
  wanted.bitrateKbps = automaticBitrateKbps(wanted.width, wanted.height, wanted.fps);
  return wanted;
}

// Joins but does not ask the threads to end. They idle until stopping_ is set, so a started
// session must have been stopped before it is destroyed.
Session::~Session() { joinAll(); }

Session* Session::current() { return t_session; }

// ---------------------------------------------------------------------------------------------
// Calls from the client.

void Session::post(HostInput input) {
  {
    // Input posted before the link is up stays queued and is handled on the first pass of
    // hostLoop. Input posted after a stop is dropped.
    std::lock_guard lock(mutex_);
    if (stopping_ || inputs_.size() >= 4096) return;  // a flood is dropped, never waited on
    inputs_.push_back(std::move(input));
  }
  // The control thread is the sole waiter on controlWake_, so waking one is enough; mediaWake_ has
  // two waiting threads and needs notify_all.
  controlWake_.notify_one();
}

// Runs on the client's thread without mutex_. The session's own threads update link_ without that
// lock too, so mutex_ gives link_ no protection.
bool Session::roundTrip(uint32_t* rttMs, uint32_t* varianceMs) const {
  return link_.roundTrip(rttMs, varianceMs);
}

NetInfo Session::netInfo() const { return link_.netInfo(Clock::now()); }

// ---------------------------------------------------------------------------------------------
// Callbacks and waits.

void Session::log(const std::string& message) const {
  if (record_.log_func) record_.log_func(message.c_str());
}

void Session::event(uint32_t type, uint32_t p1, uint32_t p2) const {
  if (record_.on_stream_event_) record_.on_stream_event_(type, p1, p2);
}

// A snapshot that may be outdated at once. It serves to avoid starting another callback after a
// stop, not to rule one out.
bool Session::stopping() const {
  std::lock_guard lock(mutex_);
  return stopping_;
}

void Session::noteStateChanged() {
  {
    std::lock_guard lock(mutex_);
    stateChanged_ = true;
  }
  controlWake_.notify_one();
}

Session::FrameWait Session::waitForFrame(Clock::time_point next, uint64_t generation) {
  std::unique_lock lock(mutex_);
  // A time already past does not hide a change: the predicate is tested first, and kDue comes back
  // only if there is no stop, the link is up and the generation is still the caller's.
  mediaWake_.wait_until(
      lock, next, [&] { return stopping_ || !linkUp_ || videoWanted_.generation != generation; });
  if (stopping_) return FrameWait::kStopping;
  if (!linkUp_ || videoWanted_.generation != generation) return FrameWait::kChanged;
  return FrameWait::kDue;
}

void Session::advanceFrameTime(Clock::time_point& next, Clock::time_point now, double fps) {
  const auto interval =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / fps));
  // Steps from the planned time, so that small delays do not add up. At 50 fps a frame planned for
  // 100 ms and run at 105 is followed by one at 120; run at 150, it is followed by one at 170.
  next += interval;
  if (next < now) next = now + interval;  // fell behind: skip, never burst
}

bool Session::sleepUntil(Clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  // wait_until returns the predicate's value, hence the negation. Input posted meanwhile wakes the
  // thread, but the predicate sends it back to sleep until the deadline.
  return !controlWake_.wait_until(lock, deadline, [this] { return stopping_; });
}

bool Session::waitForLink() {
  std::unique_lock lock(mutex_);
  mediaWake_.wait(lock, [this] { return stopping_ || linkUp_; });
  // linkUp_ may still be true when a stop is claimed, so the stop decides the result.
  return !stopping_;
}

void Session::enterThread(Role role) {
  t_session = this;
  t_role = role;
}

// Has to follow the thread's last callback, because a stop that waits for finished_ goes on from
// here. The role must be one of the three threads: kOutside has no slot in finished_.
void Session::leaveThread(Role role) {
  {
    std::lock_guard lock(mutex_);
    finished_[role] = true;
  }
  finishedChanged_.notify_all();
  t_session = nullptr;
  t_role = -1;
}

// ---------------------------------------------------------------------------------------------
// Control thread.

void Session::runControl() {
  enterThread(kControl);
  for (const std::string& warning : config_.warnings) log(warning);
  log("ferrolink host: connecting to '" + serviceId_ + "'");
  event(FERROLINK_EVENT_CONNECTING);
  // A stop during the handshake delay skips the outcome altogether: neither a failure event nor
  // on_connected is sent.
  if (sleepUntil(Clock::now() + std::chrono::milliseconds(config_.handshakeMs))) {
    switch (outcome_) {
      case HandshakeOutcome::WrongCode:
        log("ferrolink host: wrong verification code");
        event(FERROLINK_EVENT_AUTH_FAILED);
        break;
      case HandshakeOutcome::Offline:
        log("ferrolink host: device offline");
        event(FERROLINK_EVENT_DEVICE_OFFLINE);
        break;
      case HandshakeOutcome::Connected:
        // These callbacks run before linkUp_ is raised, so on_connected and the host's details
        // reach the client before any picture or sound.
        event(config_.pathEvent);
        if (record_.on_connected) record_.on_connected();
        if (record_.on_remote_host_name) record_.on_remote_host_name(config_.hostName.c_str());
        event(FERROLINK_EVENT_HOST_OS, config_.hostOs);
        {
          std::lock_guard lock(mutex_);
          // One of the callbacks above may have closed the session; the link then stays down and
          // hostLoop returns at once.
          if (!stopping_) linkUp_ = true;
        }
        mediaWake_.notify_all();
        // Queued input is applied only after a close by the client. After an end on the host's
        // side it is thrown away below.
        if (hostLoop()) applyInputBeforeClose();
        break;
    }
  }
  // After a failed handshake or a host-side end the session idles until it is closed; input is
  // dropped.
  {
    // Each post wakes this loop, which empties the queue again. The lock is held from the clear to
    // the wait, so no input can slip in between unnoticed.
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      inputs_.clear();
      controlWake_.wait(lock);
    }
  }
  // Written before leaveThread, so that a stop waiting for the control thread finds the closed
  // state already in place.
  if (!config_.stateFile.empty()) writeStateFile(true);
  leaveThread(kControl);
}

void Session::applyInputBeforeClose() {
  std::deque<HostInput> batch;
  {
    // The queue is taken out first because handle locks mutex_ itself for the video settings, and
    // the mutex is not recursive.
    std::lock_guard lock(mutex_);
    batch.swap(inputs_);
  }
  closing_ = true;
  Clock::time_point now = Clock::now();
  for (const HostInput& input : batch) handle(input, now);
}

void Session::writeStateFile(bool closed) {
  // Written whole and renamed into place, so that a reader never sees half a state.
  const std::string temporary = config_.stateFile + ".tmp";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << scene_.stateJson(closed) << '\n';
    // Closing flushes what is still buffered, so the test of the stream below also catches a write
    // that fails this late, such as on a full disk.
    out.close();
    if (out && std::rename(temporary.c_str(), config_.stateFile.c_str()) == 0) return;
  }
  // Reached when writing or renaming failed: no partial temporary file is left behind.
  std::remove(temporary.c_str());
  // Logged once per session; otherwise every state change would repeat it.
  if (!std::exchange(stateFileFailed_, true)) {
    log("ferrolink host: cannot write the state file " + config_.stateFile);
  }
}

// One wait serves all the timers: each pass sleeps until the earliest one or until input, a state
// change or a stop arrives. Input is handled first, then whatever timers are due.
bool Session::hostLoop() {
  Clock::time_point connectedAt = Clock::now();
  // Zero or a negative number of seconds means that the event never happens.
  auto after = [&](double seconds) -> std::optional<Clock::time_point> {
    if (seconds <= 0) return std::nullopt;
    return connectedAt +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  };
  std::optional<Clock::time_point> closeAt = after(config_.closeAfterSeconds);
  std::optional<Clock::time_point> linkLossAt = after(config_.linkLossAfterSeconds);
  // Either nextPing or pongAt is set on every pass, never both: a ping sent clears the first, and
  // its answer sets it again.
  std::optional<Clock::time_point> nextPing = connectedAt;
  std::optional<Clock::time_point> pongAt;
  Clock::time_point pingSentAt;

  for (;;) {
    Clock::time_point deadline = Clock::time_point::max();
    // powerAt_ and monitorEventAt_ are members because handle sets them; the other timers belong
    // to this loop alone.
    for (const auto& t : {closeAt, linkLossAt, nextPing, pongAt, powerAt_, monitorEventAt_}) {
      if (t) deadline = std::min(deadline, *t);
    }
    std::deque<HostInput> batch;
    bool stateChanged;
    {
      std::unique_lock lock(mutex_);
      controlWake_.wait_until(lock, deadline,
                              [this] { return stopping_ || stateChanged_ || !inputs_.empty(); });
      // Leaves inputs_ untouched, so that applyInputBeforeClose still finds what was sent before
      // the close.
      if (stopping_) return true;
      batch.swap(inputs_);
      stateChanged = std::exchange(stateChanged_, false);
    }
    Clock::time_point now = Clock::now();
    for (const HostInput& input : batch) handle(input, now);
    // Passes woken by a timer alone report nothing.
    if (stateChanged || !batch.empty()) {
      if (config_.logState) log("host-state " + scene_.stateJson());
      if (!config_.stateFile.empty()) writeStateFile(false);
    }
    sendCursor();

    // Read again, since handling the batch may have spent time in client callbacks.
    now = Clock::now();
    if (nextPing && now >= *nextPing) {
      pingSentAt = now;
      pongAt = now + link_.nextPingDelay();
      nextPing.reset();
    }
    if (pongAt && now >= *pongAt) {
      // The measured time is recorded rather than the planned delay, so a slow callback on this
      // thread shows up in the round trip.
      link_.addRoundTrip(now - pingSentAt);
      pongAt.reset();
      nextPing = now + kPingInterval;
    }
    if (monitorEventAt_ && now >= *monitorEventAt_) {
      monitorEventAt_.reset();
      event(FERROLINK_EVENT_MONITOR_SWITCHED);
    }
    if (powerAt_ && now >= *powerAt_) {
      // Recorded before dropLink runs its callbacks, so that a client reconnecting from
      // on_disconnected meets the new state.
      if (powerIsShutDown_) HostDirectory::instance().markShutDown(serviceId_);
      log(powerIsShutDown_ ? "ferrolink host: shut down" : "ferrolink host: restarting");
      dropLink(true);
      return false;
    }
    if (closeAt && now >= *closeAt) {
      log("ferrolink host: session closed by the host");
      dropLink(true);
      return false;
    }
    if (linkLossAt && now >= *linkLossAt) {
      log("ferrolink host: link lost");
      dropLink(false);
      return false;
    }
  }
}

void Session::dropLink(bool closedByHost) {
  {
    // linkUp_ is never raised again in this session. Both media threads stay idle from here until
    // the stop, though a frame already under way may still be delivered.
    std::lock_guard lock(mutex_);
    linkUp_ = false;
  }
  mediaWake_.notify_all();
  if (closedByHost) event(FERROLINK_EVENT_CLOSED_BY_HOST);
  if (record_.on_disconnected) record_.on_disconnected(clientId_.c_str());
}

void Session::handle(const HostInput& input, Clock::time_point now) {
  // A return inside the visitor leaves only the visitor; the wake-up after it still runs.
  std::visit(
      [&](const auto& in) {
        using T = std::decay_t<decltype(in)>;
        if constexpr (std::is_same_v<T, KeyInput>) {
          scene_.key(in);
        } else if constexpr (std::is_same_v<T, MouseButtonInput>) {
          scene_.mouseButton(in);
        } else if constexpr (std::is_same_v<T, RelativeMoveInput>) {
          scene_.moveBy(in);
        } else if constexpr (std::is_same_v<T, AbsoluteMoveInput>) {
          scene_.moveTo(in);
        } else if constexpr (std::is_same_v<T, ScrollAmountInput>) {
          scene_.scroll(in);
        } else if constexpr (std::is_same_v<T, ScrollClicksInput>) {
          scene_.wheel(in);
        } else if constexpr (std::is_same_v<T, TouchInput>) {
          scene_.touch(in);
        } else if constexpr (std::is_same_v<T, ControllerInput>) {
          // The scene decides whether there is a rumble to report. While closing_ is set the input
          // still changes the scene, but the client is not called back.
          if (auto rumble = scene_.controller(in);
              rumble && !closing_ && record_.on_controller_response) {
            record_.on_controller_response(rumble->controller, rumble->highFrequency,
                                           rumble->lowFrequency);
          }
        } else if constexpr (std::is_same_v<T, PasteInput>) {
          scene_.paste(in.text);
        } else if constexpr (std::is_same_v<T, BitrateInput>) {
          std::lock_guard lock(mutex_);
          videoWanted_.automaticBitrate = in.automatic;
          // The request is in Mbit/s: 80 is cut to 50 and stored as 50000 kbit/s. An automatic
          // request keeps the old number, which the video thread ignores as long as the flag is
          // set.
          if (!in.automatic) videoWanted_.bitrateKbps = std::clamp(in.mbps, 1, 50) * 1000;
          ++videoWanted_.generation;
        } else if constexpr (std::is_same_v<T, ResolutionInput>) {
          if (in.width <= 0 || in.height <= 0) return;
          std::lock_guard lock(mutex_);
          videoWanted_.width = evenSize(in.width);
          videoWanted_.height = evenSize(in.height);
          ++videoWanted_.generation;
        } else if constexpr (std::is_same_v<T, RefreshRateInput>) {
          if (in.fps <= 0) return;
          std::lock_guard lock(mutex_);
          // A configured rate is a ceiling: with 30 configured, a request for 60 gives 30 and one
          // for 24 gives 24.
          videoWanted_.fps = std::min({in.fps, 240, config_.fps > 0 ? config_.fps : 240});
          ++videoWanted_.generation;
        } else if constexpr (std::is_same_v<T, KeyMouseInput>) {
          scene_.setKeyMouse(in.mouseInputType);
        } else if constexpr (std::is_same_v<T, CursorFormatInput>) {
          cursorFormat_ = in.format;
        } else if constexpr (std::is_same_v<T, CursorPatternInput>) {
          if (cursorFormat_ == 1 && in.pattern == 0) resendCursor_ = true;
        } else if constexpr (std::is_same_v<T, MonitorInput>) {
          if (in.screen != 1 && in.screen != 2) return;
          scene_.setMonitor(in.screen);
          // A second switch within the delay moves the time back, so both end in a single event.
          monitorEventAt_ = now + kMonitorEventDelay;
        } else if constexpr (std::is_same_v<T, BlankScreenInput>) {
          scene_.setBlank(in.blank);
        } else if constexpr (std::is_same_v<T, HotkeyInput>) {
          // The first power request decides between restart and shutdown; later hotkeys, locking
          // included, can no longer replace its scene.
          if (powerAt_) return;  // already going down
          if (in.function == 2) {
            scene_.setMode(SceneMode::Locked);
          } else if (in.function == 4 || in.function == 5) {
            powerIsShutDown_ = in.function == 5;
            scene_.setMode(powerIsShutDown_ ? SceneMode::ShuttingDown : SceneMode::Restarting);
            powerAt_ = now + kPowerSceneTime;
          }
        }
      },
      input);
  // Done after the visit, when the lock taken inside it is released. A rejected value wakes the
  // media threads too, and they simply test their predicates again.
  if (std::holds_alternative<BitrateInput>(input) ||
      std::holds_alternative<ResolutionInput>(input) ||
      std::holds_alternative<RefreshRateInput>(input)) {
    mediaWake_.notify_all();
  }
}

void Session::sendCursor() {
  HostScene::Cursor cursor = scene_.cursor();
  int mode = cursor.visible ? 1 : 0;
  // lastMouseMode_ starts at -1, which matches neither mode, so the first call always reports one.
  if ((mode != lastMouseMode_ || resendCursor_) && record_.input_callbacks.on_switch_mouse_mode) {
    record_.input_callbacks.on_switch_mouse_mode(static_cast<uint8_t>(mode));
  }
  lastMouseMode_ = mode;
  FerrolinkVideoUpdateCursor update = record_.video_callbacks.on_update_cursor;
  // A full image goes out when one was asked for, when none has been sent yet or when the shape
  // changed. Otherwise a moved cursor sends its position with null pixels, whatever the cursor
  // format.
  if (update && cursorFormat_ == 1 &&
      (resendCursor_ || !imageSent_ || lastShape_ != cursor.shape)) {
    // The first image carries the configured fault; later ones are sound.
    std::optional<CursorImage> faulty;
    if (!faultyCursorSent_ && config_.cursorFault == CursorFault::Oversized) {
      faulty = CursorImage::oversized();
    } else if (!faultyCursorSent_ && config_.cursorFault == CursorFault::Negative) {
      faulty = CursorImage::negative();
    }
    // Set with the first image even if no fault is configured, so that a fault can affect no later
    // image.
    faultyCursorSent_ = true;
    CursorImage image = faulty ? std::move(*faulty) : CursorImage::make(cursor.shape);
    update(0, 0, image.data(), nullptr, image.width(), image.height(), image.hotSpotX(),
           image.hotSpotY(), cursor.x, cursor.y);
    imageSent_ = true;
    lastShape_ = cursor.shape;
  } else if (update && (cursor.x != lastCursorX_ || cursor.y != lastCursorY_)) {
    // The client still shows the last image it was sent, so the hot spot belongs to that shape:
    // 1,1 for the arrow, the middle of the 32x32 image for the others.
    CursorImage::Shape shape = lastShape_.value_or(cursor.shape);
    int hot = shape == CursorImage::Shape::Arrow ? 1 : 16;
    update(0, 0, nullptr, nullptr, 32, 32, hot, hot, cursor.x, cursor.y);
  }
  lastCursorX_ = cursor.x;
  lastCursorY_ = cursor.y;
  resendCursor_ = false;
}

// ---------------------------------------------------------------------------------------------
// Video thread.

void Session::runVideo() {
  enterThread(kVideo);
  bool failed = config_.replayPath.empty() ? !drawVideo() : !replayVideo();
  bool ownStop;
  {
    std::lock_guard lock(mutex_);
    // True if the client stopped the session from within a video callback. runStop leaves out the
    // calling thread's own stream, so its stop callback is made here.
    ownStop = stopWinner_ == kVideo && videoStarted_;
  }
  // Without a stop, the picture stays idle until the session is closed.
  if (failed) {
    // videoStarted_ can be true even after a failure, when on_start succeeded and the encoder did
    // not open. That stream still gets its stop callback, from here or from the stop's winner,
    // which is why ownStop is worked out again.
    std::unique_lock lock(mutex_);
    mediaWake_.wait(lock, [this] { return stopping_; });
    ownStop = stopWinner_ == kVideo && videoStarted_;
  }
  if (ownStop) stopVideoStream();
  leaveThread(kVideo);
}

void Session::stopVideoStream() {
  {
    std::lock_guard lock(mutex_);
    // Cleared before the callback, so that a stop claimed from within on_stop does not lead to a
    // second one.
    videoStarted_ = false;
  }
  if (record_.video_callbacks.on_stop) record_.video_callbacks.on_stop();
}

bool Session::drawVideo() {
  int format = codec_ == VideoEncoder::Codec::Hevc ? FERROLINK_VIDEO_FORMAT_HEVC
                                                   : FERROLINK_VIDEO_FORMAT_H264;
  VideoEncoder encoder;
  SceneRenderer renderer;
  DecodeUnitBuilder builder;
  cairo_surface_t* surface = nullptr;
  uint64_t generation = 0;
  bool haveSettings = false;
  bool failed = false;
  uint32_t frameNumber = 0;
  double lossCredit = 0;
  bool keyWanted = false;
  Clock::time_point lastKey;
  Clock::time_point startedAt;
  Clock::time_point next;

  while (!failed && waitForLink()) {
    VideoWanted wanted;
    {
      std::lock_guard lock(mutex_);
      // Copied as a whole, so that size, rate, bitrate and generation belong together while the
      // slow steps below run unlocked.
      wanted = videoWanted_;
    }
    if (!haveSettings || wanted.generation != generation) {
      const VideoEncoder::Settings& old = encoder.settings();
      bool resized = !haveSettings || old.width != wanted.width || old.height != wanted.height;
      if (resized) {
        bool started;
        {
          std::lock_guard lock(mutex_);
          started = videoStarted_;
        }
        // A new size is a new stream: stop, start with the size, then parameter sets.
        if (started) stopVideoStream();
        if (surface) cairo_surface_destroy(surface);
        surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, wanted.width, wanted.height);
        scene_.resize(wanted.width, wanted.height);
        // The on_stop call just made may have closed the session; no new stream must start after
        // that.
        if (stopping()) break;
        int rc =
            record_.video_callbacks.on_start
                ? record_.video_callbacks.on_start(format, wanted.width, wanted.height, wanted.fps)
                : 0;
        if (rc != 0) {
          log("ferrolink host: the client refused the video stream");
          failed = true;
          break;
        }
        {
          std::lock_guard lock(mutex_);
          // Set only once on_start has accepted, so each on_stop answers a successful start.
          videoStarted_ = true;
        }
        // Numbers and time stamps begin again with each stream, so after a resize the configured
        // corrupt frame comes up once more.
        frameNumber = 0;
        startedAt = Clock::now();
      }
      VideoEncoder::Settings settings;
      settings.codec = codec_;
      settings.width = wanted.width;
      settings.height = wanted.height;
      settings.fps = wanted.fps;
      settings.bitrateKbps = wanted.automaticBitrate
                                 ? automaticBitrateKbps(wanted.width, wanted.height, wanted.fps)
                                 : wanted.bitrateKbps;
      std::string error;
      // Opened again for each new generation, even if only the rate or the bitrate changed.
      if (!encoder.open(settings, &error)) {
        log("ferrolink host: " + error);
        failed = true;
        break;
      }
      scene_.setStreamInfo(codecName(codec_), settings.fps, settings.bitrateKbps,
                           wanted.automaticBitrate);
      noteStateChanged();
      // Taken from the copy, not from videoWanted_: a request that arrived while the encoder
      // opened has a higher generation and is picked up by waitForFrame.
      generation = wanted.generation;
      haveSettings = true;
      // Counts opening the encoder as a key frame, so a request soon after it waits out
      // kKeyFrameSpacing. Requests left from the old settings are dropped.
      lastKey = Clock::now();
      keyWanted = false;
      next = Clock::now();
    }

    if (const FrameWait wait = waitForFrame(next, generation); wait != FrameWait::kDue) {
      if (wait == FrameWait::kStopping) break;
      continue;
    }
    Clock::time_point now = Clock::now();
    // Done before drawing and encoding, so that their time does not lengthen the frame interval.
    advanceFrameTime(next, now, encoder.settings().fps);

    cairo_t* cr = cairo_create(surface);
    renderer.draw(cr, scene_.snapshot(), now);
    cairo_destroy(cr);
    // Cairo must finish pending drawing before the encoder reads the pixels directly.
    cairo_surface_flush(surface);

    // The corrupt frame is a key frame: the one a client cannot conceal and must survive.
    // A host set to a fixed key-frame interval answers no request (a busy host or a relay).
    const bool keyDue = config_.keyFrameEvery > 0
                            ? frameNumber % uint32_t(config_.keyFrameEvery) == 0
                            : keyWanted && now - lastKey >= kKeyFrameSpacing;
    // frameNumber still counts the frames before this one, hence the + 1: for corrupt frame 10 the
    // key is forced while it is 9, and the test further down sees 10. With keyFrameEvery at 30,
    // frames 1, 31 and 61 are forced.
    bool forceKey = keyDue || config_.corruptFrame == frameNumber + 1;
    VideoEncoder::Frame frame;
    // Without a picture no number is used up, and a wanted key frame stays wanted.
    if (!encoder.encode(cairo_image_surface_get_data(surface),
                        cairo_image_surface_get_stride(surface), forceKey, &frame)) {
      continue;
    }
    if (frame.key) {
      keyWanted = false;
      lastKey = now;
    }
    // Counted before the loss is decided, so that a lost frame leaves a gap in the numbers the
    // client sees.
    ++frameNumber;
    if (!frame.key && config_.frameLossPercent > 0) {
      // Loss is spread evenly: 25 percent drops every fourth frame. Key frames always arrive.
      lossCredit += config_.frameLossPercent / 100;
      if (lossCredit >= 1) {
        // The rest carries over: at 30 percent the fourth frame reaches 1.2 and is dropped, and
        // the 0.2 left makes the next drop come after three more.
        lossCredit -= 1;
        link_.lost(frame.picture.size());
        keyWanted = true;
        continue;
      }
    }
    if (config_.corruptFrame == frameNumber) {
      // A unit header is two bytes long in HEVC and one in H.264.
      corruptPicture(&frame.picture, codec_ == VideoEncoder::Codec::Hevc ? 2 : 1);
    }
    auto pts = std::chrono::duration_cast<std::chrono::milliseconds>(now - startedAt).count();
    DecodeUnit* unit = builder.build(frame, frameNumber, static_cast<uint32_t>(pts));
    int rc = record_.video_callbacks.on_play ? record_.video_callbacks.on_play(unit) : 0;
    // Noted after on_play returns, so the time the client spends in it counts towards the
    // delivery.
    link_.delivered(static_cast<size_t>(unit->fullLength), Clock::now());
    if (rc != 0) keyWanted = true;  // the client lost its decoder state: send a fresh start
  }

  if (surface) cairo_surface_destroy(surface);
  return !failed;
}

bool Session::replayVideo() {
  std::string error;
  std::optional<ReplaySource> replay = ReplaySource::load(config_.replayPath, &error);
  if (!replay) {
    log("ferrolink host: cannot replay " + config_.replayPath + ": " + error);
    return false;
  }
  DecodeUnitBuilder builder;
  uint64_t generation = 0;
  bool haveSettings = false;
  // Starts at a key frame, since a decoder cannot begin in the middle of a group of pictures.
  size_t index = replay->keyFrameFrom(0);
  uint32_t frameNumber = 0;
  bool keyWanted = false;
  int fps = 0;
  Clock::time_point lastKey;
  Clock::time_point startedAt;
  Clock::time_point next;

  while (waitForLink()) {
    VideoWanted wanted;
    {
      std::lock_guard lock(mutex_);
      wanted = videoWanted_;
    }
    // Runs once per session, unlike the settings block after it, so a replay has a single start
    // callback.
    if (!haveSettings) {
      // The file decides the size; a size the client asks for later changes nothing.
      scene_.resize(replay->width(), replay->height());
      if (stopping()) break;
      int rc = record_.video_callbacks.on_start
                   ? record_.video_callbacks.on_start(FERROLINK_VIDEO_FORMAT_H264, replay->width(),
                                                      replay->height(), wanted.fps)
                   : 0;
      if (rc != 0) {
        log("ferrolink host: the client refused the video stream");
        return false;
      }
      {
        std::lock_guard lock(mutex_);
        videoStarted_ = true;
      }
      startedAt = Clock::now();
    }
    if (!haveSettings || wanted.generation != generation) {
      // Bitrate and rate changes are reported as asked; the rate paces the file.
      fps = wanted.fps;
      int kbps = wanted.automaticBitrate
                     ? automaticBitrateKbps(replay->width(), replay->height(), fps)
                     : wanted.bitrateKbps;
      scene_.setStreamInfo("H.264", fps, kbps, wanted.automaticBitrate);
      noteStateChanged();
      generation = wanted.generation;
      haveSettings = true;
      // Makes the next frame due at once, and the new rate counts from there.
      next = Clock::now();
    }

    if (const FrameWait wait = waitForFrame(next, generation); wait != FrameWait::kDue) {
      if (wait == FrameWait::kStopping) break;
      continue;
    }
    Clock::time_point now = Clock::now();
    advanceFrameTime(next, now, fps);

    // A client that lost its decoder state picks up at the file's next key frame.
    if (config_.keyFrameEvery == 0 && keyWanted && now - lastKey >= kKeyFrameSpacing) {
      index = replay->keyFrameFrom(index);
    }
    const VideoEncoder::Frame& frame = replay->frame(index);
    // After the last frame the file starts over, while frameNumber and the time stamps keep
    // rising. The file must hold at least one frame.
    index = (index + 1) % replay->size();
    if (frame.key) {
      keyWanted = false;
      lastKey = now;
    }
    ++frameNumber;
    auto pts = std::chrono::duration_cast<std::chrono::milliseconds>(now - startedAt).count();
    DecodeUnit* unit = builder.build(frame, frameNumber, static_cast<uint32_t>(pts));
    int rc = record_.video_callbacks.on_play ? record_.video_callbacks.on_play(unit) : 0;
    link_.delivered(static_cast<size_t>(unit->fullLength), Clock::now());
    if (rc != 0) keyWanted = true;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Audio thread.

void Session::runAudio() {
  enterThread(kAudio);
  if (waitForLink()) {
    bool started = false;
    {
      std::lock_guard lock(mutex_);
      if (!stopping_) {
        // Set under the same lock as the test of stopping_: a stop either prevents the start or
        // sees Starting and waits for its result.
        audioPhase_ = AudioPhase::Starting;
        started = true;
      }
    }
    int rc = -1;
    if (started) {
      AudioConfig config{ToneGenerator::kSampleRate, ToneGenerator::kChannels};
      rc = record_.audio_callbacks.on_start ? record_.audio_callbacks.on_start(config) : 0;
      {
        std::lock_guard lock(mutex_);
        audioPhase_ = rc == 0 ? AudioPhase::Playing : AudioPhase::Off;
      }
      // claimAudioStop waits on this condition for the phase to leave Starting.
      finishedChanged_.notify_all();
      if (rc != 0) log("ferrolink host: the client refused the audio stream");
    }
    if (started && rc == 0) {
      ToneGenerator tone;
      int16_t block[ToneGenerator::kBlockFrames * ToneGenerator::kChannels];
      // Bursts hold blocks back and hand them over together, which the consumer must absorb.
      int group = std::max(1, config_.audioBurstMs / 10);
      Clock::time_point next = Clock::now();
      for (;;) {
        {
          std::unique_lock lock(mutex_);
          // next is the time of the group's first block, and the wait lasts until its last is due:
          // a group of four wakes at next + 30 ms, sends all four and moves next by 40 ms.
          mediaWake_.wait_until(lock, next + (group - 1) * kAudioBlock,
                                [this] { return stopping_ || !linkUp_; });
          if (stopping_) break;
          if (!linkUp_) {
            mediaWake_.wait(lock, [this] { return stopping_; });
            break;
          }
        }
        Clock::time_point now = Clock::now();
        // A burst is late by design for all but its last block, so that much is allowed on top of
        // the backlog. With single blocks, 250 ms of delay discards 15 blocks and sends the
        // remaining 100 ms without pause.
        if (now - next > kAudioMaxBacklog + (group - 1) * kAudioBlock) {
          // The consumer held the thread: what it missed is gone.
          while (now - next > kAudioMaxBacklog) {
            // Generated and thrown away, so that the tone goes on where it would be by now.
            tone.nextBlock(block);
            next += kAudioBlock;
          }
        }
        // Tested before each block, so a stop made within on_play ends the burst.
        for (int i = 0; i < group && !stopping(); ++i) {
          tone.nextBlock(block);
          if (record_.audio_callbacks.on_play) {
            record_.audio_callbacks.on_play(block, ToneGenerator::kBlockBytes);
          }
          link_.delivered(ToneGenerator::kBlockBytes, Clock::now());
          next += kAudioBlock;
        }
      }
    }
  }
  {
    std::unique_lock lock(mutex_);
    mediaWake_.wait(lock, [this] { return stopping_; });
  }
  bool ownStop;
  {
    std::lock_guard lock(mutex_);
    ownStop = stopWinner_ == kAudio;
  }
  // Applies when the client stopped the session from an audio callback, because runStop then skips
  // the audio stream. claimAudioStop still checks that the stream was playing.
  if (ownStop && claimAudioStop() && record_.audio_callbacks.on_stop) {
    record_.audio_callbacks.on_stop();
  }
  leaveThread(kAudio);
}

// ---------------------------------------------------------------------------------------------
// Stopping.

bool Session::claimStop(Role role) {
  {
    std::lock_guard lock(mutex_);
    // The first caller keeps the stop for good; later ones return false and must not run the stop
    // callbacks.
    if (stopWinner_ != -1) return false;
    stopWinner_ = role;
    stopping_ = true;
  }
  controlWake_.notify_all();
  mediaWake_.notify_all();
  finishedChanged_.notify_all();
  return true;
}

// Without a limit this waits until the thread has left; with one, false means that it is still
// running.
bool Session::waitFinished(Role role, std::optional<Clock::duration> limit) {
  std::unique_lock lock(mutex_);
  auto done = [&] { return finished_[role]; };
  if (!limit) {
    finishedChanged_.wait(lock, done);
    return true;
  }
  return finishedChanged_.wait_for(lock, *limit, done);
}

bool Session::claimAudioStop() {
  // Must not run on the audio thread inside on_start, where it would wait for itself; runStop
  // leaves audio out in that case.
  std::unique_lock lock(mutex_);
  // A start in progress finishes first, so that its device is the one the stop closes.
  finishedChanged_.wait(lock, [this] { return audioPhase_ != AudioPhase::Starting; });
  // False if the audio never started, was refused or has been claimed already, so on_stop is
  // called at most once.
  bool claim = audioPhase_ == AudioPhase::Playing && !audioStopClaimed_;
  audioStopClaimed_ = true;
  return claim;
}

void Session::runStop(Role self) {
  // A thread cannot wait for its own end, so the caller's role is skipped here and below.
  if (self != kControl) waitFinished(kControl, std::nullopt);
  if (self != kVideo) {
    waitFinished(kVideo, std::nullopt);
    bool started;
    {
      std::lock_guard lock(mutex_);
      // The video thread has ended by now, so on_stop follows its last on_play.
      started = videoStarted_;
      videoStarted_ = false;
    }
    if (started && record_.video_callbacks.on_stop) record_.video_callbacks.on_stop();
  }
  if (self != kAudio) {
    // A consumer that holds the audio thread (a full device queue) is released by the stop.
    bool ended = waitFinished(kAudio, kAudioStopGrace);
    if (claimAudioStop() && record_.audio_callbacks.on_stop) record_.audio_callbacks.on_stop();
    // on_stop should have freed a blocked consumer, so this wait has no limit: it lasts until the
    // audio callback returns.
    if (!ended) waitFinished(kAudio, std::nullopt);
  }
}

void Session::stopFromOutside() {
  if (claimStop(kOutside)) runStop(kOutside);
  // Also runs when another caller won the claim, so that this one does not return while session
  // threads are still running.
  joinAll();
}

void Session::stopFromInside() {
  // Needs a thread that has passed enterThread; elsewhere t_role is -1, which is no Role.
  auto self = static_cast<Role>(t_role);
  if (claimStop(self)) runStop(self);
}

void Session::joinAll() {
  for (std::thread* t : {&control_, &video_, &audio_}) {
    // A thread never started or already joined is not joinable, so the destructor can call this
    // again after stopFromOutside.
    if (t->joinable() && t->get_id() != std::this_thread::get_id()) t->join();
  }
}

}  // namespace ferrolink
