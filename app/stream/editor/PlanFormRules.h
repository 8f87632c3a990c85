// The rules both plan editors apply to a plan's options: the pointer-sensitivity slider scale,
// the speed multiplier derived from the two sensitivities, the naming of a saved plan, and the
// settings form of the key-layout editor (two segments, two sliders, three switches) as values.
// Pure functions; no view involved.
#pragma once

#include <cstdint>
#include <string>

#include "stream/plans/VirtualControlLayoutPlan.h"

namespace farview {

class PlanFormRules {
 public:
  // Slider positions are whole steps 0..29; step n is the sensitivity 0.1 + 0.1 × n.
  static constexpr double kMouseSensitivitySliderMaximum = 29;

  // Position → sensitivity: the position is held to 0..29 (NaN is 0) and rounded half away from
  // zero in single precision; the step is the single-precision 0.1 widened to double.
  static double mouseSensitivityForSliderValue(double value);
  // Sensitivity → position: the nearest step, 0 for 0.1 or less (NaN too), 29 above 3.
  static double sliderValueForMouseSensitivity(double sensitivity);
  // "%.1f" of the sensitivity a position stands for ("1.0"), whatever the locale.
  static std::string mouseSensitivityLabelForSliderValue(double value);

  // The plan's speed multiplier: the mean of the two sensitivities held to 0.5..2.0 (a mean that
  // is not a number counts as 0.5). The key-layout editor averages in single precision; its
  // snapshot and its save both use this one, so an unedited plan in normal form compares equal.
  static float keyEditorMouseSpeedMultiplier(double x, double y);
  // The plan-settings editor averages in double precision.
  static double planSettingsMouseSpeedMultiplier(double x, double y);

  // Names `editing` for a save requested under `requestedName` (trimmed), for a plan whose source
  // is `source`: an edited built-in plan saved under another name becomes a new plan (new
  // identifier) so the built-in stays as it was; an empty name falls back to the built-in's name
  // or "默认手柄", and for the user's own plans to "自定义方案". The result is never read-only and
  // always has an identifier.
  static void applySaveNaming(const VirtualControlLayoutPlan& source,
                              VirtualControlLayoutPlan& editing, const std::string& requestedName);
};

// The key-layout editor's plan settings as its controls hold them.
struct PlanSettingsValues {
  // Segment of the mouse mode control: 0 follow, 1 left-button drag, 2 right-button drag.
  int64_t mouseModeIndex = 0;
  // Segment of the control area control: 0 full screen, 1 right half.
  int64_t controlAreaIndex = 0;
  double mouseXSliderValue = 0;
  double mouseYSliderValue = 0;
  bool autoHideVirtualKeys = false;
  bool disableGameClick = false;
  bool disableZoom = false;

  // The controls for a plan: a mode of 0 or less is segment 0, 2 or more segment 2; an area
  // above 0 is the right half; a sensitivity of 0 or less shows the plan's multiplier.
  static PlanSettingsValues fromPlan(const VirtualControlLayoutPlan& plan);
  // Writes the options back (a segment index below 0 is stored as 0), with both sensitivities on
  // the slider grid and the multiplier their single-precision mean.
  void writeToPlan(VirtualControlLayoutPlan& plan) const;

  double mouseXSensitivity() const;
  double mouseYSensitivity() const;
  std::string mouseXSensitivityLabel() const;
  std::string mouseYSensitivityLabel() const;

  bool operator==(const PlanSettingsValues&) const = default;
};

}  // namespace farview
