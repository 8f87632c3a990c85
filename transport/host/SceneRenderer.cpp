#include "SceneRenderer.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <numbers>
#include <string>

namespace ferrolink {
namespace {

using std::chrono::duration;

struct Rgb {
  double r, g, b;
};

constexpr Rgb kWindow{0.96, 0.97, 0.98};
constexpr Rgb kTitle{0.18, 0.24, 0.32};
constexpr Rgb kInk{0.12, 0.13, 0.15};
constexpr Rgb kMuted{0.45, 0.48, 0.52};
constexpr Rgb kAccent{0.13, 0.55, 0.95};
constexpr Rgb kWarn{0.90, 0.25, 0.20};

void setColor(cairo_t* cr, Rgb c, double alpha = 1) {
  cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  r = std::min({r, w / 2, h / 2});
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -std::numbers::pi / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, std::numbers::pi / 2);
  cairo_arc(cr, x + r, y + h - r, r, std::numbers::pi / 2, std::numbers::pi);
  cairo_arc(cr, x + r, y + r, r, std::numbers::pi, 3 * std::numbers::pi / 2);
  cairo_close_path(cr);
}

// Lays out text in a box of the given width (0: no wrapping); returns the height used.
double text(cairo_t* cr, const std::string& s, double x, double y, double px, Rgb color,
            bool bold = false, double width = 0, PangoAlignment align = PANGO_ALIGN_LEFT) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string(bold ? "Sans Bold" : "Sans");
  pango_font_description_set_absolute_size(font, std::max(1.0, px) * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  if (width > 0) {
    pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_alignment(layout, align);
  }
  pango_layout_set_text(layout, s.c_str(), -1);
  int w = 0, h = 0;
  pango_layout_get_pixel_size(layout, &w, &h);
  setColor(cr, color);
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, layout);
  cairo_new_path(cr);  // no current point left behind for the next shape to join
  pango_font_description_free(font);
  g_object_unref(layout);
  return h;
}

double textHeight(cairo_t* cr, const std::string& s, double px, double width) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string("Sans");
  pango_font_description_set_absolute_size(font, std::max(1.0, px) * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  pango_layout_set_text(layout, s.c_str(), -1);
  int w = 0, h = 0;
  pango_layout_get_pixel_size(layout, &w, &h);
  pango_font_description_free(font);
  g_object_unref(layout);
  return h;
}

// A window with a title bar; returns the unit the content is sized in.
void window(cairo_t* cr, const SceneLayout::Box& b, const std::string& title, double unit) {
  double r = unit * 0.6;
  setColor(cr, {0, 0, 0}, 0.25);
  roundedRect(cr, b.x + unit * 0.3, b.y + unit * 0.4, b.w, b.h, r);
  cairo_fill(cr);
  setColor(cr, kWindow);
  roundedRect(cr, b.x, b.y, b.w, b.h, r);
  cairo_fill(cr);
  cairo_save(cr);
  roundedRect(cr, b.x, b.y, b.w, b.h, r);
  cairo_clip(cr);
  setColor(cr, kTitle);
  cairo_rectangle(cr, b.x, b.y, b.w, unit * 2.2);
  cairo_fill(cr);
  cairo_restore(cr);
  text(cr, title, b.x + unit, b.y + unit * 0.45, unit * 1.1, {1, 1, 1}, true);
}

std::string modifierText(int32_t m) {
  std::string s;
  if (m & 2) s += "Ctrl+";
  if (m & 4) s += "Alt+";
  if (m & 8) s += "Win+";
  if (m & 1) s += "Shift+";
  return s;
}

std::string clockText(const char* format) {
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  char out[64];
  std::strftime(out, sizeof out, format, &local);
  return out;
}

void spinner(cairo_t* cr, double cx, double cy, double r, SceneState::TimePoint now, Rgb color) {
  double t = duration<double>(now.time_since_epoch()).count();
  double a = std::fmod(t * 2 * std::numbers::pi, 2 * std::numbers::pi);
  cairo_set_line_width(cr, std::max(1.0, r * 0.3));
  setColor(cr, color);
  cairo_arc(cr, cx, cy, r, a, a + 4.4);
  cairo_stroke(cr);
}

}  // namespace

