/*
 * Limits the supported orientations to the same one the header prefers for presentation.
 */
#include "shell/selftest/SelfTestHostViewController.h"

#include "ui/app/InterfaceOrientation.h"

namespace farview {

unsigned SelfTestHostViewController::supportedInterfaceOrientations() const {
  return ui::kInterfaceOrientationMaskLandscapeRight;
}

}  // namespace farview
