#include "media/SampleBufferDisplayLayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "base/Clock.h"
#include "media/DecodePace.h"
#include "media/testing/TestEncoder.h"

namespace media {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using Status = SampleBufferDisplayLayer::Status;
using Gravity = SampleBufferDisplayLayer::VideoGravity;
using testing::EncodedStream;
using testing::TestEncoder;

// Generous: decoding runs on a loaded CI machine, possibly under the sanitizers.
constexpr auto kTimeout = 30s;

// Collects what the layer delivers to its frame sink. The sink shares what it fills, so that a
// collector that goes before its layer (declared after it) leaves the layer's decoder thread
// nothing dangling to deliver its last pictures to.
class FrameCollector {
 public:
  SampleBufferDisplayLayer::FrameSink sink() {
    return [shared = shared_](std::shared_ptr<const DecodedFrame> frame) {
      std::lock_guard lock(shared->mutex);
      shared->frames.push_back(std::move(frame));
      shared->changed.notify_all();
    };
  }
  bool waitForCount(size_t count) {
    std::unique_lock lock(shared_->mutex);
    // A system_clock deadline waits through pthread_cond_timedwait, which ThreadSanitizer
    // follows; a steady_clock one (pthread_cond_clockwait) it does not, and then reports the
    // frames read under the lock as a race.
    return shared_->changed.wait_until(lock, std::chrono::system_clock::now() + kTimeout,
                                       [&] { return shared_->frames.size() >= count; });
  }
  std::vector<std::shared_ptr<const DecodedFrame>> frames() {
    std::lock_guard lock(shared_->mutex);
    return shared_->frames;
  }

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::shared_ptr<const DecodedFrame>> frames;
  };
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

bool waitUntil(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + kTimeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

std::shared_ptr<SampleBuffer> sampleOf(const EncodedStream& stream, CodecType codec, size_t index,
                                       std::optional<int64_t> pts = std::nullopt) {
  auto sample =
      TestEncoder::makeSample(stream.frames.at(index), stream.formatDescription(codec), index == 0);
  sample->setPresentationTimeStamp(pts);
  return sample;
}

uint8_t centreLuma(const DecodedFrame& frame) {
  const DecodedFrame::Plane& luma = frame.planes[0];
  return luma.data[static_cast<ptrdiff_t>(luma.height / 2) * luma.stride + luma.width / 2];
}

TEST(SampleBufferDisplayLayerTest, DecodesKeyFramesToTheSink) {
  const struct {
    CodecType codec;
    int width, height;
  } cases[] = {
      {CodecType::h264, 1920, 1080},
      {CodecType::h264, 642, 362},
      {CodecType::hevc, 1920, 1080},
      {CodecType::hevc, 642, 362},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.codec == CodecType::h264 ? "H.264 " : "HEVC ")
                                      << c.width << "x" << c.height);
    const auto stream = TestEncoder::encode(c.codec, c.width, c.height, {.luma = 90});
    ASSERT_TRUE(stream);
    SampleBufferDisplayLayer layer;
    FrameCollector collector;
    layer.setFrameSink(collector.sink());
    EXPECT_EQ(layer.status(), Status::unknown);

    layer.enqueueSampleBuffer(sampleOf(*stream, c.codec, 0, 42));
    EXPECT_EQ(layer.status(), Status::rendering);
    ASSERT_TRUE(collector.waitForCount(1));

    const auto frame = collector.frames()[0];
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->dimensions, (Dimensions{c.width, c.height}));
    EXPECT_EQ(frame->planes[0].width, c.width);
    EXPECT_EQ(frame->planes[1].width, (c.width + 1) / 2);
    EXPECT_EQ(frame->planes[2].height, (c.height + 1) / 2);
    for (const auto& plane : frame->planes) EXPECT_GE(plane.stride, plane.width);
    EXPECT_NEAR(centreLuma(*frame), 90, 3);
    EXPECT_NEAR(frame->planes[1].data[0], 128, 2);
    EXPECT_EQ(frame->presentationTimeStamp, 42);
    EXPECT_EQ(layer.latestFrame(), frame);
    EXPECT_EQ(layer.status(), Status::rendering);
    EXPECT_FALSE(layer.error());
  }
}

TEST(SampleBufferDisplayLayerTest, DecodesDependentFramesInOrder) {
  for (CodecType codec : {CodecType::h264, CodecType::hevc}) {
    const auto stream = TestEncoder::encode(codec, 320, 240, {.frames = 6, .luma = 60});
    ASSERT_TRUE(stream);
    ASSERT_EQ(stream->frames.size(), 6u);
    SampleBufferDisplayLayer layer;
    FrameCollector collector;
    layer.setFrameSink(collector.sink());
    for (size_t i = 0; i < stream->frames.size(); ++i) {
      layer.enqueueSampleBuffer(sampleOf(*stream, codec, i, static_cast<int64_t>(i)));
    }
    ASSERT_TRUE(collector.waitForCount(6));
    const auto frames = collector.frames();
    for (size_t i = 0; i < frames.size(); ++i) {
      EXPECT_EQ(frames[i]->presentationTimeStamp, static_cast<int64_t>(i));
      EXPECT_NEAR(centreLuma(*frames[i]), 60 + static_cast<int>(i), 2);
    }
  }
}

