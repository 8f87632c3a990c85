#include "stream/session/VideoDecoderRenderer.h"

#include <algorithm>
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
#include "ui/View.h"

namespace farview {
namespace {

constexpr int64_t kDisplayModeStretch = 4001;
constexpr int64_t kDisplayModeNormal = 4002;
constexpr double kMaximumLocalZoom = 4.0;
constexpr gfx::Size kDefaultVideoSize{1920, 1080};

enum BufferType : int32_t { kPicture = 0, kSps = 1, kPps = 2, kVps = 3 };

media::SampleBufferDisplayLayer::VideoGravity gravityFor(int64_t displayMode) {
  return displayMode == kDisplayModeStretch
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
  base::DispatchQueue::main().async([weak = weak_from_this(), refreshRate] {
    auto self = weak.lock();
    if (!self) return;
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
                                                 int32_t frameType, uint32_t) {
  switch (bufferType) {
    case kPicture:
      return submitPicture(data, length, frameType);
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
  base::DispatchQueue::main().async([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->updateVideoLayout();
  });
  return 0;
}

media::MediaStatus VideoDecoderRenderer::updateBufferForRange(media::BlockBuffer& block,
                                                              uint8_t* frame, size_t frameLength,
                                                              size_t offset, size_t length,
                                                              bool& frameOwned) {
  const uint8_t lengthField[4] = {static_cast<uint8_t>(length >> 24),
                                  static_cast<uint8_t>(length >> 16),
                                  static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
  const size_t at = block.dataLength();
  media::MediaStatus status;
  // A unit behind a 4-byte start code at the start of the frame takes its length field in place
  // of the start code, so the whole unit is one block of the frame.
  if (!frameOwned && offset == 4 && frame[0] == 0) {
    status = block.appendMemoryBlock(frame, frameLength, media::BlockBuffer::freeDeallocator(), 0,
                                     length + 4);
    if (status != media::MediaStatus::ok) {
      Log(3, "CMBlockBufferAppendMemoryBlock failed: %d", static_cast<int>(status));
      return status;
    }
    frameOwned = true;
  } else {
    status = block.appendAllocatedBlock(4);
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
  }
  status = block.replaceDataBytes(lengthField, at, 4);
  if (status != media::MediaStatus::ok) {
    Log(3, "CMBlockBufferReplaceDataBytes failed: %d", static_cast<int>(status));
  }
  return status;
}

int32_t VideoDecoderRenderer::submitPicture(char* data, int32_t length, int32_t frameType) {
  if (!data) return -1;
  auto* frame = reinterpret_cast<uint8_t*>(data);
  std::shared_ptr<const media::FormatDescription> format;
  std::shared_ptr<media::SampleBufferDisplayLayer> layer;
  {
    std::lock_guard lock(mutex_);
    format = formatDesc_;
    layer = displayLayer_;
  }
  if (!format || reinitPending_.load(std::memory_order_acquire)) {
    std::free(frame);
    return -1;
  }
  if (length <= 0) {
    std::free(frame);
    return 0;  // a unit of parameter sets only: nothing to show
  }
  if (layer && layer->status() == media::SampleBufferDisplayLayer::Status::failed) {
    std::optional<media::DecodeError> error = layer->error();
    Log(3, "Display layer rendering failed: %s", error ? error->description.c_str() : "");
    requestDisplayLayerReinitialization();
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

  base::DispatchQueue::main().async(
      [weak = weak_from_this(), sample = std::move(sample), frameType]() mutable {
        auto self = weak.lock();
        if (!self) return;
        std::shared_ptr<media::SampleBufferDisplayLayer> layer = self->displayLayer();
        if (!layer) return;
        layer->enqueueSampleBuffer(sample);
        if (frameType != 1) return;
        layer->setHidden(false);
        base::DispatchQueue::main().async([weak, format = sample->formatDescription()] {
          auto self = weak.lock();
          if (!self) return;
          media::Size size = format->presentationSize();
          if (size.width > 0 && size.height > 0) {
            self->updateLayoutWithVideoSize({size.width, size.height});
          }
          if (auto callbacks = self->callbacks_.lock()) callbacks->videoContentShown();
        });
      });
  return 0;
}

void VideoDecoderRenderer::requestDisplayLayerReinitialization() {
  if (reinitPending_.exchange(true, std::memory_order_acq_rel)) return;
  // Never wait for the main thread here: it may be closing the transport, which waits for this
  // thread to end.
  base::DispatchQueue::main().async([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->reinitializeDisplayLayer();
  });
}

void VideoDecoderRenderer::reinitializeDisplayLayer() {
  setupScrollViewIfNeeded();

  auto layer = std::make_shared<media::SampleBufferDisplayLayer>();
  layer->setVideoGravity(gravityFor(displayMode_));
  layer->setHidden(true);
  std::shared_ptr<media::SampleBufferDisplayLayer> old;
  {
    std::lock_guard lock(mutex_);
    if (frameSink_) layer->setFrameSink(frameSink_);
    old = std::exchange(displayLayer_, layer);
    waitingForSps_ = waitingForPps_ = waitingForVps_ = true;
    spsData_.clear();
    ppsData_.clear();
    vpsData_.clear();
    formatDesc_.reset();
  }
  // The old layer's decoder thread ends here; its sink never waits for this thread.
  old.reset();

  resetZoom();
  if (videoSize_.width > 1 && videoSize_.height > 1) {
    updateLayoutWithVideoSize(videoSize_);
  } else {
    videoSize_ = kDefaultVideoSize;
    gfx::Size size = viewSize();
    scrollFrame_ = {{}, size};
    contentSize_ = size;
    layer->setFrame({0, 0, size.width, size.height});
    applyGeometry();
  }
  reinitPending_.store(false, std::memory_order_release);
}

void VideoDecoderRenderer::setupScrollViewIfNeeded() {
  if (scrollView_) return;
  std::shared_ptr<ui::View> view = view_.lock();
  const gfx::Rect bounds = view ? view->bounds() : gfx::Rect();
  scrollView_ = std::make_shared<ui::View>(bounds);
  scrollView_->setBackgroundColor(gfx::Color::kBlack);
  scrollView_->setAutoresizingMask(ui::kAutoresizingFlexibleWidth |
                                   ui::kAutoresizingFlexibleHeight);
  scrollView_->setUserInteractionEnabled(false);
  scrollView_->setClipsToBounds(true);
  videoContainer_ = std::make_shared<ui::View>(gfx::Rect({}, bounds.size));
  videoContainer_->setBackgroundColor(gfx::Color::kClear);
  videoContainer_->setUserInteractionEnabled(false);
  scrollView_->addSubview(videoContainer_);
  if (view) view->addSubview(scrollView_);

  scrollFrame_ = bounds;
  contentSize_ = bounds.size;
  minimumZoomScale_ = 1;
  maximumZoomScale_ = kMaximumLocalZoom;
  zoomScale_ = 1;
  pinchGestureEnabled_ = true;
  videoSize_ = kDefaultVideoSize;
  currentZoomScale_ = 1;
  displayMode_ = kDisplayModeNormal;
  localPinchZoomEnabled_ = true;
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

void VideoDecoderRenderer::updateLayoutWithVideoSize(gfx::Size videoSize) {
  if (!(videoSize.width > 0 && videoSize.height > 0)) return;
  std::shared_ptr<ui::View> view = view_.lock();
  if (!view) return;
  const gfx::Rect bounds = view->bounds();
  if (!(bounds.size.width > 0 && bounds.size.height > 0)) return;

  gfx::Size fitted = bounds.size;
  gfx::Point origin = bounds.origin;
  if (displayMode_ != kDisplayModeStretch) {
    const double scale =
        std::min(bounds.size.width / videoSize.width, bounds.size.height / videoSize.height);
    fitted = videoSize * scale;
    origin = {bounds.origin.x + (bounds.size.width - fitted.width) / 2,
              bounds.origin.y + (bounds.size.height - fitted.height) / 2};
  }
  scrollFrame_ = {origin, fitted};
  if (std::shared_ptr<media::SampleBufferDisplayLayer> layer = displayLayer()) {
    layer->setVideoGravity(gravityFor(displayMode_));
    layer->setFrame({0, 0, fitted.width, fitted.height});
  }
  resetZoom();
  applyGeometry();
  notifyViewportDidChange();
}

void VideoDecoderRenderer::applyDisplayMode(int64_t displayMode) {
  displayMode_ = displayMode == kDisplayModeStretch ? kDisplayModeStretch : kDisplayModeNormal;
  // Laid out with the stream's own size: the assumed 16:9 size would fit a picture of another
  // shape into the wrong rectangle until the next key frame.
  base::DispatchQueue::main().async([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->updateVideoLayout();
  });
}

void VideoDecoderRenderer::setLocalPinchZoomEnabled(bool enabled) {
  localPinchZoomEnabled_ = enabled;
  pinchGestureEnabled_ = false;
  maximumZoomScale_ = enabled ? kMaximumLocalZoom : 1.0;
  if (enabled) return;
  resetZoom();
  applyGeometry();
  notifyViewportDidChange();
}

bool VideoDecoderRenderer::canPanViewportByDelta(gfx::Point delta) const {
  if (!localPinchZoomEnabled_ || !(zoomScale_ > 1)) return false;
  const double maxX = std::max(contentSize_.width - scrollFrame_.size.width, 0.0);
  const double maxY = std::max(contentSize_.height - scrollFrame_.size.height, 0.0);
  return (delta.x > 0 && contentOffset_.x > 0) || (delta.x < 0 && contentOffset_.x < maxX) ||
         (delta.y > 0 && contentOffset_.y > 0) || (delta.y < 0 && contentOffset_.y < maxY);
}

void VideoDecoderRenderer::panViewportByDelta(gfx::Point delta) {
  if (!localPinchZoomEnabled_ || !(zoomScale_ > 1)) return;
  contentOffset_ = clampedOffset(contentOffset_ - delta);
  applyGeometry();
  notifyViewportDidChange();
}

void VideoDecoderRenderer::setViewportScale(double scale, gfx::Point anchor) {
  if (!localPinchZoomEnabled_) return;
  const double s = std::clamp(scale, 1.0, maximumZoomScale_);
  if (!(s >= 1)) return;  // NaN
  const gfx::Point center = containerPointForViewPoint(anchor);
  const gfx::Size size{scrollFrame_.size.width / s, scrollFrame_.size.height / s};
  zoomToRect({{center.x - size.width / 2, center.y - size.height / 2}, size});
  currentZoomScale_ = zoomScale_;
  notifyViewportDidChange();
}

gfx::Point VideoDecoderRenderer::mapViewPointToVideoPoint(gfx::Point point,
                                                          const gfx::Rect& videoRegion) const {
  const double width = videoRegion.size.width;
  const double height = videoRegion.size.height;
  if (!(width > 0 && height > 0)) return {};
  const double z = zoomScale_;
  const double x = std::clamp(point.x - videoRegion.origin.x, 0.0, width);
  const double y = std::clamp(point.y - videoRegion.origin.y, 0.0, height);
  return {std::clamp((x + contentOffset_.x) / z, 0.0, width),
          std::clamp((y + contentOffset_.y) / z, 0.0, height)};
}

gfx::Point VideoDecoderRenderer::mapVideoPointToViewPoint(gfx::Point point,
                                                          const gfx::Rect& videoRegion) const {
  const double width = videoRegion.size.width;
  const double height = videoRegion.size.height;
  if (!(width > 0 && height > 0)) return {};
  const double z = zoomScale_;
  return {std::clamp(point.x, 0.0, width) * z - contentOffset_.x + videoRegion.origin.x,
          std::clamp(point.y, 0.0, height) * z - contentOffset_.y + videoRegion.origin.y};
}

void VideoDecoderRenderer::scrollViewDidZoom() {
  currentZoomScale_ = zoomScale_;
  contentSize_ = scrollFrame_.size * zoomScale_;
  gfx::Point clamped = clampedOffset(contentOffset_);
  if (clamped != contentOffset_) contentOffset_ = clamped;
  applyGeometry();
  notifyViewportDidChange();
}

void VideoDecoderRenderer::scrollViewDidScroll() { notifyViewportDidChange(); }

void VideoDecoderRenderer::handlePinchGesture(const PinchGesture& gesture) {
  if (!localPinchZoomEnabled_) return;
  switch (gesture.state) {
    case PinchGesture::State::kBegan:
      pinchStartZoomScale_ = zoomScale_;
      break;
    case PinchGesture::State::kChanged: {
      const double s = std::clamp(pinchStartZoomScale_ * gesture.scale, 1.0, maximumZoomScale_);
      if (!(s >= 1)) return;
      const gfx::Point center = containerPointForViewPoint(gesture.location);
      const gfx::Size size{scrollFrame_.size.width / s, scrollFrame_.size.height / s};
      zoomToRect({{center.x - size.width / 2, center.y - size.height / 2}, size});
      break;
    }
    case PinchGesture::State::kEnded:
    case PinchGesture::State::kCancelled:
      currentZoomScale_ = zoomScale_;
      pinchStartZoomScale_ = zoomScale_;
      break;
  }
}

bool VideoDecoderRenderer::gestureRecognizerShouldBegin(bool isPinch, int numberOfTouches) const {
  if (!localPinchZoomEnabled_) return false;
  if (isPinch) return numberOfTouches > 1;
  return true;
}

void VideoDecoderRenderer::setFrameSink(media::SampleBufferDisplayLayer::FrameSink sink) {
  std::shared_ptr<media::SampleBufferDisplayLayer> layer;
  {
    std::lock_guard lock(mutex_);
    frameSink_ = sink;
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

// Zooms so that `rect` (in the unzoomed picture's coordinates) fills the scroll view as far as the
// zoom limits allow, centred on the rectangle's centre.
void VideoDecoderRenderer::zoomToRect(const gfx::Rect& rect) {
  const gfx::Size bounds = scrollFrame_.size;
  if (!(bounds.width > 0 && bounds.height > 0 && rect.size.width > 0 && rect.size.height > 0)) {
    return;
  }
  const double z =
      std::clamp(std::min(bounds.width / rect.size.width, bounds.height / rect.size.height),
                 minimumZoomScale_, maximumZoomScale_);
  zoomScale_ = z;
  contentSize_ = bounds * z;
  const gfx::Point center{rect.origin.x + rect.size.width / 2,
                          rect.origin.y + rect.size.height / 2};
  contentOffset_ =
      clampedOffset({center.x * z - bounds.width / 2, center.y * z - bounds.height / 2});
  scrollViewDidZoom();
}

// An anchor is where the content under it sits in the unzoomed picture, so zooming from an already
// zoomed picture stays on what the user points at.
gfx::Point VideoDecoderRenderer::containerPointForViewPoint(gfx::Point point) const {
  const double z = zoomScale_ > 0 ? zoomScale_ : 1;
  const gfx::Point inScrollView = point - scrollFrame_.origin + contentOffset_;
  return {std::clamp(inScrollView.x / z, 0.0, std::max(scrollFrame_.size.width, 0.0)),
          std::clamp(inScrollView.y / z, 0.0, std::max(scrollFrame_.size.height, 0.0))};
}

gfx::Point VideoDecoderRenderer::clampedOffset(gfx::Point offset) const {
  const double maxX = std::max(contentSize_.width - scrollFrame_.size.width, 0.0);
  const double maxY = std::max(contentSize_.height - scrollFrame_.size.height, 0.0);
  return {std::clamp(offset.x, 0.0, maxX), std::clamp(offset.y, 0.0, maxY)};
}

void VideoDecoderRenderer::resetZoom() {
  zoomScale_ = 1;
  contentOffset_ = {};
  contentSize_ = scrollFrame_.size;
  currentZoomScale_ = 1;
}

// Mirrors the model into the views: the scroll view's bounds origin is the offset into the zoomed
// picture, and the container is the unzoomed picture scaled about its centre.
void VideoDecoderRenderer::applyGeometry() {
  if (!scrollView_) return;
  scrollView_->setFrame(scrollFrame_);
  scrollView_->setBounds({contentOffset_, scrollFrame_.size});
  videoContainer_->setTransform(gfx::AffineTransform::identity());
  videoContainer_->setFrame({{}, scrollFrame_.size});
  videoContainer_->setTransform(gfx::AffineTransform::scale(zoomScale_, zoomScale_));
  videoContainer_->setCenter(
      {scrollFrame_.size.width * zoomScale_ / 2, scrollFrame_.size.height * zoomScale_ / 2});
}

void VideoDecoderRenderer::notifyViewportDidChange() {
  std::shared_ptr<ui::View> view = view_.lock();
  if (!view) return;
  base::NotificationCenter::defaultCenter().post(StreamViewportDidChangeNotification,
                                                 static_cast<const void*>(view.get()));
}

}  // namespace farview
