/*
 * Works out the pointer style an interaction gives at a point, and links interactions to views.
 * The delegate is asked twice, for a region and then for that region's style. A view lists its
 * interactions while each keeps a weak pointer back, and both sides change together.
 */
#include "ui/event/PointerInteraction.h"

#include <algorithm>

#include "ui/view/View.h"

namespace ui {

std::optional<PointerStyle> PointerInteraction::styleAt(gfx::Point location) {
  auto delegate = delegate_.lock();
  auto view = view_.lock();
  if (!enabled_ || !delegate || !view) return std::nullopt;
  const PointerRegion defaultRegion{view->bounds(), {}};
  auto region = delegate->regionForRequest(*this, location, defaultRegion);
  // A region counts only while the pointer is in it.
  if (!region || !region->rect.contains(location)) return std::nullopt;
  return delegate->styleForRegion(*this, *region);
}

void View::addInteraction(const std::shared_ptr<PointerInteraction>& interaction) {
  if (!interaction ||
      std::find(interactions_.begin(), interactions_.end(), interaction) != interactions_.end()) {
    return;
  }
  // An interaction belongs to one view at a time. Removal clears view_, so it has to come before
  // the new view is stored.
  if (auto previous = interaction->view()) previous->removeInteraction(interaction);
  interaction->view_ = shared_from_this();
  interactions_.push_back(interaction);
}

void View::removeInteraction(const std::shared_ptr<PointerInteraction>& interaction) {
  auto found = std::find(interactions_.begin(), interactions_.end(), interaction);
  if (found == interactions_.end()) return;
  (*found)->view_.reset();
  interactions_.erase(found);
}

}  // namespace ui