SceneRenderer::~SceneRenderer() {
  if (background_) cairo_surface_destroy(background_);
}

cairo_surface_t* SceneRenderer::background(const SceneState& s) {
  if (background_ && backgroundWidth_ == s.width && backgroundHeight_ == s.height &&
      backgroundMonitor_ == s.monitor) {
    return background_;
  }
  if (background_) cairo_surface_destroy(background_);
  background_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, s.width, s.height);
  backgroundWidth_ = s.width;
  backgroundHeight_ = s.height;
  backgroundMonitor_ = s.monitor;
  cairo_t* cr = cairo_create(background_);
  cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, s.width, s.height);
  if (s.monitor == 1) {
    cairo_pattern_add_color_stop_rgb(gradient, 0, 0.11, 0.31, 0.39);
    cairo_pattern_add_color_stop_rgb(gradient, 1, 0.17, 0.48, 0.47);
  } else {
    cairo_pattern_add_color_stop_rgb(gradient, 0, 0.07, 0.05, 0.12);
    cairo_pattern_add_color_stop_rgb(gradient, 1, 0.20, 0.08, 0.22);
  }
  cairo_set_source(cr, gradient);
  cairo_paint(cr);
  cairo_pattern_destroy(gradient);
  cairo_destroy(cr);
  return background_;
}

void SceneRenderer::draw(cairo_t* cr, const SceneState& s, SceneState::TimePoint now) {
  switch (s.mode) {
    case SceneMode::Locked:
      drawLocked(cr, s);
      break;
    case SceneMode::Restarting:
    case SceneMode::ShuttingDown:
      drawPower(cr, s, now);
      break;
    case SceneMode::Desktop:
      if (s.monitor == 1) {
        drawDesktop(cr, s, now);
      } else {
        drawGame(cr, s, now);
      }
      break;
  }
  if (s.mode == SceneMode::Desktop) drawMarkers(cr, s, now);
  drawTaskbar(cr, s, now);
}

