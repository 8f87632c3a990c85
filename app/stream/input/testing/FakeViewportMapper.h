// A viewport mapper whose scale and panning a test sets, recording what the touch modes ask of it.
#pragma once

#include <string>
#include <vector>

#include "stream/input/testing/StreamInputFixture.h"
#include "stream/session/StreamViewportMapping.h"

namespace farview::testing {

class FakeViewportMapper : public StreamViewportMapping {
 public:
  // Returns whatever the test last put in scale, because setViewportScale() does not change it.
  double viewportScale() const override { return scale; }
  // Ignores the delta, so canPan switches panning on or off for every direction and distance at
  // once.
  bool canPanViewportByDelta(gfx::Point) const override { return canPan; }
  void panViewportByDelta(gfx::Point delta) override {
    log.push_back("pan " + formatNumber(delta.x) + "," + formatNumber(delta.y));
  }
  // Only logs the request. A test that wants later gestures to see the new scale must assign scale
  // itself.
  void setViewportScale(double s, gfx::Point anchor) override {
    log.push_back("scale " + formatNumber(s) + " at " + formatNumber(anchor.x) + "," +
                  formatNumber(anchor.y));
  }
  // The mapping leaves scale out: with a region at (100, 50), the view point (110, 60) becomes
  // (10, 10), and mapVideoPointToViewPoint() is the exact inverse.
  gfx::Point mapViewPointToVideoPoint(gfx::Point point, const gfx::Rect& region) const override {
    return point - region.origin;
  }
  gfx::Point mapVideoPointToViewPoint(gfx::Point point, const gfx::Rect& region) const override {
    return point + region.origin;
  }

  double scale = 1.0;
  bool canPan = true;
  std::vector<std::string> log;
};

}  // namespace farview::testing
