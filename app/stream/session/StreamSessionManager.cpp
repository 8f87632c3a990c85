/*
 * Runs one streaming session for the screen. A start builds a renderer around the render view,
 * then a connection around that renderer, and queues the connection as an operation. Display mode,
 * touch mode and zoom lock are remembered here and applied to the renderer if there is one, while
 * stream choices such as resolution or bitrate go straight to the connection and are dropped when
 * there is none. A stop detaches the view, silences the renderer and then terminates the
 * connection. The statistics getters read the connection's last completed window.
 */
#include "stream/session/StreamSessionManager.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "base/OperationQueue.h"
#include "stream/session/Connection.h"
#include "stream/session/StreamViewportMapping.h"
#include "stream/session/TransportLibrary.h"
#include "stream/session/VideoDecoderRenderer.h"
#include "stream/settings/Settings.h"
#include "ui/view/View.h"

namespace farview {
namespace {

// Null when the view is null or takes no mapper, so callers test the result before using it.
StreamViewportMapperHost* mapperHost(const std::shared_ptr<ui::View>& view) {
  return dynamic_cast<StreamViewportMapperHost*>(view.get());
}

}  // namespace

StreamSessionManager::StreamSessionManager(const StreamConfiguration& config,
                                           std::shared_ptr<ui::View> renderView,
                                           const std::shared_ptr<ConnectionCallbacks>& callbacks)
    : config_(config), renderView_(std::move(renderView)), callbacks_(callbacks) {}

// Does not call stopStream: the owner stops the session before letting the manager go.
StreamSessionManager::~StreamSessionManager() = default;

bool StreamSessionManager::shouldEnableLocalViewportZoomForTouchMode(int64_t touchMode) {
  return touchMode == StreamTouchModeTouch || touchMode == StreamTouchModePad;
}

// Display mode, touch mode and zoom lock chosen before this call take effect here, before the
// connection is queued, so the renderer is set up by the time frames can come. The callbacks are
// held weakly and may already be gone, in which case null is passed on.
void StreamSessionManager::startWithStreamConfigModel(std::shared_ptr<StreamConfigProtocol> model) {
  std::shared_ptr<ConnectionCallbacks> callbacks = callbacks_.lock();
  renderer_ = VideoDecoderRenderer::create(renderView_, callbacks);
  if (StreamViewportMapperHost* host = mapperHost(renderView_)) host->setViewportMapper(renderer_);
  renderer_->applyDisplayMode(displayMode_);
  renderer_->setLocalPinchZoomEnabled(localZoomEnabled());

  connection_ = std::make_shared<Connection>(config_, renderer_, callbacks);
  connection_->setStreamConfigModel(std::move(model));
  // The queue need not be kept: an added operation runs to its end.
  base::OperationQueue queue;
  queue.addOperation(connection_);
}

void StreamSessionManager::stopStream() {
  if (StreamViewportMapperHost* host = mapperHost(renderView_)) host->setViewportMapper(nullptr);
  // The renderer outlives this (the connection's threads hold it until they end); what it
  // posted to the main queue must not reach a screen that is leaving.
  if (renderer_) renderer_->stop();
  // The connection stays set after the stop, so a second stopStream terminates it again and later
  // choices still go to it.
  if (connection_) connection_->terminate();
  renderer_.reset();
}

void StreamSessionManager::didSelectResolutionType(int64_t type) {
  if (connection_) connection_->didSelectResolutionType(type);
}

void StreamSessionManager::didSelectBitrateType(int64_t type) {
  if (connection_) connection_->didSelectBitrateType(type);
}

void StreamSessionManager::didSelectVideoQualityMode(int64_t mode, int64_t bitrateMbps) {
  if (connection_) connection_->didSelectVideoQualityMode(mode, bitrateMbps);
}

void StreamSessionManager::didSelectFramesType(int64_t type) {
  if (connection_) connection_->didSelectFramesType(type);
}

void StreamSessionManager::didSelectDisplayMode(int64_t displayMode) {
  displayMode_ =
      displayMode == StreamDisplayModeStretch ? StreamDisplayModeStretch : StreamDisplayModeNormal;
  if (renderer_) renderer_->applyDisplayMode(displayMode_);
}

// Stored as given, unlike the display mode: an unknown value is kept and simply turns local zoom
// off.
void StreamSessionManager::didSelectTouchMode(int64_t touchMode) {
  touchMode_ = touchMode;
  if (renderer_) renderer_->setLocalPinchZoomEnabled(localZoomEnabled());
}

void StreamSessionManager::setLocalViewportZoomLocked(bool locked) {
  if (locked == localZoomLocked_) return;
  localZoomLocked_ = locked;
  if (renderer_) renderer_->setLocalPinchZoomEnabled(localZoomEnabled());
}

// Combines the two inputs, so a change to either must push this result to the renderer again.
// Touch mode 1002 gives true until the lock is set and true again after unlocking; 1003 gives
// false either way.
bool StreamSessionManager::localZoomEnabled() const {
  return shouldEnableLocalViewportZoomForTouchMode(touchMode_) && !localZoomLocked_;
}

int64_t StreamSessionManager::currentFramesPerSecond() const {
  VideoStatsRecord stats;
  if (!connection_ || !connection_->getVideoStats(stats)) return 0;
  const double length = stats.endTime - stats.startTime;
  // Written as a negation so that a NaN length is refused along with zero and negative ones.
  if (!(length > 0)) return 0;
  // 119 frames over 2.0 s are 59.5 and give 60, while the overlay text shows the unrounded 59.50.
  return static_cast<int64_t>(std::round(stats.totalFrames / length));
}

std::optional<std::string> StreamSessionManager::getStatsOverlayText() const {
  VideoStatsRecord stats;
  if (!connection_ || !connection_->getVideoStats(stats)) return std::nullopt;
  const float length = static_cast<float>(stats.endTime - stats.startTime);

  std::string latency = "N/A";
  uint32_t rtt = 0;
  uint32_t variance = 0;
  // A nonzero result means both values were filled in; on zero the text stays N/A. Two ten-digit
  // numbers make 39 characters, well within the buffer.
  if (transport().vivuv_rtt(&rtt, &variance) != 0) {
    char text[64];
    std::snprintf(text, sizeof(text), "%u ms (variance: %u ms)", rtt, variance);
    latency = text;
  }
  const float framesPerSecond = stats.totalFrames / length;
  // The float factor comes first, so no integer division cuts the share: 6 lost of 120 gives 5.00.
  // Without frames the share is 0 instead of a division by zero.
  const float droppedShare =
      stats.totalFrames > 0 ? 100.0f * stats.networkDroppedFrames / stats.totalFrames : 0.0f;
  const std::string codec = connection_->getActiveCodecName();
  const char* format =
      "Video stream: %dx%d %.2f FPS (Codec: %s)\nFrames dropped by your network connection: "
      "%.2f%%\nAverage network latency: %s";
  // The first call only measures, without the terminator. The second is given one byte more, and
  // its terminator lands on the string's own closing null. Both calls need the same arguments, or
  // the length no longer fits.
  int size = std::snprintf(nullptr, 0, format, config_.width, config_.height, framesPerSecond,
                           codec.c_str(), droppedShare, latency.c_str());
  std::string text(static_cast<size_t>(size), '\0');
  std::snprintf(text.data(), text.size() + 1, format, config_.width, config_.height,
                framesPerSecond, codec.c_str(), droppedShare, latency.c_str());
  // Only when it happened: frames this device could not decode in time.
  if (stats.decoderDroppedFrames > 0) {
    text +=
        "\nFrames dropped while decoding caught up: " + std::to_string(stats.decoderDroppedFrames);
  }
  return text;
}

}  // namespace farview