void SceneRenderer::drawDesktop(cairo_t* cr, const SceneState& s, SceneState::TimePoint now) {
  cairo_set_source_surface(cr, background(s), 0, 0);
  cairo_paint(cr);
  SceneLayout l = SceneLayout::forSize(s.width, s.height);
  double unit = s.height / 45.0;
  double pad = unit * 0.8;

  // Typed and pasted text, newest at the bottom, with a blinking caret.
  window(cr, l.textWindow, "Notes", unit);
  bool caret = std::fmod(duration<double>(now.time_since_epoch()).count(), 1.0) < 0.5;
  std::string shown = s.text + (caret ? "\u258f" : " ");
  double width = l.textArea.w - 2 * pad;
  double height = textHeight(cr, shown, unit * 1.2, width);
  cairo_save(cr);
  cairo_rectangle(cr, l.textArea.x, l.textArea.y, l.textArea.w, l.textArea.h);
  cairo_clip(cr);
  double top = l.textArea.y + pad;
  if (height > l.textArea.h - 2 * pad) top -= height - (l.textArea.h - 2 * pad);
  if (s.text.empty()) {
    text(cr, "Type here", l.textArea.x + pad, top, unit * 1.2, kMuted);
  }
  text(cr, shown, l.textArea.x + pad, top, unit * 1.2, kInk, false, width);
  cairo_restore(cr);

  // Keys with the modifiers held.
  window(cr, l.keyLog, "Keyboard", unit);
  double y = l.keyLog.y + unit * 3;
  double x = l.keyLog.x + pad;
  const char* names[] = {"Shift", "Ctrl", "Alt", "Win", "Caps"};
  for (int i = 0; i < 5; ++i) {
    bool on = i < 4 ? (s.heldModifiers | (s.lastModifiers & 0xf)) & (1 << i) : s.capsLock;
    double w = unit * 4.2;
    setColor(cr, on ? kAccent : Rgb{0.85, 0.87, 0.9});
    roundedRect(cr, x, y, w, unit * 1.6, unit * 0.4);
    cairo_fill(cr);
    text(cr, names[i], x, y + unit * 0.25, unit * 0.95, on ? Rgb{1, 1, 1} : kMuted, true, w,
         PANGO_ALIGN_CENTER);
    x += w + unit * 0.5;
  }
  y += unit * 2.4;
  for (auto it = s.keyLog.rbegin(); it != s.keyLog.rend(); ++it) {
    if (y > l.keyLog.y + l.keyLog.h - unit * 1.6) break;
    std::string line = std::string(it->down ? "\u2193 " : "\u2191 ") + modifierText(it->modifiers) +
                       HostScene::keyName(it->virtualKey);
    text(cr, line, l.keyLog.x + pad, y, unit * 1.1, it->down ? kInk : kMuted);
    y += unit * 1.55;
  }

  // A list that the wheel and smooth scrolling move.
  window(cr, l.list, "List", unit);
  cairo_save(cr);
  double listTop = l.list.y + unit * 2.4;
  cairo_rectangle(cr, l.list.x, listTop, l.list.w, l.list.y + l.list.h - listTop);
  cairo_clip(cr);
  double row = std::max(8, s.height / 30);
  for (int i = 0; i < 61; ++i) {
    double ry = listTop + i * row - s.listOffset;
    if (ry + row < listTop || ry > l.list.y + l.list.h) continue;
    if (i % 2) {
      setColor(cr, {0.9, 0.92, 0.95});
      cairo_rectangle(cr, l.list.x, ry, l.list.w, row);
      cairo_fill(cr);
    }
    text(cr, "Item " + std::to_string(i + 1), l.list.x + pad, ry + row * 0.15, row * 0.6, kInk);
  }
  cairo_restore(cr);

  // Pointer and other input readouts.
  window(cr, l.info, "Input", unit);
  y = l.info.y + unit * 3;
  auto line = [&](const std::string& t) {
    text(cr, t, l.info.x + pad, y, unit * 1.05, kInk);
    y += unit * 1.5;
  };
  line("Pointer " + std::to_string(s.pointerX) + ", " + std::to_string(s.pointerY));
  std::string buttons = "Buttons";
  const char* buttonNames[] = {" L", " M", " R", " X1", " X2"};
  for (int i = 0; i < 5; ++i) {
    if (s.buttons & (1u << i)) buttons += buttonNames[i];
  }
  line(buttons);
  line("Scroll " + std::to_string(s.scrollTotal) + "  Wheel " + std::to_string(s.wheelTotal));
  line("Touches " + std::to_string(s.touches.size()));
  line(std::string("Mouse input ") + (s.keyMouse == 2 ? "HID" : "API"));

  window(cr, l.pads, "Controllers", unit);
  drawPads(cr, s, l.pads, unit);
}

void SceneRenderer::drawPads(cairo_t* cr, const SceneState& s, const SceneLayout::Box& box,
                             double unit) {
  double y = box.y + unit * 3;
  bool any = false;
  for (size_t i = 0; i < s.pads.size(); ++i) {
    const SceneState::Pad& p = s.pads[i];
    if (!p.seen) continue;
    any = true;
    if (y + unit * 4 > box.y + box.h) break;
    double x = box.x + unit;
    text(cr, "P" + std::to_string(i + 1), x, y + unit, unit, kInk, true);
    x += unit * 2.2;
    // Face buttons A, B, X, Y, then shoulders, Start, Back, Home.
    struct Face {
      uint16_t bit;
      const char* name;
      Rgb color;
    };
    const Face faces[] = {{0x1000, "A", {0.2, 0.7, 0.3}},  {0x2000, "B", {0.85, 0.25, 0.2}},
                          {0x4000, "X", {0.2, 0.45, 0.9}}, {0x8000, "Y", {0.9, 0.75, 0.1}},
                          {0x0100, "LB", kTitle},          {0x0200, "RB", kTitle},
                          {0x0010, "St", kTitle},          {0x0020, "Bk", kTitle}};
    for (const Face& f : faces) {
      bool on = p.buttons & f.bit;
      setColor(cr, on ? f.color : Rgb{0.85, 0.87, 0.9});
      cairo_arc(cr, x + unit * 0.7, y + unit * 1.5, unit * 0.7, 0, 2 * std::numbers::pi);
      cairo_fill(cr);
      text(cr, f.name, x, y + unit * 1.05, unit * 0.7, on ? Rgb{1, 1, 1} : kMuted, true, unit * 1.4,
           PANGO_ALIGN_CENTER);
      x += unit * 1.6;
    }
    // Sticks as dots in rings, triggers as bars; up is positive Y.
    for (int stick = 0; stick < 2; ++stick) {
      double cx = x + unit * 1.2, cy = y + unit * 1.5, r = unit * 1.1;
      setColor(cr, kMuted);
      cairo_set_line_width(cr, std::max(1.0, unit * 0.1));
      cairo_arc(cr, cx, cy, r, 0, 2 * std::numbers::pi);
      cairo_stroke(cr);
      double sx = (stick ? p.rightX : p.leftX) / 32767.0;
      double sy = (stick ? p.rightY : p.leftY) / 32767.0;
      setColor(cr, kAccent);
      cairo_arc(cr, cx + sx * r, cy - sy * r, unit * 0.35, 0, 2 * std::numbers::pi);
      cairo_fill(cr);
      x += unit * 2.6;
    }
    for (uint8_t trigger : {p.leftTrigger, p.rightTrigger}) {
      setColor(cr, {0.85, 0.87, 0.9});
      cairo_rectangle(cr, x, y + unit * 0.4, unit * 0.6, unit * 2.2);
      cairo_fill(cr);
      double h = unit * 2.2 * trigger / 255.0;
      setColor(cr, kAccent);
      cairo_rectangle(cr, x, y + unit * 2.6 - h, unit * 0.6, h);
      cairo_fill(cr);
      x += unit;
    }
    y += unit * 3.4;
  }
  if (!any) text(cr, "No controller", box.x + unit, y, unit * 1.05, kMuted);
}

