// The shipped home page as the X server shows it, for tests that start the program: its title
// and its connect button, both in the page's accent colour.
#pragma once

#include <cmath>
#include <optional>
#include <utility>

#include "gfx/Image.h"

namespace farview::test {

// The rows (top and bottom) of the page's title: the accent-coloured text in the top fifth of the
// window (the connect button, the same colour, is further down).
inline std::optional<std::pair<int, int>> titleRows(const gfx::Image& image) {
  std::optional<std::pair<int, int>> rows;
  for (int y = 0; y < image.pixelHeight() / 5; ++y) {
    int accent = 0;
    for (int x = 0; x < image.pixelWidth(); ++x) {
      const gfx::Color::RGBA c = image.colorAt(x, y).rgba();
      auto near = [](double value, int target) { return std::abs(value * 255 - target) < 30; };
      if (near(c.red, 0x2f) && near(c.green, 0x6f) && near(c.blue, 0xed)) ++accent;
    }
    if (accent < 2) continue;
    if (!rows) rows = std::pair{y, y};
    rows->second = y;
  }
  return rows;
}

// The connect button: a wide run of accent pixels below the title, whole inside the window.
inline bool showsConnectButton(const gfx::Image& image) {
  for (int y = image.pixelHeight() / 5; y < image.pixelHeight(); ++y) {
    int run = 0;
    for (int x = 0; x < image.pixelWidth(); ++x) {
      const gfx::Color::RGBA c = image.colorAt(x, y).rgba();
      const bool accent = std::abs(c.red * 255 - 0x2f) < 20 &&
                          std::abs(c.green * 255 - 0x6f) < 20 && std::abs(c.blue * 255 - 0xed) < 20;
      run = accent ? run + 1 : 0;
      if (run > image.pixelWidth() / 2) return true;
    }
  }
  return false;
}

// Whether a screenshot shows the home page.
inline bool showsHomePage(const gfx::Image& image) {
  return titleRows(image) && showsConnectButton(image);
}

}  // namespace farview::test
