#include "stream/session/VideoDecoderRenderer.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/DispatchQueue.h"
#include "base/DisplayLink.h"
#include "base/NotificationCenter.h"
#include "base/RunLoop.h"
#include "gfx/AffineTransform.h"
#include "gfx/Color.h"
#include "media/BlockBuffer.h"
#include "media/SampleBuffer.h"
#include "stream/session/ConnectionCallbacks.h"
#include "stream/session/Log.h"
#include "stream/settings/Settings.h"
#include "ui/event/PinchGestureRecognizer.h"
#include "ui/view/View.h"

namespace farview {
namespace {

constexpr double kMaximumLocalZoom = 4.0;
std::atomic<bool> g_fixedDecoding{false};
constexpr gfx::Size kDefaultVideoSize{1920, 1080};

enum BufferType : int32_t { kPicture = 0, kSps = 1, kPps = 2, kVps = 3 };

media::SampleBufferDisplayLayer::VideoGravity gravityFor(int64_t displayMode) {
  return displayMode == StreamDisplayModeStretch
             ? media::SampleBufferDisplayLayer::VideoGravity::resize
             : media::SampleBufferDisplayLayer::VideoGravity::resizeAspect;
}

// The bytes after a leading 4- or 3-byte start code; empty when there is no start code or
// nothing after it.
std::span<const uint8_t> withoutStartCode(const uint8_t* data, size_t length) {
  if (length > 4 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1) {
    return {data + 4, length - 4};
  }
  if (length > 3 && data[0] == 0 && data[1] == 0 && data[2] == 1) return {data + 3, length - 3};
  return {};
}

bool isH264(int32_t videoFormat) { return (videoFormat & 0xff) != 0; }

}  // namespace

std::shared_ptr<VideoDecoderRenderer> VideoDecoderRenderer::create(
    const std::shared_ptr<ui::View>& view, const std::shared_ptr<ConnectionCallbacks>& callbacks) {
  std::shared_ptr<VideoDecoderRenderer> renderer(new VideoDecoderRenderer(view, callbacks));
  renderer->reinitializeDisplayLayer();
  return renderer;
}

VideoDecoderRenderer::VideoDecoderRenderer(const std::shared_ptr<ui::View>& view,
                                           const std::shared_ptr<ConnectionCallbacks>& callbacks)
    : view_(view), callbacks_(callbacks) {}

VideoDecoderRenderer::~VideoDecoderRenderer() {
  if (displayLink_) displayLink_->invalidate();
  // Decoding stops before the picture leaves the screen, so no late picture reaches it; the
  // presenter takes the removal to the main thread when this runs elsewhere.
  displayLayer_.reset();
  presentation_ = {};
}

std::vector<VideoDecoderRenderer::NalUnit> VideoDecoderRenderer::splitNalUnits(const uint8_t* data,
                                                                               size_t length) {
  std::vector<NalUnit> units;
  if (!data || length <= 4) return units;
  for (size_t i = 0; i + 4 < length; ++i) {
    if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) continue;
    if (!units.empty()) units.back().length = i - units.back().offset;
    units.push_back({i + 3, length - (i + 3)});
  }
  return units;
}

void VideoDecoderRenderer::setupWithVideoFormat(int32_t videoFormat, int32_t refreshRate) {
  {
    std::lock_guard lock(mutex_);
    videoFormat_ = videoFormat;
  }
  // A video start numbers its frames from 1 again: a picture already on show keeps showing the new
  // ones; a layer still hidden waits for its key frame as before.
  int64_t from = screenShowsFrom_->load();
  while (from != kHiddenFromScreen && !screenShowsFrom_->compare_exchange_weak(from, 0)) {
  }
  base::DispatchQueue::main().async([weak = weak_from_this(), refreshRate] {
    auto self = weak.lock();
    if (!self || self->stopped_) return;
    // A restart at a new size must not leave the previous link running.
    if (self->displayLink_) {
      self->displayLink_->invalidate();
      self->displayLink_.reset();
    }
    if (refreshRate <= 60) return;
    self->displayLink_ = base::DisplayLink::create([weak](base::DisplayLink&) {
      if (auto renderer = weak.lock()) renderer->displayLinkCallback();
    });
    self->displayLink_->setPreferredFramesPerSecond(refreshRate);
    self->displayLink_->addToRunLoop(base::RunLoop::main());
  });
}

