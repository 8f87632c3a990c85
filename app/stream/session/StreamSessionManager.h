// The stream screen's handle on one session: it makes the renderer and the connection, starts the
// connection on a queue of its own, passes the screen's choices on, stops the session and reports
// the frame statistics. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "kit/BaseObject.h"
#include "stream/session/ConnectionCallbacks.h"
#include "stream/session/StreamConfigProtocol.h"
#include "stream/session/StreamConfiguration.h"

namespace ui {
class View;
}

namespace farview {

class Connection;
class VideoDecoderRenderer;

class StreamSessionManager : public BaseObject {
 public:
  // Keeps the callbacks weakly. Display mode 4002, touch mode 1002.
  StreamSessionManager(const StreamConfiguration& config, std::shared_ptr<ui::View> renderView,
                       const std::shared_ptr<ConnectionCallbacks>& callbacks);
  ~StreamSessionManager() override;

  // Local zoom belongs to the touch modes that move a pointer (1001 and 1002).
  static bool shouldEnableLocalViewportZoomForTouchMode(int64_t touchMode);

  // A renderer in the render view (its viewport mapper when the view takes one), the display and
  // zoom rules applied, then a connection with the session identity, started at once.
  void startWithStreamConfigModel(std::shared_ptr<StreamConfigProtocol> model);
  // Clears the view's mapper, stops the renderer (its queued main-thread work does nothing
  // more), closes the session in the background and drops the renderer.
  void stopStream();

  // Passed to the connection; nothing happens before a start.
  void didSelectResolutionType(int64_t type);
  void didSelectBitrateType(int64_t type);
  void didSelectVideoQualityMode(int64_t mode, int64_t bitrateMbps);
  void didSelectFramesType(int64_t type);
  // 4001 stays; any other value becomes 4002.
  void didSelectDisplayMode(int64_t displayMode);
  void didSelectTouchMode(int64_t touchMode);
  // The screen's zoom rule: while locked the picture stays at 1x, whatever the touch mode allows.
  void setLocalViewportZoomLocked(bool locked);
  bool isLocalViewportZoomLocked() const { return localZoomLocked_; }

  // Frames per second of the last completed statistics window, rounded half away from zero; 0
  // without one.
  int64_t currentFramesPerSecond() const;
  // The statistics overlay's text; nothing without a connection or a completed window.
  std::optional<std::string> getStatsOverlayText() const;

  const std::shared_ptr<VideoDecoderRenderer>& renderer() const { return renderer_; }
  const std::shared_ptr<Connection>& connection() const { return connection_; }
  int64_t displayMode() const { return displayMode_; }
  int64_t touchMode() const { return touchMode_; }

 private:
  StreamConfiguration config_;
  std::shared_ptr<ui::View> renderView_;
  std::shared_ptr<Connection> connection_;
  std::weak_ptr<ConnectionCallbacks> callbacks_;
  std::shared_ptr<VideoDecoderRenderer> renderer_;
  int64_t displayMode_ = 4002;
  int64_t touchMode_ = 1002;
  bool localZoomLocked_ = false;

  bool localZoomEnabled() const;
};

}  // namespace farview
