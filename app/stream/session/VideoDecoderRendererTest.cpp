/*
 * Drives a VideoDecoderRenderer through its public calls and checks what comes out: return codes,
 * layout rectangles, viewport offsets, shown pictures and main-queue notifications. The usual path
 * is setupWithVideoFormat, then the parameter sets, then a key frame, then later frames; a picture
 * sent before the sets is refused with -1. Decoding finishes asynchronously and part of the
 * renderer's work is posted to the main queue, so tests drain or pump that queue before they look
 * at results, or leave it unpumped on purpose to test the time in between. The fixtures build on
 * one another: a base that owns view, callbacks and renderer, then variants for the viewport, for
 * real decoding per codec, and for an installed VideoPresenter.
 */
#include "stream/session/VideoDecoderRenderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "base/DisplayLink.h"
#include "base/NotificationCenter.h"
#include "base/RunLoop.h"
#include "media/testing/TestEncoder.h"
#include "stream/session/VideoPresenter.h"
#include "stream/session/testing/RecordingConnectionCallbacks.h"
#include "ui/event/PinchGestureRecognizer.h"
#include "ui/event/TapGestureRecognizer.h"
#include "ui/view/View.h"

namespace farview {
namespace {

using media::CodecType;
using media::testing::EncodedStream;
using media::testing::TestEncoder;
using testing::RecordingConnectionCallbacks;
using NalUnit = VideoDecoderRenderer::NalUnit;
using Bytes = std::vector<uint8_t>;

// An upper bound for a stuck decoder rather than a delay: a wait ends as soon as its condition
// holds.
constexpr auto kTimeout = std::chrono::seconds(30);

// Runs the main queue's work until none is left.
void drainMainLoop() {
  while (base::RunLoop::main().runOnce(0)) {
  }
}

// Tests the condition before the deadline and before running the loop, so a condition that already
// holds returns true without touching the main queue. A false return means the deadline passed,
// which lets the caller's ASSERT_TRUE fail instead of hanging. The condition runs on the calling
// thread, so it must take the lock for counters that a sink updates.
bool pumpMainUntil(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + kTimeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    base::RunLoop::main().runOnce(0.001);
  }
  return true;
}

// Fitted sizes come from divisions such as 1000/1080, so they are compared within a tolerance
// instead of exactly.
void expectRectNear(const gfx::Rect& actual, const gfx::Rect& expected) {
  EXPECT_NEAR(actual.origin.x, expected.origin.x, 1e-6);
  EXPECT_NEAR(actual.origin.y, expected.origin.y, 1e-6);
  EXPECT_NEAR(actual.size.width, expected.size.width, 1e-6);
  EXPECT_NEAR(actual.size.height, expected.size.height, 1e-6);
}

// Length 4 gives 0 0 0 1 and length 3 gives 0 0 1 in front of the unit. The length must be at
// least 1, because 0 would wrap around in the unsigned subtraction.
Bytes withStartCode(const Bytes& unit, size_t startCodeLength = 4) {
  Bytes bytes(startCodeLength - 1, 0);
  bytes.push_back(1);
  bytes.insert(bytes.end(), unit.begin(), unit.end());
  return bytes;
}

// A malloc'd, padded copy, as the connection hands pictures over.
char* pictureCopy(const Bytes& bytes) {
  // The renderer takes this block over and frees it, whether it accepts or refuses the picture, so
  // it has to come from malloc and the caller must not free it. The padding is zeroed and is not
  // part of the length passed on.
  auto* memory =
      static_cast<char*>(std::malloc(bytes.size() + VideoDecoderRenderer::kPicturePadding));
  std::memcpy(memory, bytes.data(), bytes.size());
  std::memset(memory + bytes.size(), 0, VideoDecoderRenderer::kPicturePadding);
  return memory;
}

class VideoDecoderRendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The renderer is created against the view as it is now, so a derived fixture that needs
    // another view size or a presenter must arrange it before calling this SetUp.
    renderer_ = VideoDecoderRenderer::create(view_, callbacks_);
    drainMainLoop();
  }
  void TearDown() override {
    // The renderer goes before the drain and before the fixture's members are destroyed, because
    // derived fixtures give it sinks that point back into themselves.
    renderer_.reset();
    drainMainLoop();
  }

  // Type 1 is an SPS, 2 a PPS and 3 a VPS. The bytes sit in a local vector that dies on return, so
  // unlike a picture a parameter set stays the caller's memory and is not handed over.
  int32_t submitSet(int32_t type, const Bytes& set, size_t startCodeLength = 4) {
    Bytes bytes = withStartCode(set, startCodeLength);
    return renderer_->submitDecodeBuffer(reinterpret_cast<char*>(bytes.data()),
                                         static_cast<int32_t>(bytes.size()), type, 1, 0);
  }
  int32_t submitSets(const EncodedStream& stream, CodecType codec) {
    // Results are combined with OR, so the sum is 0 just when each set was accepted; a single -1
    // sets all bits and cannot be cancelled by a later 0.
    int32_t result = 0;
    // The VPS has to come first: it makes the renderer wait for a new SPS and PPS, so sending it
    // last would leave the renderer not ready.
    if (codec == CodecType::hevc) result |= submitSet(3, stream.vps);
    result |= submitSet(1, stream.sps);
    result |= submitSet(2, stream.pps);
    return result;
  }
  // Buffer type 0 is picture data. A frameType of 1 marks a key frame and 0 a frame that depends
  // on earlier ones.
  int32_t submitPicture(const Bytes& frame, int32_t frameType) {
    return renderer_->submitDecodeBuffer(pictureCopy(frame), static_cast<int32_t>(frame.size()), 0,
                                         frameType, 0);
  }

  // Counts the viewport notifications posted for the view.
  int notificationsDuring(const std::function<void()>& change) {
    int count = 0;
    auto token = base::NotificationCenter::defaultCenter().addObserver(
        StreamViewportDidChangeNotification, view_.get(),
        [&](const base::Notification&) { ++count; });
    change();
    // Runs posted work while the observer is still registered, so notifications that arrive
    // through the main queue are counted too. Work queued before the call is run here as well,
    // which is why callers expect at least one rather than an exact number.
    drainMainLoop();
    return count;
  }

  // A 2:1 view is wider than the 16:9 and 4:3 pictures used here, so a fitted picture is limited
  // by height and leaves bars at the left and right.
  std::shared_ptr<ui::View> view_ = std::make_shared<ui::View>(gfx::Rect(0, 0, 2000, 1000));
  std::shared_ptr<RecordingConnectionCallbacks> callbacks_ =
      std::make_shared<RecordingConnectionCallbacks>();
  std::shared_ptr<VideoDecoderRenderer> renderer_;
};

