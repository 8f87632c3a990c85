/*
 * Passes a real change of the enabled state on to the hook.
 */
#include "ui/controller/AlertAction.h"

namespace ui {

void AlertAction::setEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  // Calls a copy, so the hook may be cleared or replaced while it runs.
  if (auto hook = onChange_) hook();
}

}  // namespace ui
