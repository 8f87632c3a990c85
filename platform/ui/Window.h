// The root of a view tree: it carries the screen scale and the safe-area insets the host reports,
// holds the first responder, and renders its tree into a pixel buffer of its own. Only the parts
// that changed since the last render are repainted.
#pragma once

#include <cairo.h>

#include <memory>
#include <optional>
#include <vector>

#include "gfx/Image.h"
#include "ui/View.h"

namespace ui {

class Screen;

class Window : public View {
 public:
  explicit Window(const gfx::Rect& frame = {}, std::shared_ptr<Screen> screen = nullptr);
  ~Window() override;

  const std::shared_ptr<Screen>& screen() const { return screen_; }
  // Pixels per point of the pixel buffer: the screen's scale unless set here.
  double scale() const;
  void setScale(double scale);

  // The unsafe edges of the window, as the host reports them; every view below derives its own.
  void setSafeAreaInsets(const gfx::EdgeInsets& insets);

  std::shared_ptr<Responder> firstResponder() const { return firstResponder_.lock(); }

  // Lays out, redraws what was marked and repaints the damaged part of the pixel buffer. Returns
  // the repainted area in window coordinates (null when nothing changed).
  gfx::Rect render();
  // Whether something changed since the last render.
  bool needsRender() const;
  // The buffer after a render: premultiplied ARGB at scale() pixels per point.
  cairo_surface_t* surface() const { return surface_; }
  // Renders and returns the window's pixels.
  std::optional<gfx::Image> snapshot();

  // What the last render painted: its area in square points, and how many layers it drew.
  double lastRepaintArea() const { return lastRepaintArea_; }
  size_t lastLayersDrawn() const { return lastLayersDrawn_; }

 private:
  friend class Responder;
  friend class View;
  void setFirstResponder(const std::shared_ptr<Responder>& responder) {
    firstResponder_ = responder;
  }
  void addDamage(const gfx::Rect& rect);
  void ensureSurface();

  std::shared_ptr<Screen> screen_;
  std::optional<double> scale_;
  std::weak_ptr<Responder> firstResponder_;
  cairo_surface_t* surface_ = nullptr;
  std::vector<gfx::Rect> damage_;
  double lastRepaintArea_ = 0;
  size_t lastLayersDrawn_ = 0;
};

}  // namespace ui
