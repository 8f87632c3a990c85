/*
 * Shows child controllers in up to two columns and keeps their parent links in step. Replacing the
 * list detaches the old children, adopts the new ones, places the views and then tells the
 * children the move is done. Placement runs again after loading and after a layout pass, and does
 * nothing until the container's view is loaded.
 */
#include "ui/controller/SplitViewController.h"

#include <algorithm>
#include <utility>

#include "ui/view/View.h"

namespace ui {

void SplitViewController::setViewControllers(
    std::vector<std::shared_ptr<ViewController>> controllers) {
  for (const auto& old : columns_) {
    old->willMoveToParent(nullptr);
    if (auto view = old->viewIfLoaded()) view->removeFromSuperview();
    old->removeFromParent();
  }
  columns_ = std::move(controllers);
  for (const auto& column : columns_) addChild(column);
  placeColumns();
  for (const auto& column : columns_) {
    column->didMoveToParent(std::static_pointer_cast<ViewController>(shared_from_this()));
  }
}

void SplitViewController::viewDidFinishLoading() { placeColumns(); }

void SplitViewController::viewDidLayoutSubviews() { placeColumns(); }

void SplitViewController::placeColumns() {
  auto container = viewIfLoaded();
  if (!container || columns_.empty()) return;
  const gfx::Rect bounds = container->bounds();
  auto place = [&](const std::shared_ptr<ViewController>& child, const gfx::Rect& frame) {
    auto view = child->view();
    view->setFrame(frame);
    if (view->superview() != container) container->addSubview(view);
  };
  if (columns_.size() == 1) {
    place(columns_.front(), bounds);
    return;
  }
  // A narrow view goes wholly to the first column: at width 300 the columns get 300 and 0, at 1024
  // they get 320 and 704.
  const double primary = std::min(kPrimaryColumnWidth, bounds.width());
  place(columns_.front(), gfx::Rect(bounds.minX(), bounds.minY(), primary, bounds.height()));
  place(columns_.back(), gfx::Rect(bounds.minX() + primary, bounds.minY(), bounds.width() - primary,
                                   bounds.height()));
}

}  // namespace ui