TEST(SampleBufferDisplayLayerTest, TenBitPicturesArriveAsEightBit) {
  const auto stream = TestEncoder::encode(CodecType::hevc, 642, 362, {.luma = 100, .tenBit = true});
  if (!stream) GTEST_SKIP() << "the HEVC encoder has no 10-bit support here";
  ASSERT_EQ(stream->formatDescription(CodecType::hevc)->bitDepth(), 10u);
  SampleBufferDisplayLayer layer;
  FrameCollector collector;
  layer.setFrameSink(collector.sink());
  layer.enqueueSampleBuffer(sampleOf(*stream, CodecType::hevc, 0));
  ASSERT_TRUE(collector.waitForCount(1));
  const auto frame = collector.frames()[0];
  EXPECT_EQ(frame->dimensions, (Dimensions{642, 362}));
  EXPECT_NEAR(centreLuma(*frame), 100, 3);
}

TEST(SampleBufferDisplayLayerTest, CorruptFrameFailsTheLayerUntilFlushed) {
  const auto stream = TestEncoder::encode(CodecType::h264, 642, 362, {.frames = 2});
  ASSERT_TRUE(stream);
  Bytes corrupt = stream->frames[0];
  for (size_t i = 8; i < corrupt.size(); ++i) corrupt[i] ^= 0xff;
  SampleBufferDisplayLayer layer;
  FrameCollector collector;
  layer.setFrameSink(collector.sink());

  layer.enqueueSampleBuffer(
      TestEncoder::makeSample(corrupt, stream->formatDescription(CodecType::h264), true));
  ASSERT_TRUE(waitUntil([&] { return layer.status() == Status::failed; }));
  const auto error = layer.error();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, DecodeError::Code::decodeFailed);
  EXPECT_NE(error->decoderStatus, 0);
  EXPECT_FALSE(error->description.empty());

  // A failed layer ignores what it is given...
  layer.enqueueSampleBuffer(sampleOf(*stream, CodecType::h264, 0));
  EXPECT_EQ(layer.status(), Status::failed);
  // ...until a flush, after which a key frame decodes again.
  layer.flush();
  EXPECT_EQ(layer.status(), Status::unknown);
  EXPECT_FALSE(layer.error());
  layer.enqueueSampleBuffer(sampleOf(*stream, CodecType::h264, 0, 7));
  ASSERT_TRUE(collector.waitForCount(1));
  const auto frames = collector.frames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0]->presentationTimeStamp, 7);
  EXPECT_EQ(layer.status(), Status::rendering);
}

TEST(SampleBufferDisplayLayerTest, LengthsPastTheSampleFailTheLayer) {
  const auto stream = TestEncoder::encode(CodecType::h264, 320, 240, {});
  ASSERT_TRUE(stream);
  const auto format = stream->formatDescription(CodecType::h264);
  const struct {
    const char* name;
    Bytes data;
  } cases[] = {
      {"length past the end", {0, 0, 1, 0, 0x65, 0x88}},
      {"length field cut short", {0, 0, 0, 2, 0x65, 0x88, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto* memory = static_cast<uint8_t*>(std::malloc(c.data.size()));
    std::copy(c.data.begin(), c.data.end(), memory);
    auto block = BlockBuffer::createEmpty();
    ASSERT_EQ(block->appendMemoryBlock(memory, c.data.size(), BlockBuffer::freeDeallocator(), 0,
                                       c.data.size()),
              MediaStatus::ok);
    SampleBufferDisplayLayer layer;
    layer.enqueueSampleBuffer(SampleBuffer::create(block, format));
    ASSERT_TRUE(waitUntil([&] { return layer.status() == Status::failed; }));
    ASSERT_TRUE(layer.error());
    EXPECT_EQ(layer.error()->code, DecodeError::Code::malformedSample);
  }
}

// While the sink holds the decoder thread on the first picture, later samples queue up. A flush
// drops them; dependent samples enqueued after it are skipped until the next key frame.
TEST(SampleBufferDisplayLayerTest, FlushDropsQueuedSamplesAndWaitsForAKeyFrame) {
  const auto stream = TestEncoder::encode(CodecType::h264, 320, 240, {.frames = 4});
  ASSERT_TRUE(stream);
  SampleBufferDisplayLayer layer;
  FrameCollector collector;
  std::mutex gateMutex;
  std::condition_variable gateChanged;
  bool inSink = false;
  bool released = false;
  auto collect = collector.sink();
  layer.setFrameSink([&](std::shared_ptr<const DecodedFrame> frame) {
    std::unique_lock lock(gateMutex);
    inSink = true;
    gateChanged.notify_all();
    gateChanged.wait(lock, [&] { return released; });
    lock.unlock();
    collect(std::move(frame));
  });

  layer.enqueueSampleBuffer(sampleOf(*stream, CodecType::h264, 0, 0));
  {
    std::unique_lock lock(gateMutex);
    ASSERT_TRUE(gateChanged.wait_for(lock, kTimeout, [&] { return inSink; }));
  }
  layer.enqueueSampleBuffer(sampleOf(*stream, CodecType::h264, 1, 1));
  layer.enqueueSampleBuffer(sampleOf(*stream, CodecType::h264, 2, 2));
  layer.flush();  // returns while the decoder thread is still busy
  layer.enqueueSampleBuffer(sampleOf(*stream, CodecType::h264, 3, 3));  // needs frame 2
  layer.enqueueSampleBuffer(sampleOf(*stream, CodecType::h264, 0, 10));
  {
    std::lock_guard lock(gateMutex);
    released = true;
  }
  gateChanged.notify_all();

  ASSERT_TRUE(collector.waitForCount(2));
  const auto frames = collector.frames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0]->presentationTimeStamp, 0);
  EXPECT_EQ(frames[1]->presentationTimeStamp, 10);
  EXPECT_NE(layer.status(), Status::failed);
}

