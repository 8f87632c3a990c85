#include "media/SampleBufferDisplayLayer.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "base/Clock.h"
#include "media/DecodePace.h"

namespace media {

namespace {

// Until the decoder has measured the stream's frame rate, the limit allows for one as low as
// 10 frames a second, so that a slow stream's first frames are not taken for a backlog.
constexpr double kUnmeasuredFrameInterval = 0.1;

}  // namespace

struct SampleBufferDisplayLayer::State {
  mutable std::mutex mutex;
  std::condition_variable wake;
  struct Queued {
    std::shared_ptr<SampleBuffer> sample;
    double arrival = 0;
  };
  std::deque<Queued> queue;
  bool stopping = false;
  bool flushRequested = false;
  // Samples were dropped: what the decoder holds back is shown now and it waits for a sync sample.
  bool drainRequested = false;
  BacklogLimit backlogLimit;
  size_t largestDepth = 0;
  double largestBacklog = 0;
  // When the decoder of this generation finished its first sample; unset while it opens.
  std::optional<double> openedAt;
  // Since when the backlog has been past the limit.
  std::optional<double> overSince;
  std::optional<double> lastKeyFrameRequest;
  // A key frame was asked for and none has come since.
  bool keyFrameOutstanding = false;
  // How long the source took to answer the last request it answered.
  std::optional<double> keyFrameResponse;
  DecodeMode mode;
  bool adaptive = true;
  // The stream's frame interval, from every sample's arrival (those dropped too).
  FrameIntervalMeter arrivals;
  // Decoding fell behind: non-sync samples are dropped until a sync sample comes.
  bool droppingToSync = false;
  std::function<void()> beforeDecode;
  std::function<void()> afterDecode;
  std::function<std::optional<double>()> threadSeconds;
  // Bumped by every flush; pictures decoded from samples of an older generation are dropped.
  uint64_t generation = 0;
  Status status = Status::unknown;
  std::optional<DecodeError> error;
  std::shared_ptr<const DecodedFrame> latestFrame;
  VideoGravity gravity = VideoGravity::resizeAspect;
  bool hidden = false;
  Rect frame;

  // Held while the sink runs, so that replacing the sink or removing the image waits for a
  // delivery in progress. Recursive so the sink may call back into the layer.
  std::recursive_mutex delivery;
  FrameSink sink;  // guarded by delivery

  // Takes the queued samples out under the lock; they are released (and their frames freed) by
  // the caller once the lock is dropped.
  std::deque<Queued> flushLocked() {
    ++generation;
    flushRequested = true;
    openedAt.reset();
    overSince.reset();
    if (status == Status::failed) {
      status = Status::unknown;
      error.reset();
    }
    wake.notify_one();
    return std::exchange(queue, {});
  }
};

SampleBufferDisplayLayer::SampleBufferDisplayLayer() : state_(std::make_shared<State>()) {
  decoderThread_ = std::thread(decodeLoop, state_);
}

SampleBufferDisplayLayer::~SampleBufferDisplayLayer() {
  std::deque<State::Queued> dropped;
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    dropped.swap(state_->queue);
  }
  state_->wake.notify_one();
  // The last owner may let go from inside the sink, on the decoder thread itself; that thread
  // then finishes on its own, holding the state.
  if (decoderThread_.get_id() == std::this_thread::get_id()) {
    decoderThread_.detach();
  } else {
    decoderThread_.join();
  }
}

