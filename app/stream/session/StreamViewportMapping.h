// Zoom, pan and point mapping of the stream picture, as the stream view's touch handling uses
// them. All operations run on the main thread; points are in the stream view's coordinates.
#pragma once

#include <memory>

#include "gfx/Point.h"
#include "gfx/Rect.h"

namespace farview {

// Posted on the main thread whenever zoom, pan or the picture's layout changes; the object is the
// stream view the picture is drawn in.
inline constexpr char StreamViewportDidChangeNotification[] = "StreamViewportDidChangeNotification";

class StreamViewportMapping {
 public:
  virtual ~StreamViewportMapping() = default;

  // The zoom scale, 1 when not zoomed.
  virtual double viewportScale() const = 0;
  // Whether panning by `delta` would move the picture at all.
  virtual bool canPanViewportByDelta(gfx::Point delta) const = 0;
  // Moves the picture with a finger moving by `delta`.
  virtual void panViewportByDelta(gfx::Point delta) = 0;
  // Zooms to `scale` around `anchor`.
  virtual void setViewportScale(double scale, gfx::Point anchor) = 0;
  // A view point to the point of the unzoomed picture in the video region's coordinates, and back.
  virtual gfx::Point mapViewPointToVideoPoint(gfx::Point point,
                                              const gfx::Rect& videoRegion) const = 0;
  virtual gfx::Point mapVideoPointToViewPoint(gfx::Point point,
                                              const gfx::Rect& videoRegion) const = 0;
};

// A view that zooms, pans and maps its touches through a mapper (the stream view). It holds the
// mapper weakly; the session manager sets it when a session starts and clears it (null) on stop.
class StreamViewportMapperHost {
 public:
  virtual ~StreamViewportMapperHost() = default;
  virtual void setViewportMapper(const std::shared_ptr<StreamViewportMapping>& mapper) = 0;
};

}  // namespace farview