TEST(SampleBufferDisplayLayerTest, FlushAndRemoveImageClearsThePicture) {
  const auto stream = TestEncoder::encode(CodecType::hevc, 320, 240, {});
  ASSERT_TRUE(stream);
  SampleBufferDisplayLayer layer;
  FrameCollector collector;
  layer.setFrameSink(collector.sink());
  layer.enqueueSampleBuffer(sampleOf(*stream, CodecType::hevc, 0));
  ASSERT_TRUE(collector.waitForCount(1));
  ASSERT_TRUE(layer.latestFrame());

  layer.flushAndRemoveImage();
  EXPECT_FALSE(layer.latestFrame());
  EXPECT_EQ(layer.videoRect(), Rect{});
  const auto frames = collector.frames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_FALSE(frames[1]);  // the compositor is told to clear
}

TEST(SampleBufferDisplayLayerTest, FollowsFormatChangesAcrossCodecsAndSizes) {
  const auto small = TestEncoder::encode(CodecType::h264, 320, 240, {});
  const auto large = TestEncoder::encode(CodecType::h264, 642, 362, {});
  const auto hevc = TestEncoder::encode(CodecType::hevc, 1280, 720, {});
  ASSERT_TRUE(small && large && hevc);
  SampleBufferDisplayLayer layer;
  FrameCollector collector;
  layer.setFrameSink(collector.sink());
  layer.enqueueSampleBuffer(sampleOf(*small, CodecType::h264, 0));
  layer.enqueueSampleBuffer(sampleOf(*large, CodecType::h264, 0));
  layer.enqueueSampleBuffer(sampleOf(*hevc, CodecType::hevc, 0));
  layer.enqueueSampleBuffer(sampleOf(*small, CodecType::h264, 0));
  ASSERT_TRUE(collector.waitForCount(4));
  const auto frames = collector.frames();
  EXPECT_EQ(frames[0]->dimensions, (Dimensions{320, 240}));
  EXPECT_EQ(frames[1]->dimensions, (Dimensions{642, 362}));
  EXPECT_EQ(frames[2]->dimensions, (Dimensions{1280, 720}));
  EXPECT_EQ(frames[3]->dimensions, (Dimensions{320, 240}));
}

// Streams with reordering leave pictures in the decoder after their last frame; a change of size
// shows them before the first picture of the new size.
TEST(SampleBufferDisplayLayerTest, AFormatChangeFirstShowsThePicturesTheDecoderHeldBack) {
  for (CodecType codec : {CodecType::h264, CodecType::hevc}) {
    SCOPED_TRACE(codec == CodecType::h264 ? "H.264" : "HEVC");
    const auto before = TestEncoder::encode(codec, 320, 240, {.frames = 6, .bFrames = 2});
    const auto after = TestEncoder::encode(codec, 352, 288, {});
    ASSERT_TRUE(before && after);
    SampleBufferDisplayLayer layer;
    FrameCollector collector;
    layer.setFrameSink(collector.sink());
    for (size_t i = 0; i < before->frames.size(); ++i) {
      layer.enqueueSampleBuffer(sampleOf(*before, codec, i, static_cast<int64_t>(i)));
    }
    layer.enqueueSampleBuffer(sampleOf(*after, codec, 0, 100));
    const size_t expected = before->frames.size() + 1;
    ASSERT_TRUE(collector.waitForCount(expected)) << collector.frames().size() << " pictures";
    const auto frames = collector.frames();
    for (size_t i = 0; i + 1 < expected; ++i) {
      EXPECT_EQ(frames[i]->dimensions, (Dimensions{320, 240})) << i;
    }
    EXPECT_EQ(frames.back()->dimensions, (Dimensions{352, 288}));
    EXPECT_EQ(frames.back()->presentationTimeStamp, 100);
  }
}

// At most `limit` samples wait while the decoder is busy; past that the layer drops to the next
// sync sample.
// Time that moves only when the test moves it; decoding itself takes no time on it.
class ManualClock : public base::Clock::Source {
 public:
  ManualClock() : previous_(base::Clock::setSource(this)) {}
  ~ManualClock() override { base::Clock::setSource(previous_); }
  double now() override { return now_.load(); }
  double wallTime() override { return now_.load(); }
  void sleepFor(double seconds) override { advance(seconds); }
  void advance(double seconds) { now_.fetch_add(seconds); }