void SampleBufferDisplayLayer::decodeLoop(std::shared_ptr<State> state) {
  VideoDecoder decoder;
  DecodePace pace({.cores = availableCores()});
  std::vector<std::shared_ptr<const DecodedFrame>> frames;
  std::optional<uint64_t> openedGeneration;
  std::optional<double> threadsRead;
  std::unique_lock lock(state->mutex);
  while (true) {
    state->wake.wait(lock, [&] {
      return state->stopping || state->flushRequested || state->drainRequested ||
             !state->queue.empty();
    });
    if (state->stopping) return;
    if (state->flushRequested) {
      state->flushRequested = false;
      state->drainRequested = false;
      lock.unlock();
      decoder.flush();
      lock.lock();
      continue;
    }
    if (state->drainRequested) {
      state->drainRequested = false;
      const uint64_t generation = state->generation;
      lock.unlock();
      frames.clear();
      decoder.drainAndFlush(frames);
      for (auto& frame : frames) deliver(*state, std::move(frame), generation);
      frames.clear();
      lock.lock();
      continue;
    }
    const double arrival = state->queue.front().arrival;
    std::shared_ptr<SampleBuffer> sample = std::move(state->queue.front().sample);
    state->queue.pop_front();
    const uint64_t generation = state->generation;
    const std::function<void()> beforeDecode = state->beforeDecode;
    const std::function<void()> afterDecode = state->afterDecode;
    const std::function<std::optional<double>()> threadSeconds = state->threadSeconds;
    const bool adaptive = state->adaptive;
    const double begin = base::Clock::now();
    // Behind by more than the standing backlog allows: decode up to the newest sample without
    // presenting what it overtakes. The decoder's opening and a rate not yet measured are not
    // reasons to skip a picture.
    const double standing = state->backlogLimit.standingFrames;
    const double late = begin - std::max(arrival, state->openedAt.value_or(begin));
    const bool present = standing <= 0 || state->queue.empty() || !state->arrivals.measured() ||
                         late <= standing * state->arrivals.interval();
    lock.unlock();
    if (beforeDecode) beforeDecode();

    frames.clear();
    decoder.setMode(adaptive ? pace.wanted() : DecodeMode{});
    std::optional<DecodeError> error = decoder.decode(*sample, frames);
    sample.reset();
    if (error) decoder.close();
    const double end = base::Clock::now();
    // The threads' account is read only while frame threads run: it is what a return to slice
    // threads alone is judged by.
    std::optional<double> spent;
    std::optional<double> threads;
    if (adaptive && decoder.mode().frameThreads > 0) {
      threads = threadSeconds ? threadSeconds() : decoder.threadSeconds();
    }
    if (threads && threadsRead) spent = std::max(0.0, *threads - *threadsRead);
    threadsRead = threads;
    pace.applied(decoder.mode());
    if (!error) pace.sampleDecoded(arrival, begin, end, spent, decoder.openedInLastDecode());
    {
      std::lock_guard decoded(state->mutex);
      state->mode = decoder.mode();
      if (!error && openedGeneration != generation) {
        // The decoder is open: from now on a backlog counts.
        openedGeneration = generation;
        if (generation == state->generation) state->openedAt = base::Clock::now();
      }
    }
    if (present) {
      for (auto& frame : frames) deliver(*state, std::move(frame), generation);
    }
    frames.clear();
    if (afterDecode) afterDecode();

    lock.lock();
    if (error && generation == state->generation && !state->stopping) {
      state->status = Status::failed;
      state->error = std::move(error);
      std::deque<State::Queued> dropped = std::exchange(state->queue, {});
      lock.unlock();
      dropped.clear();
      lock.lock();
    }
  }
}

void SampleBufferDisplayLayer::deliver(State& state, std::shared_ptr<const DecodedFrame> frame,
                                       uint64_t generation) {
  std::lock_guard delivery(state.delivery);
  {
    std::lock_guard lock(state.mutex);
    if (state.stopping || generation != state.generation) return;
    state.latestFrame = frame;
  }
  // A copy, so a sink that replaces itself does not destroy the function it is running in.
  const FrameSink sink = state.sink;
  if (sink) sink(std::move(frame));
}

