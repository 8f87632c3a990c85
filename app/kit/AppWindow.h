// The window the app shows its screens in, as its application delegate names it.
#pragma once

#include <memory>

#include "gfx/EdgeInsets.h"

namespace ui {
class Window;
}

namespace farview::kit {

// Null before the delegate has a window.
std::shared_ptr<ui::Window> appWindow();
// That window's unsafe edges; zero without a window.
gfx::EdgeInsets appWindowSafeAreaInsets();

}  // namespace farview::kit
