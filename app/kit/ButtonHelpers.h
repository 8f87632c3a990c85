// Arranging a button's image and title, line and letter spacing on a label, and a rounded picture
// in an image view.
#pragma once

#include "gfx/Image.h"
#include "ui/control/Button.h"
#include "ui/view/ImageView.h"
#include "ui/view/Label.h"

namespace farview::kit {

// Where layoutEdgeInsetsStyle() puts the image relative to the title.
enum ButtonEdgeInsetsStyle : int {
  kButtonImageTop = 0,
  kButtonImageLeft = 1,
  kButtonImageBottom = 2,
  kButtonImageRight = 3,
};

// Sets the title's and then the image's edge insets so that the image sits on the `style` side of
// the title (any other style: zero insets), measured from the image view's current frame and the
// title's natural size: lay the button out first. Left of the title, the gap between them grows
// by `space`.
void layoutEdgeInsetsStyle(ui::Button& button, int style, double space);

// Line spacing `lineSpace` points from one line's top to the next line's, less what the font
// leaves between lines already; letter spacing `wordSpace` extra points between characters. The
// label then gets its whole text as attributed text with that spacing and sizes itself to fit.
// Blank text is left as it is. Either way the label truncates at the tail.
void changeLineSpace(ui::Label& label, double lineSpace);
void changeWordSpace(ui::Label& label, double wordSpace);
void changeLineSpace(ui::Label& label, double lineSpace, double wordSpace);

// Shows `image` stretched over the view's bounds, clipped to corners of `radius`, at the main
// screen's scale. A view of no size is left with no image.
void configWithRadius(ui::ImageView& view, double radius, const gfx::Image& image);

}  // namespace farview::kit
