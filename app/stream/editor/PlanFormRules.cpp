#include "stream/editor/PlanFormRules.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "base/Uuid.h"
#include "kit/Trim.h"

namespace farview {
namespace {

// The step is the single-precision 0.1, so stored sensitivities land where they always did.
constexpr double kStep = static_cast<double>(0.1f);

double roundedHalfAwayInFloat(double value) {
  return static_cast<double>(std::round(static_cast<float>(value)));
}

template <typename T>
T clampedMultiplier(T mean) {
  if (!(mean > T(0.5))) return T(0.5);  // NaN too
  return std::min(mean, T(2.0));
}

}  // namespace

double PlanFormRules::mouseSensitivityForSliderValue(double value) {
  if (value > kMouseSensitivitySliderMaximum) {
    value = kMouseSensitivitySliderMaximum;
  } else if (!(value > 0)) {
    value = 0;
  }
  return roundedHalfAwayInFloat(value) * kStep + kStep;
}

double PlanFormRules::sliderValueForMouseSensitivity(double sensitivity) {
  if (sensitivity > 3) sensitivity = 3;
  const double d = sensitivity > kStep ? sensitivity - kStep : 0;
  const double n = roundedHalfAwayInFloat(d / kStep);
  if (n >= 30) return kMouseSensitivitySliderMaximum;
  if (n < 1) return 0;
  return n;
}

std::string PlanFormRules::mouseSensitivityLabelForSliderValue(double value) {
  char buffer[32];
  const auto written =
      std::to_chars(buffer, buffer + sizeof buffer, mouseSensitivityForSliderValue(value),
                    std::chars_format::fixed, 1);
  return std::string(buffer, written.ptr);
}

float PlanFormRules::keyEditorMouseSpeedMultiplier(double x, double y) {
  return clampedMultiplier((static_cast<float>(x) + static_cast<float>(y)) / 2.0f);
}

double PlanFormRules::planSettingsMouseSpeedMultiplier(double x, double y) {
  return clampedMultiplier((x + y) / 2.0);
}

void PlanFormRules::applySaveNaming(const VirtualControlLayoutPlan& source,
                                    VirtualControlLayoutPlan& editing,
                                    const std::string& requestedName) {
  std::string name = kit::trim(requestedName);
  if (editing.identifier().empty()) editing.setIdentifier(base::Uuid::random().lowercaseString());
  if (source.isReadOnly()) {
    const std::string sourceName = kit::trim(source.name());
    if (name.empty()) name = sourceName.empty() ? "默认手柄" : sourceName;
    if (editing.identifier() == source.identifier() && !sourceName.empty() && name != sourceName) {
      editing.setIdentifier(base::Uuid::random().lowercaseString());
    }
  } else if (name.empty()) {
    name = VirtualControlLayoutPlan::kCustomPlanName;
  }
  editing.setReadOnly(false);
  editing.setName(name);
}

PlanSettingsValues PlanSettingsValues::fromPlan(const VirtualControlLayoutPlan& plan) {
  PlanSettingsValues values;
  values.mouseModeIndex = std::clamp<int64_t>(plan.mouseMoveMode(), 0, 2);
  values.controlAreaIndex = plan.controlArea() > 0 ? 1 : 0;
  const double x =
      plan.mouseXSensitivity() > 0 ? plan.mouseXSensitivity() : plan.mouseSpeedMultiplier();
  const double y =
      plan.mouseYSensitivity() > 0 ? plan.mouseYSensitivity() : plan.mouseSpeedMultiplier();
  values.mouseXSliderValue = PlanFormRules::sliderValueForMouseSensitivity(x);
  values.mouseYSliderValue = PlanFormRules::sliderValueForMouseSensitivity(y);
  values.autoHideVirtualKeys = plan.autoHideVirtualKeys();
  values.disableGameClick = plan.disableGameClick();
  values.disableZoom = plan.disableZoom();
  return values;
}

void PlanSettingsValues::writeToPlan(VirtualControlLayoutPlan& plan) const {
  plan.setMouseMoveMode(std::max<int64_t>(mouseModeIndex, 0));
  plan.setControlArea(std::max<int64_t>(controlAreaIndex, 0));
  const double x = mouseXSensitivity();
  const double y = mouseYSensitivity();
  plan.setMouseXSensitivity(static_cast<float>(x));
  plan.setMouseYSensitivity(static_cast<float>(y));
  plan.setMouseSpeedMultiplier(PlanFormRules::keyEditorMouseSpeedMultiplier(x, y));
  plan.setAutoHideVirtualKeys(autoHideVirtualKeys);
  plan.setDisableGameClick(disableGameClick);
  plan.setDisableZoom(disableZoom);
}

double PlanSettingsValues::mouseXSensitivity() const {
  return PlanFormRules::mouseSensitivityForSliderValue(mouseXSliderValue);
}

double PlanSettingsValues::mouseYSensitivity() const {
  return PlanFormRules::mouseSensitivityForSliderValue(mouseYSliderValue);
}

std::string PlanSettingsValues::mouseXSensitivityLabel() const {
  return PlanFormRules::mouseSensitivityLabelForSliderValue(mouseXSliderValue);
}

std::string PlanSettingsValues::mouseYSensitivityLabel() const {
  return PlanFormRules::mouseSensitivityLabelForSliderValue(mouseYSliderValue);
}

}  // namespace farview