void SceneRenderer::drawGame(cairo_t* cr, const SceneState& s, SceneState::TimePoint now) {
  cairo_set_source_surface(cr, background(s), 0, 0);
  cairo_paint(cr);
  double unit = s.height / 45.0;
  double t = duration<double>(now.time_since_epoch()).count();
  text(cr, "Monitor 2: game", unit, unit, unit * 1.6, {1, 1, 1}, true);
  // Drifting targets give the encoder motion to work on.
  for (int i = 0; i < 5; ++i) {
    double phase = t * (0.3 + i * 0.07) + i;
    double cx = s.width * (0.5 + 0.4 * std::sin(phase));
    double cy = s.height * (0.45 + 0.3 * std::cos(phase * 1.3));
    setColor(cr, {0.95, 0.45 + i * 0.1, 0.2}, 0.85);
    cairo_arc(cr, cx, cy, unit * (1.5 + i * 0.3), 0, 2 * std::numbers::pi);
    cairo_fill(cr);
  }
  // The game's crosshair follows the pointer; the system pointer itself is hidden here.
  double x = s.pointerX + 0.5, y = s.pointerY + 0.5, r = unit * 1.5;
  cairo_set_line_width(cr, std::max(1.0, unit * 0.15));
  setColor(cr, {0.3, 1, 0.4});
  cairo_arc(cr, x, y, r, 0, 2 * std::numbers::pi);
  cairo_move_to(cr, x - r * 1.6, y);
  cairo_line_to(cr, x + r * 1.6, y);
  cairo_move_to(cr, x, y - r * 1.6);
  cairo_line_to(cr, x, y + r * 1.6);
  cairo_stroke(cr);
}

void SceneRenderer::drawLocked(cairo_t* cr, const SceneState& s) {
  cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, 0, s.height);
  cairo_pattern_add_color_stop_rgb(gradient, 0, 0.05, 0.09, 0.2);
  cairo_pattern_add_color_stop_rgb(gradient, 1, 0.12, 0.2, 0.38);
  cairo_set_source(cr, gradient);
  cairo_paint(cr);
  cairo_pattern_destroy(gradient);
  double unit = s.height / 45.0;
  text(cr, clockText("%H:%M"), 0, s.height * 0.25, unit * 7, {1, 1, 1}, true, s.width,
       PANGO_ALIGN_CENTER);
  text(cr, clockText("%A, %d %B"), 0, s.height * 0.45, unit * 1.8, {0.85, 0.9, 1}, false, s.width,
       PANGO_ALIGN_CENTER);
  text(cr, "Locked. Press a key or click to unlock.", 0, s.height * 0.6, unit * 1.3, {0.85, 0.9, 1},
       false, s.width, PANGO_ALIGN_CENTER);
}