 private:
  base::Clock::Source* previous_;
  std::atomic<double> now_{1000};
};

// Holds the decoder at the start of each sample while closed.
class DecoderGate {
 public:
  std::function<void()> hook() {
    return [this] {
      std::unique_lock lock(mutex_);
      ++started_;
      changed_.notify_all();
      changed_.wait(lock, [&] { return open_; });
    };
  }
  void setOpen(bool open) {
    std::lock_guard lock(mutex_);
    open_ = open;
    changed_.notify_all();
  }
  bool waitForStarted(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kTimeout, [&] { return started_ >= count; });
  }
  ~DecoderGate() { setOpen(true); }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = true;
  int started_ = 0;
};

TEST(SampleBufferDisplayLayerTest, OnlyALastingBacklogDropsAndKeyFramesAreAskedForSparingly) {
  ManualClock clock;
  const auto stream = TestEncoder::encode(CodecType::h264, 320, 240, {.frames = 32});
  ASSERT_TRUE(stream);
  DecoderGate gate;
  SampleBufferDisplayLayer layer;
  layer.setBacklogLimit(
      {.limit = 0.1, .persistence = 0.1, .hardLimit = 0.3, .keyFrameRequestInterval = 1});
  FrameCollector collector;
  layer.setFrameSink(collector.sink());
  layer.setBeforeDecodeForTesting(gate.hook());
  int64_t pts = 0;
  size_t frame = 0;  // the stream's frames in their order (a decoder may drop one it has seen)
  // A frame every 17 ms, a little under 60 per second (clear of the limits' exact multiples).
  auto enqueue = [&](bool sync) {
    clock.advance(0.017);
    if (sync) frame = 0;
    auto s = TestEncoder::makeSample(stream->frames.at(std::min<size_t>(frame++, 31)),
                                     stream->formatDescription(CodecType::h264), sync);
    s->setPresentationTimeStamp(pts++);
    return layer.enqueueSampleBuffer(std::move(s));
  };
  auto shown = [&] {
    std::vector<int64_t> out;
    for (const auto& frame : collector.frames()) out.push_back(*frame->presentationTimeStamp);
    return out;
  };

  // The decoder's first open takes half a second: the key frame and all behind it are kept.
  gate.setOpen(false);
  EXPECT_TRUE(enqueue(true).accepted);
  ASSERT_TRUE(gate.waitForStarted(1));
  for (int i = 0; i < 30; ++i) {
    const auto result = enqueue(false);
    EXPECT_TRUE(result.accepted && result.dropped == 0 && !result.requestKeyFrame) << i;
  }
  gate.setOpen(true);
  ASSERT_TRUE(collector.waitForCount(31));

  // Held again with a key frame waiting: once the backlog has lasted, what follows the key frame
  // drops, the key frame stays, and one key frame is asked for.
  gate.setOpen(false);
  EXPECT_TRUE(enqueue(false).accepted);  // 31, taken by the decoder
  ASSERT_TRUE(gate.waitForStarted(32));
  EXPECT_TRUE(enqueue(true).accepted);  // 32
  std::vector<SampleBufferDisplayLayer::EnqueueResult> results;
  while (results.size() < 40 && (results.empty() || results.back().accepted)) {
    results.push_back(enqueue(false));
  }
  ASSERT_FALSE(results.back().accepted);
  // Past 100 ms at the 6th frame behind the key frame, lasting 100 ms at the 12th.
  EXPECT_EQ(results.size(), 12u);
  EXPECT_TRUE(results.back().requestKeyFrame);
  EXPECT_EQ(results.back().dropped, 12u) << "those after the key frame, and this one";
  const auto next = enqueue(false);
  EXPECT_FALSE(next.accepted);
  EXPECT_FALSE(next.requestKeyFrame) << "one request a second";
  gate.setOpen(true);
  ASSERT_TRUE(collector.waitForCount(33));
  EXPECT_EQ(shown().back(), 32);

  // A sync sample ends the dropping. Held once more, within a second of the last request: the
  // backlog grows until the hard limit, which drops without asking.
  gate.setOpen(false);
  EXPECT_TRUE(enqueue(true).accepted);
  ASSERT_TRUE(gate.waitForStarted(34));
  results.clear();
  while (results.size() < 40 && (results.empty() || results.back().accepted)) {
    results.push_back(enqueue(false));
  }
  ASSERT_FALSE(results.back().accepted);
  EXPECT_EQ(results.size(), 19u) << "past 300 ms";
  EXPECT_FALSE(results.back().requestKeyFrame);
  // A second after the last request, the next refused sample asks again.
  int asked = 0;
  for (int i = 0; i < 40; ++i) asked += enqueue(false).requestKeyFrame;
  EXPECT_EQ(asked, 1);
  EXPECT_LE(layer.largestBacklog(), 0.3 + 0.017);
  gate.setOpen(true);
}

