#include "media/SampleBufferDisplayLayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "base/Clock.h"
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

// Collects what the layer delivers to its frame sink.
class FrameCollector {
 public:
  SampleBufferDisplayLayer::FrameSink sink() {
    return [this](std::shared_ptr<const DecodedFrame> frame) {
      std::lock_guard lock(mutex_);
      frames_.push_back(std::move(frame));
      changed_.notify_all();
    };
  }
  bool waitForCount(size_t count) {
    std::unique_lock lock(mutex_);
    // A system_clock deadline waits through pthread_cond_timedwait, which ThreadSanitizer
    // follows; a steady_clock one (pthread_cond_clockwait) it does not, and then reports the
    // frames read under the lock as a race.
    return changed_.wait_until(lock, std::chrono::system_clock::now() + kTimeout,
                               [&] { return frames_.size() >= count; });
  }
  std::vector<std::shared_ptr<const DecodedFrame>> frames() {
    std::lock_guard lock(mutex_);
    return frames_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::shared_ptr<const DecodedFrame>> frames_;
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

// The last owner may drop the layer from inside the sink, on the decoder thread.
TEST(SampleBufferDisplayLayerTest, CanBeDestroyedFromItsOwnSink) {
  const auto stream = TestEncoder::encode(CodecType::h264, 320, 240, {.frames = 3});
  ASSERT_TRUE(stream);
  auto layer = std::make_shared<SampleBufferDisplayLayer>();
  std::mutex mutex;
  std::condition_variable done;
  std::shared_ptr<SampleBufferDisplayLayer> owner = layer;
  bool destroyed = false;
  layer->setFrameSink([&](std::shared_ptr<const DecodedFrame>) {
    std::lock_guard lock(mutex);
    if (!owner) return;
    owner.reset();
    destroyed = true;
    done.notify_all();
  });
  for (size_t i = 0; i < stream->frames.size(); ++i) {
    layer->enqueueSampleBuffer(sampleOf(*stream, CodecType::h264, i));
  }
  layer.reset();
  std::unique_lock lock(mutex);
  EXPECT_TRUE(done.wait_for(lock, kTimeout, [&] { return destroyed; }));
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
