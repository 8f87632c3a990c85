// Screen bounds by orientation, scrolling to an edge, pruning a navigation stack by class, and
// whether a window has a bottom safe area.
#pragma once

#include <typeindex>
#include <vector>

#include "gfx/Rect.h"
#include "ui/app/InterfaceOrientation.h"
#include "ui/controller/NavigationController.h"
#include "ui/view/ScrollView.h"
#include "ui/view/Window.h"

namespace farview::kit {

// The main screen's scale, read on the first call (from any thread) and kept.
double screenScale();
// The screen's portrait shape (the shorter side across), its sides exchanged for the landscape
// orientations.
gfx::Rect boundsForOrientation(ui::InterfaceOrientation orientation);
// boundsForOrientation() of the key window's orientation (portrait without a key window).
gfx::Rect currentBounds();
double screenWidth();
double screenHeight();

void scrollToTop(ui::ScrollView& scroll, bool animated = true);
// Content shorter than the view gives a negative offset, as computed.
void scrollToBottom(ui::ScrollView& scroll, bool animated = true);
void scrollToLeft(ui::ScrollView& scroll, bool animated = true);
void scrollToRight(ui::ScrollView& scroll, bool animated = true);
// While the user drags: nudges the offset and puts it back, which ends the drag's momentum.
void stopScrolling(ui::ScrollView& scroll);

// Removes every controller whose dynamic type is exactly one of `classes`, except the top one;
// the rest keep their order and are set without animation.
void removeChildViewControllerClasses(ui::NavigationController& navigation,
                                      const std::vector<std::type_index>& classes);

bool hasBang(const ui::Window& window);

}  // namespace farview::kit
