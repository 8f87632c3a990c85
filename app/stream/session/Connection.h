// One transport session: the connect record with its callbacks, the frame statistics, the page
// events and the calls that change the stream while it runs. Runs as an operation on a queue of
// its own; one session at a time per process.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/Lock.h"
#include "base/Operation.h"
#include "base/Value.h"
#include "ferrolink/ferrolink.h"
#include "stream/session/ConnectionCallbacks.h"
#include "stream/session/StreamConfigProtocol.h"
#include "stream/session/StreamConfiguration.h"

namespace farview {

class VideoDecoderRenderer;

// One statistics window of the video stream, in seconds of the monotonic clock.
struct VideoStatsRecord {
  double startTime = 0;
  double endTime = 0;       // 0 while the window is open
  int32_t totalFrames = 0;  // received plus lost on the network
  int32_t receivedFrames = 0;
  int32_t networkDroppedFrames = 0;
  // Received frames the renderer dropped because decoding had fallen behind.
  int32_t decoderDroppedFrames = 0;
};

// Held around connect and close, so that a stop waits for a connect in progress and two closes
// never overlap.
base::Lock& initLock();
// Guards the hand-over of a completed statistics window.
base::Lock& videoStatsLock();

class Connection : public base::Operation {
 public:
  // Prepares the record. The renderer and callbacks become the process-wide receivers of the
  // transport's callbacks when the operation runs, not before: until then the previous session's
  // late callbacks still reach the previous screen.
  Connection(const StreamConfiguration& config, std::shared_ptr<VideoDecoderRenderer> renderer,
             const std::shared_ptr<ConnectionCallbacks>& callbacks);
  ~Connection() override;

  // Keeps the session identity; its strings go into the record when the operation runs.
  void setStreamConfigModel(std::shared_ptr<StreamConfigProtocol> model);
  const std::shared_ptr<StreamConfigProtocol>& streamConfigModel() const {
    return streamConfigModel_;
  }

  // Closes the session in the background (global high-priority queue, under initLock) and returns
  // at once. Once the close has returned, the process-wide renderer and callbacks are let go, so
  // nothing reaches the screen afterwards. A connect that has not run yet never will.
  void terminate();
  // Waits, at most `timeoutSeconds`, for the closes already asked for to finish; true when none
  // is left. The program calls it on its way out, so that the host hears the close.
  static bool waitForPendingCloses(double timeoutSeconds);

  // The last completed statistics window; false (and `stats` untouched) when there is none.
  bool getVideoStats(VideoStatsRecord& stats) const;
  // "H.264", "HEVC", "HEVC Main 10" or "UNKNOWN" for the format of the last video start.
  std::string getActiveCodecName() const;

  // The user's choices during the session, passed to the transport.
  void didSelectResolutionType(int64_t type);
  void didSelectBitrateType(int64_t type);
  void didSelectVideoQualityMode(int64_t mode, int64_t bitrateMbps);
  void didSelectFramesType(int64_t type);

  // The record as prepared (the strings are filled in when the operation runs).
  const _StreamParams& params() const { return flparams_; }

 protected:
  // Takes initLock, makes this session's receivers current, fills the strings and connects.
  void main() override;

 private:
  _StreamParams flparams_{};
  _StreamVideoCallback videoCallbacks_{};
  _StreamAudioCallback audioCallbacks_{};

  std::string clientID_;
  std::string serviceID_;
  std::string signalingService_;
  std::string signalToken_;
  std::string authToken_;
  std::string token_;
  std::string businessToken_;
  base::Value stuns_;
  int64_t type_ = 0;
  std::shared_ptr<StreamConfigProtocol> streamConfigModel_;

  // Handed over to the process-wide state by main(); the callbacks weakly, as the screen owns
  // the connection.
  std::shared_ptr<VideoDecoderRenderer> renderer_;
  std::weak_ptr<ConnectionCallbacks> callbacks_;
};

// The UTF-8 form of a text: the text itself, or "" when it is not well-formed UTF-8.
std::string NonnullUTF8String(std::string_view text);

// Copies text into a fixed character field of the record: at most size - 1 bytes, cut at a
// character boundary, NUL-terminated.
void copyRecordString(char* field, size_t size, std::string_view text);

// A page event: {"action": action (2002 when none), "data": {"eventid": eventId, "message":
// message (when not empty)}}, delivered to the page 0.3 s later on the main queue.
void StreamSendBridgeAction(std::optional<int64_t> action, uint32_t eventId,
                            const std::string& message);

}  // namespace farview
