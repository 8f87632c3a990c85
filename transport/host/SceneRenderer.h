// Draws the host's screen from a scene snapshot with Cairo and Pango. The pointer is never drawn:
// the client draws it from the cursor images.
#pragma once

#include <cairo.h>

#include <chrono>

#include "HostScene.h"

namespace ferrolink {

class SceneRenderer {
 public:
  SceneRenderer() = default;
  SceneRenderer(const SceneRenderer&) = delete;
  SceneRenderer& operator=(const SceneRenderer&) = delete;
  ~SceneRenderer();

  // Draws the whole picture; the target is scene.width x scene.height.
  void draw(cairo_t* cr, const SceneState& scene, SceneState::TimePoint now);

 private:
  void drawDesktop(cairo_t* cr, const SceneState& s, SceneState::TimePoint now);
  void drawGame(cairo_t* cr, const SceneState& s, SceneState::TimePoint now);
  void drawLocked(cairo_t* cr, const SceneState& s);
  void drawPower(cairo_t* cr, const SceneState& s, SceneState::TimePoint now);
  void drawMarkers(cairo_t* cr, const SceneState& s, SceneState::TimePoint now);
  void drawTaskbar(cairo_t* cr, const SceneState& s, SceneState::TimePoint now);
  void drawPads(cairo_t* cr, const SceneState& s, const SceneLayout::Box& box, double unit);
  cairo_surface_t* background(const SceneState& s);

  cairo_surface_t* background_ = nullptr;
  int backgroundWidth_ = 0;
  int backgroundHeight_ = 0;
  int backgroundMonitor_ = 0;
};

}  // namespace ferrolink