void VideoDecoderRenderer::cleanup() {
  base::DispatchQueue::main().async([weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self || !self->displayLink_) return;
    self->displayLink_->invalidate();
    self->displayLink_.reset();
  });
}

// Pictures are shown as soon as they are decoded; the link only keeps the display at the
// stream's rate.
void VideoDecoderRenderer::displayLinkCallback() {}

bool VideoDecoderRenderer::readyForPictureData() const {
  std::lock_guard lock(mutex_);
  if (isH264(videoFormat_)) return !waitingForSps_ && !waitingForPps_;
  return !waitingForVps_ && !waitingForSps_ && !waitingForPps_;
}

int32_t VideoDecoderRenderer::submitDecodeBuffer(char* data, int32_t length, int32_t bufferType,
                                                 int32_t frameType, uint32_t,
                                                 uint32_t frameNumber) {
  switch (bufferType) {
    case kPicture:
      return submitPicture(data, length, frameType, frameNumber);
    case kSps:
    case kPps:
    case kVps:
      return submitParameterSet(data, length, bufferType);
    default:
      return 0;  // a kind of buffer this renderer has no use for
  }
}

int32_t VideoDecoderRenderer::submitParameterSet(const char* data, int32_t length,
                                                 int32_t bufferType) {
  if (!data || length <= 0) return -1;
  // A set must start with its start code and hold something after it; anything shorter would be
  // read past its end.
  std::span<const uint8_t> set =
      withoutStartCode(reinterpret_cast<const uint8_t*>(data), static_cast<size_t>(length));
  if (set.empty()) return -1;

  std::shared_ptr<const media::FormatDescription> built;
  {
    std::lock_guard lock(mutex_);
    switch (bufferType) {
      case kSps:
        spsData_.assign(set.begin(), set.end());
        waitingForSps_ = false;
        waitingForPps_ = true;
        break;
      case kPps:
        ppsData_.assign(set.begin(), set.end());
        waitingForPps_ = false;
        break;
      case kVps:
        vpsData_.assign(set.begin(), set.end());
        waitingForVps_ = false;
        waitingForSps_ = true;
        break;
    }
    const bool h264 = isH264(videoFormat_);
    const bool ready = h264 ? !waitingForSps_ && !waitingForPps_
                            : !waitingForVps_ && !waitingForSps_ && !waitingForPps_;
    if (!ready) return 0;
    media::MediaStatus status = media::MediaStatus::ok;
    built =
        h264 ? media::FormatDescription::createFromH264ParameterSets(spsData_, ppsData_, 4, &status)
             : media::FormatDescription::createFromHevcParameterSets(vpsData_, spsData_, ppsData_,
                                                                     4, &status);
    formatDesc_ = built;
    if (!built) {
      if (h264) {
        Log(3, "Failed to create H264 format description: %d", static_cast<int>(status));
      } else {
        Log(3, "Failed to create HEVC format description: %d", static_cast<int>(status));
      }
      return 0;
    }
  }
  // Sent again before every key frame: the layout (and so the zoom) changes only with the size.
  base::DispatchQueue::main().async([weak = weak_from_this()] {
    auto self = weak.lock();
    if (self && !self->stopped_) self->updateVideoLayoutIfSizeChanged();
  });
  return 0;
}