TEST(VideoDecoderRendererSplitTest, StartPatternsSplitTheFrameIntoUnits) {
  struct Case {
    const char* name;
    Bytes frame;
    std::vector<NalUnit> units;
  };
  // Each unit is an {offset, length} pair, with the offset just past the start code. In the third
  // case the unit begins at 4 and the next 0 0 1 at 7, so the unit is bytes 4 to 6, including one
  // zero of the following 4-byte code, and the next unit begins at 10. In the last case the
  // pattern at 4 lies within the final four bytes, so the unit at 3 simply runs on to the end, 5
  // bytes.
  const Case cases[] = {
      {"one unit behind a 4-byte start code runs to the end",
       {0, 0, 0, 1, 0x65, 1, 2, 3},
       {{4, 4}}},
      {"3-byte start codes", {0, 0, 1, 0x65, 1, 0, 0, 1, 0x41, 2, 3}, {{3, 2}, {8, 3}}},
      {"a following 4-byte start code leaves its first zero with the unit before",
       {0, 0, 0, 1, 0x65, 1, 0, 0, 0, 1, 0x41, 2},
       {{4, 3}, {10, 2}}},
      {"bytes before the first pattern belong to no unit", {9, 9, 0, 0, 1, 0x65, 7}, {{5, 2}}},
      {"no pattern, no unit", {1, 2, 3, 4, 5, 6, 7, 8}, {}},
      {"four bytes or fewer, no unit", {0, 0, 0, 1}, {}},
      {"a pattern in the last four bytes starts nothing", {0, 0, 1, 0x65, 0, 0, 1, 7}, {{3, 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(VideoDecoderRenderer::splitNalUnits(c.frame.data(), c.frame.size()), c.units);
  }
}

TEST_F(VideoDecoderRendererTest, ParameterSetsMakeTheFormatDescription) {
  auto h264 = TestEncoder::encode(CodecType::h264, 320, 240, {});
  auto hevc = TestEncoder::encode(CodecType::hevc, 320, 240, {});
  ASSERT_TRUE(h264 && hevc);

  // The first argument selects the codec, 1 for H.264 and 256 for HEVC; the second is the frame
  // rate.
  renderer_->setupWithVideoFormat(1, 60);
  EXPECT_EQ(submitSet(1, h264->sps), 0);
  EXPECT_FALSE(renderer_->readyForPictureData());
  EXPECT_EQ(submitSet(2, h264->pps, 3), 0) << "a 3-byte start code is stripped as such";
  EXPECT_TRUE(renderer_->readyForPictureData());
  ASSERT_TRUE(renderer_->formatDescription());
  EXPECT_EQ(*renderer_->formatDescription(), *h264->formatDescription(CodecType::h264));
  // The bytes are the same as before, yet readiness is lost: the arrival of an SPS is what counts,
  // not whether its content differs.
  EXPECT_EQ(submitSet(1, h264->sps), 0);
  EXPECT_FALSE(renderer_->readyForPictureData()) << "a new SPS waits for its PPS";

  // HEVC: a VPS makes the SPS missing again until the next SPS and PPS.
  renderer_->setupWithVideoFormat(256, 60);
  EXPECT_EQ(submitSets(*hevc, CodecType::hevc), 0);
  EXPECT_TRUE(renderer_->readyForPictureData());
  ASSERT_TRUE(renderer_->formatDescription());
  EXPECT_EQ(renderer_->formatDescription()->codecType(), CodecType::hevc);
  // After a VPS the old SPS and PPS no longer count. The checks below follow readiness step by
  // step: false after the VPS, still false after the SPS, true after the PPS.
  EXPECT_EQ(submitSet(3, hevc->vps), 0);
  EXPECT_FALSE(renderer_->readyForPictureData());
  EXPECT_EQ(submitSet(1, hevc->sps), 0);
  EXPECT_FALSE(renderer_->readyForPictureData());
  EXPECT_EQ(submitSet(2, hevc->pps), 0);
  EXPECT_TRUE(renderer_->readyForPictureData());
}

TEST_F(VideoDecoderRendererTest, ParameterSetsWithoutABodyAreRefused) {
  renderer_->setupWithVideoFormat(1, 60);
  const std::pair<const char*, Bytes> cases[] = {
      {"empty", {}},
      {"shorter than a start code", {0, 0}},
      {"a 3-byte start code alone", {0, 0, 1}},
      {"a 4-byte start code alone", {0, 0, 0, 1}},
      {"no start code", {0x67, 0x42, 0, 0x1e}},
  };
  // Binding by value copies each case out of the const array, which yields the non-const bytes
  // that the cast to char* needs.
  for (auto [name, bytes] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(renderer_->submitDecodeBuffer(reinterpret_cast<char*>(bytes.data()),
                                            static_cast<int32_t>(bytes.size()), 1, 1, 0),
              -1);
    EXPECT_FALSE(renderer_->readyForPictureData());
  }
  // A null pointer is refused even though the length claims 8 bytes.
  EXPECT_EQ(renderer_->submitDecodeBuffer(nullptr, 8, 1, 1, 0), -1);
}

TEST_F(VideoDecoderRendererTest, PicturesWithoutParameterSetsOrUnitsShowNothing) {
  auto stream = TestEncoder::encode(CodecType::h264, 320, 240, {});
  ASSERT_TRUE(stream);
  renderer_->setupWithVideoFormat(1, 60);
  // Freed by the renderer either way (the sanitizer build reports a leak otherwise).
  EXPECT_EQ(submitPicture(stream->frames[0], 1), -1) << "refused before the parameter sets";
  ASSERT_EQ(submitSets(*stream, CodecType::h264), 0);
  // A picture with no units returns 0, not -1. It is dropped quietly, whereas -1 is the answer
  // that makes the transport send new parameter sets and a key frame.
  EXPECT_EQ(submitPicture({9, 8, 7, 6, 5, 4, 3, 2}, 1), 0) << "no start pattern: dropped";
  // The length is zero but there is still a block to pass over, since the renderer frees what it
  // is given whatever the length.
  EXPECT_EQ(renderer_->submitDecodeBuffer(static_cast<char*>(std::malloc(1)), 0, 0, 1, 0), 0);
  // A picture would be reported through the main queue, so the queue must be emptied before the
  // absence of a report means anything.
  drainMainLoop();
  EXPECT_EQ(callbacks_->count("videoContentShown"), 0u);
  EXPECT_TRUE(renderer_->displayLayer()->isHidden());
}

TEST_F(VideoDecoderRendererTest, LayoutFitsOrStretchesThePicture) {
  // The fitting scale is the smaller of 2000/1920 = 1.042 and 1000/1080 = 0.926. The height then
  // fills the view at 1000, the width becomes 1920 x 0.926 = 1777.8, and half of the remaining
  // 222.2 gives x = 111.1.
  renderer_->updateLayoutWithVideoSize({1920, 1080});
  gfx::Rect frame = renderer_->scrollViewFrame();
  EXPECT_NEAR(frame.origin.x, 111.1, 0.05);
  EXPECT_DOUBLE_EQ(frame.origin.y, 0);
  EXPECT_NEAR(frame.size.width, 1777.8, 0.05);
  EXPECT_DOUBLE_EQ(frame.size.height, 1000);
  EXPECT_EQ(renderer_->contentSize(), frame.size);
  EXPECT_EQ(renderer_->displayLayer()->videoGravity(),
            media::SampleBufferDisplayLayer::VideoGravity::resizeAspect);
  EXPECT_NEAR(renderer_->displayLayer()->frame().width, 1777.8, 0.05);
  expectRectNear(renderer_->videoContainer()->frame(), {{}, frame.size});

  // Mode 4001 stretches: the picture takes the whole view and its own proportions are ignored.
  renderer_->applyDisplayMode(4001);
  drainMainLoop();
  EXPECT_EQ(renderer_->displayMode(), 4001);
  EXPECT_EQ(renderer_->scrollViewFrame(), gfx::Rect(0, 0, 2000, 1000));
  EXPECT_EQ(renderer_->displayLayer()->videoGravity(),
            media::SampleBufferDisplayLayer::VideoGravity::resize);

  // A value that is not a known mode falls back to 4002, the fitted mode.
  renderer_->applyDisplayMode(17);
  drainMainLoop();
  EXPECT_EQ(renderer_->displayMode(), 4002);

  // Nothing to lay out without a size on either side.
  const gfx::Rect before = renderer_->scrollViewFrame();
  renderer_->updateLayoutWithVideoSize({0, 1080});
  EXPECT_EQ(renderer_->scrollViewFrame(), before);
  view_->setFrame({0, 0, 0, 0});
  // Read after the view has shrunk, so the comparison covers just the layout call below and not
  // whatever the resize itself did to the frame.
  const gfx::Rect shrunk = renderer_->scrollViewFrame();
  renderer_->updateLayoutWithVideoSize({1920, 1080});
  EXPECT_EQ(renderer_->scrollViewFrame(), shrunk);
}

TEST_F(VideoDecoderRendererTest, DisplayModeChangesLayOutWithTheStreamsOwnShape) {
  auto stream = TestEncoder::encode(CodecType::h264, 640, 480, {});
  ASSERT_TRUE(stream);
  renderer_->setupWithVideoFormat(1, 60);
  ASSERT_EQ(submitSets(*stream, CodecType::h264), 0);
  // Stretching first makes the frame 2000 wide, so the fitted width checked below has to come from
  // the switch back to 4002. No picture has been submitted, which means the 640x480 shape is taken
  // from the parameter sets: 1000/480 x 640 = 1333.3.
  renderer_->applyDisplayMode(4001);
  drainMainLoop();
  renderer_->applyDisplayMode(4002);
  drainMainLoop();
  // 4:3 in a 2000x1000 view: 1333.3 wide, not the 16:9 rectangle of the assumed size.
  EXPECT_NEAR(renderer_->scrollViewFrame().size.width, 1333.3, 0.05);
  EXPECT_NEAR(renderer_->scrollViewFrame().origin.x, 333.3, 0.05);
}

class VideoDecoderRendererViewportTest : public VideoDecoderRendererTest {
 protected:
  void SetUp() override {
    // Set before the base SetUp so that the renderer starts with this size. The video is given the
    // same 1000x500, so at 1x the picture fills the view exactly and one video point equals one
    // view point, which keeps the arithmetic in these tests simple.
    view_->setFrame({0, 0, 1000, 500});
    VideoDecoderRendererTest::SetUp();
    renderer_->updateLayoutWithVideoSize({1000, 500});
  }
  const gfx::Rect region_{0, 0, 1000, 500};
};

TEST_F(VideoDecoderRendererViewportTest, PointsMapBothWaysUnderZoomAndPan) {
  // Zooming puts the anchored content in the middle of the view: (250,125) becomes (500,250) at
  // 2x, less half the view (500,250), which gives offset (0,0). A negative pan moves the offset
  // forward, so (-100,-50) ends at (100,50).
  renderer_->setViewportScale(2, {250, 125});
  renderer_->panViewportByDelta({-100, -50});
  ASSERT_DOUBLE_EQ(renderer_->viewportScale(), 2);
  ASSERT_EQ(renderer_->contentOffset(), gfx::Point(100, 50));

  // View to video adds the offset and divides by the scale: (60+100)/2 = 80 and (40+50)/2 = 45.
  // The reverse multiplies and subtracts: 80 x 2 - 100 = 60.
  EXPECT_EQ(renderer_->mapViewPointToVideoPoint({60, 40}, region_), gfx::Point(80, 45));
  EXPECT_EQ(renderer_->mapVideoPointToViewPoint({80, 45}, region_), gfx::Point(60, 40));
  // Outside the region the point is held at its edge; an empty region maps to the origin.
  EXPECT_EQ(renderer_->mapViewPointToVideoPoint({-30, 900}, region_), gfx::Point(50, 275));
  EXPECT_EQ(renderer_->mapViewPointToVideoPoint({60, 40}, {}), gfx::Point());
  EXPECT_EQ(renderer_->mapVideoPointToViewPoint({60, 40}, {5, 5, 0, 10}), gfx::Point());
  // A region placed in the view.
  EXPECT_EQ(renderer_->mapViewPointToVideoPoint({70, 60}, {10, 20, 1000, 500}), gfx::Point(80, 45));
}

TEST_F(VideoDecoderRendererViewportTest, ZoomAndPanStayWithinThePicture) {
  EXPECT_FALSE(renderer_->canPanViewportByDelta({-10, 0})) << "nothing to pan at 1x";
  renderer_->panViewportByDelta({-10, 0});
  EXPECT_EQ(renderer_->contentOffset(), gfx::Point());

  renderer_->setViewportScale(10, {500, 250});
  EXPECT_DOUBLE_EQ(renderer_->viewportScale(), 4) << "held at the maximum";
  EXPECT_DOUBLE_EQ(renderer_->currentZoomScale(), 4);
  renderer_->setViewportScale(0.25, {500, 250});
  EXPECT_DOUBLE_EQ(renderer_->viewportScale(), 1) << "held at the minimum";

  // Centring the corner would need offset (-500,-250); it is held at (0,0) so that no space
  // outside the picture comes into view.
  renderer_->setViewportScale(2, {0, 0});
  EXPECT_EQ(renderer_->contentOffset(), gfx::Point()) << "a corner anchor stays in the picture";
  EXPECT_EQ(renderer_->contentSize(), gfx::Size(2000, 1000));
  EXPECT_FALSE(renderer_->canPanViewportByDelta({10, 10}));
  EXPECT_TRUE(renderer_->canPanViewportByDelta({-10, 0}));
  EXPECT_TRUE(renderer_->canPanViewportByDelta({0, -10}));

  // The largest offset is the content size less the view size: 2000 - 1000 = 1000 across and 1000
  // - 500 = 500 down. At that corner further negative deltas have nowhere to go, while positive
  // ones still do.
  renderer_->panViewportByDelta({-5000, -5000});
  EXPECT_EQ(renderer_->contentOffset(), gfx::Point(1000, 500));
  EXPECT_FALSE(renderer_->canPanViewportByDelta({-10, -10}));
  EXPECT_TRUE(renderer_->canPanViewportByDelta({10, 0}));
  // Each axis is limited on its own: x moves freely from 1000 to 700, while y would be 500 - 5000
  // and stops at 0.
  renderer_->panViewportByDelta({300, 5000});
  EXPECT_EQ(renderer_->contentOffset(), gfx::Point(700, 0));
  EXPECT_EQ(renderer_->scrollView()->bounds().origin, gfx::Point(700, 0));
}

TEST_F(VideoDecoderRendererViewportTest, ZoomingFromAZoomedPictureKeepsToTheAnchoredContent) {
  renderer_->setViewportScale(2, {500, 250});
  ASSERT_EQ(renderer_->contentOffset(), gfx::Point(500, 250));
  // With offset (500,250) at 2x this is ((300+500)/2, (200+250)/2) = (400,225). At 4x the offset
  // becomes (400 x 4 - 500, 225 x 4 - 250) = (1100,650), within the limits, so the view's middle
  // maps back to (400,225).
  const gfx::Point anchored = renderer_->mapViewPointToVideoPoint({300, 200}, region_);
  renderer_->setViewportScale(4, {300, 200});
  // The content under the anchor is now in the middle of the view.
  const gfx::Point middle = renderer_->mapViewPointToVideoPoint({500, 250}, region_);
  EXPECT_NEAR(middle.x, anchored.x, 1e-9);
  EXPECT_NEAR(middle.y, anchored.y, 1e-9);
}

TEST_F(VideoDecoderRendererViewportTest, LocalZoomOffHoldsThePictureAtOneTimes) {
  renderer_->setViewportScale(3, {500, 250});
  // Switching local zoom off takes effect on the current picture as well, not just on later
  // gestures: the 3x zoom drops to 1x and the change is announced.
  int notifications = notificationsDuring([&] { renderer_->setLocalPinchZoomEnabled(false); });
  EXPECT_GE(notifications, 1);
  EXPECT_FALSE(renderer_->isLocalPinchZoomEnabled());
  EXPECT_FALSE(renderer_->pinchGesture()->isEnabled());
  EXPECT_DOUBLE_EQ(renderer_->maximumZoomScale(), 1);
  EXPECT_DOUBLE_EQ(renderer_->viewportScale(), 1);
  EXPECT_EQ(renderer_->contentOffset(), gfx::Point());
  // The maximum is now 1, so a request for 3x is held there in the same way that 10x is held at 4
  // when zoom is on.
  renderer_->setViewportScale(3, {500, 250});
  EXPECT_DOUBLE_EQ(renderer_->viewportScale(), 1);
  // These recognizers are bare and have received no touches, which is why the pinch is still
  // refused once zoom is back on while the tap is let through.
  ui::PinchGestureRecognizer pinch;
  ui::TapGestureRecognizer tap;
  EXPECT_FALSE(renderer_->gestureRecognizerShouldBegin(pinch));
  EXPECT_FALSE(renderer_->gestureRecognizerShouldBegin(tap));

  renderer_->setLocalPinchZoomEnabled(true);
  EXPECT_DOUBLE_EQ(renderer_->maximumZoomScale(), 4);
  EXPECT_FALSE(renderer_->pinchGesture()->isEnabled()) << "pinches come through the stream view";
  EXPECT_FALSE(renderer_->gestureRecognizerShouldBegin(pinch)) << "not with fewer than two touches";
  EXPECT_TRUE(renderer_->gestureRecognizerShouldBegin(tap));
  EXPECT_TRUE(renderer_->gestureRecognizerShouldRecognizeSimultaneously(pinch, tap));
}

TEST_F(VideoDecoderRendererViewportTest, PinchZoomsFromTheScaleItBeganAt) {
  using State = ui::GestureRecognizerState;
  EXPECT_EQ(renderer_->pinchGesture()->view(), view_) << "the recognizer sits on the stream view";
  renderer_->setViewportScale(2, {500, 250});
  // The scale at kBegan, here 2, is the base for the whole pinch, and later factors are relative
  // to it: 2 x 1.5 = 3, then 2 x 5 = 10, held at 4.
  renderer_->handlePinchGesture(State::kBegan, 1, {500, 250});
  renderer_->handlePinchGesture(State::kChanged, 1.5, {500, 250});
  EXPECT_DOUBLE_EQ(renderer_->viewportScale(), 3);
  renderer_->handlePinchGesture(State::kChanged, 5, {500, 250});
  EXPECT_DOUBLE_EQ(renderer_->viewportScale(), 4);
  renderer_->handlePinchGesture(State::kEnded, 5, {500, 250});
  EXPECT_DOUBLE_EQ(renderer_->currentZoomScale(), 4);
}

TEST_F(VideoDecoderRendererViewportTest, EveryChangeIsAnnouncedForTheView) {
  EXPECT_GE(notificationsDuring([&] { renderer_->setViewportScale(2, {500, 250}); }), 1);
  EXPECT_GE(notificationsDuring([&] { renderer_->panViewportByDelta({10, 10}); }), 1);
  // Even a layout with unchanged sizes is announced.
  EXPECT_GE(notificationsDuring([&] { renderer_->updateLayoutWithVideoSize({1000, 500}); }), 1);
  // Scrolling the scroll view directly, without going through the renderer's own pan call, must be
  // announced too.
  EXPECT_GE(notificationsDuring([&] { renderer_->scrollView()->setContentOffset({5, 5}); }), 1);
}

TEST_F(VideoDecoderRendererTest, DisplayLinkRunsOnlyAboveSixtyAndNeverTwice) {
  renderer_->setupWithVideoFormat(1, 60);
  drainMainLoop();
  EXPECT_EQ(renderer_->displayLink(), nullptr);
  renderer_->setupWithVideoFormat(1, 120);
  drainMainLoop();
  // Keeping a reference allows the link to be examined after the renderer has replaced it.
  std::shared_ptr<base::DisplayLink> first = renderer_->displayLink();
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->isValid());
  EXPECT_EQ(first->preferredFramesPerSecond(), 120);

  // The restart must invalidate the earlier link, or two would be running side by side.
  renderer_->setupWithVideoFormat(1, 144);  // a restart at a new size
  drainMainLoop();
  EXPECT_FALSE(first->isValid());
  ASSERT_TRUE(renderer_->displayLink());
  std::shared_ptr<base::DisplayLink> second = renderer_->displayLink();
  renderer_->cleanup();
  drainMainLoop();
  EXPECT_FALSE(second->isValid());
  EXPECT_EQ(renderer_->displayLink(), nullptr);
}

// Decoding for real, one codec at a time.
class VideoDecoderRendererDecodeTest : public VideoDecoderRendererTest,
                                       public ::testing::WithParamInterface<CodecType> {
 protected:
  void SetUp() override {
    VideoDecoderRendererTest::SetUp();
    // Frames may be delivered while the test thread is reading the count, hence the lock on both
    // sides. A null frame stands for a cleared picture and is not counted.
    renderer_->setFrameSink([this](std::shared_ptr<const media::DecodedFrame> frame) {
      std::lock_guard lock(mutex_);
      if (frame) ++decoded_;
    });
  }
  int decoded() {
    std::lock_guard lock(mutex_);
    return decoded_;
  }
  int32_t format() const { return GetParam() == CodecType::h264 ? 1 : 256; }

  std::mutex mutex_;
  int decoded_ = 0;
};

TEST_P(VideoDecoderRendererDecodeTest, KeyFramesAreShownAndResetTheZoom) {
  auto stream = TestEncoder::encode(GetParam(), 320, 240, {.frames = 3});
  ASSERT_TRUE(stream);
  // The 320x240 picture fits this view at its own size, with (640-320)/2 = 160 on each side.
  view_->setFrame({0, 0, 640, 240});
  renderer_->setupWithVideoFormat(format(), 60);
  ASSERT_EQ(submitSets(*stream, GetParam()), 0);
  drainMainLoop();
  // Zooms in after the queue is empty, so that the return to 1x further down can be put down to
  // the key frame.
  renderer_->setViewportScale(2, {320, 120});
  ASSERT_DOUBLE_EQ(renderer_->viewportScale(), 2);

  // One at a time, as a stream arrives: only two pictures may wait for the decoder.
  for (size_t i = 0; i < stream->frames.size(); ++i) {
    ASSERT_EQ(submitPicture(stream->frames[i], i == 0 ? 1 : 0), 0);
    ASSERT_TRUE(pumpMainUntil([&] { return decoded() == static_cast<int>(i + 1); }));
  }
  // The count stays at one after three frames: the two that depend on the key frame do not report
  // a shown picture.
  ASSERT_TRUE(pumpMainUntil([&] {
    return callbacks_->count("videoContentShown") == 1 &&
           decoded() == static_cast<int>(stream->frames.size());
  }));
  EXPECT_FALSE(renderer_->displayLayer()->isHidden());
  EXPECT_EQ(renderer_->displayLayer()->latestFrame()->dimensions, (media::Dimensions{320, 240}));
  EXPECT_DOUBLE_EQ(renderer_->viewportScale(), 1) << "a layer's first key frame lays out";
  EXPECT_EQ(renderer_->scrollViewFrame(), gfx::Rect(160, 0, 320, 240));

  // Later key frames of the same size (a bitrate change, a loss) keep the user's zoom, and each
  // still reports the picture shown.
  renderer_->setViewportScale(2, {320, 120});
  ASSERT_EQ(submitSets(*stream, GetParam()), 0);
  ASSERT_EQ(submitPicture(stream->frames[0], 1), 0);
  ASSERT_TRUE(pumpMainUntil([&] { return callbacks_->count("videoContentShown") == 2; }));
  // Lets a layout that is still queued behind the report run first; otherwise the unchanged zoom
  // below would prove nothing.
  drainMainLoop();
  EXPECT_DOUBLE_EQ(renderer_->viewportScale(), 2) << "same sizes: no new layout";

  // The view changed size since the last layout: the next key frame lays out again.
  view_->setFrame({0, 0, 480, 240});
  // No parameter sets are needed again here, because the earlier ones still hold. The 480-wide
  // view leaves (480-320)/2 = 80 on each side.
  ASSERT_EQ(submitPicture(stream->frames[0], 1), 0);
  ASSERT_TRUE(pumpMainUntil([&] { return callbacks_->count("videoContentShown") == 3; }));
  drainMainLoop();
  EXPECT_DOUBLE_EQ(renderer_->viewportScale(), 1);
  EXPECT_EQ(renderer_->scrollViewFrame(), gfx::Rect(80, 0, 320, 240));

  // A new layer (a re-initialisation) lays out with its first key frame whatever the sizes.
  renderer_->setViewportScale(2, {240, 120});
  renderer_->reinitializeDisplayLayer();
  // Zooming again after the re-initialisation means that a reset made inside that call cannot
  // explain the 1x found at the end.
  renderer_->setViewportScale(3, {240, 120});
  ASSERT_EQ(submitSets(*stream, GetParam()), 0);
  ASSERT_EQ(submitPicture(stream->frames[0], 1), 0);
  ASSERT_TRUE(pumpMainUntil([&] { return callbacks_->count("videoContentShown") == 4; }));
  drainMainLoop();
  EXPECT_DOUBLE_EQ(renderer_->viewportScale(), 1);
}

// Once the session stops, what the renderer had posted to the main queue does nothing: no layout,
// no videoContentShown, no layer shown.
TEST_P(VideoDecoderRendererDecodeTest, WorkPostedBeforeTheStopIsDropped) {
  auto stream = TestEncoder::encode(GetParam(), 320, 240, {.frames = 1});
  ASSERT_TRUE(stream);
  view_->setFrame({0, 0, 640, 240});
  // At 120 frames per second the start would also set up a display link, so the stop has that to
  // cancel as well as the layout and the report.
  renderer_->setupWithVideoFormat(format(), 120);
  ASSERT_EQ(submitSets(*stream, GetParam()), 0);
  ASSERT_EQ(submitPicture(stream->frames[0], 1), 0);
  const gfx::Rect before = renderer_->scrollViewFrame();
  // The main queue has not been run since the setup, so what was posted is still waiting when the
  // session stops; the drain then gives it the chance to do harm.
  renderer_->stop();
  drainMainLoop();
  EXPECT_EQ(callbacks_->count("videoContentShown"), 0u);
  EXPECT_EQ(renderer_->scrollViewFrame(), before);
  EXPECT_TRUE(renderer_->displayLayer()->isHidden());
  EXPECT_FALSE(renderer_->displayLink()) << "nor does the video start's display link";
}

TEST_P(VideoDecoderRendererDecodeTest, AFailedLayerIsReplacedWithoutWaitingForTheMainThread) {
  auto stream = TestEncoder::encode(GetParam(), 320, 240, {.frames = 2});
  ASSERT_TRUE(stream);
  renderer_->setupWithVideoFormat(format(), 60);
  ASSERT_EQ(submitSets(*stream, GetParam()), 0);
  Bytes corrupt = stream->frames[0];
  // The first 8 bytes stay as encoded and the rest is inverted. Submission still returns 0, and
  // the damage appears later as the layer's failed status.
  for (size_t i = 8; i < corrupt.size(); ++i) corrupt[i] ^= 0xff;
  ASSERT_EQ(submitPicture(corrupt, 1), 0);
  drainMainLoop();
  auto failed = renderer_->displayLayer();
  ASSERT_TRUE(pumpMainUntil(
      [&] { return failed->status() == media::SampleBufferDisplayLayer::Status::failed; }));

  // The video thread meets the failure while the main thread is busy (as in a close that waits
  // for that thread): it refuses the picture and returns.
  auto refused =
      std::async(std::launch::async, [&] { return submitPicture(stream->frames[1], 0); });
  // The main queue is not pumped while waiting, so a submission that depended on the main thread
  // would run into the timeout here.
  ASSERT_EQ(refused.wait_for(kTimeout), std::future_status::ready);
  EXPECT_EQ(refused.get(), -1);
  EXPECT_NE(renderer_->displayLayer(), failed) << "replaced at once, off the main thread";
  EXPECT_FALSE(renderer_->readyForPictureData()) << "decoding resumes after new parameter sets";
  // Even a good key frame is refused until the new layer has received its own parameter sets.
  EXPECT_EQ(submitPicture(stream->frames[0], 1), -1);

  // The transport answers the refusal with parameter sets and a key frame, here before the main
  // thread has done its part of the replacement: that one key frame restores the picture.
  const size_t shownBefore = callbacks_->count("videoContentShown");
  ASSERT_EQ(submitSets(*stream, GetParam()), 0);
  ASSERT_EQ(submitPicture(stream->frames[0], 1), 0);
  // The count is compared with the value taken just before, so a report left over from the corrupt
  // frame does not matter, and exactly one more is expected for the one key frame sent.
  ASSERT_TRUE(pumpMainUntil([&] {
    return decoded() >= 1 && callbacks_->count("videoContentShown") == shownBefore + 1;
  })) << decoded()
      << " decoded, " << callbacks_->count("videoContentShown") - shownBefore << " shown";
  EXPECT_TRUE(renderer_->readyForPictureData()) << "the sets outlived the main thread's part";
  EXPECT_FALSE(renderer_->displayLayer()->isHidden());
}

INSTANTIATE_TEST_SUITE_P(Codecs, VideoDecoderRendererDecodeTest,
                         ::testing::Values(CodecType::h264, CodecType::hevc), [](const auto& info) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // suffixes, and they must be unique within the suite.
                           return info.param == CodecType::h264 ? "H264" : "Hevc";
                         });

// Records what the renderer asks the screen to show.
class RecordingPresenter : public VideoPresenter {
 public:
  Presentation present(const std::shared_ptr<ui::View>& view, Gravity gravity) override {
    views.push_back(view);
    gravities.push_back(gravity);
    Presentation presentation;
    // The sink points back at this presenter, so the presenter has to outlive the renderer; the
    // fixture ensures that by releasing the renderer in TearDown. Null frames are stored as well,
    // since they show when the screen was cleared.
    presentation.sink = [this](std::shared_ptr<const media::DecodedFrame> frame) {
      std::lock_guard lock(mutex_);
      frames_.push_back(std::move(frame));
    };
    // Later gravities go into the same list as the first, so the front is what the picture was
    // presented with and the back is what applies now.
    presentation.setGravity = [this](Gravity gravity) { gravities.push_back(gravity); };
    auto handle = std::make_shared<int>(0);
    // Just a weak reference is kept here. Once this call returns, whoever holds the presentation
    // owns the handle, and its expiry shows that the presentation has been given up.
    handle_ = handle;
    presentation.handle = std::move(handle);
    return presentation;
  }

  // Hands out a copy made under the lock, so callers can look through it while new frames keep
  // arriving.
  std::vector<std::shared_ptr<const media::DecodedFrame>> frames() {
    std::lock_guard lock(mutex_);
    return frames_;
  }
  size_t pictureCount() {
    std::lock_guard lock(mutex_);
    return static_cast<size_t>(std::count_if(frames_.begin(), frames_.end(),
                                             [](const auto& frame) { return frame != nullptr; }));
  }
  bool handleHeld() const { return !handle_.expired(); }

  std::vector<std::shared_ptr<ui::View>> views;
  std::vector<Gravity> gravities;

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<const media::DecodedFrame>> frames_;
  std::weak_ptr<void> handle_;
};

class VideoDecoderRendererPresenterTest : public VideoDecoderRendererTest {
 protected:
  void SetUp() override {
    // Must come before the base SetUp: the renderer presents its container while it is being set
    // up, and a presenter installed later would miss that.
    VideoPresenter::setShared(presenter_);
    VideoDecoderRendererTest::SetUp();
  }
  void TearDown() override {
    // The renderer is released while its presenter is still installed, and the shared pointer is
    // cleared afterwards so that later tests do not inherit it.
    VideoDecoderRendererTest::TearDown();
    VideoPresenter::setShared(nullptr);
  }

  std::shared_ptr<RecordingPresenter> presenter_ = std::make_shared<RecordingPresenter>();
};

TEST_F(VideoDecoderRendererPresenterTest, PicturesReachTheScreenAndTheCallersSinkAcrossLayers) {
  using Gravity = VideoPresenter::Gravity;
  // The presentation already exists before a format or a picture has been given.
  ASSERT_EQ(presenter_->views.size(), 1u);
  EXPECT_EQ(presenter_->views[0], renderer_->videoContainer());
  ASSERT_FALSE(presenter_->gravities.empty());
  EXPECT_EQ(presenter_->gravities.front(), Gravity::resizeAspect) << "presented fitted";
  EXPECT_EQ(presenter_->gravities.back(), Gravity::resizeAspect);

  std::mutex mutex;
  size_t callerPictures = 0;
  renderer_->setFrameSink([&](std::shared_ptr<const media::DecodedFrame> frame) {
    std::lock_guard lock(mutex);
    if (frame) ++callerPictures;
  });
  auto callerCount = [&] {
    std::lock_guard lock(mutex);
    return callerPictures;
  };

  auto stream = TestEncoder::encode(CodecType::h264, 320, 240, {.frames = 3});
  ASSERT_TRUE(stream);
  renderer_->setupWithVideoFormat(1, 60);
  ASSERT_EQ(submitSets(*stream, CodecType::h264), 0);
  for (size_t i = 0; i < stream->frames.size(); ++i) {
    ASSERT_EQ(submitPicture(stream->frames[i], i == 0 ? 1 : 0), 0);
    ASSERT_TRUE(pumpMainUntil([&] { return callerCount() == i + 1; }));
  }
  ASSERT_TRUE(pumpMainUntil([&] { return presenter_->pictureCount() == 3 && callerCount() == 3; }));
  // Compares pointers: the screen received the very frame object that the layer holds, not an
  // equal one.
  EXPECT_EQ(presenter_->frames().back(), renderer_->displayLayer()->latestFrame());

  // A new layer clears the screen until its own pictures arrive, and they go to the same place.
  auto first = renderer_->displayLayer();
  renderer_->reinitializeDisplayLayer();
  ASSERT_NE(renderer_->displayLayer(), first);
  // Checked without draining the queue, so the clearing null frame has to be sent during the
  // re-initialisation itself.
  EXPECT_EQ(presenter_->frames().back(), nullptr);
  ASSERT_EQ(submitSets(*stream, CodecType::h264), 0);
  auto numbered = [&](const Bytes& frame, int32_t type, uint32_t number) {
    return renderer_->submitDecodeBuffer(pictureCopy(frame), static_cast<int32_t>(frame.size()), 0,
                                         type, 0, number);
  };
  // The high number sets up the restart below, where numbering falls from 500 back to 1. Frames
  // filtered by an ever-rising number would be lost there.
  ASSERT_EQ(numbered(stream->frames[0], 1, 500), 0);
  ASSERT_TRUE(pumpMainUntil([&] { return presenter_->pictureCount() == 4 && callerCount() == 4; }));
  EXPECT_EQ(presenter_->frames().back(), renderer_->displayLayer()->latestFrame());
  EXPECT_EQ(presenter_->views.size(), 1u) << "one presentation for the renderer's life";

  // A video restart (a new size) numbers its frames from 1 again; they still reach the screen.
  renderer_->setupWithVideoFormat(1, 60);
  ASSERT_EQ(submitSets(*stream, CodecType::h264), 0);
  ASSERT_EQ(numbered(stream->frames[0], 1, 1), 0);
  ASSERT_TRUE(pumpMainUntil([&] { return callerCount() == 5; }));
  ASSERT_TRUE(pumpMainUntil([&] { return presenter_->pictureCount() == 5; }));
  // The frame number passed in comes out as the time stamp, which shows that the last frame on
  // screen is the one from after the restart and not number 500.
  EXPECT_EQ(presenter_->frames().back()->presentationTimeStamp, 1);

  renderer_->applyDisplayMode(4001);
  drainMainLoop();
  EXPECT_EQ(presenter_->gravities.back(), Gravity::resize);
}

TEST_F(VideoDecoderRendererPresenterTest, ReleasingTheRendererTakesThePictureOffTheScreen) {
  ASSERT_TRUE(presenter_->handleHeld());
  renderer_->reinitializeDisplayLayer();
  EXPECT_TRUE(presenter_->handleHeld()) << "kept across layer re-creation";
  // No drain follows, so the handle must be let go during the release itself. TearDown resets the
  // pointer again, which does nothing on an empty one.
  renderer_.reset();
  EXPECT_FALSE(presenter_->handleHeld());
}

}  // namespace
}  // namespace farview