SampleBufferDisplayLayer::EnqueueResult SampleBufferDisplayLayer::enqueueSampleBuffer(
    std::shared_ptr<SampleBuffer> sample) {
  if (!sample) return {};
  // Released after the lock: releasing a sample frees its frame.
  std::deque<State::Queued> dropped;
  std::lock_guard lock(state_->mutex);
  State& state = *state_;
  if (state.stopping || state.status == Status::failed) return {};
  const double now = base::Clock::now();
  const bool sync = !sample->attachments().notSync;
  state.arrivals.arrived(now);
  const BacklogLimit& limit = state.backlogLimit;
  auto mayRequestKeyFrame = [&] {
    return !state.lastKeyFrameRequest ||
           now - *state.lastKeyFrameRequest >= limit.keyFrameRequestInterval;
  };
  auto requestKeyFrame = [&] {
    if (!mayRequestKeyFrame()) return false;
    state.lastKeyFrameRequest = now;
    state.keyFrameOutstanding = true;
    return true;
  };
  if (sync) {
    if (state.keyFrameOutstanding) state.keyFrameResponse = now - *state.lastKeyFrameRequest;
    state.keyFrameOutstanding = false;
  }

  if (state.droppingToSync && !sync) {
    dropped.push_back({std::move(sample), now});
    return {false, 1, requestKeyFrame()};
  }

  bool overloaded = false;
  if (limit.limit > 0 && state.openedAt && !state.queue.empty()) {
    const double backlog = now - std::max(state.queue.front().arrival, *state.openedAt);
    state.largestBacklog = std::max(state.largestBacklog, backlog);
    // At a low frame rate a few frames are all the limit holds: catching up needs at least a
    // frame past the standing backlog.
    const double dropAfter =
        limit.standingFrames > 0
            ? std::max(limit.limit, (limit.standingFrames + 1) * (state.arrivals.measured()
                                                                      ? state.arrivals.interval()
                                                                      : kUnmeasuredFrameInterval))
            : limit.limit;
    if (backlog > dropAfter) {
      if (!state.overSince) state.overSince = now;
    } else {
      state.overSince.reset();
    }
    const bool lasting = state.overSince && now - *state.overSince >= limit.persistence;
    const bool past = limit.hardLimit > 0 && backlog > std::max(limit.hardLimit, dropAfter);
    // Dropping waits for a sync sample to drop to: one queued, one that may be asked for now,
    // or one asked for already.
    overloaded = past || (lasting && (sync || mayRequestKeyFrame() || state.keyFrameOutstanding));
  } else {
    state.overSince.reset();
  }

  if (overloaded) {
    state.overSince.reset();
    dropped = std::exchange(state.queue, {});
    if (!sync) {
      const bool asked = requestKeyFrame();
      // A key frame the source sends within the limit (going by how fast it answered the last
      // request) is newer than a queued one and no dearer to decode: the queued one goes too.
      const bool nextKeyFrameDue =
          state.keyFrameOutstanding && state.keyFrameResponse &&
          *state.lastKeyFrameRequest + *state.keyFrameResponse <= now + limit.limit;
      // Otherwise the newest queued sync sample still decodes on its own: it stays, what follows
      // it goes.
      auto key = std::find_if(dropped.rbegin(), dropped.rend(), [](const State::Queued& q) {
        return !q.sample->attachments().notSync;
      });
      if (!nextKeyFrameDue && key != dropped.rend()) {
        state.queue.push_back(std::move(*key));
        dropped.erase(std::next(key).base());
      }
      state.droppingToSync = true;
      // A kept sync sample decodes after the drain, which the queue's order guarantees.
      state.drainRequested = true;
      state.wake.notify_one();
      dropped.push_back({std::move(sample), now});
      return {false, dropped.size(), asked};
    }
  }
  state.droppingToSync = false;
  state.queue.push_back({std::move(sample), now});
  state.largestDepth = std::max(state.largestDepth, state.queue.size());
  if (state.status == Status::unknown) state.status = Status::rendering;
  state.wake.notify_one();
  // The decoder changes its threads at the next sync sample. None is asked for: to the source,
  // asking is refusing this sample, and a drop asks soon enough when decoding stays behind.
  return {true, dropped.size(), false};
}

void SampleBufferDisplayLayer::setBacklogLimit(BacklogLimit limit) {
  std::lock_guard lock(state_->mutex);
  state_->backlogLimit = limit;
}

DecodeMode SampleBufferDisplayLayer::decodeMode() const {
  std::lock_guard lock(state_->mutex);
  return state_->mode;
}

size_t SampleBufferDisplayLayer::largestQueueDepth() const {
  std::lock_guard lock(state_->mutex);
  return state_->largestDepth;
}

