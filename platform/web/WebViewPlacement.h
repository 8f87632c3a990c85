// Where a web view's page is to be shown: which window, where in it, and whether at all.
#pragma once

#include <memory>

#include "gfx/Rect.h"
#include "ui/view/Window.h"

namespace web {

struct WebViewPlacement {
  // Null while the web view is in no window.
  std::weak_ptr<ui::Window> window;
  // The web view's bounds in the window's coordinates (points).
  gfx::Rect frame;
  // In a window, and neither the web view nor a view above it hidden or almost transparent.
  bool visible = false;

  friend bool operator==(const WebViewPlacement& a, const WebViewPlacement& b) {
    const bool sameWindow = !a.window.owner_before(b.window) && !b.window.owner_before(a.window);
    return sameWindow && a.frame == b.frame && a.visible == b.visible;
  }
};

}  // namespace web
