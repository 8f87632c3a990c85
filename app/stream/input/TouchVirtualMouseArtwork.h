// The floating virtual mouse's pieces, each painted in code from fixed geometry (partly path
// strings) in one small palette. Pieces the user presses have an idle and a pressed look and
// repaint only when that changes.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <memory>

#include "gfx/Color.h"
#include "gfx/Path.h"
#include "ui/control/Button.h"
#include "ui/view/View.h"

namespace farview {

namespace virtual_mouse_palette {
inline constexpr gfx::Color kIdleBlue = gfx::Color::fromRGBA(222 / 255.0, 234 / 255.0, 1);
inline constexpr gfx::Color kPressedBlue = gfx::Color::fromRGBA(140 / 255.0, 184 / 255.0, 1);
inline constexpr gfx::Color kBorderGrey =
    gfx::Color::fromRGBA(138 / 255.0, 141 / 255.0, 145 / 255.0, 1);
inline constexpr gfx::Color kBallShade = gfx::Color::fromWhite(0, 0.66);
inline constexpr gfx::Color kCloseShade = gfx::Color::fromWhite(240 / 255.0, 0.2);
}  // namespace virtual_mouse_palette

// A band along a body's edges: the body's outline stroked at this width. Painted clipped to the
// body, only its inner half shows.
struct TouchVirtualMouseOutline {
  gfx::Path path;
  double lineWidth = 0;
};

// Paints a body as the pressable pieces look: filled in the look's blue, with a white band (idle
// only) and a grey band inside its edge, each band the body's outline stroked and clipped to the
// body. Clipping a stroke to a curved body is most of a piece's paint in Cairo, and none of the
// three shapes changes with the look, so their coverage on the device pixel grid is kept and only
// coloured in on later paints. A different size, scale or pixel phase renders it again; a context
// that is rotated, skewed, translucent or blended, or whose line style is not the default one, is
// painted directly.
class TouchVirtualMouseBodyPainter {
 public:
  struct Shapes {
    gfx::Path body;
    TouchVirtualMouseOutline white;
    TouchVirtualMouseOutline grey;
  };

  TouchVirtualMouseBodyPainter() = default;
  TouchVirtualMouseBodyPainter(const TouchVirtualMouseBodyPainter&) = delete;
  TouchVirtualMouseBodyPainter& operator=(const TouchVirtualMouseBodyPainter&) = delete;
  ~TouchVirtualMouseBodyPainter();

  // `shapes` must be the same on every paint.
  void paint(gfx::Context& context, const gfx::Rect& bounds, bool pressed, const Shapes& shapes);
  // How often the coverage was rendered; a test hook.
  int renderCount() const { return renderCount_; }

 private:
  struct Grid {
    double scaleX = 0, scaleY = 0, phaseX = 0, phaseY = 0;
    gfx::Rect bounds;
    bool operator==(const Grid&) const = default;
  };
  void release();

  Grid grid_;
  int renderCount_ = 0;
  // Coverage (A8) of the body, the white band and the grey band, in device pixels.
  cairo_surface_t* masks_[3] = {nullptr, nullptr, nullptr};
};

// A view that lets touches on its own empty area through to the views beneath; its subviews
// take touches as usual.
class TouchVirtualMousePassthroughView : public ui::View {
 public:
  using View::View;
  std::shared_ptr<ui::View> hitTest(gfx::Point point, const ui::Event* event) override;
};

class TouchVirtualMouseBallView : public ui::View {
 public:
  explicit TouchVirtualMouseBallView(const gfx::Rect& frame = {});
  void draw(gfx::Context& context, const gfx::Rect& rect) override;
};

class TouchVirtualMouseCloseArtworkView : public ui::View {
 public:
  explicit TouchVirtualMouseCloseArtworkView(const gfx::Rect& frame = {});
  void draw(gfx::Context& context, const gfx::Rect& rect) override;
};

class TouchVirtualMouseCursorArtworkView : public ui::View {
 public:
  explicit TouchVirtualMouseCursorArtworkView(const gfx::Rect& frame = {});
  void draw(gfx::Context& context, const gfx::Rect& rect) override;
};

// The move surface under the mouse buttons.
class TouchVirtualMouseMoveBackgroundView : public ui::View {
 public:
  explicit TouchVirtualMouseMoveBackgroundView(const gfx::Rect& frame = {});
  bool isPressed() const { return pressed_; }
  void setPressed(bool pressed);
  static gfx::Path backgroundPath();
  static TouchVirtualMouseOutline defaultWhiteOutlinePath();
  static TouchVirtualMouseOutline defaultGrayOutlinePath();
  void draw(gfx::Context& context, const gfx::Rect& rect) override;
  int painterRenderCount() const { return painter_.renderCount(); }

 private:
  bool pressed_ = false;
  TouchVirtualMouseBodyPainter painter_;
};

class TouchVirtualMouseScrollBackgroundView : public ui::View {
 public:
  explicit TouchVirtualMouseScrollBackgroundView(const gfx::Rect& frame = {});
  bool isPressed() const { return pressed_; }
  void setPressed(bool pressed);
  void draw(gfx::Context& context, const gfx::Rect& rect) override;

 private:
  bool pressed_ = false;
};

// Selected or highlighted counts as pressed.
class TouchVirtualMouseMiddleButton : public ui::Button {
 public:
  explicit TouchVirtualMouseMiddleButton(const gfx::Rect& frame = {});
  void setSelected(bool selected) override;
  void setHighlighted(bool highlighted) override;
  void draw(gfx::Context& context, const gfx::Rect& rect) override;
};

// Kind 0 is the left button; any other kind draws the right one.
class TouchVirtualMouseShapeButton : public ui::Button {
 public:
  TouchVirtualMouseShapeButton(int64_t kind, const gfx::Rect& frame = {});
  int64_t kind() const { return kind_; }
  void setSelected(bool selected) override;
  void setHighlighted(bool highlighted) override;
  gfx::Path leftPath() const;
  gfx::Path shapePath() const { return leftPath(); }
  TouchVirtualMouseOutline defaultWhiteOutlinePath() const;
  TouchVirtualMouseOutline defaultGrayOutlinePath() const;
  void drawAuxiliaryLines(gfx::Context& context) const;
  void draw(gfx::Context& context, const gfx::Rect& rect) override;
  int painterRenderCount() const { return painter_.renderCount(); }

 private:
  int64_t kind_;
  TouchVirtualMouseBodyPainter painter_;
};

}  // namespace farview