// Each unit's length field lives in the block buffer's own bytes (one allocation for the frame);
// the payloads stay where they are in the frame, whose start codes are left intact so that the
// decoder can also read the frame as it came.
media::MediaStatus VideoDecoderRenderer::updateBufferForRange(media::BlockBuffer& block,
                                                              uint8_t* frame, size_t frameLength,
                                                              size_t offset, size_t length,
                                                              bool& frameOwned) {
  const uint8_t lengthField[4] = {static_cast<uint8_t>(length >> 24),
                                  static_cast<uint8_t>(length >> 16),
                                  static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
  const size_t at = block.dataLength();
  media::MediaStatus status = block.appendAllocatedBlock(4);
  if (status != media::MediaStatus::ok) {
    Log(3, "CMBlockBufferAppendMemoryBlock failed: %d", static_cast<int>(status));
    return status;
  }
  status = block.appendMemoryBlock(frame, frameLength,
                                   frameOwned ? nullptr : media::BlockBuffer::freeDeallocator(),
                                   offset, length);
  if (status != media::MediaStatus::ok) {
    Log(3, "CMBlockBufferAppendMemoryBlock failed: %d", static_cast<int>(status));
    return status;
  }
  frameOwned = true;
  status = block.replaceDataBytes(lengthField, at, 4);
  if (status != media::MediaStatus::ok) {
    Log(3, "CMBlockBufferReplaceDataBytes failed: %d", static_cast<int>(status));
  }
  return status;
}

int32_t VideoDecoderRenderer::submitPicture(char* data, int32_t length, int32_t frameType,
                                            uint32_t frameNumber) {
  if (!data) return -1;
  auto* frame = reinterpret_cast<uint8_t*>(data);
  std::shared_ptr<const media::FormatDescription> format;
  std::shared_ptr<media::SampleBufferDisplayLayer> layer;
  {
    std::lock_guard lock(mutex_);
    format = formatDesc_;
    layer = displayLayer_;
  }
  if (!format || !layer) {
    std::free(frame);
    return -1;
  }
  if (length <= 0) {
    std::free(frame);
    return 0;  // a unit of parameter sets only: nothing to show
  }
  if (layer->status() == media::SampleBufferDisplayLayer::Status::failed) {
    std::optional<media::DecodeError> error = layer->error();
    Log(3, "Display layer rendering failed: %s", error ? error->description.c_str() : "");
    replaceFailedDisplayLayer(std::move(layer));
    std::free(frame);
    return -1;
  }

  const size_t frameLength = static_cast<size_t>(length);
  std::vector<NalUnit> units = splitNalUnits(frame, frameLength);
  std::shared_ptr<media::BlockBuffer> block = media::BlockBuffer::createEmpty();
  if (!block) {
    Log(3, "CMBlockBufferCreateEmpty failed: %d", -1);
    std::free(frame);
    return -1;
  }
  block->reserve(2 * units.size(), 4 * units.size());
  bool frameOwned = false;
  for (const NalUnit& unit : units) {
    if (unit.length == 0) continue;  // a start code with nothing behind it
    if (updateBufferForRange(*block, frame, frameLength, unit.offset, unit.length, frameOwned) !=
        media::MediaStatus::ok) {
      if (!frameOwned) std::free(frame);
      return -1;
    }
  }
  // Nothing in the frame looked like a picture: there is nothing to show.
  if (!frameOwned) {
    std::free(frame);
    return 0;
  }

  media::MediaStatus status = media::MediaStatus::ok;
  std::shared_ptr<media::SampleBuffer> sample =
      media::SampleBuffer::create(std::move(block), format, &status);
  if (!sample) {
    Log(3, "CMSampleBufferCreate failed: %d", static_cast<int>(status));
    return -1;
  }
  media::SampleAttachments& attachments = sample->attachments();
  attachments.displayImmediately = true;
  attachments.isDependedOnByOthers = true;
  attachments.notSync = frameType == 0;
  attachments.dependsOnOthers = frameType == 0;
  sample->setPresentationTimeStamp(frameNumber);
  sample->setAnnexBData({frame, frameLength});

  // Enqueued here, on the video thread: the layer is thread-safe, and a busy main thread must
  // not hold pictures back. A backlog that lasts drops to the next key frame; the -1 asks for
  // one, at most once a second, so an overloaded machine never sets off a storm of key frames.
  if (frameType == 1) {
    int64_t hidden = kHiddenFromScreen;
    screenShowsFrom_->compare_exchange_strong(hidden, frameNumber);
  }
  const media::SampleBufferDisplayLayer::EnqueueResult queued =
      layer->enqueueSampleBuffer(std::move(sample));
  if (queued.dropped > 0) queueDroppedFrames_.fetch_add(queued.dropped);
  // Refused by a failed or stopped layer (nothing dropped): the next layer needs a key frame.
  if (!queued.accepted) return queued.requestKeyFrame || queued.dropped == 0 ? -1 : 0;
  if (frameType == 1) {
    base::DispatchQueue::main().async([weak = weak_from_this(), layer, format] {
      auto self = weak.lock();
      if (self && !self->stopped_) self->keyFrameEnqueued(layer, format);
    });
  }
  return 0;
}

void VideoDecoderRenderer::setFixedDecodingForComparison(bool fixed) { g_fixedDecoding = fixed; }

void VideoDecoderRenderer::keyFrameEnqueued(
    const std::shared_ptr<media::SampleBufferDisplayLayer>& layer,
    std::shared_ptr<const media::FormatDescription> format) {
  if (displayLayer() != layer) return;  // a layer replaced since shows nothing more
  layer->setHidden(false);
  if (presentation_.setHidden) presentation_.setHidden(false);
  base::DispatchQueue::main().async([weak = weak_from_this(), format = std::move(format)] {
    auto self = weak.lock();
    if (!self || self->stopped_) return;
    // Laid out (which resets the zoom) for the first key frame of a layer, and after that only
    // when the picture or the view changed size: a key frame also follows every bitrate change
    // and every loss, and must not take the user's zoom away.
    const media::Size size = format->presentationSize();
    if (size.width > 0 && size.height > 0) {
      const gfx::Size videoSize{size.width, size.height};
      if (std::exchange(self->layoutOnNextKeyFrame_, false) || self->layoutDiffersFrom(videoSize)) {
        self->updateLayoutWithVideoSize(videoSize);
      }
    }
    if (auto callbacks = self->callbacks_.lock()) callbacks->videoContentShown();
  });
}

std::shared_ptr<media::SampleBufferDisplayLayer> VideoDecoderRenderer::makeDisplayLayerLocked()
    const {
  auto layer = std::make_shared<media::SampleBufferDisplayLayer>();
  layer->setHidden(true);
  screenShowsFrom_->store(kHiddenFromScreen);
  if (g_fixedDecoding.load()) {
    layer->setBacklogLimit(kFixedBacklogLimit);
    layer->setAdaptiveDecoding(false);
  } else {
    layer->setBacklogLimit(kBacklogLimit);
  }
  if (auto sink = layerSinkLocked()) layer->setFrameSink(std::move(sink));
  return layer;
}

void VideoDecoderRenderer::dropParameterSetsLocked() {
  waitingForSps_ = waitingForPps_ = waitingForVps_ = true;
  spsData_.clear();
  ppsData_.clear();
  vpsData_.clear();
  formatDesc_.reset();
}

void VideoDecoderRenderer::replaceFailedDisplayLayer(
    std::shared_ptr<media::SampleBufferDisplayLayer> failed) {
  std::shared_ptr<media::SampleBufferDisplayLayer> fresh;
  media::SampleBufferDisplayLayer::FrameSink sink;
  {
    std::lock_guard lock(mutex_);
    if (displayLayer_ != failed) return;  // replaced already
    fresh = makeDisplayLayerLocked();
    displayLayer_ = fresh;
    // The sets that went with the failed pictures go with them; the ones the transport sends in
    // answer to the refusal come after this and are kept, so one key frame restores the picture.
    dropParameterSetsLocked();
    sink = layerSinkLocked();
  }
  // A failed layer delivers nothing more; its last picture leaves the screen now, before the new
  // layer can have decoded anything (its parameter sets have yet to come on this thread).
  failed.reset();
  if (sink) sink(nullptr);
  // Never wait for the main thread here: it may be closing the transport, which waits for this
  // thread to end.
  base::DispatchQueue::main().async([weak = weak_from_this(), fresh = std::move(fresh)] {
    auto self = weak.lock();
    if (self && !self->stopped_) self->showNewDisplayLayer(fresh);
  });
}

void VideoDecoderRenderer::reinitializeDisplayLayer() {
  setupScrollViewIfNeeded();

  std::shared_ptr<media::SampleBufferDisplayLayer> layer;
  std::shared_ptr<media::SampleBufferDisplayLayer> old;
  {
    std::lock_guard lock(mutex_);
    layer = makeDisplayLayerLocked();
    old = std::exchange(displayLayer_, layer);
    dropParameterSetsLocked();
  }
  // The old layer's decoder thread ends here; its sink never waits for this thread.
  const bool replaced = old != nullptr;
  old.reset();
  // The new layer shows nothing until its next key frame, and neither does the screen. It has no
  // parameter sets yet, so nothing of its own can have reached the screen before this.
  if (replaced && presentation_.sink) presentation_.sink(nullptr);
  showNewDisplayLayer(layer);
}

void VideoDecoderRenderer::showNewDisplayLayer(
    const std::shared_ptr<media::SampleBufferDisplayLayer>& layer) {
  if (displayLayer() != layer || !scrollView_) return;
  layer->setVideoGravity(gravityFor(displayMode_));
  if (presentation_.setHidden) presentation_.setHidden(true);
  layoutOnNextKeyFrame_ = true;
  resetZoom();
  if (videoSize_.width > 1 && videoSize_.height > 1) {
    updateLayoutWithVideoSize(videoSize_);
  } else {
    videoSize_ = kDefaultVideoSize;
    const gfx::Size size = viewSize();
    scrollView_->setFrame({{}, size});
    videoContainer_->setTransform(gfx::AffineTransform::identity());
    videoContainer_->setFrame({{}, size});
    scrollView_->setContentSize(size);
    layer->setFrame({0, 0, size.width, size.height});
  }
}

void VideoDecoderRenderer::setupScrollViewIfNeeded() {
  if (scrollView_) return;
  std::shared_ptr<ui::View> view = view_.lock();
  const gfx::Rect bounds = view ? view->bounds() : gfx::Rect();
  scrollView_ = std::make_shared<ui::ScrollView>(bounds);
  // The picture is composited below the interface: everything over it stays clear.
  scrollView_->setBackgroundColor(gfx::Color::kClear);
  scrollView_->setMinimumZoomScale(1);
  scrollView_->setMaximumZoomScale(kMaximumLocalZoom);
  scrollView_->setDelegate(shared_from_this());
  scrollView_->setAutoresizingMask(ui::kAutoresizingFlexibleWidth |
                                   ui::kAutoresizingFlexibleHeight);
  scrollView_->setUserInteractionEnabled(false);
  scrollView_->setBounces(false);
  videoContainer_ = std::make_shared<ui::View>(gfx::Rect({}, bounds.size));
  videoContainer_->setBackgroundColor(gfx::Color::kClear);
  videoContainer_->setUserInteractionEnabled(false);
  scrollView_->addSubview(videoContainer_);
  scrollView_->setContentSize(bounds.size);
  if (view) view->addSubview(scrollView_);

  pinchGesture_ = std::make_shared<ui::PinchGestureRecognizer>();
  pinchGesture_->addTarget(shared_from_this(), &VideoDecoderRenderer::handlePinchGesture);
  pinchGesture_->setDelegate(shared_from_this());
  pinchGesture_->setCancelsTouchesInView(false);
  pinchGesture_->setDelaysTouchesEnded(false);
  if (view) view->addGestureRecognizer(pinchGesture_);

  videoSize_ = kDefaultVideoSize;
  currentZoomScale_ = 1;
  displayMode_ = StreamDisplayModeNormal;
  localPinchZoomEnabled_ = true;
  presentVideoContainer();
}

void VideoDecoderRenderer::presentVideoContainer() {
  std::shared_ptr<VideoPresenter> presenter = VideoPresenter::shared();
  if (!presenter) return;
  presentation_ = presenter->present(videoContainer_, gravityFor(displayMode_));
  std::shared_ptr<media::SampleBufferDisplayLayer> layer;
  media::SampleBufferDisplayLayer::FrameSink sink;
  {
    std::lock_guard lock(mutex_);
    screenSink_ = presentation_.sink;
    layer = displayLayer_;
    sink = layerSinkLocked();
  }
  if (layer) layer->setFrameSink(std::move(sink));
}

media::SampleBufferDisplayLayer::FrameSink VideoDecoderRenderer::layerSinkLocked() const {
  if (!screenSink_) return frameSink_;
  // The screen gets pictures from the first key frame after the layer was hidden on: a sync
  // frame of another type decoded meanwhile must not show when the layer shows.
  return [screen = screenSink_, caller = frameSink_,
          showsFrom = screenShowsFrom_](std::shared_ptr<const media::DecodedFrame> frame) {
    const int64_t from = showsFrom->load();
    if (!frame ||
        (from != kHiddenFromScreen && frame->presentationTimeStamp.value_or(from) >= from)) {
      screen(frame);
    }
    if (caller) caller(std::move(frame));
  };
}
gfx::Size VideoDecoderRenderer::viewSize() const {
  std::shared_ptr<ui::View> view = view_.lock();
  return view ? view->bounds().size : gfx::Size();
}

void VideoDecoderRenderer::updateVideoLayout() {
  std::shared_ptr<const media::FormatDescription> format = formatDescription();
  if (format) {
    media::Size size = format->presentationSize();
    if (size.width > 0 && size.height > 0) {
      updateLayoutWithVideoSize({size.width, size.height});
      return;
    }
  }
  if (videoSize_.width > 1 && videoSize_.height > 1) updateLayoutWithVideoSize(videoSize_);
}

void VideoDecoderRenderer::updateVideoLayoutIfSizeChanged() {
  std::shared_ptr<const media::FormatDescription> format = formatDescription();
  const media::Size size = format ? format->presentationSize() : media::Size{};
  const gfx::Size videoSize =
      size.width > 0 && size.height > 0 ? gfx::Size{size.width, size.height} : videoSize_;
  if (layoutDiffersFrom(videoSize)) updateLayoutWithVideoSize(videoSize);
}

bool VideoDecoderRenderer::layoutDiffersFrom(gfx::Size videoSize) const {
  return !laidOut_ || laidOut_->videoSize != videoSize || laidOut_->viewSize != viewSize();
}

void VideoDecoderRenderer::stop() { stopped_ = true; }

void VideoDecoderRenderer::updateLayoutWithVideoSize(gfx::Size videoSize) {
  if (!(videoSize.width > 0 && videoSize.height > 0)) return;
  std::shared_ptr<ui::View> view = view_.lock();
  if (!view || !scrollView_) return;
  const gfx::Rect bounds = view->bounds();
  if (!(bounds.size.width > 0 && bounds.size.height > 0)) return;
  laidOut_ = LaidOut{videoSize, bounds.size};

  gfx::Size fitted = bounds.size;
  gfx::Point origin = bounds.origin;
  if (displayMode_ != StreamDisplayModeStretch) {
    const double scale =
        std::min(bounds.size.width / videoSize.width, bounds.size.height / videoSize.height);
    fitted = videoSize * scale;
    origin = {bounds.origin.x + (bounds.size.width - fitted.width) / 2,
              bounds.origin.y + (bounds.size.height - fitted.height) / 2};
  }
  scrollView_->setFrame({origin, fitted});
  videoContainer_->setTransform(gfx::AffineTransform::identity());
  videoContainer_->setFrame({{}, fitted});
  if (std::shared_ptr<media::SampleBufferDisplayLayer> layer = displayLayer()) {
    layer->setVideoGravity(gravityFor(displayMode_));
    layer->setFrame({0, 0, fitted.width, fitted.height});
  }
  if (presentation_.setGravity) presentation_.setGravity(gravityFor(displayMode_));
  scrollView_->setContentSize(fitted);
  resetZoom();
  notifyViewportDidChange();
}

void VideoDecoderRenderer::applyDisplayMode(int64_t displayMode) {
  displayMode_ =
      displayMode == StreamDisplayModeStretch ? StreamDisplayModeStretch : StreamDisplayModeNormal;
  // Laid out with the stream's own size: the assumed 16:9 size would fit a picture of another
  // shape into the wrong rectangle until the next key frame.
  base::DispatchQueue::main().async([weak = weak_from_this()] {
    auto self = weak.lock();
    if (self && !self->stopped_) self->updateVideoLayout();
  });
}

void VideoDecoderRenderer::setLocalPinchZoomEnabled(bool enabled) {
  localPinchZoomEnabled_ = enabled;
  if (pinchGesture_) pinchGesture_->setEnabled(false);
  if (scrollView_) scrollView_->setMaximumZoomScale(enabled ? kMaximumLocalZoom : 1.0);
  if (enabled) return;
  resetZoom();
  notifyViewportDidChange();
}

double VideoDecoderRenderer::viewportScale() const { return zoomScale(); }

double VideoDecoderRenderer::zoomScale() const {
  return scrollView_ ? scrollView_->zoomScale() : 1;
}

double VideoDecoderRenderer::maximumZoomScale() const {
  return scrollView_ ? scrollView_->maximumZoomScale() : 1;
}

gfx::Point VideoDecoderRenderer::contentOffset() const {
  return scrollView_ ? scrollView_->contentOffset() : gfx::Point();
}

gfx::Size VideoDecoderRenderer::contentSize() const {
  return scrollView_ ? scrollView_->contentSize() : gfx::Size();
}

gfx::Rect VideoDecoderRenderer::scrollViewFrame() const {
  return scrollView_ ? scrollView_->frame() : gfx::Rect();
}

gfx::Size VideoDecoderRenderer::scrollViewSize() const {
  return scrollView_ ? scrollView_->bounds().size : gfx::Size();
}

bool VideoDecoderRenderer::canPanViewportByDelta(gfx::Point delta) const {
  if (!localPinchZoomEnabled_ || !(zoomScale() > 1)) return false;
  const gfx::Point offset = contentOffset();
  const gfx::Point max = clampedOffset({1e300, 1e300});
  return (delta.x > 0 && offset.x > 0) || (delta.x < 0 && offset.x < max.x) ||
         (delta.y > 0 && offset.y > 0) || (delta.y < 0 && offset.y < max.y);
}

void VideoDecoderRenderer::panViewportByDelta(gfx::Point delta) {
  if (!localPinchZoomEnabled_ || !(zoomScale() > 1)) return;
  setContentOffsetIfChanged(clampedOffset(contentOffset() - delta));
  notifyViewportDidChange();
}

void VideoDecoderRenderer::setViewportScale(double scale, gfx::Point anchor) {
  if (!localPinchZoomEnabled_ || !scrollView_) return;
  const double s = std::clamp(scale, 1.0, maximumZoomScale());
  if (!(s >= 1)) return;  // NaN
  zoomToRectAround(anchor, s);
  currentZoomScale_ = zoomScale();
  notifyViewportDidChange();
}

gfx::Point VideoDecoderRenderer::mapViewPointToVideoPoint(gfx::Point point,
                                                          const gfx::Rect& videoRegion) const {
  const double width = videoRegion.size.width;
  const double height = videoRegion.size.height;
  if (!(width > 0 && height > 0)) return {};
  const double z = zoomScale();
  const gfx::Point offset = contentOffset();
  const double x = std::clamp(point.x - videoRegion.origin.x, 0.0, width);
  const double y = std::clamp(point.y - videoRegion.origin.y, 0.0, height);
  return {std::clamp((x + offset.x) / z, 0.0, width), std::clamp((y + offset.y) / z, 0.0, height)};
}

gfx::Point VideoDecoderRenderer::mapVideoPointToViewPoint(gfx::Point point,
                                                          const gfx::Rect& videoRegion) const {
  const double width = videoRegion.size.width;
  const double height = videoRegion.size.height;
  if (!(width > 0 && height > 0)) return {};
  const double z = zoomScale();
  const gfx::Point offset = contentOffset();
  return {std::clamp(point.x, 0.0, width) * z - offset.x + videoRegion.origin.x,
          std::clamp(point.y, 0.0, height) * z - offset.y + videoRegion.origin.y};
}

std::shared_ptr<ui::View> VideoDecoderRenderer::viewForZooming(ui::ScrollView&) {
  return videoContainer_;
}

void VideoDecoderRenderer::scrollViewDidZoom(ui::ScrollView& scrollView) {
  currentZoomScale_ = scrollView.zoomScale();
  scrollView.setContentSize(scrollView.bounds().size * scrollView.zoomScale());
  setContentOffsetIfChanged(clampedOffset(scrollView.contentOffset()));
  notifyViewportDidChange();
}

void VideoDecoderRenderer::scrollViewDidScroll(ui::ScrollView&) { notifyViewportDidChange(); }

void VideoDecoderRenderer::handlePinchGesture(ui::PinchGestureRecognizer& recognizer) {
  std::shared_ptr<ui::View> view = view_.lock();
  handlePinchGesture(recognizer.state(), recognizer.scale(), recognizer.locationInView(view.get()));
}

void VideoDecoderRenderer::handlePinchGesture(ui::GestureRecognizerState state, double scale,
                                              gfx::Point location) {
  if (!localPinchZoomEnabled_ || !scrollView_) return;
  switch (state) {
    case ui::GestureRecognizerState::kBegan:
      pinchStartZoomScale_ = zoomScale();
      break;
    case ui::GestureRecognizerState::kChanged: {
      const double s = std::clamp(pinchStartZoomScale_ * scale, 1.0, maximumZoomScale());
      if (s >= 1) zoomToRectAround(location, s);
      break;
    }
    case ui::GestureRecognizerState::kEnded:
    case ui::GestureRecognizerState::kCancelled:
      currentZoomScale_ = zoomScale();
      pinchStartZoomScale_ = zoomScale();
      break;
    default:
      break;
  }
}

bool VideoDecoderRenderer::gestureRecognizerShouldBegin(ui::GestureRecognizer& recognizer) {
  if (!localPinchZoomEnabled_) return false;
  if (dynamic_cast<ui::PinchGestureRecognizer*>(&recognizer)) {
    return recognizer.numberOfTouches() > 1;
  }
  return true;
}

bool VideoDecoderRenderer::gestureRecognizerShouldRecognizeSimultaneously(ui::GestureRecognizer&,
                                                                          ui::GestureRecognizer&) {
  return true;
}

void VideoDecoderRenderer::setFrameSink(media::SampleBufferDisplayLayer::FrameSink sink) {
  std::shared_ptr<media::SampleBufferDisplayLayer> layer;
  {
    std::lock_guard lock(mutex_);
    frameSink_ = std::move(sink);
    sink = layerSinkLocked();
    layer = displayLayer_;
  }
  if (layer) layer->setFrameSink(std::move(sink));
}

std::shared_ptr<media::SampleBufferDisplayLayer> VideoDecoderRenderer::displayLayer() const {
  std::lock_guard lock(mutex_);
  return displayLayer_;
}

std::shared_ptr<const media::FormatDescription> VideoDecoderRenderer::formatDescription() const {
  std::lock_guard lock(mutex_);
  return formatDesc_;
}

int32_t VideoDecoderRenderer::videoFormat() const {
  std::lock_guard lock(mutex_);
  return videoFormat_;
}

// Zooms to `scale` on a rectangle of the scroll view's shape centred on the content under the
// view point.
void VideoDecoderRenderer::zoomToRectAround(gfx::Point viewPoint, double scale) {
  const gfx::Point center = containerPointForViewPoint(viewPoint);
  const gfx::Size bounds = scrollViewSize();
  const gfx::Size size{bounds.width / scale, bounds.height / scale};
  scrollView_->zoomToRect({{center.x - size.width / 2, center.y - size.height / 2}, size}, false);
}

// An anchor is where the content under it sits in the unzoomed picture, so zooming from an already
// zoomed picture stays on what the user points at.
gfx::Point VideoDecoderRenderer::containerPointForViewPoint(gfx::Point point) const {
  const double z = zoomScale() > 0 ? zoomScale() : 1;
  const gfx::Point inScrollView = point - scrollViewFrame().origin + contentOffset();
  const gfx::Size bounds = scrollViewSize();
  return {std::clamp(inScrollView.x / z, 0.0, std::max(bounds.width, 0.0)),
          std::clamp(inScrollView.y / z, 0.0, std::max(bounds.height, 0.0))};
}

gfx::Point VideoDecoderRenderer::clampedOffset(gfx::Point offset) const {
  const gfx::Size content = contentSize();
  const gfx::Size bounds = scrollViewSize();
  const double maxX = std::max(content.width - bounds.width, 0.0);
  const double maxY = std::max(content.height - bounds.height, 0.0);
  return {std::clamp(offset.x, 0.0, maxX), std::clamp(offset.y, 0.0, maxY)};
}

void VideoDecoderRenderer::setContentOffsetIfChanged(gfx::Point offset) {
  if (scrollView_ && offset != scrollView_->contentOffset()) scrollView_->setContentOffset(offset);
}

void VideoDecoderRenderer::resetZoom() {
  if (scrollView_) {
    scrollView_->setZoomScale(1);
    scrollView_->setContentOffset({});
  }
  currentZoomScale_ = 1;
}

void VideoDecoderRenderer::notifyViewportDidChange() {
  std::shared_ptr<ui::View> view = view_.lock();
  if (!view) return;
  base::NotificationCenter::defaultCenter().post(StreamViewportDidChangeNotification,
                                                 static_cast<const void*>(view.get()));
}

}  // namespace farview