void SceneRenderer::drawPower(cairo_t* cr, const SceneState& s, SceneState::TimePoint now) {
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_paint(cr);
  double unit = s.height / 45.0;
  spinner(cr, s.width / 2.0, s.height * 0.42, unit * 2, now, {1, 1, 1});
  text(cr, s.mode == SceneMode::Restarting ? "Restarting\u2026" : "Shutting down\u2026", 0,
       s.height * 0.52, unit * 1.8, {1, 1, 1}, false, s.width, PANGO_ALIGN_CENTER);
}

void SceneRenderer::drawMarkers(cairo_t* cr, const SceneState& s, SceneState::TimePoint now) {
  double unit = s.height / 45.0;
  auto age = [&](SceneState::TimePoint at) {
    return std::clamp(duration<double>(now - at).count() / 1.2, 0.0, 1.0);
  };
  cairo_set_line_width(cr, std::max(1.0, unit * 0.25));
  for (const auto& m : s.clicks) {
    double a = age(m.at);
    Rgb c = m.tag == 1 ? kAccent : m.tag == 3 ? kWarn : Rgb{0.95, 0.75, 0.1};
    setColor(cr, c, 1 - a);
    cairo_arc(cr, m.x, m.y, unit * (0.8 + 2.5 * a), 0, 2 * std::numbers::pi);
    cairo_stroke(cr);
  }
  for (const auto& [id, t] : s.touches) {
    double x = t.x * s.width, y = t.y * s.height;
    setColor(cr, {1, 0.5, 0.1}, 0.6);
    cairo_arc(cr, x, y, unit * 1.6, 0, 2 * std::numbers::pi);
    cairo_fill(cr);
    text(cr, std::to_string(id), x - unit * 1.6, y - unit * 0.7, unit * 1.1, {1, 1, 1}, true,
         unit * 3.2, PANGO_ALIGN_CENTER);
  }
  for (const auto& m : s.touchEnds) {
    setColor(cr, {1, 0.5, 0.1}, 1 - age(m.at));
    cairo_arc(cr, m.x, m.y, unit * (1.6 + 1.5 * age(m.at)), 0, 2 * std::numbers::pi);
    cairo_stroke(cr);
  }
}

void SceneRenderer::drawTaskbar(cairo_t* cr, const SceneState& s, SceneState::TimePoint now) {
  SceneLayout l = SceneLayout::forSize(s.width, s.height);
  const SceneLayout::Box& b = l.taskbar;
  double unit = b.h / 3.2;
  setColor(cr, {0.06, 0.07, 0.09}, 0.92);
  cairo_rectangle(cr, b.x, b.y, b.w, b.h);
  cairo_fill(cr);
  double y = b.y + (b.h - unit * 1.4) / 2;
  spinner(cr, b.x + unit * 1.5, b.y + b.h / 2, unit * 0.6, now, kAccent);
  text(cr, "Monitor " + std::to_string(s.monitor), b.x + unit * 3, y, unit * 1.1, {1, 1, 1}, true);
  std::string info = s.codecName + "  " + std::to_string(s.width) + "x" + std::to_string(s.height) +
                     "  " + std::to_string(s.fps) + " fps  " +
                     std::to_string(s.bitrateKbps / 1000) + " Mbps" +
                     (s.automaticBitrate ? " auto" : "");
  text(cr, info, b.x + unit * 11, y, unit * 1.0, {0.8, 0.85, 0.9});
  // The clock at the right end, the blanking notice before it.
  double clockWidth = unit * 7;
  double right = b.x + b.w - unit;
  text(cr, clockText("%H:%M:%S"), right - clockWidth, y, unit * 1.1, {1, 1, 1}, false, clockWidth,
       PANGO_ALIGN_RIGHT);
  right -= clockWidth + unit;
  if (s.blank) {
    // The host's own screen is dark; the stream still shows the desktop, with this notice.
    double w = unit * 12;
    setColor(cr, kWarn);
    roundedRect(cr, right - w, y - unit * 0.2, w, unit * 1.8, unit * 0.4);
    cairo_fill(cr);
    text(cr, "Host screen blanked", right - w, y, unit * 1.0, {1, 1, 1}, true, w,
         PANGO_ALIGN_CENTER);
  }
}

}  // namespace ferrolink