// A layer fed a 60 fps H.264 stream in virtual time, the decoder held at will by a gate.
class GatedStream {
 public:
  explicit GatedStream(SampleBufferDisplayLayer::BacklogLimit limit, int frames = 64) {
    stream_ = TestEncoder::encode(CodecType::h264, 320, 240, {.frames = frames});
    layer.setBacklogLimit(limit);
    layer.setFrameSink(collector.sink());
    layer.setBeforeDecodeForTesting(gate.hook());
  }
  bool encoded() const { return stream_.has_value(); }
  // `advance` on, the next sample; a sync sample starts the stream over.
  SampleBufferDisplayLayer::EnqueueResult enqueue(bool sync, double advance = 0.017) {
    clock.advance(advance);
    if (sync || next_ == stream_->frames.size()) {
      sync = true;
      next_ = 0;
    }
    auto s = TestEncoder::makeSample(stream_->frames.at(next_++),
                                     stream_->formatDescription(CodecType::h264), sync);
    s->setPresentationTimeStamp(pts++);
    return layer.enqueueSampleBuffer(std::move(s));
  }
  // A key frame and eight more at `interval`, each decoded and shown before the next comes, as
  // a decoder faster than the stream would: enough for the decoder to have measured the frame
  // rate. (Sent at once, on a busy core the decoder could fall behind the virtual clock and
  // rightly catch up by skipping some.)
  static constexpr int kRateSamples = 9;
  bool measureRate(double interval = 0.017) {
    for (int i = 0; i < kRateSamples; ++i) {
      enqueue(i == 0, interval);
      if (!collector.waitForCount(size_t(i) + 1)) return false;
    }
    return true;
  }
  std::vector<int64_t> shown() {
    std::vector<int64_t> out;
    for (const auto& frame : collector.frames()) out.push_back(*frame->presentationTimeStamp);
    return out;
  }

  ManualClock clock;
  DecoderGate gate;
  FrameCollector collector;
  SampleBufferDisplayLayer layer;
  int64_t pts = 0;

 private:
  std::optional<EncodedStream> stream_;
  size_t next_ = 0;
};

// Past two frame intervals of backlog the decoder catches up, decoding without presenting what
// the newer samples overtake; only past the limit does the queue drop to a key frame.
TEST(SampleBufferDisplayLayerTest, CatchesUpBeforeDroppingToAKeyFrame) {
  GatedStream s({.limit = 0.1, .keyFrameRequestInterval = 1, .standingFrames = 2});
  ASSERT_TRUE(s.encoded());
  ASSERT_TRUE(s.measureRate());
  const int n = GatedStream::kRateSamples;

  s.gate.setOpen(false);
  s.enqueue(false);  // n, taken by the decoder
  ASSERT_TRUE(s.gate.waitForStarted(n + 1));
  for (int i = 0; i < 5; ++i) {  // n+1 to n+5: 68 ms of backlog at the last
    const auto result = s.enqueue(false);
    EXPECT_TRUE(result.accepted && result.dropped == 0 && !result.requestKeyFrame) << i;
  }
  s.clock.advance(0.008);
  s.gate.setOpen(true);
  ASSERT_TRUE(s.gate.waitForStarted(n + 6));
  ASSERT_TRUE(s.collector.waitForCount(n + 3));
  // n+1 to n+3 waited 76, 59 and 42 ms, more than two intervals: decoded, not shown. n+4 waited
  // 25 ms.
  std::vector<int64_t> expected;
  for (int64_t pts = 0; pts <= n; ++pts) expected.push_back(pts);
  expected.push_back(n + 4);
  expected.push_back(n + 5);
  EXPECT_EQ(s.shown(), expected);

  // A backlog the decoder does not catch up on drops once past 100 ms.
  s.gate.setOpen(false);
  s.enqueue(false);  // n+6, taken
  ASSERT_TRUE(s.gate.waitForStarted(n + 7));
  std::vector<SampleBufferDisplayLayer::EnqueueResult> results;
  while (results.size() < 20 && (results.empty() || results.back().accepted)) {
    results.push_back(s.enqueue(false));
  }
  EXPECT_EQ(results.size(), 7u) << "102 ms behind the oldest waiting";
  EXPECT_EQ(results.back().dropped, 7u);
  EXPECT_TRUE(results.back().requestKeyFrame);
  EXPECT_FALSE(s.enqueue(false).accepted) << "until a key frame";
  EXPECT_TRUE(s.enqueue(true).accepted);
  s.gate.setOpen(true);
  ASSERT_TRUE(s.collector.waitForCount(n + 5));
  EXPECT_EQ(s.shown().back(), s.pts - 1);
}

