// Shows a stream of compressed video samples: decodes them off the caller's thread and hands each
// picture to whoever composites the screen.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "media/DecodedFrame.h"
#include "media/Geometry.h"
#include "media/SampleBuffer.h"
#include "media/VideoDecoder.h"

namespace media {

// A plain object for now: the view system's layer owns one and mirrors its geometry into it, and
// the compositor draws latestFrame() (or what the frame sink delivered) into videoRect().
// Every member may be called from any thread.
class SampleBufferDisplayLayer {
 public:
  enum class Status { unknown, rendering, failed };
  enum class VideoGravity {
    resize,        // stretch the picture over the bounds
    resizeAspect,  // fit it inside the bounds, keeping its shape, centred
  };
  // Called on the decoder thread with each new picture, and with null when the image is removed.
  // It must return promptly and must not wait for a thread that may be calling this layer.
  using FrameSink = std::function<void(std::shared_ptr<const DecodedFrame>)>;

  SampleBufferDisplayLayer();
  // Stops decoding; no sink call is made after it returns (unless it runs inside the sink).
  ~SampleBufferDisplayLayer();
  SampleBufferDisplayLayer(const SampleBufferDisplayLayer&) = delete;
  SampleBufferDisplayLayer& operator=(const SampleBufferDisplayLayer&) = delete;

  struct EnqueueResult {
    bool accepted = false;
    // Samples thrown away by this call because decoding fell behind: queued ones, and the given
    // one when it was not accepted.
    size_t dropped = 0;
    // The caller should ask its source for a sync sample now (rate-limited by the backlog rules);
    // only with a sample not accepted.
    bool requestKeyFrame = false;
  };
  // Queues the sample for decoding and returns at once. Ignored while the layer has failed.
  //
  // With a backlog limit, samples drop only when decoding stays behind (see BacklogLimit); then
  // the queue is cleared, except its newest sync sample unless the source is expected to send a
  // newer one within the limit, and every further non-sync sample is dropped until the next sync
  // sample, which is all the decoder could use. A sync sample that finds the layer overloaded
  // replaces the queue.
  EnqueueResult enqueueSampleBuffer(std::shared_ptr<SampleBuffer> sample);

  // Decoding runs many times faster than real time, so a short stall (a busy machine, a slow
  // picture) drains by itself within a few samples: only a backlog that lasts is dropped. The
  // backlog is how long the oldest waiting sample has waited (counted from when the decoder first
  // opened, so the open itself never drops anything).
  struct BacklogLimit {
    double limit = 0;        // seconds; 0 sets no limit
    double persistence = 0;  // how long the backlog must stay past `limit` before dropping
    // Past this the queue drops at once, even when no key frame may be asked for yet; 0: never.
    double hardLimit = 0;
    // Key-frame requests at most this often while the backlog lasts.
    double keyFrameRequestInterval = 1;
    // A sample later than this many frame intervals (as measured) is decoded without being
    // presented when newer ones wait, so a backlog is caught up on before anything drops; 0
    // presents every picture. Set, the limits are at least one frame interval more than this.
    double standingFrames = 0;
  };
  void setBacklogLimit(BacklogLimit limit);
  // The threads and flags the decoder uses now. It moves to frame threads and fast settings
  // while decoding falls behind the stream, and back once it has kept up for a while; a change
  // of threads waits for the next sync sample the source sends (or the one a drop asks for).
  DecodeMode decodeMode() const;
  // On by default. Off, the decoder keeps slice threads alone whatever its pace (for comparisons).
  void setAdaptiveDecoding(bool on);
  // The most samples that have waited at once, since the layer was made.
  size_t largestQueueDepth() const;
  // The longest backlog seen at an enqueue (seconds), since the layer was made.
  double largestBacklog() const;
  // Called on the decoder thread before each sample is decoded; tests use it to make decoding
  // slow.
  void setBeforeDecodeForTesting(std::function<void()> hook);
  // Called on the decoder thread once a sample is decoded and its pictures delivered.
  void setAfterDecodeForTesting(std::function<void()> hook);
  // Stands in for the decoding threads' time on the scheduler (seconds so far), which tests in
  // virtual time set to match the decoding times they make up.
  void setThreadSecondsForTesting(std::function<std::optional<double>()> source);
  // Drops queued samples and the decoder's references; decoding resumes at the next sync sample.
  // The current image stays. Clears a failure.
  void flush();
  // flush(), and the image goes too: latestFrame() is null and the sink gets null.
  void flushAndRemoveImage();

  Status status() const;
  // Why the layer failed; set only while status() is failed.
  std::optional<DecodeError> error() const;

  // Replaces the sink; once this returns the previous sink is no longer called.
  void setFrameSink(FrameSink sink);
  std::shared_ptr<const DecodedFrame> latestFrame() const;

  VideoGravity videoGravity() const;
  void setVideoGravity(VideoGravity gravity);
  bool isHidden() const;
  void setHidden(bool hidden);
  // Position and size in the parent's coordinates; bounds are the same size at the origin.
  Rect frame() const;
  void setFrame(Rect frame);
  Rect bounds() const;
  // Where the latest picture is drawn within bounds(); empty without a picture.
  Rect videoRect() const;
  static Rect videoRect(VideoGravity gravity, Rect bounds, Size presentationSize);

 private:
  // Shared with the decoder thread, which keeps it alive if the layer goes away under it.
  struct State;
  static void decodeLoop(std::shared_ptr<State> state);
  static void deliver(State& state, std::shared_ptr<const DecodedFrame> frame, uint64_t generation);

  std::shared_ptr<State> state_;
  std::thread decoderThread_;
};

}  // namespace media
