/*
 * Keeps a list of child controllers and puts the view of the selected one in the container. A new
 * list or a new index leads to showSelected(), which swaps the views; before the container's view
 * is loaded it does nothing, and viewDidFinishLoading() catches up.
 */
#include "ui/controller/TabBarController.h"

#include <utility>

#include "ui/view/View.h"

namespace ui {

void TabBarController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers) {
  for (const auto& old : tabs_) {
    old->willMoveToParent(nullptr);
    if (auto view = old->viewIfLoaded()) view->removeFromSuperview();
    old->removeFromParent();
  }
  tabs_ = std::move(controllers);
  selected_ = 0;
  for (const auto& tab : tabs_) addChild(tab);
  showSelected();
  for (const auto& tab : tabs_) {
    tab->didMoveToParent(std::static_pointer_cast<ViewController>(shared_from_this()));
  }
}

void TabBarController::setSelectedIndex(std::size_t index) {
  // With no tabs every index is past the end, so selected_ stays 0 and selectedViewController()
  // gives null.
  if (index >= tabs_.size() || index == selected_) return;
  selected_ = index;
  showSelected();
}

std::shared_ptr<ViewController> TabBarController::selectedViewController() const {
  return selected_ < tabs_.size() ? tabs_[selected_] : nullptr;
}

void TabBarController::viewDidFinishLoading() { showSelected(); }

void TabBarController::viewDidLayoutSubviews() {
  // The check keeps a layout pass from loading a view that showSelected() has not asked for yet.
  if (auto selected = selectedViewController(); selected && selected->isViewLoaded()) {
    selected->view()->setFrame(view()->bounds());
  }
}

void TabBarController::showSelected() {
  auto container = viewIfLoaded();
  if (!container) return;
  for (std::size_t i = 0; i < tabs_.size(); ++i) {
    if (i == selected_) continue;
    // Tabs that were not shown yet are left unloaded.
    if (auto view = tabs_[i]->viewIfLoaded(); view && view->superview() == container) {
      view->removeFromSuperview();
    }
  }
  auto selected = selectedViewController();
  if (!selected) return;
  auto view = selected->view();
  view->setFrame(container->bounds());
  if (view->superview() != container) container->addSubview(view);
}

}  // namespace ui