// At ten frames a second the limit holds three frame intervals, so that catching up has a frame
// to work with; past them the queue drops. Before the decoder has measured the rate, the limit
// allows for one that low.
TEST(SampleBufferDisplayLayerTest, AtALowFrameRateTheLimitHoldsAFramePastTheStandingBacklog) {
  for (const bool measured : {true, false}) {
    SCOPED_TRACE(measured ? "rate measured" : "rate not measured yet");
    GatedStream s({.limit = 0.1, .hardLimit = 0.3, .standingFrames = 2});
    ASSERT_TRUE(s.encoded());
    int decoded = 1;
    if (measured) {
      ASSERT_TRUE(s.measureRate(0.1));
      decoded = GatedStream::kRateSamples;
    } else {
      s.enqueue(true, 0.1);
      ASSERT_TRUE(s.collector.waitForCount(1));
    }

    s.gate.setOpen(false);
    s.enqueue(false, 0.1);  // taken by the decoder
    ASSERT_TRUE(s.gate.waitForStarted(decoded + 1));
    std::vector<SampleBufferDisplayLayer::EnqueueResult> results;
    while (results.size() < 10 && (results.empty() || results.back().accepted)) {
      results.push_back(s.enqueue(false, 0.1));
    }
    if (measured) {
      EXPECT_EQ(results.size(), 5u) << "400 ms behind the oldest waiting";
    } else {
      // Three intervals of 100 ms, the longest counted from the decoder's opening.
      EXPECT_GE(results.size(), 4u) << "dropped within 300 ms";
      EXPECT_LE(results.size(), 5u);
    }
    EXPECT_EQ(results.back().dropped, results.size());
    s.gate.setOpen(true);
  }
}

// On a drop, a queued key frame is kept unless the source, going by how fast it answered the
// last request, sends a newer one within the limit: then the old one is not worth its decoding.
TEST(SampleBufferDisplayLayerTest, ADropKeepsAnOldKeyFrameOnlyWhenNoNewerOneIsDue) {
  const struct {
    const char* what;
    std::optional<double> answer;  // how long the source took to answer the last request
    bool kept;
  } cases[] = {
      {"never asked before", std::nullopt, true},
      {"answers in 50 ms", 0.05, false},
      {"answers in 400 ms", 0.4, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GatedStream s({.limit = 0.1, .keyFrameRequestInterval = 1, .standingFrames = 2});
    ASSERT_TRUE(s.encoded());
    ASSERT_TRUE(s.measureRate());
    int started = GatedStream::kRateSamples;
    // Holds the decoder on one sample and queues up to the drop; the refusing result.
    auto backUpUntilDrop = [&](bool keyFrameFirst) {
      s.gate.setOpen(false);
      s.enqueue(false);
      EXPECT_TRUE(s.gate.waitForStarted(++started));
      if (keyFrameFirst) {
        EXPECT_TRUE(s.enqueue(true).accepted);
      }
      SampleBufferDisplayLayer::EnqueueResult result = s.enqueue(false);
      for (int i = 0; i < 20 && result.accepted; ++i) result = s.enqueue(false);
      EXPECT_FALSE(result.accepted);
      return result;
    };
    if (c.answer) {
      backUpUntilDrop(false);
      // The stream goes on (dropped, waiting for a key frame) until the answer.
      const int between = int(std::lround(*c.answer / 0.017)) - 1;
      for (int i = 0; i < between; ++i) EXPECT_FALSE(s.enqueue(false).accepted);
      EXPECT_TRUE(s.enqueue(true).accepted);  // the answer
      s.gate.setOpen(true);
      ASSERT_TRUE(waitUntil([&] { return s.shown().back() == s.pts - 1; }));
      ++started;
      // A second of stream, decoded as it comes: a new request may go out.
      for (int i = 0; i < 60; ++i) {
        s.enqueue(false);
        ASSERT_TRUE(waitUntil([&] { return s.shown().back() == s.pts - 1; }));
        ++started;
      }
    }
    const int64_t queuedKey = s.pts + 1;
    const auto refused = backUpUntilDrop(true);
    // Queued: the key frame and five behind it, 102 ms after it.
    EXPECT_EQ(refused.dropped, c.kept ? 6u : 7u);
    s.gate.setOpen(true);
    // A kept key frame is taken by the decoder before the new one comes.
    if (c.kept) {
      ASSERT_TRUE(s.gate.waitForStarted(++started));
    }
    // The decoder, held this long, may have taken frame threads: a picture then comes out once
    // the next sample goes in.
    s.enqueue(true);
    const int64_t newKey = s.pts - 1;
    s.enqueue(false);
    auto showed = [&](int64_t pts) {
      const auto shown = s.shown();
      return std::find(shown.begin(), shown.end(), pts) != shown.end();
    };
    EXPECT_TRUE(waitUntil([&] { return showed(newKey); }));
    EXPECT_EQ(showed(queuedKey), c.kept);
  }
}

// Lets the decoder through one sample at a time, so that a test decides when each ends.
class DecoderStepper {
 public:
  std::function<void()> before() {
    return [this] {
      std::unique_lock lock(mutex_);
      ++started_;
      changed_.notify_all();
      changed_.wait(lock, [&] { return permits_ > 0 || free_; });
      if (permits_ > 0) --permits_;
    };
  }
  std::function<void()> after() {
    return [this] {
      std::lock_guard lock(mutex_);
      ++finished_;
      changed_.notify_all();
    };
  }
  bool waitStarted(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kTimeout, [&] { return started_ >= count; });
  }
  // Ends the sample being decoded; true once the decoder is done with it.
  bool finishOne() {
    std::unique_lock lock(mutex_);
    ++permits_;
    changed_.notify_all();
    const int target = finished_ + 1;
    return changed_.wait_for(lock, kTimeout, [&] { return finished_ >= target; });
  }
  void setFree() {
    std::lock_guard lock(mutex_);
    free_ = true;
    changed_.notify_all();
  }
  ~DecoderStepper() { setFree(); }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int started_ = 0;
  int finished_ = 0;
  int permits_ = 0;
  bool free_ = false;
};

