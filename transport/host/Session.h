// One streaming session with the synthetic host. Three threads answer the client through the
// connect record's callbacks: the control thread (handshake events, input, cursor, rumble,
// host functions, round-trip pings and host-side faults), the video thread (render, encode,
// deliver) and the audio thread (10 ms PCM blocks in real time).
//
// No lock of the session is held while a callback runs, so that callbacks may call every
// exported function. Stopping is done once, by whichever caller wins: the winner calls the stop
// callbacks; a stop from outside the session also joins its threads, so that no callback comes
// after it returns.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <ferrolink/ferrolink.h>

#include "CursorImage.h"
#include "HostDirectory.h"
#include "HostInput.h"
#include "HostScene.h"
#include "LinkSimulator.h"
#include "VideoEncoder.h"

namespace ferrolink {

class Session {
 public:
  // Copies the record; its callbacks stay valid until the session is closed.
  static std::shared_ptr<Session> create(const _StreamParams& record, HostDirectory::Entry host);
  // Starts the threads; the handshake runs on the control thread. The session must be reachable
  // by then: callbacks call straight back in.
  void start();

  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session();

  // Queues input for the host without waiting for any of its threads.
  void post(HostInput input);

  bool roundTrip(uint32_t* rttMs, uint32_t* varianceMs) const;
  NetInfo netInfo() const;

  // The session whose thread is calling, or null.
  static Session* current();

  // From a thread outside the session: returns once every thread has ended.
  void stopFromOutside();
  // From one of the session's own threads (within a callback): returns once the other threads
  // have ended. The calling thread's own stop callback follows when its callback returns.
  void stopFromInside();

 private:
  enum Role : int { kControl = 0, kVideo = 1, kAudio = 2, kOutside = 3 };
  enum class AudioPhase { Idle, Starting, Playing, Off };
  using Clock = std::chrono::steady_clock;

  // What the client asked of the video; the video thread follows each new generation.
  struct VideoWanted {
    int width = 0;
    int height = 0;
    int fps = 0;
    int bitrateKbps = 0;
    bool automaticBitrate = true;
    uint64_t generation = 0;
  };

  Session(const _StreamParams& record, HostDirectory::Entry host);
  // The size and rate the record asks for, unless the configuration overrides them.
  static VideoWanted initialVideo(const _StreamParams& record, const HostConfig& config);

  // Thread bodies.
  void runControl();
  void runVideo();
  void runAudio();
  void enterThread(Role role);
  void leaveThread(Role role);

  // Control thread. The host loop returns true when the client closed the session.
  bool hostLoop();
  void handle(const HostInput& input, Clock::time_point now);
  // Applies what the client sent before its close, as a host would that received it first.
  void applyInputBeforeClose();
  void writeStateFile(bool closed);
  void sendCursor();
  void dropLink(bool closedByHost);

  // Video thread: the drawn desktop or the replayed file. False when the video failed (the
  // client refused it, or there was nothing to send).
  bool drawVideo();
  bool replayVideo();
  void stopVideoStream();

  // Stopping.
  bool claimStop(Role role);
  void runStop(Role self);
  bool waitFinished(Role role, std::optional<Clock::duration> limit);
  bool claimAudioStop();
  void joinAll();

  // The two video loops' shared steps: tell the control thread the reported state changed (it
  // reports, so that reports come in order); wait for the next frame's time, unless the session
  // stops, the link drops or other settings are wanted first; and step to the frame after it.
  enum class FrameWait { kDue, kChanged, kStopping };
  void noteStateChanged();
  FrameWait waitForFrame(Clock::time_point next, uint64_t generation);
  static void advanceFrameTime(Clock::time_point& next, Clock::time_point now, double fps);

  // Waits until the deadline; false when the session is stopping.
  bool sleepUntil(Clock::time_point deadline);
  // Waits until the media may flow; false when the session stops first.
  bool waitForLink();
  bool stopping() const;

  // Callbacks, each skipped when the slot is empty.
  void log(const std::string& message) const;
  void event(uint32_t type, uint32_t p1 = 0, uint32_t p2 = 0) const;

  const _StreamParams record_;
  const std::string clientId_;
  const std::string serviceId_;
  const HostConfig config_;
  const HandshakeOutcome outcome_;
  const VideoEncoder::Codec codec_;

  HostScene scene_;
  LinkSimulator link_;

  // Everything below is guarded by mutex_, which is never held during a callback.
  mutable std::mutex mutex_;
  std::condition_variable controlWake_;
  std::condition_variable mediaWake_;
  std::condition_variable finishedChanged_;
  std::deque<HostInput> inputs_;
  bool stopping_ = false;
  bool linkUp_ = false;
  bool stateChanged_ = false;  // the video thread changed what the scene shows
  VideoWanted videoWanted_;
  bool videoStarted_ = false;
  AudioPhase audioPhase_ = AudioPhase::Idle;
  bool audioStopClaimed_ = false;
  bool finished_[3] = {false, false, false};
  int stopWinner_ = -1;

  // Control thread only.
  int cursorFormat_ = 0;
  bool resendCursor_ = false;
  bool imageSent_ = false;
  bool faultyCursorSent_ = false;
  int lastMouseMode_ = -1;
  std::optional<CursorImage::Shape> lastShape_;
  int lastCursorX_ = -1;
  int lastCursorY_ = -1;
  std::optional<Clock::time_point> powerAt_;
  bool powerIsShutDown_ = false;
  std::optional<Clock::time_point> monitorEventAt_;
  bool closing_ = false;  // applying the input that came before the close: no callbacks
  bool stateFileFailed_ = false;

  std::thread control_;
  std::thread video_;
  std::thread audio_;
};

}  // namespace ferrolink
