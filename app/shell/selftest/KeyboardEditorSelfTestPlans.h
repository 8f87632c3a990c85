// The plans the two editor self-test modes open: a gamepad-shaped preview plan with ten visible
// keyboard and mouse controls, and a copy of it with every plan option moved off its default so
// that the plan-settings editor shows non-default choices. Each call builds a new plan.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "stream/plans/VirtualControlItem.h"
#include "stream/plans/VirtualControlLayoutPlan.h"

namespace farview {

inline constexpr char KeyboardEditorSelfTestPreviewPlanIdentifier[] =
    "debug.selftest.android.preview";
inline constexpr char KeyboardPlanSettingsSelfTestPlanIdentifier[] =
    "debug.selftest.plan.settings";

// A visible item of kind 0 with the frame (x, y, w, h), each taken as the nearest float (the
// precision the plan files carry), and `alpha` as both its opacity and its reference opacity.
std::shared_ptr<VirtualControlItem> PreviewControlItem(std::string identifier,
                                                       int64_t displayStyle, int64_t controlGroup,
                                                       std::optional<std::string> displayName,
                                                       std::optional<std::string> imageName,
                                                       int64_t alpha, float x, float y, float w,
                                                       float h);

// The default plan renamed "手柄", editable, with 16 hidden gamepad placeholders followed by the
// ten preview controls.
std::shared_ptr<VirtualControlLayoutPlan> KeyboardEditorSelfTestPreviewPlan();

// The preview plan with right-button drag, the right-half area, sensitivities 1.8 / 1.2 / 1.5,
// auto-hide and no game click on, zoom allowed, and every third item (from the first) left out
// of auto-hide.
std::shared_ptr<VirtualControlLayoutPlan> KeyboardPlanSettingsSelfTestPlan();

}  // namespace farview
