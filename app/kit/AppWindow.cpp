#include "kit/AppWindow.h"

#include "ui/app/Application.h"
#include "ui/app/ApplicationDelegate.h"
#include "ui/view/Window.h"

namespace farview::kit {

std::shared_ptr<ui::Window> appWindow() {
  const auto& delegate = ui::Application::shared()->delegate();
  return delegate ? delegate->window() : nullptr;
}

gfx::EdgeInsets appWindowSafeAreaInsets() {
  auto window = appWindow();
  return window ? window->safeAreaInsets() : gfx::EdgeInsets{};
}

}  // namespace farview::kit