// Decoding that falls behind the stream takes the fast settings at once and two frame threads at
// the next key frame; once it keeps up, the fast settings go and, after a while, slice threads
// alone come back at a key frame. An accepted sample never asks for a key frame (to the source,
// asking is refusing). No picture is lost on the way. Virtual time: each sample takes as long to
// decode as the test says, events in time order; the source sends a key frame four times a
// second.
TEST(SampleBufferDisplayLayerTest, FallingBehindTakesFrameThreadsUntilItKeepsUp) {
  // As many as the layer counts: a CPU affinity mask may allow fewer than the machine has.
  if (availableCores() < 2) GTEST_SKIP() << "frame threads need two cores";
  GatedStream s({}, 600);
  ASSERT_TRUE(s.encoded());
  DecoderStepper stepper;
  s.layer.setBeforeDecodeForTesting(stepper.before());
  s.layer.setAfterDecodeForTesting(stepper.after());
  constexpr double kInterval = 1.0 / 60;
  double cost = 0;
  // What the decoding threads spend on a sample together, running or waiting to run: what slice
  // threads alone would take.
  double threadCost = 0;
  std::atomic<double> threadSeconds = 0;
  s.layer.setThreadSecondsForTesting([&] { return std::optional<double>(threadSeconds.load()); });
  int enqueued = 0;
  int started = 0;
  constexpr int kKeyFrameEvery = 15;
  std::optional<double> busyUntil;  // when the sample being decoded is done
  double nextArrival = s.clock.now();
  // Plays the stream for up to `seconds`; returns how long it took until the decoder's threads
  // changed, or `seconds` when they did not (when `untilChange`).
  auto play = [&](double seconds, bool untilChange) {
    const double start = s.clock.now();
    const int threads = s.layer.decodeMode().frameThreads;
    while (s.clock.now() - start < seconds) {
      if (busyUntil && *busyUntil <= nextArrival) {
        s.clock.advance(*busyUntil - s.clock.now());
        busyUntil.reset();
        EXPECT_TRUE(stepper.finishOne());
      } else {
        s.clock.advance(nextArrival - s.clock.now());
        nextArrival += kInterval;
        const auto result = s.enqueue(enqueued % kKeyFrameEvery == 0, 0);
        ++enqueued;
        EXPECT_TRUE(result.accepted);
        EXPECT_FALSE(result.requestKeyFrame);
      }
      if (untilChange && s.layer.decodeMode().frameThreads != threads) {
        return s.clock.now() - start;
      }
      if (!busyUntil && started < enqueued) {
        EXPECT_TRUE(stepper.waitStarted(++started));
        busyUntil = s.clock.now() + cost;
        threadSeconds = threadSeconds + threadCost;
      }
    }
    return seconds;
  };

  cost = 1.5 * kInterval;
  // Half a second of stream measured, decided once its last sample is decoded (0.5 to 0.85 s);
  // the threads change at the next key frame, sent at most a quarter of a second later and
  // decoded after what waits before it.
  const double behind = play(2, true);
  EXPECT_GE(behind, 0.5);
  EXPECT_LE(behind, 1.3);
  EXPECT_EQ(s.layer.decodeMode(), (DecodeMode{2, true}));
  cost = 0.6 * kInterval;  // two threads keep up
  threadCost = 1.2 * kInterval;
  play(0.3, false);
  EXPECT_EQ(s.layer.decodeMode(), (DecodeMode{2, true}));

  // The threads have room to spare, yet slice threads alone would take 0.9 of the stream's time:
  // a return could fall behind with no key frame to get the threads back at.
  cost = 0.2 * kInterval;
  threadCost = 0.9 * kInterval;
  play(1.5, false);
  EXPECT_EQ(s.layer.decodeMode(), (DecodeMode{2, false})) << "the threads carry the stream";
  EXPECT_EQ(play(20, true), 20) << "no return to slice threads alone";
  EXPECT_EQ(s.layer.decodeMode(), (DecodeMode{2, false}));

  // Slice threads alone would keep up with room: the return comes once that has held 5 s, at
  // the next key frame.
  threadCost = 0.3 * kInterval;
  const double keptUp = play(10, true);
  EXPECT_GE(keptUp, 5);
  EXPECT_LE(keptUp, 6.3);
  EXPECT_EQ(s.layer.decodeMode(), DecodeMode{});

  stepper.setFree();
  ASSERT_TRUE(s.collector.waitForCount(size_t(enqueued)));
  const auto shown = s.shown();
  ASSERT_EQ(shown.size(), size_t(enqueued));
  for (int i = 0; i < enqueued; ++i) ASSERT_EQ(shown[size_t(i)], i);
}