double SampleBufferDisplayLayer::largestBacklog() const {
  std::lock_guard lock(state_->mutex);
  return state_->largestBacklog;
}

void SampleBufferDisplayLayer::setBeforeDecodeForTesting(std::function<void()> hook) {
  std::lock_guard lock(state_->mutex);
  state_->beforeDecode = std::move(hook);
}

void SampleBufferDisplayLayer::setAdaptiveDecoding(bool on) {
  std::lock_guard lock(state_->mutex);
  state_->adaptive = on;
}

void SampleBufferDisplayLayer::setThreadSecondsForTesting(
    std::function<std::optional<double>()> source) {
  std::lock_guard lock(state_->mutex);
  state_->threadSeconds = std::move(source);
}

void SampleBufferDisplayLayer::setAfterDecodeForTesting(std::function<void()> hook) {
  std::lock_guard lock(state_->mutex);
  state_->afterDecode = std::move(hook);
}

void SampleBufferDisplayLayer::flush() {
  std::deque<State::Queued> dropped;
  std::lock_guard lock(state_->mutex);
  dropped = state_->flushLocked();
}

void SampleBufferDisplayLayer::flushAndRemoveImage() {
  std::lock_guard delivery(state_->delivery);
  std::deque<State::Queued> dropped;
  {
    std::lock_guard lock(state_->mutex);
    dropped = state_->flushLocked();
    state_->latestFrame.reset();
  }
  const FrameSink sink = state_->sink;
  if (sink) sink(nullptr);
}

SampleBufferDisplayLayer::Status SampleBufferDisplayLayer::status() const {
  std::lock_guard lock(state_->mutex);
  return state_->status;
}

std::optional<DecodeError> SampleBufferDisplayLayer::error() const {
  std::lock_guard lock(state_->mutex);
  return state_->error;
}

void SampleBufferDisplayLayer::setFrameSink(FrameSink sink) {
  std::lock_guard delivery(state_->delivery);
  state_->sink = std::move(sink);
}

std::shared_ptr<const DecodedFrame> SampleBufferDisplayLayer::latestFrame() const {
  std::lock_guard lock(state_->mutex);
  return state_->latestFrame;
}

SampleBufferDisplayLayer::VideoGravity SampleBufferDisplayLayer::videoGravity() const {
  std::lock_guard lock(state_->mutex);
  return state_->gravity;
}

void SampleBufferDisplayLayer::setVideoGravity(VideoGravity gravity) {
  std::lock_guard lock(state_->mutex);
  state_->gravity = gravity;
}

bool SampleBufferDisplayLayer::isHidden() const {
  std::lock_guard lock(state_->mutex);
  return state_->hidden;
}

void SampleBufferDisplayLayer::setHidden(bool hidden) {
  std::lock_guard lock(state_->mutex);
  state_->hidden = hidden;
}

Rect SampleBufferDisplayLayer::frame() const {
  std::lock_guard lock(state_->mutex);
  return state_->frame;
}

void SampleBufferDisplayLayer::setFrame(Rect frame) {
  std::lock_guard lock(state_->mutex);
  state_->frame = frame;
}

Rect SampleBufferDisplayLayer::bounds() const {
  std::lock_guard lock(state_->mutex);
  return {0, 0, state_->frame.width, state_->frame.height};
}

Rect SampleBufferDisplayLayer::videoRect() const {
  std::lock_guard lock(state_->mutex);
  if (!state_->latestFrame) return {};
  return videoRect(state_->gravity, {0, 0, state_->frame.width, state_->frame.height},
                   state_->latestFrame->presentationSize());
}

Rect SampleBufferDisplayLayer::videoRect(VideoGravity gravity, Rect bounds, Size picture) {
  if (picture.width <= 0 || picture.height <= 0 || bounds.width <= 0 || bounds.height <= 0) {
    return {};
  }
  if (gravity == VideoGravity::resize) return bounds;
  const double scale = std::min(bounds.width / picture.width, bounds.height / picture.height);
  const double width = picture.width * scale;
  const double height = picture.height * scale;
  return {bounds.x + (bounds.width - width) / 2, bounds.y + (bounds.height - height) / 2, width,
          height};
}

}  // namespace media
