// Turns the transport's Annex-B H.264 or HEVC buffers into samples for the display layer, lays the
// picture out in the stream view (aspect fit or stretch), and zooms, pans and maps points for the
// stream view's input handling.
//
// Threads: buffers arrive on the transport's video thread, where the parameter sets and the
// format description are kept; everything that touches views, the layer's geometry and the zoom
// runs on the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "gfx/Point.h"
#include "gfx/Rect.h"
#include "gfx/Size.h"
#include "media/FormatDescription.h"
#include "media/SampleBufferDisplayLayer.h"
#include "media/VideoDecoder.h"
#include "stream/session/StreamViewportMapping.h"
#include "stream/session/VideoPresenter.h"
#include "ui/event/GestureRecognizer.h"
#include "ui/event/GestureRecognizerDelegate.h"
#include "ui/view/ScrollView.h"

namespace base {
class DisplayLink;
}

namespace ui {
class PinchGestureRecognizer;
class View;
}  // namespace ui

namespace farview {

class ConnectionCallbacks;

class VideoDecoderRenderer : public StreamViewportMapping,
                             public ui::ScrollViewDelegate,
                             public ui::GestureRecognizerDelegate,
                             public std::enable_shared_from_this<VideoDecoderRenderer> {
 public:
  // One NAL unit of a frame: where its payload starts (after its start pattern) and how long it
  // runs (up to the next pattern).
  struct NalUnit {
    size_t offset = 0;
    size_t length = 0;
    friend bool operator==(const NalUnit&, const NalUnit&) = default;
  };

  // Main thread. Keeps both weakly and sets up the scroll view and a display layer in the view.
  static std::shared_ptr<VideoDecoderRenderer> create(
      const std::shared_ptr<ui::View>& view, const std::shared_ptr<ConnectionCallbacks>& callbacks);
  ~VideoDecoderRenderer() override;
  VideoDecoderRenderer(const VideoDecoderRenderer&) = delete;
  VideoDecoderRenderer& operator=(const VideoDecoderRenderer&) = delete;

  // Every occurrence of 00 00 01 at positions 0 .. length - 5 starts a unit and ends the one
  // before, so the leading zero of a following 4-byte start code stays with the unit before it.
  // Frames of 4 bytes or fewer have no units.
  static std::vector<NalUnit> splitNalUnits(const uint8_t* data, size_t length);

  // Video thread: a video start and stop. Above 60 frames per second a display link runs at the
  // stream's rate while the video runs.
  void setupWithVideoFormat(int32_t videoFormat, int32_t refreshRate);
  void cleanup();

  // Zeroed bytes a picture buffer carries past its length, so the decoder can read it in place.
  static constexpr size_t kPicturePadding = media::VideoDecoder::kInputPadding;
  // Pictures wait for the decoder while it catches up: up to two frame intervals stand; past
  // that it decodes to the newest picture without presenting the ones between, and a backlog past
  // 100 ms (three frame intervals at low rates; once a key frame may be asked for, or any past
  // 300 ms) drops to the next key frame, asking for one (-1) at most once a second.
  static constexpr media::SampleBufferDisplayLayer::BacklogLimit kBacklogLimit{
      .limit = 0.1,
      .persistence = 0,
      .hardLimit = 0.3,
      .keyFrameRequestInterval = 1,
      .standingFrames = 2};
  // The decoding of earlier versions, for benchmarks that compare against it: slice threads
  // alone, every picture presented, a backlog past 100 ms that lasts 100 ms dropped.
  static constexpr media::SampleBufferDisplayLayer::BacklogLimit kFixedBacklogLimit{
      .limit = 0.1, .persistence = 0.1, .hardLimit = 0.3, .keyFrameRequestInterval = 1};
  // Layers made from now on decode as earlier versions did (benchmarks).
  static void setFixedDecodingForComparison(bool fixed);

  // Video thread. Types: 0 picture, 1 SPS, 2 PPS, 3 VPS. A parameter set stays the caller's; a
  // picture (malloc'd, with kPicturePadding zeroed bytes after `length`) belongs to the renderer
  // from the call on. The frame number comes back as the decoded picture's presentation time
  // stamp. 0 accepted (or dropped quietly), -1 a key frame is wanted (refused, or accepted by a
  // decoder that changes its threads at the next key frame).
  int32_t submitDecodeBuffer(char* data, int32_t length, int32_t bufferType, int32_t frameType,
                             uint32_t pts, uint32_t frameNumber = 0);
  // Pictures dropped because decoding fell behind, since the renderer was made. Any thread.
  uint64_t queueDroppedFrames() const { return queueDroppedFrames_.load(); }
  // H.264: SPS and PPS present; HEVC: VPS, SPS and PPS present.
  bool readyForPictureData() const;

  // Main thread. A fresh display layer: parameter sets dropped, zoom reset, picture hidden until
  // the next key frame.
  void reinitializeDisplayLayer();
  void setupScrollViewIfNeeded();
  // Lays out with the stream's presentation size when known, else with videoSize().
  void updateVideoLayout();
  // The same, only when that size or the view's size differs from the last layout's.
  void updateVideoLayoutIfSizeChanged();
  void updateLayoutWithVideoSize(gfx::Size videoSize);
  // 4001 stretches; any other value keeps the aspect ratio (4002).
  void applyDisplayMode(int64_t displayMode);

  // Main thread: the session is stopping. Work posted to the main queue before (a key frame's
  // layout and videoContentShown, a new layer's view step) is dropped from now on.
  void stop();
  bool isStopped() const { return stopped_; }

  // Main thread. Local zoom allows zooming up to 4x; off, the picture stays at 1x.
  void setLocalPinchZoomEnabled(bool enabled);
  bool isLocalPinchZoomEnabled() const { return localPinchZoomEnabled_; }

  // StreamViewportMapping, main thread.
  double viewportScale() const override;
  bool canPanViewportByDelta(gfx::Point delta) const override;
  void panViewportByDelta(gfx::Point delta) override;
  void setViewportScale(double scale, gfx::Point anchor) override;
  gfx::Point mapViewPointToVideoPoint(gfx::Point point,
                                      const gfx::Rect& videoRegion) const override;
  gfx::Point mapVideoPointToViewPoint(gfx::Point point,
                                      const gfx::Rect& videoRegion) const override;

  // Scroll view and gesture delegates, main thread.
  std::shared_ptr<ui::View> viewForZooming(ui::ScrollView& scrollView) override;
  void scrollViewDidZoom(ui::ScrollView& scrollView) override;
  void scrollViewDidScroll(ui::ScrollView& scrollView) override;
  bool gestureRecognizerShouldBegin(ui::GestureRecognizer& recognizer) override;
  bool gestureRecognizerShouldRecognizeSimultaneously(ui::GestureRecognizer& recognizer,
                                                      ui::GestureRecognizer& other) override;
  // The renderer's own pinch recognizer on the view. Once the session manager has chosen the zoom
  // rule it stays off: pinches then reach the renderer through setViewportScale().
  void handlePinchGesture(ui::PinchGestureRecognizer& recognizer);
  void handlePinchGesture(ui::GestureRecognizerState state, double scale, gfx::Point location);
  const std::shared_ptr<ui::PinchGestureRecognizer>& pinchGesture() const { return pinchGesture_; }

  // Where decoded pictures go besides the screen; kept across display layer re-creations. Called
  // on the decoder thread; it must not wait for the main thread. The shared VideoPresenter's sink,
  // taken when the video container is made, gets every picture too.
  void setFrameSink(media::SampleBufferDisplayLayer::FrameSink sink);

  // State, for the stream screen and tests.
  std::shared_ptr<media::SampleBufferDisplayLayer> displayLayer() const;
  std::shared_ptr<const media::FormatDescription> formatDescription() const;
  int32_t videoFormat() const;
  int64_t displayMode() const { return displayMode_; }
  gfx::Size videoSize() const { return videoSize_; }
  double currentZoomScale() const { return currentZoomScale_; }
  double maximumZoomScale() const;
  gfx::Point contentOffset() const;
  gfx::Size contentSize() const;
  // The scroll view's frame in the stream view; the picture fills it.
  gfx::Rect scrollViewFrame() const;
  const std::shared_ptr<ui::ScrollView>& scrollView() const { return scrollView_; }
  const std::shared_ptr<ui::View>& videoContainer() const { return videoContainer_; }
  const std::shared_ptr<base::DisplayLink>& displayLink() const { return displayLink_; }

 private:
  VideoDecoderRenderer(const std::shared_ptr<ui::View>& view,
                       const std::shared_ptr<ConnectionCallbacks>& callbacks);

  int32_t submitParameterSet(const char* data, int32_t length, int32_t bufferType);
  int32_t submitPicture(char* frame, int32_t length, int32_t frameType, uint32_t frameNumber);
  // Appends one unit of the frame: its 4-byte length, then its payload in place. The first
  // successful payload append hands the frame to the block buffer.
  media::MediaStatus updateBufferForRange(media::BlockBuffer& block, uint8_t* frame,
                                          size_t frameLength, size_t offset, size_t length,
                                          bool& frameOwned);
  // Video thread: puts a fresh layer in place of a failed one at once, dropping the parameter sets
  // it had; the views follow on the main thread. Sets that arrive from here on are kept.
  void replaceFailedDisplayLayer(std::shared_ptr<media::SampleBufferDisplayLayer> failed);
  // A new hidden layer with the renderer's queue limit and sinks; under mutex_.
  std::shared_ptr<media::SampleBufferDisplayLayer> makeDisplayLayerLocked() const;
  void dropParameterSetsLocked();
  // Main thread: the view side of a new layer: hidden until its key frame, zoom reset, laid out.
  void showNewDisplayLayer(const std::shared_ptr<media::SampleBufferDisplayLayer>& layer);
  // Main thread: a key frame was enqueued on `layer`.
  void keyFrameEnqueued(const std::shared_ptr<media::SampleBufferDisplayLayer>& layer,
                        std::shared_ptr<const media::FormatDescription> format);
  // Main thread: shows the video container's pictures through the shared presenter, if any.
  void presentVideoContainer();
  // The presenter's sink and the caller's, as one; under mutex_.
  media::SampleBufferDisplayLayer::FrameSink layerSinkLocked() const;
  void displayLinkCallback();

  // Main-thread geometry.
  gfx::Size viewSize() const;
  double zoomScale() const;
  gfx::Size scrollViewSize() const;
  void zoomToRectAround(gfx::Point viewPoint, double scale);
  // The view point in the unzoomed picture's coordinates, inside the picture.
  gfx::Point containerPointForViewPoint(gfx::Point point) const;
  gfx::Point clampedOffset(gfx::Point offset) const;
  void setContentOffsetIfChanged(gfx::Point offset);
  void resetZoom();
  void notifyViewportDidChange();
  // Whether laying out for `videoSize` now would differ from the last layout.
  bool layoutDiffersFrom(gfx::Size videoSize) const;

  std::weak_ptr<ui::View> view_;
  std::weak_ptr<ConnectionCallbacks> callbacks_;

  // Shared between the video thread and the main thread.
  mutable std::mutex mutex_;
  int32_t videoFormat_ = 0;
  bool waitingForSps_ = true;
  bool waitingForPps_ = true;
  bool waitingForVps_ = true;
  std::vector<uint8_t> spsData_;
  std::vector<uint8_t> ppsData_;
  std::vector<uint8_t> vpsData_;
  std::shared_ptr<const media::FormatDescription> formatDesc_;
  std::shared_ptr<media::SampleBufferDisplayLayer> displayLayer_;
  media::SampleBufferDisplayLayer::FrameSink frameSink_;
  media::SampleBufferDisplayLayer::FrameSink screenSink_;
  std::atomic<uint64_t> queueDroppedFrames_{0};
  // The frame number from which decoded pictures go to the screen; kHiddenFromScreen from a new
  // layer until its first key frame is submitted. Shared with the layers' sinks.
  static constexpr int64_t kHiddenFromScreen = INT64_MAX;
  std::shared_ptr<std::atomic<int64_t>> screenShowsFrom_ =
      std::make_shared<std::atomic<int64_t>>(kHiddenFromScreen);

  // Main thread only.
  std::shared_ptr<base::DisplayLink> displayLink_;
  std::shared_ptr<ui::ScrollView> scrollView_;
  std::shared_ptr<ui::View> videoContainer_;
  // Keeps the pictures on screen for the renderer's life.
  VideoPresenter::Presentation presentation_;
  std::shared_ptr<ui::PinchGestureRecognizer> pinchGesture_;
  bool localPinchZoomEnabled_ = true;
  double currentZoomScale_ = 1;
  double pinchStartZoomScale_ = 1;
  int64_t displayMode_ = 4002;
  gfx::Size videoSize_;
  // What the last layout was made for; a layer's first key frame lays out whatever it shows.
  struct LaidOut {
    gfx::Size videoSize;
    gfx::Size viewSize;
  };
  std::optional<LaidOut> laidOut_;
  bool layoutOnNextKeyFrame_ = true;
  bool stopped_ = false;
};

}  // namespace farview