TEST(SampleBufferDisplayLayerTest, ReleasesQueuedFramesWhenDestroyed) {
  const auto stream = TestEncoder::encode(CodecType::h264, 1920, 1080, {.frames = 8});
  ASSERT_TRUE(stream);
  std::atomic<int> freed = 0;
  {
    SampleBufferDisplayLayer layer;
    for (size_t i = 0; i < stream->frames.size(); ++i) {
      layer.enqueueSampleBuffer(TestEncoder::makeSample(
          stream->frames[i], stream->formatDescription(CodecType::h264), i == 0, [&](void* m) {
            ++freed;
            std::free(m);
          }));
    }
  }
  EXPECT_EQ(freed, 8);
}

// The last owner may drop the layer from inside the sink, on the decoder thread. That thread then
// finishes on its own and may still call the sink for the rest of its pictures after this test has
// returned: what the sink touches is shared with it, not on this test's stack.
TEST(SampleBufferDisplayLayerTest, CanBeDestroyedFromItsOwnSink) {
  const auto stream = TestEncoder::encode(CodecType::h264, 320, 240, {.frames = 3});
  ASSERT_TRUE(stream);
  auto layer = std::make_shared<SampleBufferDisplayLayer>();
  struct Shared {
    std::mutex mutex;
    std::condition_variable done;
    std::shared_ptr<SampleBufferDisplayLayer> owner;
    bool destroyed = false;
  };
  auto shared = std::make_shared<Shared>();
  shared->owner = layer;
  layer->setFrameSink([shared](std::shared_ptr<const DecodedFrame>) {
    std::shared_ptr<SampleBufferDisplayLayer> last;
    std::lock_guard lock(shared->mutex);
    if (!shared->owner) return;
    last = std::move(shared->owner);
    shared->destroyed = true;
    shared->done.notify_all();
    // `last` lets go after the lock, as an owner would.
  });
  for (size_t i = 0; i < stream->frames.size(); ++i) {
    layer->enqueueSampleBuffer(sampleOf(*stream, CodecType::h264, i));
  }
  layer.reset();
  std::unique_lock lock(shared->mutex);
  EXPECT_TRUE(shared->done.wait_for(lock, kTimeout, [&] { return shared->destroyed; }));
}

TEST(SampleBufferDisplayLayerTest, VideoRectFollowsGravity) {
  const struct {
    Gravity gravity;
    Rect bounds;
    Size picture;
    Rect expected;
  } cases[] = {
      {Gravity::resizeAspect, {0, 0, 2000, 1000}, {1920, 1080}, {111.111, 0, 1777.778, 1000}},
      {Gravity::resizeAspect, {0, 0, 1000, 2000}, {1920, 1080}, {0, 718.75, 1000, 562.5}},
      {Gravity::resizeAspect, {0, 0, 856, 362}, {856, 362}, {0, 0, 856, 362}},
      {Gravity::resize, {0, 0, 2000, 1000}, {1920, 1080}, {0, 0, 2000, 1000}},
      {Gravity::resizeAspect, {0, 0, 2000, 1000}, {0, 1080}, {}},  // no picture
      {Gravity::resize, {0, 0, 0, 1000}, {1920, 1080}, {}},        // no room
  };
  for (const auto& c : cases) {
    const Rect r = SampleBufferDisplayLayer::videoRect(c.gravity, c.bounds, c.picture);
    EXPECT_NEAR(r.x, c.expected.x, 1e-3);
    EXPECT_NEAR(r.y, c.expected.y, 1e-3);
    EXPECT_NEAR(r.width, c.expected.width, 1e-3);
    EXPECT_NEAR(r.height, c.expected.height, 1e-3);
  }
}

// The picture's sample aspect ratio shapes where it goes: 642x362 at 4:3 shows as 856x362.
TEST(SampleBufferDisplayLayerTest, VideoRectUsesTheDecodedPicturesShape) {
  const auto stream = TestEncoder::encode(CodecType::h264, 642, 362, {.sampleAspectRatio = {4, 3}});
  ASSERT_TRUE(stream);
  SampleBufferDisplayLayer layer;
  FrameCollector collector;
  layer.setFrameSink(collector.sink());
  layer.setFrame({50, 60, 1712, 1448});
  EXPECT_EQ(layer.bounds(), (Rect{0, 0, 1712, 1448}));
  layer.enqueueSampleBuffer(sampleOf(*stream, CodecType::h264, 0));
  ASSERT_TRUE(collector.waitForCount(1));
  EXPECT_EQ(collector.frames()[0]->sampleAspectRatio, (AspectRatio{4, 3}));
  EXPECT_EQ(layer.videoRect(), (Rect{0, 362, 1712, 724}));
  layer.setVideoGravity(Gravity::resize);
  EXPECT_EQ(layer.videoRect(), (Rect{0, 0, 1712, 1448}));
}

}  // namespace
}  // namespace media
