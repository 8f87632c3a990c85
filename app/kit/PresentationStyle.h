// The presentation rule the app's screens and navigation stacks share.
#pragma once

#include "ui/controller/ViewController.h"

namespace farview::kit {

// On systems (13 and later) whose default presentation is a page sheet, which would leave the
// presenter showing around the controller, the controller is presented full screen instead. Other
// styles a controller chose are kept.
void preferFullScreenOverPageSheet(ui::ViewController& controller);

}  // namespace farview::kit
